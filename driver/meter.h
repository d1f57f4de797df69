// What is known of the meter itself: how it is asked, how the line is set,
// how long it may take and where its reply holds each channel.  The driver,
// the virtual meter and the tests all take these facts from here.
#ifndef METER_H
#define METER_H

#include <cstddef>

// The reading command; the meter answers every command with one line.
constexpr char reading_command[] = "?RD\r";

// The line, as the device-control block builder reads it (the trailing blank
// is the meter's own text; the serial link drops it for the builder).
constexpr char line_settings[] = "baud=9600 parity=n data=8 stop=1 ";
constexpr unsigned line_speed = 9600;
// Start bit, 8 data bits, stop bit.
constexpr unsigned bits_per_byte = 10;
// What that many bytes take on the line, in milliseconds.
constexpr double line_ms(std::size_t bytes)
{
    return 1000.0 * bits_per_byte * static_cast<double>(bytes) / line_speed;
}

// How long a reading may take from the call, in milliseconds.
constexpr unsigned reply_timeout_ms = 1000;
// How long after the time-out bytes that a wait within it brought still
// count: the system wakes a reader a little after a byte arrives, a few
// milliseconds late on a busy machine.  A reply whose end arrives 3 ms
// before the time-out is then taken even when the wake-up is 6 ms late, and
// none that arrives more than 3 ms after it ever is.  A reading that wakes
// later than this cannot tell a reply that came in time from one that did
// not, and gives the absent value.
constexpr unsigned wake_grace_ms = 3;

// A reply line ends at this byte; the meter may send a line feed after it.
constexpr char reply_end = '\r';

// Channel 1 (millivolts): 1-based positions 5 to 8 of the reply.
constexpr std::size_t millivolt_offset = 4;
constexpr std::size_t millivolt_length = 4;
// Channel 0 (pH): five bytes beginning two before the first point, which
// must stand at 1-based position 5 or later.
constexpr std::size_t ph_before_point = 2;
constexpr std::size_t ph_length = 5;
constexpr std::size_t ph_first_point_position = 5;

// The meter's reply when nothing is asked of it: channel 0 reads 7.02 pH,
// channel 1 reads 123 mV.
constexpr char default_reply[] = "RD  0123 mV pH 7.02";
constexpr double default_ph = 7.02;
constexpr double default_millivolts = 123.0;

// What every reading that fails gives instead of a number.
constexpr double absent_reading = -777.0;

#endif
