// Why a driver's readings are absent: tries the port the driver would use,
// with the driver's own serial link, line settings and time-out, and names
// the cause.  The check of a driver (drivercheck.h) puts it in words.
#ifndef PORTCHECK_H
#define PORTCHECK_H

#include "meter.h"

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
    double readings[channel_count]; // the reply's reading of each channel (absent_reading when none)
    std::string reply;       // the reply line's bytes, without its carriage return
    std::uint32_t error;     // the system's error when the port did not open
};

// One reading exchange on `device` (what CreateFileA takes: "com1:",
// "\\.\COM12").  The port is closed again afterwards.
PortCheck check_port(const char *device);

#endif
