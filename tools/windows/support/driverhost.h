// What every Windows program that loads a velmor driver needs, the tools and
// the test programs alike: finding an entry and a clock to time it by.
#ifndef DRIVERHOST_H
#define DRIVERHOST_H

#include "velmor.h"

#include <windows.h>

// The entry `name` of a loaded driver as a `Function`, or null when it has
// none.  GetProcAddress gives a generic pointer; void (*)() is the cast that
// compilers accept between function pointer types without a warning.
template <typename Function> Function driver_entry(HMODULE module, const char *name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// The entry of that name with its pointer type from velmor.h: ead_fn for ead.
#define VELMOR_ENTRY(module, name) driver_entry<name##_fn>((module), #name)

// Milliseconds on a monotonic clock.
double now_ms();

// Milliseconds of processor time this process has used, kernel and user.
double process_cpu_ms();

#endif
