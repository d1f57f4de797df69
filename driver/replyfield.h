// Turning a reply line of the meter into a reading.  Pure functions with no
// platform dependency, so they are tested and fuzzed natively as well.
#ifndef REPLYFIELD_H
#define REPLYFIELD_H

#include <cstddef>
#include <cstdint>

#include "meter.h"

// An unsigned decimal number as a channel's field spells it: `digits` with
// `decimals` of them after the point (7.02 is 702 with 2 decimals).  Not
// present when the field is no number.
struct Decimal {
    bool present;
    std::uint32_t digits;
    unsigned decimals;
};

// The longest field the parsing takes.  Five bytes spell at most 99999 or
// .9999, which the conversion to the nearest double handles exactly; every
// channel's row in meter.h must cut no longer a field (checked where the
// field is copied, in replyfield.cpp).
constexpr std::size_t longest_field = 5;

// The number in the field that `channel` (a row of `channels`) cuts from a
// reply line (without its carriage return).
Decimal decimal_from_reply(const char *reply, std::size_t length, const ChannelFacts &channel);

// The number in `field` (digits and at most one '.', digits may be missing on
// one side of it); not present when the field is empty, holds no digit, holds
// any other byte or holds two points.  Fields longer than longest_field bytes
// are refused.
Decimal decimal_from_field(const char *field, std::size_t length);

// The double nearest to the number, or absent_reading.  Never negative
// unless absent.
double decimal_value(Decimal number);

// The number times 10^scale, rounded to an integer in `mode` (the x87
// rounding-control field, see rounding.h), computed exactly: the nearest
// double of 7.02 lies below 7.02, so rounding 100 times that double down
// would give 701.  The number must be present.
std::int64_t scaled_decimal(Decimal number, unsigned scale, unsigned mode);

// decimal_value(decimal_from_reply(...)) for the row of `channel`, the absent
// reading for a channel the meter does not have; and
// decimal_value(decimal_from_field(...)).
double reading_from_reply(const char *reply, std::size_t length, std::int32_t channel);
double field_value(const char *field, std::size_t length);

#endif
