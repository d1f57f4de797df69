// How the virtual meter answers and what it sends: the behaviour it plays,
// the reply text it makes, when each byte of a reply is due.  Nothing here
// touches a file, a clock or a descriptor, so all of it is tested natively.
#ifndef VMETER_BEHAVIOUR_H
#define VMETER_BEHAVIOUR_H

#include "meter.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// How the meter answers; all of it can be changed at run time.
struct Behaviour {
    std::string reply = default_reply;
    bool cr = true;
    bool lf = false;
    int delay_ms = 0;
    bool pace = false;
    int split_bytes = 0;  // 0: the reply goes out in one piece
    int split_gap_ms = 0;
    bool silent = false;
    bool flood = false;
    std::string flood_text = "x";
    std::string values = "fixed";  // fixed, walk, sine or script
    std::vector<std::string> script;  // one reply or pH value per request
};

// What the drifting and scripted values carry from one reply to the next.
struct ValueState {
    std::size_t script_pos = 0;
    double walk_ph = 7.0;
    uint64_t random_state = 0;
};

const int64_t ns_per_ms = 1000000;

// One byte on the meter's line, in nanoseconds: start bit, data, stop bit.
const int64_t byte_time_numerator = int64_t(bits_per_byte) * 1000000000LL;
const int64_t byte_time_denominator = line_speed;

// The reading command without its end, and the byte that ends a command.
const std::string read_command(reading_command, sizeof reading_command - 2);
const char command_end = reading_command[sizeof reading_command - 2];

// A reply in the meter's own layout around a pH value.
std::string formatted_reply(double ph);

// The text of the next reply (without its line end); moves the drifting and
// scripted values on.  `seconds` is the meter's age, for the sine.
std::string next_reply_text(const Behaviour &behaviour, ValueState &state, double seconds);

// The reply text with the line end the behaviour gives it.
std::string reply_line(const Behaviour &behaviour, const std::string &text);

// When byte `index` of a reply goes out, counted from the reply's start.
int64_t byte_offset_ns(const Behaviour &behaviour, std::size_t index);
// How long the reply holds the line after its last byte's start.
int64_t line_hold_ns(const Behaviour &behaviour);

// When each byte of some output goes out, and when the line is free again
// after it.  Times are absolute, so pacing never drifts however late the
// meter wakes up to send them.
struct ByteTimes {
    std::vector<int64_t> due;  // one a byte
    int64_t line_free_at = 0;
};

// Bytes queued at `now` that wait `wait_ns` first; they start no sooner than
// the line is free of what went before (`line_free_at`), then go out paced
// and split as the behaviour says.
ByteTimes byte_times(const Behaviour &behaviour, std::size_t count, int64_t now, int64_t wait_ns,
                     int64_t line_free_at);
// A reply to a command that ended at `now`: the same, after the behaviour's
// delay, which counts from the command and not from when the line is free.
ByteTimes reply_times(const Behaviour &behaviour, std::size_t count, int64_t now, int64_t line_free_at);

// How many bytes of flood a line at line speed has carried after `elapsed`.
int64_t flood_bytes_by(int64_t elapsed_ns);

// Escapes, as taken from options, control lines and scripts: \r \n \t \\ \xHH.
bool unescape(const std::string &text, std::string &bytes, std::string &error);
// Bytes for a log line: the same escapes, printable ASCII as it is.
std::string printable(const std::string &bytes);
std::string hex_of(const std::string &bytes);

bool parse_int(const std::string &text, long min, long max, long &value);
bool parse_on_off(const std::string &text, bool &value);
const char *on_off(bool value);

// The requests of a script's text: one a line, blank lines and lines
// starting with '#' skipped; `name` is for the messages.
bool parse_script(const std::string &text, const std::string &name, std::vector<std::string> &lines,
                  std::string &error);

// The value modes that need nothing but their name.
bool plain_values_mode(const std::string &mode);

#endif
