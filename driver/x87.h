// Roundings done by the x87 as the calling thread has set it up.  The library
// never loads a control word: a host's rounding mode and precision hold
// inside every entry, and no C conversion of a floating-point value to an
// integer may appear in the library, because the compiler implements it by
// switching the control word to truncation.  Integer results are rounded
// from exact numbers in the mode current_rounding_mode() reads.
//
// On x86-64 the same roundings are SSE's, in the caller's MXCSR, which the
// library never loads either; its rounding field has the x87's encoding.
#ifndef X87_H
#define X87_H

#include <cstdint>

// x rounded to single precision in the current rounding mode, returned from
// memory so that the caller receives exactly a single.
inline float to_single(double x)
{
    volatile float rounded = static_cast<float>(x);
    return rounded;
}

#if defined(__x86_64__)

// The rounding-control field of the calling thread's MXCSR (bits 13 and
// 14); reading it (stmxcsr) changes nothing and raises nothing.
inline unsigned current_rounding_mode()
{
    std::uint32_t mxcsr;
    __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
    return (mxcsr >> 13) & 3;
}

#else

// The rounding-control field of the calling thread's control word; reading
// it (fnstcw) changes nothing and raises nothing.
inline unsigned current_rounding_mode()
{
    std::uint16_t control_word;
    __asm__ volatile("fnstcw %0" : "=m"(control_word));
    return (control_word >> 10) & 3;
}

#endif

#endif
