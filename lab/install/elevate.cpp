// The install with administrator rights: Windows' prompt, then a wait for
// the instance it started.  The window keeps running without rights.
#include "elevation.h"

Elevation run_elevated(ShellExecuteFn shell_execute, const std::wstring &program, const std::wstring &parameters,
                       HWND owner)
{
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // A handle to wait on; done before the call returns; Windows' own error
    // boxes left out, as the caller says what happened.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.hwnd = owner;
    info.lpVerb = L"runas";
    info.lpFile = program.c_str();
    info.lpParameters = parameters.c_str();
    info.nShow = SW_HIDE;
    if (!shell_execute(&info)) {
        const DWORD error = GetLastError();
        return Elevation{error == ERROR_CANCELLED ? ElevationEnd::declined : ElevationEnd::not_started, error, 0};
    }
    if (info.hProcess == nullptr)
        return Elevation{ElevationEnd::not_started, ERROR_INVALID_HANDLE, 0};
    WaitForSingleObject(info.hProcess, INFINITE);
    DWORD status = 0;
    const bool known = GetExitCodeProcess(info.hProcess, &status);
    const DWORD error = known ? 0 : GetLastError();
    CloseHandle(info.hProcess);
    if (!known)
        return Elevation{ElevationEnd::not_started, error, 0};
    return Elevation{ElevationEnd::finished, 0, status};
}
