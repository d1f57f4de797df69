// The library's single serial port: its settings, and the operations that
// open it, write to it and collect one reply line from it.
#ifndef UCOMMW32_H
#define UCOMMW32_H

#include <cstddef>
#include <cstdint>

// An 8-bit text that knows its length and may hold zero bytes.
struct Text {
    const char *bytes;
    std::size_t length;
};

// What a call of the link came to.  The driver turns every status but ok
// into the absent value; the causes are told apart for whoever has to find
// out why a meter reads nothing, and for the tests.
enum class LinkStatus {
    ok,
    no_port,     // the port did not open: the system gave no handle
    port_failed, // a system call on the open port failed (it vanished, or refused a setting)
    timeout,     // no line ended within the port's time-out (or a write ran out of time)
    overlong,    // a line longer than any reply of the meter, refused whole
    busy,        // other threads' exchanges held the port for the whole time-out
};

// The system's reason for a failure: the first system call that failed in the
// link's last openport or exchange, and the error the system gave for it
// (GetLastError).  The call is null when none failed.
struct LinkFailure {
    const char *call;
    std::uint32_t error;
};
LinkFailure last_failure();

// Opens the port `name` (what CreateFileA takes: "com1:", "\\.\COM12") and
// sets its line from `settings` (for the device-control block builder,
// trailing blanks allowed) and its time-outs from `timeout` (milliseconds,
// also the limit of one exchange).  Runs every step of the set-up even
// without a handle (they fail inside the system); the status names the
// first failure.  The port keeps all three: when it did not open, or its
// device went away, the next exchange opens it again by itself.
LinkStatus openport(const char *name, const char *settings, std::uint16_t timeout);
LinkStatus sendtext(Text text);
// The bytes that wait; 0 when the system does not answer for the port.
std::uint16_t bytesready();

// One reading exchange, all within the port's time-out from the call.  A
// port that is not open (it was missing or held at its last opening, or its
// device went away during an earlier exchange) is first opened again: one
// attempt per exchange, so a missing port costs one failed open and a sleep
// through the time-out.
// With a command: first drops the stale input that waits (and the rest of a
// line it ends inside, see discard_input), then sends the command.  Then
// collects the reply line (readreply).  Without a command (the empty text),
// nothing is dropped or sent and the next line is collected.  `line` is the
// reply without its carriage return when the status is ok, else the empty
// text; its bytes stay valid until the next exchange.  A line that ended is
// ok even when a system call failed on the way (last_failure tells).
LinkStatus exchange(Text command, Text &line);

// One caller at a time: the port's queues, its records and the reply belong
// to one exchange.  Threads take turns: claim_port() waits while another
// thread's exchange holds the port, and the port then goes to a thread that
// waits before the one that gave it back may take it again.  It is busy when
// the port did not come within the port's time-out of the call (more than one
// thread was ahead).  release_port() ends the claim and hands the port on.
LinkStatus claim_port();
void release_port();

// Gives the port back; for an unload while the process goes on.
void close_port();

// Where the link tells of its changes of state (port missing or gone, port
// back, meter silent, meter answering again), once per change, through the
// system's debug output, in French like the driver's other texts: `who`
// leads every message (the driver's name and port).  Null, the default:
// nothing is told.
void report_changes(const char *who);

// Writes one line to the system's debug output: `who`, " : ", `what`.
void report_state(const char *who, const char *what);

// True while a wait that began at `start` has lasted no more than `timeout`
// at `now`, all in the units of one clock (the link's counts microseconds)
// that wraps at 2^32.
inline bool within_timeout(std::uint32_t start, std::uint32_t now, std::uint32_t timeout)
{
    return static_cast<std::uint32_t>(now - start) <= timeout;
}

#endif
