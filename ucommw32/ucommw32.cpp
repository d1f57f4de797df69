#include "ucommw32.h"

#include "meter.h"

#include <windows.h>

#include <cstring>
#include <initializer_list>

namespace {

// What the link last told of the port and of the meter.
enum class PortSeen { unknown, open, missing };
enum class MeterSeen { unknown, answering, silent };

// The port: what it is (name, line settings, time-out, all given by
// openport and kept for opening it again) and its state.
struct PortState {
    char name[64];         // what CreateFileA receives
    char settings[64];     // for the builder, without trailing blanks
    std::uint16_t timeout; // milliseconds
    HANDLE handle;
    bool broken;           // a system call failed on the open port: open it again
    HANDLE rest_timer;
    DCB control;
    COMMTIMEOUTS timeouts;
    DWORD errors;
    COMSTAT status;
    const char *who;       // leads the reports of changes; null: none
    PortSeen port_seen;
    MeterSeen meter_seen;
};

PortState portstate = {{}, {}, reply_timeout_ms, INVALID_HANDLE_VALUE, false, nullptr, {}, {}, 0, {}, nullptr,
                       PortSeen::unknown, MeterSeen::unknown};

// A line longer than this cannot be a reply of the meter: at 9600 baud fewer
// than 1000 bytes arrive within the time-out, after a drained queue of 256.
constexpr std::size_t reply_capacity = 2048;
char reply_buffer[reply_capacity];

// How long the line may rest, in microseconds, before the rest of a line
// that stale input ends inside is given up: at 9600 baud the next byte of a
// line comes within about a millisecond.
constexpr std::uint32_t quiet_gap = 50000;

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
// replies to one command keep their length.  At first, that of the meter's
// usual reply (its characters, and the carriage return where the array
// holds its terminating zero).  A longer one counts as rest_limit bytes, so that a shorter reply
// after it is never taken more than that many byte times late.
constexpr std::size_t rest_limit = 32;
std::size_t expected_line = sizeof default_reply;

// Tenths of a microsecond per byte on the line as set (start bit, data,
// parity and stop bits).
LONGLONG byte_time = 0;

// The grace for a late wake-up (meter.h), in microseconds.
constexpr std::uint32_t wake_grace = wake_grace_ms * 1000;

// The longest single wait for input, in milliseconds.
constexpr std::uint32_t wait_slice = 100;

// The time-outs of the port while it waits for input (see pending_input);
// a constant of 0 until they are set.
COMMTIMEOUTS waiting_timeouts = {};

// Whose turn the port is.  Bit 0 is set while an exchange holds the port;
// the rest counts, in steps of `port_waiter`, the threads that wait for it and
// have not yet been handed it.  Giving the port back to a waiting thread
// leaves bit 0 set: the thread that gave it back cannot take it again ahead
// of the one that waits, so two threads reading back to back take turns.
constexpr LONG port_held = 1;
constexpr LONG port_waiter = 2;
volatile LONG port_turns = 0;
// Set once for each hand-over, and taken by one of the waiting threads (which
// one is the system's choice).  Made by the first thread that ever waits, so
// that a host with one reading thread never pays for it.
HANDLE volatile turn_signal = nullptr;

// The time of the link: microseconds from the performance counter, as a
// 32-bit count that wraps (every 71 minutes); waits are judged on unsigned
// differences, which stay right across the wrap, as the tick count's did.
// The link reads the tick count nowhere: it moves in steps of 10 to 18 ms,
// and a one-second time-out judged on it ended anywhere from 990 to 1018 ms.
std::uint32_t clock_us()
{
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    const LONGLONG per_us = frequency.QuadPart;
    // In two parts: the count times a million overflows after days.
    const LONGLONG whole = count.QuadPart / per_us, part = count.QuadPart % per_us;
    return static_cast<std::uint32_t>(whole * 1000000 + part * 1000000 / per_us);
}

// The time-out in the link's time.
std::uint32_t timeout_us()
{
    return portstate.timeout * 1000u;
}

// The first failed system call of the current openport or exchange.
LinkFailure failure = {nullptr, 0};

// Notes a failed system call with the system's error, unless one already
// failed in this operation: the first is the cause, those after it are
// mostly its consequences (a missing handle fails every call).
bool succeeded(BOOL result, const char *call)
{
    if (!result && failure.call == nullptr)
        failure = {call, GetLastError()};
    return result != FALSE;
}

// What the noted failure means for the operation.
LinkStatus failure_status()
{
    return portstate.handle == INVALID_HANDLE_VALUE ? LinkStatus::no_port : LinkStatus::port_failed;
}

using DelayExecution = LONG(WINAPI *)(BOOLEAN alertable, LARGE_INTEGER *interval);

// The system's own sleep, in tenths of a microsecond, when it keeps to a
// fraction of a millisecond here; else null.
DelayExecution fine_sleep = nullptr;

// A function of a module the process has loaded, or null.
void (*system_function(const char *module, const char *name))()
{
    const HMODULE loaded = GetModuleHandleA(module);
    const FARPROC found = loaded != nullptr ? GetProcAddress(loaded, name) : nullptr;
    // void (*)() is the cast that compilers take between function types
    // without a warning.
    return reinterpret_cast<void (*)()>(found);
}

// Set once rest() has chosen how to sleep.
bool sleep_chosen = false;

// Chooses how rest() sleeps, at its first sleep rather than at load (a host
// that never reads a paced reply pays nothing for it): the system's own
// sleep where it is fine (it costs the least: under Wine it never involves
// the wineserver), else a timer of fine resolution where the system has
// one; the default timer ticks in steps of up to 16 ms.
void choose_sleep()
{
    sleep_chosen = true;
    fine_sleep = nullptr;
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
        if (shortest * 1000 <= frequency.QuadPart)
            fine_sleep = delay;
    }
    if (fine_sleep != nullptr)
        return;
    // Looked up rather than imported: systems before Vista lack it, and
    // an import they lack would keep the driver from loading at all.
    using CreateTimerEx = HANDLE(WINAPI *)(LPSECURITY_ATTRIBUTES, LPCWSTR, DWORD, DWORD);
    const auto create_timer_ex = reinterpret_cast<CreateTimerEx>(system_function("kernel32.dll", "CreateWaitableTimerExW"));
    const DWORD high_resolution = 0x2;
    if (create_timer_ex != nullptr)
        portstate.rest_timer = create_timer_ex(nullptr, nullptr, high_resolution, TIMER_ALL_ACCESS);
    if (portstate.rest_timer == nullptr)
        portstate.rest_timer = CreateWaitableTimerW(nullptr, TRUE, nullptr);
}

} // namespace

