// The proof of an install: the installed velread checks the installed
// driver, as a process of the driver's own width, whatever this program's.
#include "elevation.h"
#include "installsystem.h"

#include <windows.h>

namespace {

constexpr double check_limit_ms = 60000;

double now_ms()
{
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(count.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// What waits in the pipe, appended to `output`.
void drain(HANDLE pipe, std::string &output)
{
    DWORD waiting = 0;
    while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0) {
        char bytes[4096];
        DWORD got = 0;
        if (!ReadFile(pipe, bytes, waiting < sizeof bytes ? waiting : sizeof bytes, &got, nullptr) || got == 0)
            return;
        output.append(bytes, got);
    }
}

// The last line that holds more than blanks, from velread's UTF-8.
std::wstring last_line(const std::string &output)
{
    const int size = MultiByteToWideChar(CP_UTF8, 0, output.data(), static_cast<int>(output.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, output.data(), static_cast<int>(output.size()), &text[0], size);
    std::size_t end = text.find_last_not_of(L" \r\n");
    if (end == std::wstring::npos)
        return std::wstring();
    const std::size_t start = text.find_last_of(L'\n', end);
    return text.substr(start == std::wstring::npos ? 0 : start + 1,
                       end + 1 - (start == std::wstring::npos ? 0 : start + 1));
}

// Reads the child's output until it ends, or stops it at the deadline.
bool collect(const PROCESS_INFORMATION &process, HANDLE pipe, std::string &output)
{
    const double deadline_ms = now_ms() + check_limit_ms;
    for (;;) {
        const bool ended = WaitForSingleObject(process.hProcess, 50) == WAIT_OBJECT_0;
        drain(pipe, output);
        if (ended)
            return true;
        if (now_ms() > deadline_ms) {
            TerminateProcess(process.hProcess, ERROR_TIMEOUT);
            return false;
        }
    }
}

}  // namespace

CheckRun check_installed(const std::wstring &velread, const std::wstring &driver, Language language)
{
    CheckRun run{driver, false, 0, 0, L""};
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherited, 0)) {
        run.error = GetLastError();
        return run;
    }
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write_end;
    startup.hStdError = write_end;
    startup.hStdInput = nullptr;
    std::wstring command = quoted_argument(velread) + (language == Language::french ? L" --lang fr" : L" --lang en") +
                           L" --check " + quoted_argument(driver);
    const std::wstring folder = parent_folder(driver);
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(velread.c_str(), &command[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                        folder.empty() ? nullptr : folder.c_str(), &startup, &process);
    if (!started)
        run.error = GetLastError();
    CloseHandle(write_end);
    if (started) {
        std::string output;
        if (collect(process, read_end, output)) {
            DWORD status = 0;
            GetExitCodeProcess(process.hProcess, &status);
            run.started = true;
            run.status = status;
            run.summary = last_line(output);
        } else {
            run.error = ERROR_TIMEOUT;
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(read_end);
    return run;
}
