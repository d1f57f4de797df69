// What every Windows program that loads a velmor driver needs, the tools and
// the test programs alike: finding an entry and a clock to time it by.
#ifndef DRIVERHOST_H
#define DRIVERHOST_H

#include "velmor.h"

#include <windows.h>

#include <string>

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

// Rounds of readings on a fixed schedule, `interval_ms` apart: moves `due_ms`
// on to the next round and gives the milliseconds to wait for it.  A round
// that overran (a reading waits up to a time-out for the meter) moves the
// schedule instead of bunching the next ones up: the next is due now.
DWORD next_due(double &due_ms, double interval_ms);

// A moment as local time with milliseconds and its offset from UTC, e.g.
// 2024-03-05T14:07:09.250+01:00: the time column of the tools' CSV.
std::wstring iso_time(const FILETIME &utc);

// The tools' CSV, the same in every language (scripts read it): its header
// line, and one row of a reading taken at `utc` on `channel`, whose unit is
// `unit` (ASCII); a failed reading has an empty value and the unit "absent".
// Neither ends its line.
constexpr wchar_t csv_header[] = L"time,channel,value,unit";
std::wstring csv_row(const FILETIME &utc, int channel, double reading, const char *unit);

// Milliseconds of processor time this process has used, kernel and user.
double process_cpu_ms();

#endif
