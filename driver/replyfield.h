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

// The number in `channel`'s field of a reply line (without its carriage
// return); not present for a channel the meter does not have.
Decimal decimal_from_reply(const char *reply, std::size_t length, std::int32_t channel);

// The number in `field` (digits and at most one '.', digits may be missing on
// one side of it); not present when the field is empty, holds no digit, holds
// any other byte or holds two points.  Fields longer than five bytes are refused: no
// channel cuts a longer one.
Decimal decimal_from_field(const char *field, std::size_t length);

// The double nearest to the number, or absent_reading.  Never negative
// unless absent.
double decimal_value(Decimal number);

// The number times 10^scale, rounded to an integer in `mode` (the x87
// rounding-control field, see rounding.h), computed exactly: the nearest
// double of 7.02 lies below 7.02, so rounding 100 times that double down
// would give 701.  The number must be present.
std::int64_t scaled_decimal(Decimal number, unsigned scale, unsigned mode);

// decimal_value(decimal_from_reply(...)) and decimal_value(decimal_from_field(...)).
double reading_from_reply(const char *reply, std::size_t length, std::int32_t channel);
double field_value(const char *field, std::size_t length);

#endif
