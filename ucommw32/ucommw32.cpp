// The link's logic: what it does with one port, through the port's backend
// alone.  Free of Windows, so the native tests drive it on a scripted line
// and a simulated clock.
#include "ucommw32.h"

#include "meter.h"
#include "port_state.h"
#include "timing.h"

#include <cstring>

namespace {

// How long the line may rest before the rest of a line that stale input
// ends inside is given up: at 9600 baud the next byte of a line comes within
// about a millisecond.
constexpr std::uint32_t quiet_gap_us = 50000;

// A reply longer than this counts as rest_limit_bytes when the next one's
// rest is slept through, so that a shorter reply after it is never taken
// more than that many byte times late.
constexpr std::size_t rest_limit_bytes = 32;

// The grace for a late wake-up (meter.h).
constexpr std::uint32_t wake_grace_us = wake_grace_ms * 1000;

// The longest single wait for input: a device that goes during a wait is
// seen by the port's status within one slice.
constexpr std::uint32_t input_slice_ms = 100;

// What exchange passes on when it did not ask the port what waits.
constexpr std::size_t not_counted = static_cast<std::size_t>(-1);

// The time of the link: the backend's microseconds, a 32-bit count that
// wraps (every 71 minutes); waits are judged by a Deadline (timing.h), on
// unsigned differences, which stay right across the wrap.
std::uint32_t link_now_us(PortState &port)
{
    return port.system->clock_us(port.device);
}

// The limit of one exchange, from now: the port's time-out and the grace
// for a late wake-up.
Deadline exchange_deadline(PortState &port)
{
    return {link_now_us(port), port.timeout_ms * 1000u, wake_grace_us};
}

// Notes a failed system call, unless one already failed in this operation:
// the first is the cause, those after it are mostly its consequences (a
// missing handle fails every call).
bool succeeded(PortState &port, LinkFailure result)
{
    if (result.call != nullptr && port.failure.call == nullptr)
        port.failure = result;
    return result.call == nullptr;
}

// What the noted failure means for the operation.
LinkStatus failure_status(const PortState &port)
{
    return port.device.handle == nullptr ? LinkStatus::no_port : LinkStatus::port_failed;
}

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

void report(PortState &port, Change change)
{
    if (port.who == nullptr)
        return;
    for (const ChangeText &row : change_texts)
        if (row.change == change)
            port.system->tell(port.device, port.who, row.text);
}

void see_port(PortState &port, PortSeen seen, Change change)
{
    // A port that opens at once is no news; one that was missing is.
    if (port.port_seen != seen && (seen == PortSeen::missing || port.port_seen != PortSeen::unknown))
        report(port, change);
    port.port_seen = seen;
}

void see_meter(PortState &port, MeterSeen seen, Change change)
{
    // The meter's first answer is no news; its first silence is.
    if (port.meter_seen != seen && (seen == MeterSeen::silent || port.meter_seen != MeterSeen::unknown))
        report(port, change);
    port.meter_seen = seen;
}

// Forgets the handle and what came through it: a port opened again owes no
// line of the one before.
void release_handle(PortState &port)
{
    if (port.device.handle != nullptr)
        port.system->close(port.device, false);
    port.broken = false;
    port.input_start = port.input_end = 0;
    port.lines_owed = 0;
}

// Opens and sets up the port as it is described.
LinkStatus open_handle(PortState &port)
{
    port.failure = {nullptr, 0};
    if (port.namer.name != nullptr) {
        LinkFailure why = {nullptr, 0};
        if (!port.namer.name(port.namer.context, port.name, why)) {
            // Nothing to open, and nothing written anywhere; the namer tells
            // why, so the link tells nothing more, but it has seen the port
            // missing and tells its return.
            succeeded(port, why.call != nullptr ? why : LinkFailure{"namer", 0});
            port.port_seen = PortSeen::missing;
            return LinkStatus::no_port;
        }
    }
    succeeded(port, port.system->open(port.device, port.name));
    std::int64_t byte_time_tenth_us = 0;
    succeeded(port, port.system->set_line(port.device, port.settings, port.timeout_ms, byte_time_tenth_us));
    port.byte_time_tenth_us = byte_time_tenth_us;
    if (port.device.handle == nullptr)
        see_port(port, PortSeen::missing, Change::missing);
    else
        see_port(port, PortSeen::open, Change::back);
    return port.failure.call == nullptr ? LinkStatus::ok : failure_status(port);
}

// Copies a zero-terminated text into a buffer, cut to fit.
template <std::size_t size_bytes> void copy_text(char (&buffer)[size_bytes], const char *text)
{
    std::size_t length_bytes = std::strlen(text);
    if (length_bytes > size_bytes - 1)
        length_bytes = size_bytes - 1;
    std::memcpy(buffer, text, length_bytes);
    buffer[length_bytes] = '\0';
}

// The bytes that wait in the port's input queue; false when the port cannot
// tell (it vanished, or never opened), and then 0: a stale count would send
// each reading into a read that blocks for the whole time-out.
bool count_input(PortState &port, std::size_t &waiting_bytes)
{
    waiting_bytes = 0;
    if (succeeded(port, port.system->count(port.device, waiting_bytes)))
        return true;
    waiting_bytes = 0;
    return false;
}

LinkStatus send_text(PortState &port, Text text)
{
    std::size_t written_bytes = 0;
    if (!succeeded(port, port.system->write(port.device, text, written_bytes)))
        return failure_status(port);
    return written_bytes == text.length ? LinkStatus::ok : LinkStatus::timeout;
}

bool ends_a_line(char byte)
{
    return byte == reply_end || byte == '\n';
}

// The input not yet used.  When there is none, waits in the system up to
// `wait_ms` for a byte to arrive, then takes all bytes that wait; with a
// `wait_ms` of 0 it only takes what waits now.  The wait is the
// backend's wait for one byte (under Wine a read of one byte: its reads do
// not return early on the first byte when asked to with MAXDWORD time-outs,
// but one of one byte ends with that byte).  What waits after it is counted
// first and so read without waiting.  When the port fails or a wait ends
// early with nothing, the rest of the wait is slept, so that a caller
// waiting for a line does not spin; so is all of it when the port cannot
// tell what waits: Wine's read on a device that has gone keeps a processor
// busy until its time-out, which is why no single wait is longer than
// input_slice_ms.
Text pending_input(PortState &port, std::uint32_t wait_ms)
{
    if (port.input_start == port.input_end) {
        port.input_start = port.input_end = 0;
        std::size_t waiting_bytes;
        const bool answers = count_input(port, waiting_bytes);
        if (waiting_bytes == 0 && wait_ms > 0 && !answers) {
            port.system->sleep(port.device, wait_ms * 1000, false);
        } else if (waiting_bytes == 0 && wait_ms > 0) {
            wait_ms = wait_ms < input_slice_ms ? wait_ms : input_slice_ms;
            std::size_t got_bytes = 0;
            const std::uint32_t began_us = link_now_us(port);
            if (!succeeded(port, port.system->wait(port.device, wait_ms, port.input, got_bytes)))
                got_bytes = 0;
            const std::uint32_t waited_us = link_now_us(port) - began_us;
            if (got_bytes == 0 && waited_us < wait_ms * 1000)
                port.system->sleep(port.device, wait_ms * 1000 - waited_us, false);
            port.input_end = got_bytes == 1 ? 1 : 0;
            if (got_bytes == 1)
                count_input(port, waiting_bytes);
        }
        const std::size_t space_bytes = sizeof port.input - port.input_end;
        if (waiting_bytes > 0) {
            std::size_t got_bytes = 0;
            succeeded(port, port.system->read(port.device, port.input + port.input_end,
                                              waiting_bytes < space_bytes ? waiting_bytes : space_bytes, got_bytes));
            port.input_end += got_bytes < space_bytes ? got_bytes : space_bytes;
        }
    }
    return {port.input + port.input_start, port.input_end - port.input_start};
}

// Sleeps `span_tenth_us`, but never past the exchange's time-out.
void rest(PortState &port, std::int64_t span_tenth_us, const Deadline &deadline)
{
    const std::uint32_t now_us = link_now_us(port);
    if (span_tenth_us <= 0 || deadline.passed(now_us))
        return;
    const std::int64_t limit_tenth_us = static_cast<std::int64_t>(deadline.left_us(now_us)) * 10 + 10;
    const std::int64_t due_tenth_us = span_tenth_us < limit_tenth_us ? span_tenth_us : limit_tenth_us;
    port.system->sleep(port.device, static_cast<std::uint32_t>((due_tenth_us + 9) / 10), true);
}

void use_input(PortState &port, std::size_t used_bytes)
{
    port.input_start += used_bytes;
}

// Drops the whole of `stale`, taken from the port before the command went
// out: none of it can be the command's answer, whatever line it begins.
// Returns its last byte.  A line end among it ends the line that was owed.
char drop_input(PortState &port, Text stale)
{
    if (std::memchr(stale.bytes, reply_end, stale.length) != nullptr)
        port.lines_owed = 0;
    use_input(port, stale.length);
    return stale.bytes[stale.length - 1];
}

// Reads and drops whatever already waits in the input (`queued` bytes in
// the port, as exchange counted them, or not_counted), so that a late reply
// or a second line cannot lead the next reply; only what waits now, because
// bytes that keep arriving must not hold the reading here.  When what it
// dropped ends inside a line (the tail of a line cut by a stray line end,
// noise), it waits for the rest of that line as well and drops it, or until
// no byte has come for the quiet gap, never past the exchange's time-out.
// Every byte it takes is dropped, also
// those after a line end in the same chunk: a line that begins there began
// before the command, and when the chunk ends inside it, its rest is waited
// for in turn.
void discard_input(PortState &port, const Deadline &deadline, std::size_t queued_bytes)
{
    if (queued_bytes == not_counted)
        count_input(port, queued_bytes);
    std::size_t waiting_bytes = (port.input_end - port.input_start) + queued_bytes;
    char last = reply_end;
    while (waiting_bytes > 0) {
        // May bring more than was counted: what arrived since is stale too.
        const Text stale = pending_input(port, 0);
        if (stale.length == 0)
            break;
        last = drop_input(port, stale);
        waiting_bytes -= stale.length < waiting_bytes ? stale.length : waiting_bytes;
    }
    if (ends_a_line(last))
        return;
    // The quiet gap starts again with each byte that comes.
    Deadline quiet = {link_now_us(port), quiet_gap_us, 0};
    for (;;) {
        const std::uint32_t now_us = link_now_us(port);
        if (quiet.passed(now_us) || deadline.passed(now_us))
            return;
        // The whole gap each time, not what is left of it: a wait of a new
        // length sets the port's time-outs again, and a stream of bytes
        // would do that for each of them.  The gap is judged above.
        const std::uint32_t gap_ms = quiet_gap_us / 1000 + 1;
        const std::uint32_t left_ms = deadline.left_ms(now_us);
        const Text tail = pending_input(port, gap_ms < left_ms ? gap_ms : left_ms);
        if (tail.length == 0)
            continue;
        if (ends_a_line(drop_input(port, tail)))
            return;
        quiet.start_us = link_now_us(port);
    }
}

// The reply line while it arrives.
struct Arriving {
    std::size_t collected_bytes;   // of it in the port's reply
    std::size_t line_so_far_bytes; // of the line that arrives, without a line feed that opens it
    std::size_t rested_at_bytes;   // line_so_far_bytes when the line was last slept through
    unsigned to_skip;              // lines owed to earlier commands that still come first
    bool skipped;            // one was skipped
    bool overlong;
};

// Takes bytes of `arrived` into the reply, up to and with the line end of
// this command's line; true when that came.  `used_bytes` says how many it
// took.
bool take_line(PortState &port, Arriving &line, Text arrived, std::size_t &used_bytes)
{
    while (used_bytes < arrived.length) {
        const char byte = arrived.bytes[used_bytes++];
        // A line feed that opens a line is the end of the previous one (CR
        // LF), arriving a byte time after its carriage return: too late for
        // discard_input, and kept it would shift every position of this
        // reply.
        if (byte == '\n' && line.collected_bytes == 0)
            continue;
        ++line.line_so_far_bytes;
        if (byte != reply_end) {
            if (line.collected_bytes < reply_capacity_bytes)
                port.reply[line.collected_bytes++] = byte;
            else
                line.overlong = true;
            continue;
        }
        if (line.to_skip == 0 && !line.overlong)
            port.expected_line_bytes
                = line.line_so_far_bytes < rest_limit_bytes ? line.line_so_far_bytes : rest_limit_bytes;
        line.line_so_far_bytes = 0;
        line.rested_at_bytes = 0;
        if (line.to_skip == 0)
            return true;
        --line.to_skip;
        line.skipped = true;
        line.collected_bytes = 0;
        line.overlong = false;
    }
    return false;
}

// The status of a line that did not end within the exchange's time-out,
// and the lines the meter owes after it.  The rest of a cut line is still to
// come; a line that never began is owed by its command, unless this exchange
// already skipped one (the meter may have dropped a command: owing on would
// skip every answer after it).
LinkStatus no_line_status(PortState &port, const Arriving &arriving)
{
    if (arriving.collected_bytes > 0 || arriving.overlong)
        port.lines_owed = 1;
    else if (arriving.skipped)
        port.lines_owed = 0;
    else if (port.lines_owed > 1)
        port.lines_owed = 1;
    if (port.failure.call != nullptr)
        return failure_status(port);
    return arriving.overlong ? LinkStatus::overlong : LinkStatus::timeout;
}

// The next line up to its line end, without it, in `line`; the empty text
// when no line end was taken from the port within the exchange's time-out
// (then the status is the failed system call's, if one failed, or
// else overlong or the time-out) or the line was overlong.  A line feed that
// opens a line is the end of the line before it and is dropped.  While an
// earlier command's line is owed besides this exchange's own, the first line
// that comes is that one and is skipped.  Bytes after the line end stay in
// the input.  Once a line has begun, the rest of it is slept through for the
// time it needs on the line, as long as the last line was, before its bytes
// are taken all at once: a meter that paces its reply would otherwise wake
// the reader once for each byte.  A sleep that brought bytes but not the end
// is followed by one for what is still missing; one that brought nothing
// gives way to the wait for a byte.
LinkStatus readreply(PortState &port, const Deadline &deadline, Text &line)
{
    line = {"", 0};
    Arriving arriving = {0, 0, 0, port.lines_owed > 1 ? 1u : 0u, false, false};
    bool ended = false;
    for (;;) {
        const std::uint32_t now_us = link_now_us(port);
        // Once the time-out has passed, what waits in the input is taken once
        // more, without waiting, within the grace: the system may end a wait
        // at its time-out without the bytes that arrived just before it, when
        // their wake-up lost the race with the time-out's.
        const bool last_look = deadline.passed(now_us);
        if (last_look && !deadline.within_grace(now_us))
            break;
        const Text arrived = pending_input(port, last_look ? 0 : deadline.left_ms(now_us));
        // Bytes count only when they were taken within the time-out and the
        // grace for a late wake-up: a wait that ended after that brought
        // them too late, and they stay in the input as stale.
        if (!deadline.within_grace(link_now_us(port)))
            break;
        std::size_t used_bytes = 0;
        ended = take_line(port, arriving, arrived, used_bytes);
        use_input(port, used_bytes);
        if (ended || last_look)
            break;
        if (arriving.line_so_far_bytes > arriving.rested_at_bytes
            && port.expected_line_bytes > arriving.line_so_far_bytes) {
            arriving.rested_at_bytes = arriving.line_so_far_bytes;
            // A quarter of a byte late rather than early: the line end is
            // then there, and no further wait is needed for it.
            const std::size_t missing_bytes = port.expected_line_bytes - arriving.line_so_far_bytes;
            rest(port,
                 static_cast<std::int64_t>(missing_bytes) * port.byte_time_tenth_us + port.byte_time_tenth_us / 4,
                 deadline);
        }
    }
    if (!ended)
        return no_line_status(port, arriving);
    port.lines_owed = 0;
    if (arriving.overlong)
        return LinkStatus::overlong;
    line = {port.reply, arriving.collected_bytes};
    return LinkStatus::ok;
}

// Drops the stale input and sends the command, if there is one; then reads
// the reply.
LinkStatus ask_and_read(PortState &port, const Deadline &deadline, Text command, Text &line,
                        std::size_t queued_bytes)
{
    if (command.length > 0) {
        discard_input(port, deadline, queued_bytes);
        // A command that did not go out leaves its failure noted; what the
        // line does then still decides the status.
        send_text(port, command);
        ++port.lines_owed;
    }
    return readreply(port, deadline, line);
}

LinkStatus exchange_on_port(PortState &port, Text command, Text &line)
{
    // Made once: the time-out counts from the call, whatever the exchange
    // meets on the way (stale input, a port opened again).
    const Deadline deadline = exchange_deadline(port);
    port.failure = {nullptr, 0};
    // A device that went away since the last exchange (unplugged, and
    // perhaps plugged back already) leaves a handle the system no longer
    // answers for: one question finds out, so that this reading already
    // goes through the port opened again.  Its answer is also what waits
    // before the command.
    std::size_t queued_bytes = not_counted;
    if (port.device.handle != nullptr && !port.broken && !count_input(port, queued_bytes)) {
        queued_bytes = not_counted;
        port.broken = true;
        see_port(port, PortSeen::missing, Change::gone);
    }
    if (port.device.handle == nullptr || port.broken) {
        release_handle(port);
        open_handle(port);
    }
    const LinkStatus status = ask_and_read(port, deadline, command, line, queued_bytes);
    if (status == LinkStatus::port_failed) {
        port.broken = true;
        see_port(port, PortSeen::missing, Change::gone);
    } else if (command.length == 0) {
        // Nothing was asked of the meter: its silence tells nothing.
    } else if (status == LinkStatus::timeout && port.failure.call == nullptr) {
        see_meter(port, MeterSeen::silent, Change::silent);
    } else if (status == LinkStatus::ok || status == LinkStatus::overlong) {
        see_meter(port, MeterSeen::answering, Change::answering);
    }
    return status;
}

} // namespace

