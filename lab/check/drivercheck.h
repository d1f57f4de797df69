// The check of one driver, without console or window: which port it uses
// and why (its own, its setting file's, or its own because the setting file
// was refused or misnamed), what that port does when asked for a reading,
// and the exit status the reading tool gives for it; then the same in words
// of either language.  The reading tool's --check and double-click print it,
// the window shows it.
#ifndef DRIVERCHECK_H
#define DRIVERCHECK_H

#include "driverload.h"
#include "meter.h"
#include "portcheck.h"
#include "portsetting.h"
#include "texts.h"

#include <windows.h>

#include <string>
#include <vector>

// Where the port the driver uses came from.
enum class PortSource {
    own_port,        // no setting file: the driver's own port
    setting_file,    // the setting file names it
    refused,         // the setting file was refused: the driver's own port
    misnamed,        // no setting file, but one with Notepad's extra ending: the driver's own port
    folder_unknown,  // the driver's folder is unknown: its own port
};

// The drivers a tool looks for beside itself, in the order it shows them.
constexpr int driver_count = 2;
constexpr const wchar_t *driver_files[driver_count] = {L"velmor_1.dll", L"velmor_2.dll"};

struct DriverCheck {
    std::wstring driver_path;   // the DLL checked
    std::wstring driver_name;   // its name without ".dll": velmor_1
    std::wstring title;         // the driver's identity texts
    std::wstring detail;
    unsigned port;              // COM<port> is the port tried; 0 when the title names none
    std::string device;         // what the port was opened as
    PortSource source;
    std::wstring setting_path;  // the setting file, or the misnamed one
    std::wstring setting_name;  // the name it should have: velmor_1.ini
    PortSetting setting;        // what the file says, or why it was refused
    bool port_tried;            // try_port or take_readings ran: the fields below hold
    PortCheck port_check;
    int exit_status;            // the reading tool's: 0 all is well, 3 to 7 a cause
};

// What the loaded driver says of itself and of its setting file; the port
// is not tried yet (the driver holds it while it is loaded).
DriverCheck describe_driver(HMODULE module, const Entries &entries);

// Tries the port once with the driver's own link; the driver must be
// unloaded first, so that the port is free.
void try_port(DriverCheck &check);

// The driver itself read values (the double-click reads through it): the
// port is known to answer, and these are its readings.
void take_readings(DriverCheck &check, const double (&readings)[channel_count]);

// Loads the driver at `path`, describes it, unloads it and tries its port.
// False when it cannot be loaded: `failure` says why.
bool check_driver_file(const std::wstring &path, Language language, DriverCheck &check, std::wstring &failure);

// In words: the setting line(s), the verdict ("all is well: COM1 answered
// ..."), what to try (empty when all is well), and the one summary line
// ("velmor_1 (COM7) : le pH-mètre répond, 7,02 pH, 123 mV").
std::wstring setting_words(const DriverCheck &check, Language language);
std::wstring verdict_words(const DriverCheck &check, Language language);
std::wstring to_try_words(const DriverCheck &check, Language language);
std::wstring summary_words(const DriverCheck &check, Language language);

// "COM7"
std::wstring port_name(unsigned port);

// Readings as people write them: "7,02 pH, 123 mV" (a failed one as "mV absent", the one name it has on screen).
std::wstring readings_words(const double (&readings)[channel_count], Language language);

// The meter's line: "9600 baud, 8 data bits, parity: none, stop bits: 1".
std::wstring line_words(Language language);

// A system error met opening a port, in the tool's words where it has them,
// else the system's; never a bare number.
std::wstring port_error_words(DWORD error, Language language);

// The COM ports that exist on this PC, by number, each once.
std::vector<unsigned> com_ports_here();

// The Device Manager's name of each port ("USB Serial Port (COM7)"), in the
// order of `ports`; empty where the system has none (Wine has none).  A file
// of its own, so that only a program that shows the names imports SetupAPI.
std::vector<std::wstring> port_friendly_names(const std::vector<unsigned> &ports);

// "COM1, COM3, COM7", or what to do when there is none, in a sentence.
std::wstring ports_here_words(const std::vector<unsigned> &ports, Language language);

#endif
