// The threads' turns on one port, on Windows: a count changed only by
// interlocked calls, and an event that hands the port on.
#include "turns.h"

#include "port_state.h"
#include "timing.h"
#include "ucommw32.h"
#include "win32_port.h"

#include <windows.h>

namespace {

// Whose turn the port is (Win32Device::turns).  Bit 0 is set while an
// exchange holds the port; the rest counts, in steps of `port_waiter`, the
// threads that wait for it and have not yet been handed it.  Giving the port
// back to a waiting thread leaves bit 0 set: the thread that gave it back
// cannot take it again ahead of the one that waits, so two threads reading
// back to back take turns.  The turn signal is set once for each hand-over,
// and taken by one of the waiting threads (which one is the system's
// choice); the first thread that ever waits makes it, so that a host with
// one reading thread never pays for it.
constexpr LONG port_held = 1;
constexpr LONG port_waiter = 2;

// The longest single wait for the port once out of time.
constexpr DWORD turn_slice_ms = 100;

volatile LONG *turns_of(Port &port)
{
    return &win32_device(PortAccess::state(port).device).turns;
}

// The event that hands the port on, made when first needed; null when the
// system gives none.
HANDLE turn_event(Port &port)
{
    HANDLE volatile *signal = &win32_device(PortAccess::state(port).device).turn_signal;
    if (*signal == nullptr) {
        HANDLE made = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (made != nullptr && InterlockedCompareExchangePointer(signal, made, nullptr) != nullptr)
            CloseHandle(made);
    }
    return *signal;
}

// The time of the port's backend, as the exchanges judge their own.
std::uint32_t port_now_us(Port &port)
{
    PortState &state = PortAccess::state(port);
    return state.system->clock_us(state.device);
}

// Out of time: leaves the waiting threads.  A hand-over is taken by any one
// waiting thread, so this one may leave as long as one is still counted;
// when none is, the port was handed over for this thread, and it gives it
// on at once.
void stop_waiting(Port &port, HANDLE turn)
{
    volatile LONG *turns = turns_of(port);
    for (;;) {
        const LONG seen = *turns;
        if (seen >= port_waiter) {
            if (InterlockedCompareExchange(turns, seen - port_waiter, seen) == seen)
                return;
        } else if (WaitForSingleObject(turn, turn_slice_ms) == WAIT_OBJECT_0) {
            release_port(port);
            return;
        }
    }
}

} // namespace

LinkStatus claim_port(Port &port)
{
    volatile LONG *turns = turns_of(port);
    if (InterlockedCompareExchange(turns, port_held, 0) == 0)
        return LinkStatus::ok;
    // The exchange that holds the port ends within the time-out of its own
    // start, which was before this call.
    const Deadline deadline = {port_now_us(port), PortAccess::state(port).timeout_ms * 1000u, 0};
    const HANDLE turn = turn_event(port);
    if (turn == nullptr)
        return LinkStatus::busy;
    // Joins the waiting threads, or takes the port if it came free meanwhile.
    for (;;) {
        const LONG seen = *turns;
        if (seen == 0 && InterlockedCompareExchange(turns, port_held, 0) == 0)
            return LinkStatus::ok;
        if (seen != 0 && InterlockedCompareExchange(turns, seen + port_waiter, seen) == seen)
            break;
    }
    const std::uint32_t now_us = port_now_us(port);
    const DWORD left_ms = deadline.left_us(now_us) > 0 ? deadline.left_ms(now_us) : 0;
    if (WaitForSingleObject(turn, left_ms) == WAIT_OBJECT_0)
        return LinkStatus::ok;
    stop_waiting(port, turn);
    return LinkStatus::busy;
}

void release_port(Port &port)
{
    volatile LONG *turns = turns_of(port);
    for (;;) {
        const LONG seen = *turns;
        if (seen >= port_waiter) {
            // Handed on: still held, one waiting thread fewer.
            if (InterlockedCompareExchange(turns, seen - port_waiter, seen) == seen) {
                SetEvent(win32_device(PortAccess::state(port).device).turn_signal);
                return;
            }
        } else if (InterlockedCompareExchange(turns, 0, seen) == seen) {
            return;
        }
    }
}
