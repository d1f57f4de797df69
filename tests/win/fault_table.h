// The fault table: each row plays one fault on the meter behind COM1 and
// then checks what must hold afterwards.  A row is a list of readings;
// before each, the meter gets its commands, and the host may unload and load
// the driver again.  Two commands are the host's own: "sleep MS" waits, and
// "sent" waits until the meter has written out all it queued.  The test that
// runs it is faults_test.cpp.
#ifndef FAULT_TABLE_H
#define FAULT_TABLE_H

#include "driver_under_test.h"
#include "meter.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

constexpr double absent = absent_reading;

// How long a reading may take, in milliseconds.
struct Bound {
    double min;
    double max;
};
// An answer that came at once, and one that waited out the one-second
// time-out.
inline const Bound prompt = {0, answered_by(0)};
inline const Bound timeout = {timed_out_ms(), timed_out_by()};
// Either of the two: an overlong line may be refused as soon as its carriage
// return comes or run into the time-out first.
inline const Bound prompt_or_timeout = {0, timed_out_by()};
// The first reading of a pair whose line lands at the very edge of the
// time-out: in time or not.  Those lines end 10 ms after the time-out at the
// earliest; 50 ms short of it leaves room for a time-out that rounds.
inline const Bound edge = {at_least(reply_timeout_ms - 50), timed_out_by()};

// What the host does for a reading: reads it; unloads and loads the driver
// again first; or reads it through pead while a second thread calls pead
// 100 ms into it, each result checked once both have ended (the second
// against `second`): a result must not change after its call returned.
enum class Host { read, reload, two_threads };

struct Reading {
    std::vector<std::string> meter;  // commands to the meter on COM1 first
    Host host;
    std::int32_t channel;
    double expected;                 // a value, or absent
    Bound took;
    std::vector<std::string> during = {};  // sent while the reading runs
    bool memory_bounded = false;     // the process must not grow by it
    bool or_absent = false;          // absent is right too
    double second = 0;               // the second thread's result (Host::two_threads)
    // Absent is right too when the machine, not the driver, made the reply
    // late: the reading woke after the time-out and its grace (meter.h), too
    // late to tell a reply that came in time from one that did not; or it
    // waited out its whole time-out and the meter wrote the reply less than
    // `port_transit_ms` before the reading ended (the command and the reply
    // each cross Wine and a pty, and a shared machine can hold either up for
    // several milliseconds).  Ending before the time-out, or waking on time
    // with the reply in the port and not taking it, stays a fault.
    bool absent_when_late = false;
};

struct FaultCase {
    const char *name;  // also the test's name
    std::vector<Reading> readings;  // the fault first, then what must hold after it
};

// gtest names a failing row by this.
inline void PrintTo(const FaultCase &row, std::ostream *out)
{
    *out << row.name;
}

std::vector<FaultCase> fault_table();

#endif
