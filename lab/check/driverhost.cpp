#include "driverhost.h"

#include <cmath>
#include <cstdio>
#include <cwchar>

double now_ms()
{
    LARGE_INTEGER frequency, count;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&count);
    return 1000.0 * static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
}

DWORD next_due(double &due_ms, double interval_ms)
{
    const double now = now_ms();
    due_ms += interval_ms;
    if (due_ms < now)
        due_ms = now;
    return static_cast<DWORD>(std::ceil(due_ms - now));
}

double process_cpu_ms()
{
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
        return 0;
    const auto ms = [](const FILETIME &f) {
        return static_cast<double>((static_cast<unsigned long long>(f.dwHighDateTime) << 32) | f.dwLowDateTime) / 1e4;
    };
    return ms(kernel) + ms(user);
}

std::wstring csv_row(const FILETIME &utc, int channel, double reading, const char *unit)
{
    std::wstring row = iso_time(utc) + L"," + std::to_wstring(channel) + L",";
    if (reading == VELMOR_ABSENT)
        return row + L",absent";
    char number[32];
    std::snprintf(number, sizeof number, "%.10g", reading);
    for (const char *part : {static_cast<const char *>(number), ",", unit})
        for (; *part != '\0'; ++part)
            row += static_cast<wchar_t>(static_cast<unsigned char>(*part));
    return row;
}

std::wstring iso_time(const FILETIME &utc_file)
{
    SYSTEMTIME utc, local;
    FileTimeToSystemTime(&utc_file, &utc);
    if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
        local = utc;
    FILETIME local_file;
    SystemTimeToFileTime(&local, &local_file);
    const auto ticks = [](const FILETIME &f) {
        return static_cast<long long>((static_cast<unsigned long long>(f.dwHighDateTime) << 32) | f.dwLowDateTime);
    };
    // Both times are whole milliseconds apart from the offset; round to minutes.
    const long long offset_ticks = ticks(local_file) - ticks(utc_file);
    const long long minute = 600000000LL;
    long long offset = (offset_ticks + (offset_ticks >= 0 ? minute / 2 : -minute / 2)) / minute;
    const wchar_t sign = offset < 0 ? L'-' : L'+';
    if (offset < 0)
        offset = -offset;
    wchar_t text[64];
    std::swprintf(text, sizeof text / sizeof text[0], L"%04u-%02u-%02uT%02u:%02u:%02u.%03u%lc%02lld:%02lld",
                  local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond,
                  local.wMilliseconds, sign, offset / 60, offset % 60);
    return text;
}
