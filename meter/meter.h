// What is known of the meter itself: how it is asked, how the line is set,
// how long it may take and where its reply holds each channel.  The driver,
// the virtual meter and the tests all take these facts from here.
#ifndef METER_H
#define METER_H

#include <cstddef>
#include <cstdint>

// The reading command; the meter answers every command with one line.
constexpr char reading_command[] = "?RD\r";

// The line, as the device-control block builder reads it (the trailing blank
// is the meter's own text; the serial link drops it for the builder).
constexpr char line_settings[] = "baud=9600 parity=n data=8 stop=1 ";

// What follows `key`= in the line settings; null when no setting has that
// key.  The line is stated once, above: its speed and bits come from there.
constexpr const char *line_setting(const char *key)
{
    for (const char *at = line_settings; *at != '\0'; ++at) {
        if (at != line_settings && at[-1] != ' ')
            continue;
        std::size_t k = 0;
        while (key[k] != '\0' && at[k] == key[k])
            ++k;
        if (key[k] == '\0' && at[k] == '=')
            return at + k + 1;
    }
    return nullptr;
}
constexpr unsigned line_number(const char *key)
{
    unsigned number = 0;
    for (const char *digit = line_setting(key); digit != nullptr && *digit >= '0' && *digit <= '9'; ++digit)
        number = number * 10 + static_cast<unsigned>(*digit - '0');
    return number;
}
constexpr unsigned line_speed = line_number("baud");
constexpr unsigned line_data_bits = line_number("data");
constexpr unsigned line_stop_bits = line_number("stop");
constexpr bool parity_named(const char *value)
{
    return value != nullptr && *value != 'n';
}
constexpr bool line_parity = parity_named(line_setting("parity"));
static_assert(line_speed > 0 && line_data_bits > 0 && line_stop_bits > 0, "the line settings lack baud, data or stop");
// A start bit, the data bits, a parity bit if any, the stop bits.
constexpr unsigned bits_per_byte = 1 + line_data_bits + (line_parity ? 1 : 0) + line_stop_bits;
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

// Where a channel's field stands in a reply line: at most `length` bytes
// (fewer where the line ends), from the 0-based `offset` (fixed), or from
// `offset` bytes before the line's first point, which must stand at 1-based
// position `first_point_position` or later (at_point).
enum class FieldAnchor { fixed, at_point };
struct FieldCut {
    FieldAnchor anchor;
    std::size_t offset;
    std::size_t length;
    std::size_t first_point_position;
};

// One channel of the meter: the unit of its reading (nead), the unit of the
// integer that ea gives (nea), which is the reading times 10^scale, and
// where the reply holds its field.
struct ChannelFacts {
    const char *unit;
    const char *scaled_unit;
    unsigned scale;
    FieldCut field;
};

// The meter's channels, by number; no other channel exists.
constexpr ChannelFacts channels[] = {
    // 0: pH, five bytes beginning two before the first point.
    {"pH", "pH*100", 2, {FieldAnchor::at_point, 2, 5, 5}},
    // 1: millivolts, 1-based positions 5 to 8.
    {"mV", "mV", 0, {FieldAnchor::fixed, 4, 4, 0}},
};
constexpr std::int32_t channel_count = sizeof channels / sizeof channels[0];

// The row of `channel`; null for a channel the meter does not have.
constexpr const ChannelFacts *channel_facts(std::int32_t channel)
{
    return channel >= 0 && channel < channel_count ? &channels[channel] : nullptr;
}

// The meter's reply when nothing is asked of it: channel 0 reads 7.02 pH,
// channel 1 reads 123 mV.
constexpr char default_reply[] = "RD  0123 mV pH 7.02";
constexpr double default_ph = 7.02;
constexpr double default_millivolts = 123.0;

// What every reading that fails gives instead of a number.
constexpr double absent_reading = -777.0;

// The integer ea gives for a failed reading of `channel`: the absent value
// scaled like a reading (-77700 for pH, -777 for millivolts).
constexpr std::int32_t scaled_absent(const ChannelFacts &channel)
{
    std::int32_t scaled = static_cast<std::int32_t>(absent_reading);
    for (unsigned d = 0; d < channel.scale; ++d)
        scaled *= 10;
    return scaled;
}

#endif
