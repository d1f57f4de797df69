// The install on Windows: its file system (MoveFileEx and friends), the
// width of Windows, and the check of an installed driver by the installed
// velread, run as a process.
#ifndef INSTALLSYSTEM_H
#define INSTALLSYSTEM_H

#include "install.h"
#include "texts.h"

#include <string>

// The Win32 backend of the install.
FileSystem win32_file_system();

// 64 on a 64-bit Windows (also for a 32-bit program there), else 32.
int windows_width();

// Runs `velread` --check `driver` in the driver's folder, in `language`,
// and waits for it (a minute at most).
CheckRun check_installed(const std::wstring &velread, const std::wstring &driver, Language language);

#endif