// The port's calls: the port's state is the link's alone.

LinkFailure last_failure(const Port &port)
{
    return PortAccess::state(port).failure;
}

LinkStatus openport(Port &port, const char *name, const char *settings, std::uint16_t timeout_ms)
{
    describe_port(port, name, settings, timeout_ms);
    return open_handle(PortAccess::state(port));
}

void describe_port(Port &port, const char *name, const char *settings, std::uint16_t timeout_ms)
{
    PortState &state = PortAccess::state(port);
    release_handle(state);
    copy_text(state.name, name);
    // Some builders refuse trailing blanks and would leave the line as it
    // was, so the builder gets the settings without them.
    copy_text(state.settings, settings);
    std::size_t length_bytes = std::strlen(state.settings);
    while (length_bytes > 0 && state.settings[length_bytes - 1] == ' ')
        state.settings[--length_bytes] = '\0';
    state.timeout_ms = timeout_ms;
}

void follow_namer(Port &port, PortNamer namer)
{
    PortAccess::state(port).namer = namer;
}

const char *opened_name(const Port &port)
{
    return PortAccess::state(port).name;
}

void tell_of_port(Port &port, const char *what)
{
    PortState &state = PortAccess::state(port);
    if (state.who != nullptr)
        state.system->tell(state.device, state.who, what);
}

void close_port(Port &port)
{
    PortState &state = PortAccess::state(port);
    release_handle(state);
    state.system->close(state.device, true);
    state.port_seen = PortSeen::unknown;
    state.meter_seen = MeterSeen::unknown;
}

void report_changes(Port &port, const char *who)
{
    PortAccess::state(port).who = who;
}

LinkStatus sendtext(Port &port, Text text)
{
    return send_text(PortAccess::state(port), text);
}

std::uint16_t bytesready(Port &port)
{
    std::size_t waiting_bytes;
    count_input(PortAccess::state(port), waiting_bytes);
    return static_cast<std::uint16_t>(waiting_bytes < 0xFFFF ? waiting_bytes : 0xFFFF);
}

LinkStatus exchange(Port &port, Text command, Text &line)
{
    return exchange_on_port(PortAccess::state(port), command, line);
}
