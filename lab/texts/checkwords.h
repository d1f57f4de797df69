// A check's facts (lab/check/checkfacts.h) in sentences, in the program's
// language (texts.h): what the setting file did, the verdict on the port,
// what to try, the one summary line, why a driver did not load, the errors
// a port meets.  The reading tool and the window ask here for every word
// they show of a check.  Pure but for the system's own words for an error
// (systemwords.cpp), so that the sentences are tested natively.
#ifndef CHECKWORDS_H
#define CHECKWORDS_H

#include "checkfacts.h"
#include "texts.h"

#include <cstdint>
#include <string>
#include <vector>

// "COM7"
std::wstring port_name(unsigned port);

// The port a check tried, as people name it: COM7, or what the driver's
// title names when that is no COM port.
std::wstring shown_port(const DriverCheck &check);

// Bytes as a reader can see them: printable ASCII as it is, a backslash
// doubled, a quote as \", every other byte as \xHH.
std::wstring bytes_for_people(const std::string &bytes);

// Readings as people write them: "7,02 pH, 123 mV" (a failed one as "mV
// absent", the one name it has on screen).
std::wstring readings_words(const double (&readings)[channel_count]);

// The meter's line: "9600 baud, 8 data bits, parity: none, stop bits: 1".
std::wstring line_words();

// A system error met opening a port, in the tools' words where they have
// them, else the system's; never a bare number.
std::wstring port_error_words(std::uint32_t error);

// The system's own words for an error, with its number; words of ours when
// the system has none.  Never a bare number.  This and as_typed ask the
// system (systemwords.cpp); a native build has none to ask.
std::wstring system_error_words(std::uint32_t error);

// A line of a refused setting file as the technician typed it: UTF-8 when
// it is valid UTF-8, else the ANSI code page of Western Europe; a control
// byte shows as '?'.
std::wstring as_typed(const char *text);

// Why a driver did not load, in a sentence a person can act on.
std::wstring load_failure_words(const LoadFailure &failure);

// How the setting file is named in the words: by its whole path (the
// console, run from anywhere), or by its name alone (the window, which
// lies beside it).
enum class FileNamed { by_path, by_name };

// Where the advice is read: on the console, or in the window, where the
// search for the meter is one click away.
enum class Reader { console, window };

// In words: the setting line(s), the verdict ("all is well: COM1 answered
// ..."), what to try (empty when all is well), and the one summary line
// ("velmor_1 (COM7) : le pH-mètre répond, 7,02 pH, 123 mV").  The summary
// says what `port` did, the check's own port check unless another is given
// (the window's live view tries the port again).
std::wstring setting_words(const DriverCheck &check, FileNamed named);
std::wstring verdict_words(const DriverCheck &check);
std::wstring to_try_words(const DriverCheck &check, Reader reader);
std::wstring summary_words(const DriverCheck &check);
// The device behind the port tried, as the Device Manager names it: "Device
// behind COM7: USB-SERIAL CH340 (COM7) (USB\VID_1A86&PID_7523&REV_0264)";
// empty when the system lists none (Wine lists none of its own ports).
std::wstring device_words(const DriverCheck &check);
std::wstring summary_words(const DriverCheck &check, const PortCheck &port);

// The name of one port of the window's search: its device's as the Device
// Manager shows it when the system lists one (`device`, else nullptr), else
// the system's name for the port (`system_name`), else COMn; and the
// adapter a setting can name (`adapter`, as a setting writes it, else
// nullptr): "USB-SERIAL CH340 (COM7), adapter USB\VID_1A86&PID_7523".
std::wstring searched_port_name(unsigned port, const std::wstring &system_name, const SerialDevice *device,
                                const char *adapter);

// One port of the window's search, named `name`, and what it did.
std::wstring searched_port_words(const std::wstring &name, const PortCheck &port);

// The COM ports of this PC when no driver reached the meter, and how to
// find the meter among them; or what to do when there is none.
std::wstring ports_here_words(const std::vector<unsigned> &ports);

#endif
