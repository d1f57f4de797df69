// Turning a reply line of the meter into a reading.  Pure functions with no
// platform dependency, so they are tested and fuzzed natively as well.
#ifndef REPLYFIELD_H
#define REPLYFIELD_H

#include <cstddef>
#include <cstdint>

constexpr double absent_reading = -777.0;

// The reading of `channel` in a reply line (without its carriage return):
// the value cut from the channel's place in the line, or absent_reading.
// Never negative unless absent.
double reading_from_reply(const char *reply, std::size_t length, std::int32_t channel);

// The double nearest to the unsigned decimal number in `field` (digits and at
// most one '.', digits may be missing on either side of it), or absent_reading
// when the field is empty, holds any other byte or holds two points.  Fields
// longer than five bytes are refused: no channel cuts a longer one.
double field_value(const char *field, std::size_t length);

#endif
