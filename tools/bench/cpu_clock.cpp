// The processor time of bench itself and of the prefix's wineserver, read
// from their /proc entries through drive Z: where they can be, else from
// Windows (process_cpu_ms, driverhost.h) and from the clock ticks of /proc.
#include "bench.h"

#include <cstdio>
#include <cstring>

namespace {

// The text of a small file (a /proc entry through drive Z:), or "" when it
// cannot be read.
std::string small_file(const std::string &path)
{
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "";
    char text[1024];
    DWORD got = 0;
    const BOOL ok = ReadFile(file, text, sizeof text - 1, &got, nullptr);
    CloseHandle(file);
    return ok ? std::string(text, got) : "";
}

// The processor time of a Linux process's main thread ("self" is this
// program's, under Wine as under Linux), from the nanoseconds its
// /proc/PID/schedstat counts; -1 when they cannot be read.  The readings run
// on this program's main thread, and the wineserver has only one.  The
// clock ticks of /proc/PID/stat (10 ms) are far too coarse for readings that
// cost a fraction of a millisecond: a series of them measured on ticks
// varied twofold from one run to the next.
double exact_cpu_ms(const std::string &process)
{
    unsigned long long ns = 0;
    if (std::sscanf(small_file("Z:\\proc\\" + process + "\\schedstat").c_str(), "%llu", &ns) != 1)
        return -1;
    return static_cast<double>(ns) / 1e6;
}

// utime + stime of the wineserver (fields 14 and 15 of /proc/PID/stat, after
// the command name in parentheses), where its threads' exact times cannot
// be read; -1 when unknown.
double wineserver_cpu_ms(const CpuClock &clock)
{
    if (clock.wineserver_pid <= 0)
        return -1;
    if (clock.exact)
        return exact_cpu_ms(std::to_string(clock.wineserver_pid));
    const std::string text = small_file("Z:\\proc\\" + std::to_string(clock.wineserver_pid) + "\\stat");
    if (text.empty())
        return -1;
    const char *fields = std::strrchr(text.c_str(), ')');
    if (fields == nullptr)
        return -1;
    unsigned long long utime = 0, stime = 0;
    // state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime
    if (std::sscanf(fields + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2)
        return -1;
    return 1000.0 * static_cast<double>(utime + stime) / clock.clock_ticks;
}

} // namespace

CpuClock cpu_clock(int wineserver_pid, double clock_ticks)
{
    CpuClock clock;
    clock.wineserver_pid = wineserver_pid;
    clock.clock_ticks = clock_ticks;
    clock.exact = exact_cpu_ms("self") >= 0;
    return clock;
}

CpuMark cpu_mark(const CpuClock &clock)
{
    return {clock.exact ? exact_cpu_ms("self") : process_cpu_ms(), wineserver_cpu_ms(clock)};
}

void close_cpu(Series &series, const CpuClock &clock, const CpuMark &start)
{
    const CpuMark end = cpu_mark(clock);
    series.host_cpu_ms = end.host - start.host;
    series.server_cpu_ms = start.server < 0 || end.server < 0 ? -1 : end.server - start.server;
}
