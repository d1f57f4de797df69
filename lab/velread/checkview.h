// The check on the console: of one driver (--check) and of the drivers
// beside velread (started without arguments, as by a double-click), with
// the table from what a check found to velread's exit status.
#ifndef CHECKVIEW_H
#define CHECKVIEW_H

#include "checkfacts.h"
#include "driverload.h"

#include <windows.h>

#include <string>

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

#endif
