// The meter's one clock: every due time, the flood's pace and the meter's
// age are read from it.
#ifndef VMETER_CLOCK_H
#define VMETER_CLOCK_H

#include <cstdint>

// Monotonic, in nanoseconds: setting the system's time moves no byte.  The
// raw clock, which Wine's QueryPerformanceCounter reads as well (in units of
// 100 ns): a test under Wine can set the meter's times beside its own.
int64_t now_ns();

#endif
