// The setting file beside a driver, written so that the driver never reads
// half of it: the new bytes go to a file beside it, which then replaces it
// in one rename.
#ifndef SETTINGWRITE_H
#define SETTINGWRITE_H

#include <windows.h>

#include <string>

enum class WriteOutcome {
    written,
    unwritable,  // Windows refuses writing in the folder: rights, not a fault
    too_large,   // the file would be too long for the driver
    not_an_adapter, // no adapter the driver would take: nothing written
    failed,      // another error: `error` says which
};

// Writes port=COM<port> into the file at `path`, its other lines kept.
WriteOutcome write_port_setting(const std::wstring &path, unsigned port, DWORD &error);

// Writes adapter=<adapter> ("USB\VID_1A86&PID_7523") the same way, any port
// line kept as a comment.
WriteOutcome write_adapter_setting(const std::wstring &path, const std::string &adapter, DWORD &error);

// The file's path beside the driver: velmor_1.dll -> velmor_1.ini.
std::wstring setting_path(const std::wstring &folder, const wchar_t *driver_file);

#endif
