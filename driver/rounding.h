// Rounding a double to an integer the way the x87's fistp does, from the
// double's bits alone.  A channel passed as a double must never reach the
// x87: loading a signalling NaN there raises an exception in a host that
// unmasks it, before any test on the value could run.
#ifndef ROUNDING_H
#define ROUNDING_H

#include <cstdint>

// The rounding-control field of the x87 control word (bits 10 and 11).
enum : unsigned {
    round_nearest_even = 0,
    round_down = 1,
    round_up = 2,
    round_toward_zero = 3,
};

// The double with the given bits rounded to an integer in `mode`; false for
// NaN, the infinities and magnitudes of 2^63 and more, which have no 64-bit
// integer.
inline bool round_to_integer(std::uint64_t bits, unsigned mode, std::int64_t *result)
{
    const bool negative = (bits >> 63) != 0;
    const int biased_exponent = static_cast<int>((bits >> 52) & 0x7FF);
    if (biased_exponent >= 1023 + 63)
        return false;
    std::uint64_t significand = bits & ((std::uint64_t(1) << 52) - 1);
    if (biased_exponent != 0)
        significand |= std::uint64_t(1) << 52;
    // The value is significand * 2^exponent; subnormals share the exponent of
    // the smallest normal.
    const int exponent = (biased_exponent == 0 ? 1 : biased_exponent) - 1075;

    std::uint64_t magnitude;
    if (exponent >= 0) {
        magnitude = significand << exponent;
    } else {
        const int shift = -exponent;
        std::uint64_t whole = 0;
        bool above_half = false, at_half = false;
        const bool inexact = shift >= 64 ? significand != 0
                                         : (significand & ((std::uint64_t(1) << shift) - 1)) != 0;
        // Below 2^-53 the value is far under one half (shift 54 and more).
        if (shift < 54) {
            whole = significand >> shift;
            const std::uint64_t fraction = significand & ((std::uint64_t(1) << shift) - 1);
            const std::uint64_t half = std::uint64_t(1) << (shift - 1);
            above_half = fraction > half;
            at_half = fraction == half;
        }
        bool away = false;
        switch (mode & 3) {
        case round_nearest_even:
            away = above_half || (at_half && (whole & 1));
            break;
        case round_down:
            away = inexact && negative;
            break;
        case round_up:
            away = inexact && !negative;
            break;
        default:
            break;
        }
        magnitude = whole + (away ? 1 : 0);
    }
    *result = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    return true;
}

#endif
