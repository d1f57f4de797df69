// The link's time: microseconds of the backend's steady clock, as a 32-bit
// count that wraps (every 71 minutes).  Every judgement of a wait is made on
// the unsigned difference from the wait's start, which stays right across
// the wrap; comparing two readings of the clock directly would not.
#ifndef UCOMMW32_TIMING_H
#define UCOMMW32_TIMING_H

#include <cstdint>

// True while a wait that began at `start` has lasted no more than `timeout`
// at `now`, all in the units of one clock that wraps at 2^32.
inline bool within_timeout(std::uint32_t start, std::uint32_t now, std::uint32_t timeout)
{
    return static_cast<std::uint32_t>(now - start) <= timeout;
}

// The limit of one wait, made once when the wait begins: everything that
// happens during it is judged against that start, never against a later one.
// The grace is how long after the time-out a wake-up still counts, for the
// bytes that arrived just before it (see readreply).
struct Deadline {
    std::uint32_t start_us;
    std::uint32_t timeout_us;
    std::uint32_t grace_us;

    std::uint32_t elapsed_us(std::uint32_t now_us) const
    {
        return now_us - start_us;
    }

    // The time-out is over: the time-out itself still counts as within it.
    bool passed(std::uint32_t now_us) const
    {
        return !within_timeout(start_us, now_us, timeout_us);
    }

    bool within_grace(std::uint32_t now_us) const
    {
        return within_timeout(start_us, now_us, timeout_us + grace_us);
    }

    // What is left of the time-out; 0 once it is over, and at its last
    // microsecond.
    std::uint32_t left_us(std::uint32_t now_us) const
    {
        return passed(now_us) ? 0 : timeout_us - elapsed_us(now_us);
    }

    // Whole milliseconds for a system wait that must end past the time-out,
    // never short of it: what is left, plus one.  Never 0.
    std::uint32_t left_ms(std::uint32_t now_us) const
    {
        return left_us(now_us) / 1000 + 1;
    }
};

#endif
