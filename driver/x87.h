// Roundings done by the x87 as the calling thread has set it up.  The library
// never loads a control word: a host's rounding mode and precision hold
// inside every entry, and no C conversion of a floating-point value to an
// integer may appear in the library, because the compiler implements it by
// switching the control word to truncation.
#ifndef X87_H
#define X87_H

#include <cstdint>
#include <cstring>

// x rounded to a 64-bit integer in the current rounding mode.  x must be
// finite and below 2^63 in magnitude, or the x87 signals an invalid operation.
inline std::int64_t round_in_current_mode(long double x)
{
    std::int64_t result;
    __asm__("fistpll %0" : "=m"(result) : "t"(x) : "st");
    return result;
}

// x rounded to single precision in the current rounding mode, returned from
// memory so that the caller receives exactly a single.
inline float to_single(double x)
{
    volatile float rounded = static_cast<float>(x);
    return rounded;
}

inline std::uint64_t bits_of(double x)
{
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

// True for NaN, the infinities and every magnitude from 2^63 on: values the
// x87 cannot round to a 64-bit integer without an invalid operation.
inline bool beyond_int64(double x)
{
    const unsigned biased_exponent = static_cast<unsigned>(bits_of(x) >> 52) & 0x7FF;
    return biased_exponent >= 1023 + 63;
}

#endif
