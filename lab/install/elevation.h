// The install asked of a second instance with administrator rights: its
// command line (pure, tested natively) and, in the Windows builds, the
// request to Windows (ShellExecuteEx, verb "runas") through a seam, so
// that a test plays a refusal and checks the call's arguments.
#ifndef ELEVATION_H
#define ELEVATION_H

#include "install.h"
#include "texts.h"

#include <string>

// One argument as a program's C runtime (CommandLineToArgvW) splits it back:
// quoted when it holds a blank or a quote or is empty, a quote escaped, the
// backslashes before a quote or the closing quote doubled.
std::wstring quoted_argument(const std::wstring &argument);

// velread's arguments for the install alone: "--install PROGRAM FOLDER
// [--replace] --lang fr|en", each quoted.
std::wstring install_arguments(const std::wstring &program, const std::wstring &folder, bool replace,
                               Language language);

#ifdef _WIN32
#include <windows.h>

#include <shellapi.h>

// ShellExecuteExW, or a test's stand-in.
using ShellExecuteFn = BOOL(WINAPI *)(SHELLEXECUTEINFOW *);

enum class ElevationEnd {
    declined,     // the person declined Windows' request (ERROR_CANCELLED)
    not_started,  // Windows could not start it
    finished,     // it ran with rights, and ended with `status` (install_cause reads velread's)
};

struct Elevation {
    ElevationEnd end;
    std::uint32_t error;   // not_started: Windows' error
    std::uint32_t status;  // finished: its exit status
};

// Starts `program` with `parameters` with administrator rights, its window
// hidden, the prompt owned by `owner` (or none), and waits for it to end.
Elevation run_elevated(ShellExecuteFn shell_execute, const std::wstring &program, const std::wstring &parameters,
                       HWND owner);
#endif

#endif
