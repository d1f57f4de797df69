// The serial link: one port object per serial port, and the operations that
// open it, write to it and collect one reply line from it.  The link reaches
// the system only through the port's backend (PortSystem): the Win32 one for
// the DLLs and the tools, a scripted one for the native tests.  Ports share
// nothing: a program may hold many, each used by one thread at a time, or
// by several taking turns (claim_port).
#ifndef UCOMMW32_H
#define UCOMMW32_H

#include "meter.h"
#include "timing.h"  // the link's time
#include "turns.h"   // the threads' turns on a port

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

// What the system holds for one port, kept by its backend: the handle (null
// while the port is not open), whatever the backend was made with, the read
// time-outs last set, and the backend's own state in a slot of fixed size,
// so that a port needs no memory of its own (the driver's is a static
// object).  The slot's bytes are zero until the backend uses them: the Win32
// backend keeps there how it sleeps and the turns of the port's threads
// (win32_port.h).
constexpr std::size_t backend_slot_bytes = 6 * sizeof(void *);
struct PortDevice {
    void *handle = nullptr;
    void *context = nullptr;               // the backend's own (the scripted line)
    std::uint16_t line_timeout_ms = 0;     // as set with the line
    std::uint32_t read_wait_ms = 0;        // the read time-out set; 0: none yet
    alignas(void *) unsigned char backend_slot[backend_slot_bytes] = {};
};

// The system under a port: each call that can fail gives the failed system
// call and its error, {nullptr, 0} when it succeeded.
struct PortSystem {
    // Opens the device `name` (what CreateFileA takes: "com1:", "\\.\COM12").
    LinkFailure (*open)(PortDevice &device, const char *name);
    // Sets the queues, the line (`settings`, for the device-control block
    // builder) and the time-outs; gives the time one byte takes on the line
    // as set.
    LinkFailure (*set_line)(PortDevice &device, const char *settings, std::uint16_t timeout_ms,
                            std::int64_t &byte_time_tenth_us);
    // The bytes that wait in the port's input queue.
    LinkFailure (*count)(PortDevice &device, std::size_t &waiting_bytes);
    // Reads up to `size_bytes`, as many as wait, without waiting for more.
    LinkFailure (*read)(PortDevice &device, char *bytes, std::size_t size_bytes, std::size_t &got_bytes);
    // Waits up to `wait_ms` for one byte and reads it (`got_bytes` 0 or 1).
    LinkFailure (*wait)(PortDevice &device, std::uint32_t wait_ms, char *byte, std::size_t &got_bytes);
    LinkFailure (*write)(PortDevice &device, Text text, std::size_t &written_bytes);
    // Sleeps `sleep_us`: when `fine`, as finely as the system can (the rest
    // of a line that arrives); else to the millisecond, in the system's
    // plainest sleep (a wait that found nothing to wait for).
    void (*sleep)(PortDevice &device, std::uint32_t sleep_us, bool fine);
    // Microseconds of a steady clock, as a 32-bit count that wraps (timing.h).
    std::uint32_t (*clock_us)(PortDevice &device);
    // Gives the handle back; `for_good` also what the port made for sleeping
    // and taking turns.
    void (*close)(PortDevice &device, bool for_good);
    // One line of the port's reports: `who`, " : ", `what`.
    void (*tell)(PortDevice &device, const char *who, const char *what);
};

// The Win32 backend; only the Windows builds have it.
extern const PortSystem win32_port_system;

// Names the device before each opening, for a port that follows something
// other than a name (a USB adapter, on whatever COM port it has now).
struct PortNamer {
    // The device to open (what CreateFileA takes) in `name`; false when
    // there is none now: nothing is opened, and `failure` says why.
    bool (*name)(void *context, char (&name)[64], LinkFailure &failure);
    void *context;
};

// What the link last told of the port and of the meter.
enum class PortSeen { unknown, open, missing };
enum class MeterSeen { unknown, answering, silent };

// A line longer than this cannot be a reply of the meter: at 9600 baud fewer
// than 1000 bytes arrive within the time-out, after a drained queue of 256.
constexpr std::size_t reply_capacity_bytes = 2048;

// All the link knows of one port: what it is (name, line settings, time-out,
// all given by openport and kept for opening it again), its system, what came
// from it and is not yet used, what the meter still owes, and what was last
// told of it.  Only the link reads or changes it, through the port's calls
// below; it is here only because a port holds it.
struct PortState {
    constexpr PortState(const PortSystem &backend, void *context) : system(&backend) { device.context = context; }

