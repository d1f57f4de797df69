#include "ucommw32.h"

#include <windows.h>

#include <cstring>

char portname[64] = "Com1:";
char portsettings[64] = "baud=1200 parity=e data=7 stop=1";
std::uint16_t porttimeout = 1000;

namespace {

struct PortState {
    HANDLE handle;
    HANDLE rest_timer;
    char name[64];
    DCB control;
    char settings[64];
    COMMTIMEOUTS timeouts;
    DWORD errors;
    COMSTAT status;
};

PortState portstate = {INVALID_HANDLE_VALUE, nullptr, {}, {}, {}, {}, 0, {}};

// A line longer than this cannot be a reply of the meter: at 9600 baud fewer
// than 1000 bytes arrive within the time-out, after a drained queue of 256.
constexpr std::size_t reply_capacity = 2048;
char reply_buffer[reply_capacity];

// How long the line may rest before the rest of a line that stale input
// ends inside is given up: at 9600 baud the next byte of a line comes within
// about a millisecond.
constexpr std::uint32_t quiet_gap = 50;

// Lines the meter owes for commands whose exchange is over, and which
// therefore must not answer a later command: 1 when an exchange ended with
// nothing from the meter, or inside a line cut by the time-out.  Never more
// than one is owed; during an exchange its own command adds one.
unsigned lines_owed = 0;

// Bytes taken from the port but not yet used: the front of the input.  One
// read takes all that wait, and a reply's carriage return may come before
// the last of them.
struct Input {
    char bytes[256];
    std::size_t start;
    std::size_t end;
};

Input input = {{}, 0, 0};

// The length of the last reply read, with its carriage return: a meter's
// replies to one command keep their length.  At first, that of its usual
// reply.  A longer one counts as rest_limit bytes, so that a shorter reply
// after it is never taken more than that many byte times late.
constexpr std::size_t rest_limit = 32;
std::size_t expected_line = 20;

// Tenths of a microsecond per byte on the line as set (start bit, data,
// parity and stop bits).
LONGLONG byte_time = 0;

// The longest single wait for input, in milliseconds.
constexpr std::uint32_t wait_slice = 100;

// The time-outs of the port while it waits for input (see pendinginput);
// a constant of 0 until they are set.
COMMTIMEOUTS waiting_timeouts = {};

// Set by the exchange that holds the port.
volatile LONG port_claimed = 0;

} // namespace

namespace {

using DelayExecution = LONG(WINAPI *)(BOOLEAN alertable, LARGE_INTEGER *interval);

// The system's own sleep, in tenths of a microsecond, when it keeps to a
// fraction of a millisecond here; else null.
DelayExecution finesleep = nullptr;

// Chooses how rest() sleeps: the system's own sleep where it is fine (it
// costs the least: under Wine it never involves the wineserver), else a
// timer of fine resolution where the system has one; the default timer
// ticks in steps of up to 16 ms.
void choosesleep()
{
    if (finesleep == nullptr && portstate.rest_timer == nullptr) {
        const HMODULE system = GetModuleHandleA("ntdll.dll");
        const FARPROC found = system != nullptr ? GetProcAddress(system, "NtDelayExecution") : nullptr;
        DelayExecution delay = reinterpret_cast<DelayExecution>(reinterpret_cast<void (*)()>(found));
        LARGE_INTEGER frequency, before, after;
        QueryPerformanceFrequency(&frequency);
        for (int trial = 0; trial < 3 && delay != nullptr; ++trial) {
            LARGE_INTEGER interval;
            interval.QuadPart = -2000; // 0.2 ms
            QueryPerformanceCounter(&before);
            delay(FALSE, &interval);
            QueryPerformanceCounter(&after);
            if ((after.QuadPart - before.QuadPart) * 1000 > frequency.QuadPart)
                delay = nullptr; // more than a millisecond
        }
        finesleep = delay;
    }
    const DWORD high_resolution = 0x2;
    if (finesleep == nullptr && portstate.rest_timer == nullptr)
        portstate.rest_timer = CreateWaitableTimerExW(nullptr, nullptr, high_resolution, TIMER_ALL_ACCESS);
    if (finesleep == nullptr && portstate.rest_timer == nullptr)
        portstate.rest_timer = CreateWaitableTimerW(nullptr, TRUE, nullptr);
}

} // namespace

