// The meter's one clock: every due time, the flood's pace and the meter's
// age are read from it.
#ifndef VMETER_CLOCK_H
#define VMETER_CLOCK_H

#include <cstdint>

// Monotonic, in nanoseconds: setting the system's time moves no byte.
int64_t now_ns();

#endif
