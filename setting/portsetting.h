// The port setting a technician may put next to the driver: a small text
// file named like the DLL with ".ini" in place of ".dll" (velmor_1.ini beside
// velmor_1.dll), read once at load.  Lines "key=value"; blanks around key and
// value are ignored, keys in any case; a line whose first non-blank
// character is ';' or '#' is a comment, and so is the rest of a value from
// such a character on; blank lines are ignored.  Two keys, one of them at
// most, since one file has one source of truth for the port:
//  - `port`, COM1 to COM256 in any case (a trailing ':' allowed, as the
//    identity texts show it);
//  - `adapter`, the USB adapter the meter hangs on, whatever socket and so
//    whatever COM number it has: its hardware id as the Device Manager shows
//    it (USB\VID_1A86&PID_7523), optionally followed by '\' and the
//    adapter's own serial number (USB\VID_0403&PID_6001\A50285BI, which is
//    then its "device instance path"); any case.
// Pure functions with no platform dependency, so they are tested and fuzzed
// natively.
#ifndef PORTSETTING_H
#define PORTSETTING_H

#include <cstddef>

// Why a setting file was refused; the driver then keeps its own port.
enum class SettingFault {
    none,
    unreadable,  // the file exists but could not be read
    too_large,   // longer than setting_file_limit bytes: not a setting file
    utf16,       // saved as UTF-16 ("Unicode" in Notepad), with or without a byte-order mark
    no_equals,   // a line that is neither blank, a comment nor key=value
    unknown_key,
    bad_port,    // a value that is not COM1 to COM256
    repeated,    // port given twice
    leading_zero, // COM07: a port written with a leading zero
    device_path, // \\.\COM7: the system's device name, not the port's
    bad_adapter, // an adapter that is not BUS\ID with a VID_ and a PID_, optionally \SERIAL
    socket_instance, // adapter=USB\VID_1A86&PID_7523\5&2A3B4C5D&0&2: Windows' name for the socket, not a serial number
    two_sources, // port and adapter both given, or adapter given twice
};

// The most bytes a setting file may hold.
constexpr std::size_t setting_file_limit = 4096;

// The highest port number Windows gives a serial port here.
constexpr unsigned highest_port = 256;

// The adapter a setting names: its hardware id and, when it has one, its
// own serial number; each as written in the file, zero-terminated.  An empty
// hardware id: no adapter named.
struct AdapterName {
    char hardware_id[64];
    char serial[128];   // empty: any adapter with this hardware id
};

struct PortSetting {
    unsigned port;       // 1 to highest_port; 0 when the file names no port (or an adapter) or is refused
    SettingFault fault;
    unsigned line;       // 1-based line of the fault; 0 when it concerns the whole file
    char text[40];       // the key or value refused, shortened, zero-terminated
    unsigned meant;      // leading_zero, device_path: the port the value means (7 for COM07); else 0
    AdapterName adapter; // the adapter named; empty when none is, or the file is refused
};

// The setting in a file's bytes (at most setting_file_limit of them).
PortSetting parse_port_setting(const char *bytes, std::size_t length);

// What the fault means, in the driver's French (its debug output): plain
// words a technician can act on.  The tools have their own words, in both
// languages (lab/texts/texts.h).
const char *setting_fault_french(SettingFault fault);

// The port a name means: COM7, com7: (any case, a ':' after the number
// allowed, as the identity texts show it), leading zeros allowed (COM07 is
// 7); the name is the `length` characters at `name`, all of them.  0 when
// it is no COM port from 1 to highest_port.  The setting file, the
// driver's title, the system's device names and the Device Manager's
// friendly names are all read with it.
unsigned port_number(const char *name, std::size_t length);
unsigned port_number(const wchar_t *name, std::size_t length);

// The name CreateFileA takes for COM<port>, in `name`: "\\.\COM<port>"
// (COM10 and above open only this way, and the others as well).
void port_device_name(unsigned port, char (&name)[16]);
// The port as the identity texts show it: "com<port>:".
void port_label(unsigned port, char (&label)[16]);

#endif