LinkFailure last_failure()
{
    return failure;
}

namespace {

// A change of state, once: the report goes out only when the state it
// tells differs from the one last told.
enum class Change { missing, gone, back, silent, answering };

struct ChangeText {
    Change change;
    const char *text;  // Windows-1252
};

const ChangeText change_texts[] = {
    {Change::missing, "impossible d'ouvrir le port (absent, d\xE9" "branch\xE9 ou pris par un autre programme) ; "
                      "nouvel essai \xE0 chaque lecture"},
    {Change::gone, "le port a disparu (adaptateur d\xE9" "branch\xE9 ?) ; nouvel essai \xE0 chaque lecture"},
    {Change::back, "le port est de nouveau ouvert"},
    {Change::silent, "le pHm\xE8" "tre ne r\xE9pond pas (\xE9teint, c\xE2" "ble d\xE9" "branch\xE9 ?)"},
    {Change::answering, "le pHm\xE8" "tre r\xE9pond de nouveau"},
};

void report(Change change)
{
    if (portstate.who == nullptr)
        return;
    for (const ChangeText &row : change_texts)
        if (row.change == change)
            report_state(portstate.who, row.text);
}

void see_port(PortSeen seen, Change change)
{
    // A port that opens at once is no news; one that was missing is.
    if (portstate.port_seen != seen && (seen == PortSeen::missing || portstate.port_seen != PortSeen::unknown))
        report(change);
    portstate.port_seen = seen;
}

void see_meter(MeterSeen seen, Change change)
{
    // The meter's first answer is no news; its first silence is.
    if (portstate.meter_seen != seen && (seen == MeterSeen::silent || portstate.meter_seen != MeterSeen::unknown))
        report(change);
    portstate.meter_seen = seen;
}

// Forgets the handle and what came through it: a port opened again owes no
// line of the one before.
void release_handle()
{
    if (portstate.handle != INVALID_HANDLE_VALUE)
        CloseHandle(portstate.handle);
    portstate.handle = INVALID_HANDLE_VALUE;
    portstate.broken = false;
    input.start = input.end = 0;
    lines_owed = 0;
}

// Opens and sets up the port as it is described.
LinkStatus open_handle()
{
    failure = {nullptr, 0};
    portstate.handle = CreateFileA(portstate.name, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    succeeded(portstate.handle != INVALID_HANDLE_VALUE, "CreateFileA");
    succeeded(SetupComm(portstate.handle, 256, 256), "SetupComm");
    succeeded(GetCommState(portstate.handle, &portstate.control), "GetCommState");
    succeeded(BuildCommDCBA(portstate.settings, &portstate.control), "BuildCommDCBA");
    succeeded(SetCommState(portstate.handle, &portstate.control), "SetCommState");
    portstate.timeouts.ReadIntervalTimeout = 0;
    portstate.timeouts.ReadTotalTimeoutMultiplier = 0;
    portstate.timeouts.ReadTotalTimeoutConstant = portstate.timeout;
    portstate.timeouts.WriteTotalTimeoutMultiplier = 0;
    portstate.timeouts.WriteTotalTimeoutConstant = portstate.timeout;
    succeeded(SetCommTimeouts(portstate.handle, &portstate.timeouts), "SetCommTimeouts");
    waiting_timeouts = {};
    const DCB &line = portstate.control;
    const LONGLONG bits = 1 + line.ByteSize + (line.Parity != NOPARITY ? 1 : 0) + (line.StopBits == ONESTOPBIT ? 1 : 2);
    byte_time = line.BaudRate > 0 ? bits * 10000000LL / line.BaudRate : 0;
    if (portstate.handle == INVALID_HANDLE_VALUE)
        see_port(PortSeen::missing, Change::missing);
    else
        see_port(PortSeen::open, Change::back);
    return failure.call == nullptr ? LinkStatus::ok : failure_status();
}

// Copies a zero-terminated text into a buffer, cut to fit.
template <std::size_t size> void copy_text(char (&buffer)[size], const char *text)
{
    std::size_t length = std::strlen(text);
    if (length > size - 1)
        length = size - 1;
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
}

} // namespace

LinkStatus openport(const char *name, const char *settings, std::uint16_t timeout)
{
    release_handle();
    copy_text(portstate.name, name);
    // Some builders refuse trailing blanks and would leave the line as it
    // was, so the builder gets the settings without them.
    copy_text(portstate.settings, settings);
    std::size_t length = std::strlen(portstate.settings);
    while (length > 0 && portstate.settings[length - 1] == ' ')
        portstate.settings[--length] = '\0';
    portstate.timeout = timeout;
    return open_handle();
}

void close_port()
{
    release_handle();
    if (portstate.rest_timer != nullptr)
        CloseHandle(portstate.rest_timer);
    portstate.rest_timer = nullptr;
    sleep_chosen = false;
    portstate.port_seen = PortSeen::unknown;
    portstate.meter_seen = MeterSeen::unknown;
    if (turn_signal != nullptr)
        CloseHandle(turn_signal);
    turn_signal = nullptr;
}

void report_changes(const char *who)
{
    portstate.who = who;
}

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

LinkStatus sendtext(Text text)
{
    DWORD written = 0;
    if (!succeeded(WriteFile(portstate.handle, text.bytes, static_cast<DWORD>(text.length), &written, nullptr),
                   "WriteFile"))
        return failure_status();
    return written == text.length ? LinkStatus::ok : LinkStatus::timeout;
}

namespace {

// The bytes that wait in the port's input queue, in `waiting`; false when
// the port cannot tell (it vanished, or never opened).  A failed call leaves
// the status record as an earlier call filled it: a stale count would send
// each reading into a read that blocks for the whole port time-out.
bool count_input(std::size_t &waiting)
{
    waiting = 0;
    if (!succeeded(ClearCommError(portstate.handle, &portstate.errors, &portstate.status), "ClearCommError"))
        return false;
    waiting = portstate.status.cbInQue;
    return true;
}

} // namespace

std::uint16_t bytesready()
{
    std::size_t waiting;
    count_input(waiting);
    return static_cast<std::uint16_t>(waiting);
}

namespace {

// The event that hands the port on, made when first needed; null when the
// system gives none.
HANDLE turn_event()
{
    if (turn_signal == nullptr) {
        HANDLE made = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (made != nullptr && InterlockedCompareExchangePointer(const_cast<PVOID volatile *>(&turn_signal), made, nullptr) != nullptr)
            CloseHandle(made);
    }
    return turn_signal;
}

} // namespace

LinkStatus claim_port()
{
    if (InterlockedCompareExchange(&port_turns, port_held, 0) == 0)
        return LinkStatus::ok;
    const std::uint32_t began = clock_us();
    const HANDLE turn = turn_event();
    if (turn == nullptr)
        return LinkStatus::busy;
    // Joins the waiting threads, or takes the port if it came free meanwhile.
    for (;;) {
        const LONG seen = port_turns;
        if (seen == 0 && InterlockedCompareExchange(&port_turns, port_held, 0) == 0)
            return LinkStatus::ok;
        if (seen != 0 && InterlockedCompareExchange(&port_turns, seen + port_waiter, seen) == seen)
            break;
    }
    // The exchange that holds the port ends within the time-out of its own
    // start, which was before this call.
    const std::uint32_t waited = clock_us() - began;
    const DWORD left = waited < timeout_us() ? (timeout_us() - waited) / 1000 + 1 : 0;
    if (WaitForSingleObject(turn, left) == WAIT_OBJECT_0)
        return LinkStatus::ok;
    // Out of time: leaves the waiting threads.  A hand-over is taken by any
    // one waiting thread, so this one may leave as long as one is still
    // counted; when none is, the port was handed over for this thread, and
    // it gives it on at once.
    for (;;) {
        const LONG seen = port_turns;
        if (seen >= port_waiter) {
            if (InterlockedCompareExchange(&port_turns, seen - port_waiter, seen) == seen)
                return LinkStatus::busy;
        } else if (WaitForSingleObject(turn, wait_slice) == WAIT_OBJECT_0) {
            release_port();
            return LinkStatus::busy;
        }
    }
}

void release_port()
{
    for (;;) {
        const LONG seen = port_turns;
        if (seen >= port_waiter) {
            // Handed on: still held, one waiting thread fewer.
            if (InterlockedCompareExchange(&port_turns, seen - port_waiter, seen) == seen) {
                SetEvent(turn_signal);
                return;
            }
        } else if (InterlockedCompareExchange(&port_turns, 0, seen) == seen) {
            return;
        }
    }
}

namespace {

bool ends_a_line(char byte)
{
    return byte == '\r' || byte == '\n';
}

// Whole milliseconds until a wait that began at `start` (in the link's time)
// is over the time-out, as within_timeout judges it, rounded up; `now` must
// still be within it.
std::uint32_t until_timeout(std::uint32_t start, std::uint32_t now)
{
    return (timeout_us() - (now - start)) / 1000 + 1;
}

bool before_timeout(std::uint32_t start, std::uint32_t now)
{
    return within_timeout(start, now, timeout_us());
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
Text pending_input(std::uint32_t wait)
{
    if (input.start == input.end) {
        input.start = input.end = 0;
        std::size_t waiting;
        const bool answers = count_input(waiting);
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
                if (!succeeded(SetCommTimeouts(portstate.handle, &waiting_timeouts), "SetCommTimeouts"))
                    waiting_timeouts.ReadTotalTimeoutConstant = 0;
            }
            DWORD got = 0;
            const std::uint32_t began = clock_us();
            if (waiting_timeouts.ReadTotalTimeoutConstant != wait
                || !succeeded(ReadFile(portstate.handle, input.bytes, 1, &got, nullptr), "ReadFile"))
                got = 0;
            const std::uint32_t waited = (clock_us() - began) / 1000;
            if (got == 0 && waited < wait)
                Sleep(wait - waited);
            input.end = got == 1 ? 1 : 0;
            waiting = got == 1 ? bytesready() : 0;
        }
        const std::size_t space = sizeof input.bytes - input.end;
        if (waiting > 0) {
            DWORD got = 0;
            succeeded(ReadFile(portstate.handle, input.bytes + input.end,
                               static_cast<DWORD>(waiting < space ? waiting : space), &got, nullptr),
                      "ReadFile");
            input.end += got < space ? got : space;
        }
    }
    return {input.bytes + input.start, input.end - input.start};
}

// Sleeps `span` tenths of a microsecond, but never past the time-out of the
// exchange that began at `start`.
void rest(LONGLONG span, std::uint32_t start)
{
    const std::uint32_t now = clock_us();
    if (span <= 0 || !before_timeout(start, now))
        return;
    const LONGLONG limit = static_cast<LONGLONG>(timeout_us() - (now - start)) * 10 + 10;
    LARGE_INTEGER due;
    due.QuadPart = -(span < limit ? span : limit);
    if (!sleep_chosen)
        choose_sleep();
    if (fine_sleep != nullptr)
        fine_sleep(FALSE, &due);
    else if (portstate.rest_timer != nullptr && SetWaitableTimer(portstate.rest_timer, &due, 0, nullptr, nullptr, FALSE))
        WaitForSingleObject(portstate.rest_timer, until_timeout(start, now));
    else
        Sleep(static_cast<DWORD>(-due.QuadPart / 10000));
}

void use_input(std::size_t count)
{
    input.start += count;
}

// Drops the whole of `stale`, taken from the port before the command went
// out: none of it can be the command's answer, whatever line it begins.
// Returns its last byte.  A carriage return among it ends the line that was
// owed.
char drop_input(Text stale)
{
    if (std::memchr(stale.bytes, '\r', stale.length) != nullptr)
        lines_owed = 0;
    use_input(stale.length);
    return stale.bytes[stale.length - 1];
}

// Reads and drops whatever already waits in the input, so that a late
// reply or a second line cannot lead the next reply; only what waits now,
// because bytes that keep arriving must not hold the reading here.  When
// what it dropped ends inside a line (the tail of a line cut by a stray
// carriage return, noise), it waits for the rest of that line as well and
// drops it, or until no byte has come for the quiet gap, never past the
// time-out of the exchange that began at `start`.  Every byte it takes is
// dropped, also those after a carriage return in the same chunk: a line
// that begins there began before the command, and when the chunk ends
// inside it, its rest is waited for in turn.
void discard_input(std::uint32_t start)
{
    std::size_t waiting = (input.end - input.start) + bytesready();
    char last = '\r';
    while (waiting > 0) {
        // May bring more than was counted: what arrived since is stale too.
        const Text stale = pending_input(0);
        if (stale.length == 0)
            break;
        last = drop_input(stale);
        waiting -= stale.length < waiting ? stale.length : waiting;
    }
    if (ends_a_line(last))
        return;
    std::uint32_t last_byte_at = clock_us();
    for (;;) {
        const std::uint32_t now = clock_us();
        const std::uint32_t quiet = now - last_byte_at;
        if (quiet > quiet_gap || !before_timeout(start, now))
            return;
        // The whole gap each time, not what is left of it: a wait of a new
        // length sets the port's time-outs again, and a stream of bytes
        // would do that for each of them.  The gap is judged above.
        const std::uint32_t gap = quiet_gap / 1000 + 1;
        const std::uint32_t left = until_timeout(start, now);
        const Text tail = pending_input(gap < left ? gap : left);
        if (tail.length == 0)
            continue;
        if (ends_a_line(drop_input(tail)))
            return;
        last_byte_at = clock_us();
    }
}

// The next line up to its carriage return, without it, in `line`; the empty
// text when no carriage return was taken from the port within the port's
// time-out of
// `start` (then the status is the failed system call's, if one failed, or
// else overlong or the time-out) or the line was overlong.  A line
// feed that opens a line is the end of the line before it and is dropped.
// While an earlier command's line is owed besides this exchange's own, the
// first line that comes is that one and is skipped.  Bytes after the
// carriage return stay in the input.  Once a line has begun, the rest of it
// is slept through for the time it needs on the line, as long as the last
// line was, before its bytes are taken all at once: a meter that paces its
// reply would otherwise wake the reader once for each byte.  A sleep that
// brought bytes but not the end is followed by one for what is still
// missing; one that brought nothing gives way to the wait for a byte.
LinkStatus readreply(std::uint32_t start, Text &line)
{
    line = {"", 0};
    std::size_t line_so_far = 0; // bytes of the line that arrives, without a line feed that opens it
    std::size_t rested_at = 0;   // line_so_far when the line was last slept through
    std::size_t collected = 0;
    bool overlong = false;
    bool skipping = lines_owed > 1;
    bool skipped = false;
    bool last_look_taken = false;
    for (;;) {
        const std::uint32_t now = clock_us();
        const bool waiting = before_timeout(start, now);
        // Once the time-out has passed, what waits in the input is taken once
        // more, without waiting, within the grace: the system may end a wait
        // at its time-out without the bytes that arrived just before it, when
        // their wake-up lost the race with the time-out's.
        const bool last_look = !waiting && !last_look_taken && within_timeout(start, now, timeout_us() + wake_grace);
        last_look_taken = last_look_taken || last_look;
        const Text arrived = waiting ? pending_input(until_timeout(start, now))
                             : last_look ? pending_input(0)
                                         : Text{"", 0};
        // Bytes count only when they were taken within the time-out and the
        // grace for a late wake-up: a wait that ended after that brought
        // them too late, and they stay in the input as stale.
        const bool in_time = (waiting || last_look) && within_timeout(start, clock_us(), timeout_us() + wake_grace);
        std::size_t used = 0;
        bool ended = false;
        while (in_time && used < arrived.length && !ended) {
            const char byte = arrived.bytes[used++];
            // A line feed that opens a line is the end of the previous one
            // (CR LF), arriving a byte time after its carriage return: too
            // late for discard_input, and kept it would shift every position
            // of this reply.
            if (byte == '\n' && collected == 0)
                continue;
            ++line_so_far;
            if (byte == '\r') {
                if (!skipping && !overlong)
                    expected_line = line_so_far < rest_limit ? line_so_far : rest_limit;
                line_so_far = 0;
                rested_at = 0;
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
        use_input(used);
        if (ended)
            break;
        if (in_time && line_so_far > rested_at && expected_line > line_so_far) {
            rested_at = line_so_far;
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
            if (failure.call != nullptr)
                return failure_status();
            return overlong ? LinkStatus::overlong : LinkStatus::timeout;
        }
    }
    lines_owed = 0;
    if (overlong)
        return LinkStatus::overlong;
    line = {reply_buffer, collected};
    return LinkStatus::ok;
}

LinkStatus exchange_on_port(std::uint32_t start, Text command, Text &line)
{
    if (command.length > 0) {
        discard_input(start);
        // A command that did not go out leaves its failure noted; what the
        // line does then still decides the status.
        sendtext(command);
        ++lines_owed;
    }
    return readreply(start, line);
}

} // namespace

LinkStatus exchange(Text command, Text &line)
{
    const std::uint32_t start = clock_us();
    failure = {nullptr, 0};
    // A device that went away since the last exchange (unplugged, and
    // perhaps plugged back already) leaves a handle the system no longer
    // answers for: one question finds out, so that this reading already
    // goes through the port opened again.
    std::size_t waiting;
    if (portstate.handle != INVALID_HANDLE_VALUE && !portstate.broken && !count_input(waiting)) {
        portstate.broken = true;
        see_port(PortSeen::missing, Change::gone);
    }
    if (portstate.handle == INVALID_HANDLE_VALUE || portstate.broken) {
        release_handle();
        open_handle();
    }
    const LinkStatus status = exchange_on_port(start, command, line);
    if (status == LinkStatus::port_failed) {
        portstate.broken = true;
        see_port(PortSeen::missing, Change::gone);
    } else if (command.length == 0) {
        // Nothing was asked of the meter: its silence tells nothing.
    } else if (status == LinkStatus::timeout && failure.call == nullptr) {
        see_meter(MeterSeen::silent, Change::silent);
    } else if (status == LinkStatus::ok || status == LinkStatus::overlong) {
        see_meter(MeterSeen::answering, Change::answering);
    }
    return status;
}

