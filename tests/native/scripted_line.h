// A serial line for the link's native tests, behind the link's backend
// table: bytes land in the port at given microseconds, in given chunks; a
// meter answers each command with the landings its script gives; the clock
// moves only when the link waits, sleeps or calls the system.  How the
// system wakes (late, or at its time-out without bytes that landed just
// before) and when the device goes and comes back are the test's to say.
#ifndef SCRIPTED_LINE_H
#define SCRIPTED_LINE_H

#include "ucommw32.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

// Bytes that land in the port's input queue at `at_us`.
struct Landing {
    std::int64_t at_us;
    std::string bytes;
};

// The device going (false) or coming back (true) at `at_us`.
struct DeviceChange {
    std::int64_t at_us;
    bool present;
};

struct ScriptedLine {
    std::int64_t now_us = 0;
    std::uint32_t clock_base_us = 0;       // the link's clock reads now_us + this, wrapping
    std::vector<Landing> landings;         // still to land, any order
    std::vector<DeviceChange> changes;     // still to happen
    std::string queue;                     // landed, not yet read
    // The meter: its answer to the next command, each landing's time counted
    // from the command's write; taken by that write.  None: silent.
    std::deque<std::vector<Landing>> answers;
    std::string received;                  // all the link wrote
    // The system's habits.
    std::int64_t wake_late_us = 0;  // every wait ends this much after its cause
    std::int64_t blind_us = 0;      // a wait that times out misses bytes landed this long before its end
    std::int64_t sleep_late_us = 0; // every sleep ends this much late
    std::int64_t call_cost_us = 0;  // what each other call of the system takes
    bool refuses_line = false;   // the device refuses the line's settings
    bool present = true;
    std::uintptr_t device = 1;   // the device now; a new one each time it comes back
    // Calls the link made.
    struct Calls {
        int open, count, read, wait, timeouts_set, write, sleep;
    } calls = {};
    std::vector<std::string> told;  // the link's reports

    // Lets time pass to `to_us`: bytes land and the device changes on the way.
    void advance(std::int64_t to_us);
    // The landings of one line at 9600 baud: each byte lands when its stop
    // bit ends, the first `from_us` + one byte time.
    static std::vector<Landing> paced(const std::string &bytes, std::int64_t from_us);
};

// The backend: a port made with it (Port(scripted_port_system, &line))
// talks to that line.
extern const PortSystem scripted_port_system;

// One byte's time at 9600 baud, 10 bits: 1041.67 microseconds.
constexpr double byte_us = 10 * 1e6 / 9600;

#endif
