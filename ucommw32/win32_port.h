// What the Win32 backend keeps of a port besides what every backend has:
// how it sleeps and the turns of its threads.  It lives in the device's
// slot (PortDevice::backend_slot), so a port needs no memory of its own;
// only the Win32 backend and the turns (turns.cpp) include this.
#ifndef UCOMMW32_WIN32_PORT_H
#define UCOMMW32_WIN32_PORT_H

#include "ucommw32.h"

#include <windows.h>

#include <type_traits>

enum class SleepChoice { unchosen, fine, timer, coarse };

// All zero bytes at first, which is its start: nothing chosen, nothing
// made, no turn taken.
struct Win32Device {
    SleepChoice sleep;
    void (*fine_sleep)();    // the system's own sleep, when it is fine
    HANDLE rest_timer;
    LONG turns;              // see turns.cpp; changed only by interlocked calls
    HANDLE turn_signal;      // made by the first thread that waits
};

// The slot's bytes are zero from the port's start, and a type without
// constructor or destructor may begin its life in them as they are.
static_assert(std::is_trivially_default_constructible<Win32Device>::value
                  && std::is_trivially_destructible<Win32Device>::value,
              "the device's slot holds the Win32 state as plain bytes");
static_assert(sizeof(Win32Device) <= backend_slot_bytes, "the device's slot is too small for the Win32 state");
static_assert(alignof(Win32Device) <= alignof(void *), "the device's slot is aligned as a pointer");

inline Win32Device &win32_device(PortDevice &device)
{
    return *reinterpret_cast<Win32Device *>(device.backend_slot);
}

#endif
