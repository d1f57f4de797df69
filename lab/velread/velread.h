// What the reading tool's files share: its exit statuses, its first line,
// and the check of a driver on the console (--check) and of the drivers
// beside it (started without arguments, as by a double-click).
#ifndef VELREAD_H
#define VELREAD_H

#include "checkfacts.h"
#include "driverload.h"

#include <windows.h>

#include <string>

// velread's exit statuses, for scripts (its help and docs/velread.md list
// them).  With --check, and after the double-click, what the check found
// (check_status); reading, whether any reading was a value.
constexpr int status_well = 0;           // a reading was a value; --check: all is well
constexpr int status_not_loaded = 1;     // the driver cannot be loaded or lacks an entry
constexpr int status_bad_usage = 2;
constexpr int status_no_value_read = 3;  // no reading was a value
constexpr int status_no_port = 3;        // --check: no such port
constexpr int status_in_use = 4;
constexpr int status_silent = 5;
constexpr int status_no_value = 6;
constexpr int status_refused = 7;        // the setting file is refused or misnamed, whatever the port does
constexpr int status_adapter_absent = 8; // the adapter the setting names is not plugged in: no port tried
constexpr int status_adapter_several = 9; // several adapters are the one it names: none tried

// The exit status of a check.
int check_status(const DriverCheck &check);

// "velread 1.1.0, 64-bit: loads 64-bit velmor drivers" and a line end.
std::wstring version_line();

// --check: what the loaded driver makes of its port and setting file, in
// words; unloads the driver.  Gives the exit status.
int show_check(HMODULE module, const Entries &entries);

// The double-click: the drivers beside velread read, checked, summed up, and
// Enter awaited.  `stop` is set by Ctrl+C.  Gives the exit status.
int check_beside(HANDLE stop);

// velread --install (installcmd.cpp): whether the arguments ask for it, and
// the install itself.  Gives the exit status.
bool asks_install(int argc, wchar_t **argv);
int install_command(int argc, wchar_t **argv);

#endif
