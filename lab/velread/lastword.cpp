#include "lastword.h"

#include "console.h"
#include "paths.h"

#include <windows.h>

#include <cstdlib>
#include <exception>
#include <string>

namespace {

Language language = Language::english;
LPTOP_LEVEL_EXCEPTION_FILTER runtime_filter = nullptr;
bool watching = false;
// wmain reached its end: the process ending after that is the ordinary way out.
volatile LONG ended_by_wmain = 0;
// One last word: a fault while saying it must not say it again.
volatile LONG spoken = 0;

void say_last(const std::wstring &line)
{
    if (InterlockedExchange(&spoken, 1) == 0)
        fail(0, line);
}

// 0xC0000005, as Windows writes exception codes and addresses.
std::wstring hex(ULONG_PTR value, int digits)
{
    std::wstring text(static_cast<size_t>(digits), L'0');
    for (int at = digits - 1; at >= 0; --at, value >>= 4)
        text[static_cast<size_t>(at)] = L"0123456789ABCDEF"[value & 15];
    return L"0x" + text;
}

LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS *pointers)
{
    // The C runtime's own filter comes first: a program's signal handler, or
    // a C++ throw it resumes so that std::terminate (below) gets it, are not
    // the end.
    const LONG verdict = runtime_filter != nullptr ? runtime_filter(pointers) : EXCEPTION_CONTINUE_SEARCH;
    if (verdict == EXCEPTION_CONTINUE_EXECUTION)
        return verdict;
    const EXCEPTION_RECORD &record = *pointers->ExceptionRecord;
    const auto address = reinterpret_cast<ULONG_PTR>(record.ExceptionAddress);
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       static_cast<LPCWSTR>(record.ExceptionAddress), &module);
    const std::wstring code = hex(record.ExceptionCode, 8);
    const std::wstring where = hex(address, sizeof address * 2);
    const std::wstring file = module != nullptr ? module_path(module) : std::wstring();
    say_last(file.empty() ? say(Say::stopped_by_fault_nowhere, language, {code, where})
                          : say(Say::stopped_by_fault, language, {code, where, file}));
    // The process ends here, its exit status the exception's code.  Left to
    // the system, a debugger started for the fault may end it with status 0
    // (Wine's does, one time in two): a crash a script would take for success.
    return EXCEPTION_EXECUTE_HANDLER;
}

[[noreturn]] void on_terminate()
{
    std::wstring what = L"?";
    try {
        if (std::current_exception())
            std::rethrow_exception(std::current_exception());
    } catch (const std::exception &error) {
        const std::string text = error.what();
        what.assign(text.begin(), text.end());
    } catch (...) {
    }
    say_last(say(Say::stopped_uncaught, language, {what}));
    std::abort();
}

// Called as the process ends (for the data of the main thread, which alone
// sets it), however it ends but for a fault (above) or a kill: an end before
// wmain returned was brought about by something velread called.
void WINAPI on_main_thread_end(void *)
{
    // (Its exit status is not known yet here.)
    if (ended_by_wmain == 0)
        say_last(say(Say::ended_early, language));
}

} // namespace

void watch_last_word(Language chosen)
{
    language = chosen;
    if (watching)
        return;
    watching = true;
    runtime_filter = SetUnhandledExceptionFilter(on_unhandled_exception);
    std::set_terminate(on_terminate);
    // A value in a fiber-local slot makes the system call its function at
    // the end: the C runtime's exit handlers are skipped by ExitProcess.
    const DWORD slot = FlsAlloc(on_main_thread_end);
    if (slot != FLS_OUT_OF_INDEXES)
        FlsSetValue(slot, &language);
}

int end_watched(int status)
{
    InterlockedExchange(&ended_by_wmain, 1);
    return status;
}
