// What the check of a driver finds, as facts and nothing else: what loaded
// or why not, the port the driver uses and where that came from, and what
// the port did when asked for a reading.  Free of Windows, so that the texts
// (lab/texts/checkwords.h) turn it into sentences in a native test too; the
// reading tool maps it to its exit statuses, the window shows the words.
#ifndef CHECKFACTS_H
#define CHECKFACTS_H

#include "adapter.h"
#include "meter.h"
#include "portcheck.h"
#include "portsetting.h"

#include <cstdint>
#include <string>
#include <vector>

// A program loads only libraries of its own width.
constexpr int own_width = sizeof(void *) * 8;
constexpr int other_width = own_width == 32 ? 64 : 32;

// The drivers a tool looks for beside itself, in the order it shows them.
constexpr int driver_count = 2;
constexpr const wchar_t *driver_files[driver_count] = {L"velmor_1.dll", L"velmor_2.dll"};

// Why a driver did not load.
enum class LoadFault {
    cannot_load,    // the system refused it: `error` says why
    other_width,    // a library of the other width: `width` says which
    not_a_library,  // no Windows library for a PC's processor (error 193)
    not_a_driver,   // a library without the entries: `missing` names them
};

struct LoadFailure {
    LoadFault kind;
    std::uint32_t error;               // the system's, from LoadLibrary; 0 for not_a_driver
    int width;                         // other_width: the library's, 32 or 64
    std::wstring driver;               // as it was given: a path or a bare name
    std::wstring path;                 // not_a_driver: where it was loaded from
    std::wstring other_velread;        // other_width: the velread of that width beside this one's folder, if there
    std::vector<std::string> missing;  // not_a_driver: the entries it lacks ("stdead", ...)
};

// Where the port the driver uses came from.
enum class PortSource {
    own_port,        // no setting file: the driver's own port
    setting_file,    // the setting file names it
    refused,         // the setting file was refused: the driver's own port
    misnamed,        // no setting file, but one with Notepad's extra ending: the driver's own port
    folder_unknown,  // the driver's folder is unknown: its own port
    adapter,         // the setting file names an adapter: the port it was found on, if one was
};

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
    PortCheck port_check;       // what the port did when tried, or the readings the driver took
    AdapterMatch adapter;       // adapter: what the look for it found (its port, or the ports of several)
    bool device_known;          // the system lists the device behind the port tried:
    SerialDevice port_device;   // its friendly name and hardware ids (none under Wine for its own ports)
};

// The setting file names an adapter, and no port, or more than one, is it:
// nothing was tried.
inline bool adapter_unfound(const DriverCheck &check)
{
    return check.source == PortSource::adapter &&
           (check.adapter.found == AdapterFound::none || check.adapter.found == AdapterFound::several);
}

// The setting file is refused or misnamed: the driver is not on the port
// the technician meant, whatever its own port does.
inline bool setting_refused(const DriverCheck &check)
{
    return check.source == PortSource::refused || check.source == PortSource::misnamed;
}

#endif
