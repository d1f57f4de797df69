// What the reading tool's files share: its first line, and the check of a
// driver on the console (--check) and of the drivers beside it (started
// without arguments, as by a double-click).
#ifndef VELREAD_H
#define VELREAD_H

#include "driverload.h"
#include "texts.h"

#include <windows.h>

#include <string>

// "velread 1.1.0, 64-bit: loads 64-bit velmor drivers" and a line end.
std::wstring version_line(Language language);

// --check: what the loaded driver makes of its port and setting file, in
// words; unloads the driver.  Gives the exit status.
int show_check(HMODULE module, const Entries &entries, Language language);

// The double-click: the drivers beside velread read, checked, summed up, and
// Enter awaited.  `stop` is set by Ctrl+C.  Gives the exit status.
int check_beside(Language language, HANDLE stop);

// velread --install (installcmd.cpp): whether the arguments ask for it, and
// the install itself.  Gives the exit status.
bool asks_install(int argc, wchar_t **argv);
int install_command(int argc, wchar_t **argv);

#endif
