// The link's Win32 backend: a serial port through the system's
// communications calls, the performance counter and the finest sleep the
// system has.
#include "win32_port.h"

#include "ucommw32.h"

#include <windows.h>

#include <initializer_list>

namespace {

// The system's handle of a device; one that never opened is the invalid
// handle, on which every call fails inside the system as it always did.
HANDLE handle_of(const PortDevice &device)
{
    return device.handle != nullptr ? static_cast<HANDLE>(device.handle) : INVALID_HANDLE_VALUE;
}

LinkFailure failed(const char *call)
{
    return {call, GetLastError()};
}

const LinkFailure success = {nullptr, 0};

LinkFailure open_device(PortDevice &device, const char *name)
{
    const HANDLE handle = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return failed("CreateFileA");
    device.handle = handle;
    return success;
}

// Every step runs, with or without a handle; the first failure is the cause.
LinkFailure set_line(PortDevice &device, const char *settings, std::uint16_t timeout_ms,
                     std::int64_t &byte_time_tenth_us)
{
    const HANDLE handle = handle_of(device);
    LinkFailure first = success;
    auto step = [&first](BOOL result, const char *call) {
        if (!result && first.call == nullptr)
            first = failed(call);
    };
    DCB line = {};
    step(SetupComm(handle, 256, 256), "SetupComm");
    step(GetCommState(handle, &line), "GetCommState");
    step(BuildCommDCBA(settings, &line), "BuildCommDCBA");
    step(SetCommState(handle, &line), "SetCommState");
    COMMTIMEOUTS timeouts = {0, 0, timeout_ms, 0, timeout_ms};
    step(SetCommTimeouts(handle, &timeouts), "SetCommTimeouts");
    device.line_timeout_ms = timeout_ms;
    device.read_wait_ms = 0;
    const std::int64_t bits = 1 + line.ByteSize + (line.Parity != NOPARITY ? 1 : 0) + (line.StopBits == ONESTOPBIT ? 1 : 2);
    byte_time_tenth_us = line.BaudRate > 0 ? bits * 10000000LL / line.BaudRate : 0;
    return first;
}

// A failed call leaves the status record as an earlier call filled it.
LinkFailure count_waiting(PortDevice &device, std::size_t &waiting_bytes)
{
    DWORD errors;
    COMSTAT status;
    waiting_bytes = 0;
    if (!ClearCommError(handle_of(device), &errors, &status))
        return failed("ClearCommError");
    waiting_bytes = status.cbInQue;
    return success;
}

LinkFailure read_waiting(PortDevice &device, char *bytes, std::size_t size_bytes, std::size_t &got_bytes)
{
    DWORD read = 0;
    const BOOL result = ReadFile(handle_of(device), bytes, static_cast<DWORD>(size_bytes), &read, nullptr);
    got_bytes = read;
    return result ? success : failed("ReadFile");
}

// A read of one byte bounded by a total time-out of `wait_ms`.  The
// time-outs are set again only when they change: most waits begin right
// after the command, with the whole time-out left.
LinkFailure wait_for_byte(PortDevice &device, std::uint32_t wait_ms, char *byte, std::size_t &got_bytes)
{
    got_bytes = 0;
    if (wait_ms != device.read_wait_ms) {
        COMMTIMEOUTS timeouts = {0, 0, wait_ms, 0, device.line_timeout_ms};
        if (!SetCommTimeouts(handle_of(device), &timeouts)) {
            device.read_wait_ms = 0;
            return failed("SetCommTimeouts");
        }
        device.read_wait_ms = wait_ms;
    }
    return read_waiting(device, byte, 1, got_bytes);
}

LinkFailure write_text(PortDevice &device, Text text, std::size_t &written_bytes)
{
    DWORD count = 0;
    const BOOL result = WriteFile(handle_of(device), text.bytes, static_cast<DWORD>(text.length), &count, nullptr);
    written_bytes = count;
    return result ? success : failed("WriteFile");
}

// The time of the link: microseconds from the performance counter.  The
// link reads the tick count nowhere: it moves in steps of 10 to 18 ms, and
// a one-second time-out judged on it ended anywhere from 990 to 1018 ms.
std::uint32_t performance_clock_us(PortDevice &)
{
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    const LONGLONG per_us = frequency.QuadPart;
    // In two parts: the count times a million overflows after days.
    const LONGLONG whole = count.QuadPart / per_us, part = count.QuadPart % per_us;
    return static_cast<std::uint32_t>(whole * 1000000 + part * 1000000 / per_us);
}

using DelayExecution = LONG(WINAPI *)(BOOLEAN alertable, LARGE_INTEGER *interval);

// A function of a module the process has loaded, or null.
void (*system_function(const char *module, const char *name))()
{
    const HMODULE loaded = GetModuleHandleA(module);
    const FARPROC found = loaded != nullptr ? GetProcAddress(loaded, name) : nullptr;
    // void (*)() is the cast that compilers take between function types
    // without a warning.
    return reinterpret_cast<void (*)()>(found);
}

// Chooses how the port sleeps, at its first sleep rather than at load (a
// host that never reads pays nothing for it): the system's own sleep where
// it is fine (it costs the least: under Wine it never involves the
// wineserver), else a timer of fine resolution where the system has one;
// the default timer ticks in steps of up to 16 ms.
void choose_sleep(Win32Device &device)
{
    device.sleep = SleepChoice::coarse;
    const auto delay = reinterpret_cast<DelayExecution>(system_function("ntdll.dll", "NtDelayExecution"));
    if (delay != nullptr) {
        // The shortest of three sleeps of 0.2 ms: a coarse sleep never
        // takes less than its tick, a fine one may be held up once.
        LARGE_INTEGER frequency, before, after;
        QueryPerformanceFrequency(&frequency);
        LONGLONG shortest = -1;
        for (int trial = 0; trial < 3; ++trial) {
            LARGE_INTEGER interval;
            interval.QuadPart = -2000;
            QueryPerformanceCounter(&before);
            delay(FALSE, &interval);
            QueryPerformanceCounter(&after);
            if (shortest < 0 || after.QuadPart - before.QuadPart < shortest)
                shortest = after.QuadPart - before.QuadPart;
        }
        if (shortest * 1000 <= frequency.QuadPart) {
            device.fine_sleep = reinterpret_cast<void (*)()>(delay);
            device.sleep = SleepChoice::fine;
            return;
        }
    }
    // Looked up rather than imported: systems before Vista lack it, and
    // an import they lack would keep the driver from loading at all.
    using CreateTimerEx = HANDLE(WINAPI *)(LPSECURITY_ATTRIBUTES, LPCWSTR, DWORD, DWORD);
    const auto create_timer_ex = reinterpret_cast<CreateTimerEx>(system_function("kernel32.dll", "CreateWaitableTimerExW"));
    const DWORD high_resolution = 0x2;
    HANDLE timer = nullptr;
    if (create_timer_ex != nullptr)
        timer = create_timer_ex(nullptr, nullptr, high_resolution, TIMER_ALL_ACCESS);
    if (timer == nullptr)
        timer = CreateWaitableTimerW(nullptr, TRUE, nullptr);
    if (timer != nullptr) {
        device.rest_timer = timer;
        device.sleep = SleepChoice::timer;
    }
}

void sleep_for(PortDevice &port_device, std::uint32_t sleep_us, bool fine)
{
    if (sleep_us == 0)
        return;
    if (!fine) {
        Sleep((sleep_us + 999) / 1000);
        return;
    }
    Win32Device &device = win32_device(port_device);
    if (device.sleep == SleepChoice::unchosen)
        choose_sleep(device);
    LARGE_INTEGER due;
    due.QuadPart = -static_cast<LONGLONG>(sleep_us) * 10;
    if (device.sleep == SleepChoice::fine)
        reinterpret_cast<DelayExecution>(device.fine_sleep)(FALSE, &due);
    else if (device.sleep == SleepChoice::timer && SetWaitableTimer(device.rest_timer, &due, 0, nullptr, nullptr, FALSE))
        WaitForSingleObject(device.rest_timer, sleep_us / 1000 + 1);
    else
        Sleep((sleep_us + 999) / 1000);
}

void close_device(PortDevice &port_device, bool for_good)
{
    if (port_device.handle != nullptr)
        CloseHandle(port_device.handle);
    port_device.handle = nullptr;
    if (!for_good)
        return;
    Win32Device &device = win32_device(port_device);
    if (device.rest_timer != nullptr)
        CloseHandle(device.rest_timer);
    device.rest_timer = nullptr;
    device.fine_sleep = nullptr;
    device.sleep = SleepChoice::unchosen;
    if (device.turn_signal != nullptr)
        CloseHandle(device.turn_signal);
    device.turn_signal = nullptr;
}

} // namespace

void report_state(const char *who, const char *what)
{
    char message[512];
    std::size_t at = 0;
    for (const char *part : {who, " : ", what, "\n"})
        for (; *part != '\0' && at + 1 < sizeof message; ++part)
            message[at++] = *part;
    message[at] = '\0';
    OutputDebugStringA(message);
}

namespace {

void tell(PortDevice &, const char *who, const char *what)
{
    report_state(who, what);
}

} // namespace

const PortSystem win32_port_system = {
    open_device, set_line, count_waiting, read_waiting, wait_for_byte, write_text, sleep_for, performance_clock_us,
    close_device, tell,
};