void openport()
{
    std::memcpy(portstate.name, portname, sizeof portstate.name);
    portstate.name[sizeof portstate.name - 1] = '\0';
    portstate.handle = CreateFileA(portstate.name, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    SetupComm(portstate.handle, 256, 256);
    GetCommState(portstate.handle, &portstate.control);
    // Some builders refuse trailing blanks and would leave the line as it
    // was, so the builder gets the settings without them.
    std::memcpy(portstate.settings, portsettings, sizeof portstate.settings);
    portstate.settings[sizeof portstate.settings - 1] = '\0';
    std::size_t length = std::strlen(portstate.settings);
    while (length > 0 && portstate.settings[length - 1] == ' ')
        portstate.settings[--length] = '\0';
    BuildCommDCBA(portstate.settings, &portstate.control);
    SetCommState(portstate.handle, &portstate.control);
    portstate.timeouts.ReadIntervalTimeout = 0;
    portstate.timeouts.ReadTotalTimeoutMultiplier = 0;
    portstate.timeouts.ReadTotalTimeoutConstant = porttimeout;
    portstate.timeouts.WriteTotalTimeoutMultiplier = 0;
    portstate.timeouts.WriteTotalTimeoutConstant = porttimeout;
    SetCommTimeouts(portstate.handle, &portstate.timeouts);
    waiting_timeouts = {};
    const DCB &line = portstate.control;
    const LONGLONG bits = 1 + line.ByteSize + (line.Parity != NOPARITY ? 1 : 0) + (line.StopBits == ONESTOPBIT ? 1 : 2);
    byte_time = line.BaudRate > 0 ? bits * 10000000LL / line.BaudRate : 0;
    choosesleep();
}

void closeport()
{
    if (portstate.handle != INVALID_HANDLE_VALUE)
        CloseHandle(portstate.handle);
    portstate.handle = INVALID_HANDLE_VALUE;
    if (portstate.rest_timer != nullptr)
        CloseHandle(portstate.rest_timer);
    portstate.rest_timer = nullptr;
    input.start = input.end = 0;
}

void sendtext(Text text)
{
    DWORD written = 0;
    WriteFile(portstate.handle, text.bytes, static_cast<DWORD>(text.length), &written, nullptr);
}

std::uint16_t bytesready()
{
    // A failed call (the port vanished, or never opened) leaves the status
    // record as an earlier call filled it: a stale count would send each
    // reading into a read that blocks for the whole port time-out.
    if (!ClearCommError(portstate.handle, &portstate.errors, &portstate.status))
        return 0;
    return static_cast<std::uint16_t>(portstate.status.cbInQue);
}

bool claimport()
{
    return InterlockedExchange(&port_claimed, 1) == 0;
}

void releaseport()
{
    InterlockedExchange(&port_claimed, 0);
}

namespace {

bool ends_a_line(char byte)
{
    return byte == '\r' || byte == '\n';
}

// Milliseconds until a wait that began at tick `start` is over the time-out,
// as within_timeout judges it; `now` must still be within it.
std::uint32_t untiltimeout(std::uint32_t start, std::uint32_t now)
{
    return porttimeout + 1u - static_cast<std::uint32_t>(now - start);
}

// The input not yet used.  When there is none, waits in the system up to
// `wait` milliseconds for a byte to arrive, then takes all bytes that wait;
// with a `wait` of 0 it only takes what waits now.  The wait is a read of
// one byte bounded by a total time-out of `wait`: Wine's reads do not
// return early on the first byte when asked to with MAXDWORD time-outs, but
// one of one byte ends with that byte.  What waits after it is counted first
// and so read without waiting.  When the port fails or a read ends early
// with nothing, the rest of the wait is slept, so that a caller waiting for a
// line does not spin; so is all of it when the port cannot tell what waits:
// Wine's read on a device that has gone keeps a processor busy until its
// time-out, which is why no single read waits longer than wait_slice.
Text pendinginput(std::uint32_t wait)
{
    if (input.start == input.end) {
        input.start = input.end = 0;
        const bool answers = ClearCommError(portstate.handle, &portstate.errors, &portstate.status);
        std::size_t waiting = answers ? portstate.status.cbInQue : 0;
        if (waiting == 0 && wait > 0 && !answers) {
            Sleep(wait);
        } else if (waiting == 0 && wait > 0) {
            // In slices, so that a device that goes during the wait is
            // seen by the port's status within one slice.
            wait = wait < wait_slice ? wait : wait_slice;
            // The time-outs are set again only when they change: most waits
            // begin right after the command, with the whole time-out left.
            if (wait != waiting_timeouts.ReadTotalTimeoutConstant) {
                waiting_timeouts = portstate.timeouts;
                waiting_timeouts.ReadTotalTimeoutConstant = wait;
                if (!SetCommTimeouts(portstate.handle, &waiting_timeouts))
                    waiting_timeouts.ReadTotalTimeoutConstant = 0;
            }
            DWORD got = 0;
            const std::uint32_t began = GetTickCount();
            if (waiting_timeouts.ReadTotalTimeoutConstant != wait
                || !ReadFile(portstate.handle, input.bytes, 1, &got, nullptr))
                got = 0;
            const std::uint32_t waited = GetTickCount() - began;
            if (got == 0 && waited < wait)
                Sleep(wait - waited);
            input.end = got == 1 ? 1 : 0;
            waiting = got == 1 ? bytesready() : 0;
        }
        const std::size_t space = sizeof input.bytes - input.end;
        if (waiting > 0) {
            DWORD got = 0;
            ReadFile(portstate.handle, input.bytes + input.end,
                     static_cast<DWORD>(waiting < space ? waiting : space), &got, nullptr);
            input.end += got < space ? got : space;
        }
    }
    return {input.bytes + input.start, input.end - input.start};
}

// Sleeps `span` tenths of a microsecond, but never past the time-out of the
// exchange that began at `start`.
void rest(LONGLONG span, std::uint32_t start)
{
    const std::uint32_t now = GetTickCount();
    if (span <= 0 || !within_timeout(start, now, porttimeout))
        return;
    const LONGLONG limit = static_cast<LONGLONG>(untiltimeout(start, now)) * 10000;
    LARGE_INTEGER due;
    due.QuadPart = -(span < limit ? span : limit);
    if (finesleep != nullptr)
        finesleep(FALSE, &due);
    else if (portstate.rest_timer != nullptr && SetWaitableTimer(portstate.rest_timer, &due, 0, nullptr, nullptr, FALSE))
        WaitForSingleObject(portstate.rest_timer, untiltimeout(start, now));
    else
        Sleep(static_cast<DWORD>(-due.QuadPart / 10000));
}

void useinput(std::size_t count)
{
    input.start += count;
}

// Reads and drops whatever already waits in the input, so that a late
// reply or a second line cannot lead the next reply; only what waits now,
// because bytes that keep arriving must not hold the reading here.  When
// what it dropped ends inside a line (the tail of a line cut by a stray
// carriage return, noise), it waits for the rest of that line as well and
// drops it up to its carriage return, or until no byte has come for the
// quiet gap, never past the time-out of the exchange that began at `start`.
// A carriage return among the dropped bytes ends the line that was owed.
void discardinput(std::uint32_t start)
{
    std::size_t waiting = (input.end - input.start) + bytesready();
    char last = '\r';
    while (waiting > 0) {
        const Text stale = pendinginput(0);
        if (stale.length == 0)
            break;
        const std::size_t count = stale.length < waiting ? stale.length : waiting;
        if (std::memchr(stale.bytes, '\r', count) != nullptr)
            lines_owed = 0;
        last = stale.bytes[count - 1];
        useinput(count);
        waiting -= count;
    }
    if (ends_a_line(last))
        return;
    std::uint32_t last_byte_at = GetTickCount();
    for (;;) {
        const std::uint32_t now = GetTickCount();
        const std::uint32_t quiet = now - last_byte_at;
        if (quiet > quiet_gap || !within_timeout(start, now, porttimeout))
            return;
        const std::uint32_t rest = untiltimeout(start, now);
        const Text tail = pendinginput(quiet_gap + 1 - quiet < rest ? quiet_gap + 1 - quiet : rest);
        if (tail.length == 0)
            continue;
        const char *end = static_cast<const char *>(std::memchr(tail.bytes, '\r', tail.length));
        if (end != nullptr) {
            useinput(static_cast<std::size_t>(end - tail.bytes) + 1);
            lines_owed = 0;
            return;
        }
        useinput(tail.length);
        last_byte_at = GetTickCount();
    }
}

// The next line up to its carriage return, without it; the empty text when
// no carriage return came within porttimeout milliseconds of `start`.  A line
// feed that opens a line is the end of the line before it and is dropped.
// While an earlier command's line is owed besides this exchange's own, the
// first line that comes is that one and is skipped.  Bytes after the
// carriage return stay in the input.  Once a line has begun, the rest of it
// is slept through for the time it needs on the line, as long as the last
// line was, before its bytes are taken all at once: a meter that paces its
// reply would otherwise wake the reader once for each byte.
Text readreply(std::uint32_t start)
{
    std::size_t line_so_far = 0; // bytes of the line that arrives, without a line feed that opens it
    bool rested = false;         // this line has been slept through once
    std::size_t collected = 0;
    bool overlong = false;
    bool skipping = lines_owed > 1;
    bool skipped = false;
    for (;;) {
        const std::uint32_t now = GetTickCount();
        const bool in_time = within_timeout(start, now, porttimeout);
        const Text arrived = pendinginput(in_time ? untiltimeout(start, now) : 0);
        std::size_t used = 0;
        bool ended = false;
        while (used < arrived.length && !ended) {
            const char byte = arrived.bytes[used++];
            // A line feed that opens a line is the end of the previous one
            // (CR LF), arriving a byte time after its carriage return: too
            // late for discardinput, and kept it would shift every position
            // of this reply.
            if (byte == '\n' && collected == 0)
                continue;
            ++line_so_far;
            if (byte == '\r') {
                if (!skipping && !overlong)
                    expected_line = line_so_far < rest_limit ? line_so_far : rest_limit;
                line_so_far = 0;
                rested = false;
            }
            if (byte == '\r' && skipping) {
                skipping = false;
                skipped = true;
                collected = 0;
                overlong = false;
            } else if (byte == '\r') {
                ended = true;
            } else if (collected < reply_capacity) {
                reply_buffer[collected++] = byte;
            } else {
                overlong = true;
            }
        }
        useinput(used);
        if (ended)
            break;
        if (in_time && line_so_far > 0 && !rested && expected_line > line_so_far) {
            rested = true;
            // A quarter of a byte late rather than early: the carriage return is
            // then there, and no further wait is needed for it.
            rest(static_cast<LONGLONG>(expected_line - line_so_far) * byte_time + byte_time / 4, start);
        }
        if (!in_time) {
            // The rest of a cut line is still to come; a line that never
            // began is owed by its command, unless this exchange already
            // skipped one (the meter may have dropped a command: owing on
            // would skip every answer after it).
            if (collected > 0 || overlong)
                lines_owed = 1;
            else if (skipped)
                lines_owed = 0;
            else if (lines_owed > 1)
                lines_owed = 1;
            return {"", 0};
        }
    }
    lines_owed = 0;
    if (overlong)
        return {"", 0};
    return {reply_buffer, collected};
}

} // namespace

Text exchange(Text command)
{
    const std::uint32_t start = GetTickCount();
    if (command.length > 0) {
        discardinput(start);
        sendtext(command);
        ++lines_owed;
    }
    return readreply(start);
}
