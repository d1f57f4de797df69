// Why a driver's readings are absent: tries the port the driver would use,
// with the driver's own serial link, line settings and time-out, and names
// the cause in plain words with what to try.  The reading tool's --check;
// kept apart so that any tool can ask it.
#ifndef PORTCHECK_H
#define PORTCHECK_H

#include <cstdint>
#include <string>

enum class PortCause {
    value,      // the meter answered with a number
    no_port,    // no such port on this computer
    in_use,     // another program holds the port
    silent,     // no reply line within the time-out
    no_value,   // a reply without a number where the driver reads one
};

struct PortCheck {
    PortCause cause;
    double ph;               // the readings of a reply (absent_reading when none)
    double millivolts;
    std::string reply;       // the reply line's bytes, without its carriage return
    std::uint32_t error;     // the system's error when the port did not open
};

// One reading exchange on `device` (what CreateFileA takes: "com1:",
// "\\.\COM12").  The port is closed again afterwards.
PortCheck check_port(const char *device);

// What a cause means for the user, and the exit status the reading tool
// gives for it.
struct CauseText {
    PortCause cause;
    int exit_status;
    const char *headline;  // a few words
    const char *to_try;    // what to do about it
    bool line_follows;     // what to try ends with the meter's line in words
};
const CauseText &cause_text(PortCause cause);

// The meter's line as people read it: "9600 baud, no parity, 8 data bits,
// 1 stop bit".
std::string line_in_words();

// What to try about a cause, in full.
std::string what_to_try(const CauseText &text);

// Bytes as a reader can see them: printable ASCII as it is, a backslash
// doubled, a quote as \", every other byte as \xHH.
std::string escaped_bytes(const std::string &bytes);

#endif