    const PortSystem *system;
    PortDevice device;
    PortNamer namer = {nullptr, nullptr}; // none: the port is its name
    char name[64] = {};
    char settings[64] = {};     // for the builder, without trailing blanks
    std::uint16_t timeout_ms = reply_timeout_ms;
    bool broken = false;        // a system call failed on the open port: open it again
    std::int64_t byte_time_tenth_us = 0;  // on the line as set
    // Bytes taken from the port but not yet used: one read takes all that
    // wait, and a reply's carriage return may come before the last of them.
    char input[256] = {};
    std::size_t input_start = 0;
    std::size_t input_end = 0;
    // Lines the meter owes for commands whose exchange is over (see
    // readreply); during an exchange its own command adds one.
    unsigned lines_owed = 0;
    // The length of the last reply read, with its carriage return: a meter's
    // replies to one command keep their length.  At first, that of the
    // meter's usual reply (its characters, and the carriage return where the
    // array holds its terminating zero).
    std::size_t expected_line_bytes = sizeof default_reply;
    LinkFailure failure = {nullptr, 0};
    const char *who = nullptr;  // leads the reports of changes; null: none
    PortSeen port_seen = PortSeen::unknown;
    MeterSeen meter_seen = MeterSeen::unknown;
    char reply[reply_capacity_bytes] = {};
};

// One serial port, as the calls below take it.  A default port is a closed
// one on the Win32 backend.  Its state is the link's alone (port_state.h).
struct Port {
    constexpr Port() : state(win32_port_system, nullptr) {}
    constexpr Port(const PortSystem &backend, void *context) : state(backend, context) {}

private:
    PortState state;
    friend struct PortAccess;
};

// The first failed system call of the port's last openport or exchange.
LinkFailure last_failure(const Port &port);

// Opens the port `name` and sets its line from `settings` (trailing blanks
// allowed) and its time-outs from `timeout_ms` (also the limit of one
// exchange).  Runs every step of the set-up even without a handle (they
// fail inside the system); the status names the first failure.  The port
// keeps all three: when it did not open, or its device went away, the next
// exchange opens it again by itself.
LinkStatus openport(Port &port, const char *name, const char *settings, std::uint16_t timeout_ms);
// As openport, without opening it: the first exchange does, after asking the
// port's namer for the name.  For a port followed by its namer, whose name a
// driver must not look for while the system's loader runs its start-up.
void describe_port(Port &port, const char *name, const char *settings, std::uint16_t timeout_ms);
// The port asks `namer` for its name before each opening; a port that
// follows no namer keeps the name openport gave it.
void follow_namer(Port &port, PortNamer namer);
// The name the port was last opened under (or is to be).
const char *opened_name(const Port &port);
LinkStatus sendtext(Port &port, Text text);
// The bytes that wait; 0 when the system does not answer for the port.
std::uint16_t bytesready(Port &port);

// One reading exchange, all within the port's time-out from the call.  A
// port that is not open (it was missing or held at its last opening, or its
// device went away during an earlier exchange) is first opened again: one
// attempt per exchange, so a missing port costs one failed open and a sleep
// through the time-out.
// With a command: first drops the stale input that waits (and the rest of a
// line it ends inside), then sends the command.  Then collects the reply
// line (readreply).  Without a command (the empty text), nothing is dropped
// or sent and the next line is collected.  `line` is the reply without its
// carriage return when the status is ok, else the empty text; its bytes stay
// valid until the port's next exchange.  A line that ended is ok even when a
// system call failed on the way (last_failure tells).
LinkStatus exchange(Port &port, Text command, Text &line);

// Gives the port back; for an unload while the process goes on.
void close_port(Port &port);

// Where the link tells of its changes of state (port missing or gone, port
// back, meter silent, meter answering again), once per change, through the
// backend (the system's debug output), in French like the driver's other
// texts: `who` leads every message (the driver's name and port).  Null, the
// default: nothing is told.
void report_changes(Port &port, const char *who);
// One line of the port's reports, led by its `who`, through its backend;
// nothing when it reports nothing.  For a namer's news.
void tell_of_port(Port &port, const char *what);

// Writes one line to the system's debug output: `who`, " : ", `what`.
// Win32 only.
void report_state(const char *who, const char *what);

#endif
