/*
 * Reads CLOCK_MONOTONIC_RAW as a single count of nanoseconds.
 */
#include "clock.h"

#include <ctime>

int64_t now_ns()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    // The cast makes the multiplication 64-bit even where tv_sec is narrower.
    return int64_t(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}
