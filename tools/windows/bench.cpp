// bench: what a reading through the driver costs, set against the time its
// bytes need on a 9600-baud line and against the same exchange written as
// plainly as Win32 allows; the processor time of a reading and of a time-out;
// how fast the entries that never touch the port answer.  tools/bench.sh runs
// it under Wine with the virtual meter on COM1:
//
//   bench DRIVER [--wineserver PID --clock-ticks HZ]
//
// DRIVER is velmor_1.dll (a Windows path).  With the wineserver's process id
// the processor time of the wineserver is read from its /proc entry too: under
// Wine much of the work of a serial call is done there.
#include "driverhost.h"
#include "meter.h"
#include "meterctl.h"
#include "velmor.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char (&meter_reply)[sizeof default_reply] = default_reply; // without its CR
const double expected_ph = default_ph;
const double byte_ms = 1000.0 * bits_per_byte / line_speed;
const int paced_readings = 250;
const int unpaced_readings = 1000;
const int timeouts = 3;

int wineserver_pid = 0;
double clock_ticks = 100;

double filetime_ms(const FILETIME &f)
{
    return static_cast<double>((static_cast<unsigned long long>(f.dwHighDateTime) << 32) | f.dwLowDateTime) / 1e4;
}

double host_cpu_ms()
{
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    return filetime_ms(kernel) + filetime_ms(user);
}

// utime + stime of the wineserver (fields 14 and 15 of /proc/PID/stat, after
// the command name in parentheses); -1 when unknown.
double wineserver_cpu_ms()
{
    if (wineserver_pid <= 0)
        return -1;
    const std::string path = "Z:\\proc\\" + std::to_string(wineserver_pid) + "\\stat";
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return -1;
    char text[1024];
    DWORD got = 0;
    const BOOL ok = ReadFile(file, text, sizeof text - 1, &got, nullptr);
    CloseHandle(file);
    if (!ok || got == 0)
        return -1;
    text[got] = 0;
    const char *fields = std::strrchr(text, ')');
    if (fields == nullptr)
        return -1;
    unsigned long long utime = 0, stime = 0;
    // state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime
    if (std::sscanf(fields + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2)
        return -1;
    return 1000.0 * static_cast<double>(utime + stime) / clock_ticks;
}

[[noreturn]] void give_up(const std::string &message)
{
    std::fprintf(stderr, "bench: %s\n", message.c_str());
    std::exit(1);
}

void meter(const std::string &command)
{
    meter_required("bench", 1, command);
}

template <typename Function> Function find_entry(HMODULE module, const char *name)
{
    const Function entry = driver_entry<Function>(module, name);
    if (entry == nullptr)
        give_up(std::string("the driver has no entry ") + name);
    return entry;
}

// Times of one kind of operation, with the processor time they used.
struct Series {
    std::vector<double> ms;
    double host_cpu_ms = 0;
    double server_cpu_ms = -1;
    int wrong = 0; // results that were not the meter's value
};

struct CpuMark {
    double host;
    double server;
};

CpuMark cpu_mark() { return {host_cpu_ms(), wineserver_cpu_ms()}; }

void close_cpu(Series &series, const CpuMark &start)
{
    const CpuMark end = cpu_mark();
    series.host_cpu_ms = end.host - start.host;
    series.server_cpu_ms = start.server < 0 || end.server < 0 ? -1 : end.server - start.server;
}

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t index = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

double median(const Series &s) { return percentile(s.ms, 0.5); }
double worst(const Series &s) { return s.ms.empty() ? 0 : *std::max_element(s.ms.begin(), s.ms.end()); }

Series time_readings(ead_fn read, int count)
{
    for (int i = 0; i < 5; ++i) // the first exchanges after a change of the meter's behaviour
        read(0);
    Series series;
    const CpuMark start = cpu_mark();
    for (int i = 0; i < count; ++i) {
        const double t0 = now_ms();
        const double value = read(0);
        series.ms.push_back(now_ms() - t0);
        if (value != expected_ph)
            ++series.wrong;
    }
    close_cpu(series, start);
    return series;
}

// The bare exchange: the port opened and set as the driver does it, one
// WriteFile of the command, then ReadFile until the CR.
HANDLE open_port()
{
    const HANDLE port = CreateFileA("COM1", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (port == INVALID_HANDLE_VALUE)
        give_up("cannot open COM1 for the bare exchange (error " + std::to_string(GetLastError()) + ")");
    SetupComm(port, 256, 256);
    DCB control;
    std::memset(&control, 0, sizeof control);
    control.DCBlength = sizeof control;
    GetCommState(port, &control);
    BuildCommDCBA("baud=9600 parity=n data=8 stop=1", &control);
    SetCommState(port, &control);
    COMMTIMEOUTS timeouts = {0, 0, 1000, 0, 1000};
    SetCommTimeouts(port, &timeouts);
    return port;
}

// Reads up to the CR, chunk bytes a call: 1 when the length of the reply is
// not known, which is the plain way; the whole length of the meter's reply
// shows what one ReadFile costs.  (Wine 8 has no ReadFile that returns with
// whatever has come: time-outs of MAXDWORD, MAXDWORD, constant wait for the
// whole count.)
bool bare_exchange(HANDLE port, DWORD chunk)
{
    DWORD written = 0;
    WriteFile(port, "?RD\r", 4, &written, nullptr);
    char line[256];
    size_t length = 0;
    const DWORD start = GetTickCount();
    while (GetTickCount() - start <= 1000) {
        DWORD got = 0;
        const DWORD wanted = std::min<DWORD>(chunk, static_cast<DWORD>(sizeof line - length));
        if (!ReadFile(port, line + length, wanted, &got, nullptr))
            return false;
        length += got;
        if (length > 0 && line[length - 1] == '\r')
            return length == sizeof meter_reply && std::memcmp(line, meter_reply, length - 1) == 0;
        if (length == sizeof line)
            return false;
    }
    return false;
}

Series time_bare(HANDLE port, DWORD chunk, int count)
{
    for (int i = 0; i < 5; ++i)
        bare_exchange(port, chunk);
    Series series;
    const CpuMark start = cpu_mark();
    for (int i = 0; i < count; ++i) {
        const double t0 = now_ms();
        const bool ok = bare_exchange(port, chunk);
        series.ms.push_back(now_ms() - t0);
        if (!ok)
            ++series.wrong;
    }
    close_cpu(series, start);
    return series;
}

// The cost of each call of the driver's read loop, on an open port.
struct CallCosts {
    double clear_comm_error_us;
    double read_one_byte_us;
    double write_command_us;
    double tick_count_us;
};

CallCosts time_calls(HANDLE port)
{
    CallCosts costs;
    DWORD errors = 0;
    COMSTAT status;
    const int n = 20000;
    double t0 = now_ms();
    for (int i = 0; i < n; ++i)
        ClearCommError(port, &errors, &status);
    costs.clear_comm_error_us = (now_ms() - t0) * 1000 / n;

    volatile DWORD sink = 0;
    t0 = now_ms();
    for (int i = 0; i < 100 * n; ++i)
        sink = sink + GetTickCount();
    costs.tick_count_us = (now_ms() - t0) * 1000 / (100 * n);

    // One byte at a time from a reply that waits whole in the queue.
    double read_ms = 0, write_ms = 0;
    int reads = 0;
    const int rounds = 100;
    for (int round = 0; round < rounds; ++round) {
        DWORD written = 0;
        t0 = now_ms();
        WriteFile(port, "?RD\r", 4, &written, nullptr);
        write_ms += now_ms() - t0;
        const DWORD start = GetTickCount();
        do
            ClearCommError(port, &errors, &status);
        while (status.cbInQue < sizeof meter_reply && GetTickCount() - start < 1000);
        const DWORD waiting = status.cbInQue;
        for (DWORD i = 0; i < waiting; ++i) {
            char byte;
            DWORD got = 0;
            t0 = now_ms();
            ReadFile(port, &byte, 1, &got, nullptr);
            read_ms += now_ms() - t0;
            ++reads;
        }
    }
    costs.read_one_byte_us = reads > 0 ? read_ms * 1000 / reads : 0;
    costs.write_command_us = write_ms * 1000 / rounds;
    return costs;
}

// One exchange cut in three: the command written, the first byte of the
// reply in hand, the CR in hand.  Either the way the driver waits (polling
// ClearCommError, ReadFile of one waiting byte) or the plain way (ReadFile of
// one byte that blocks until it comes).
struct Phases {
    std::vector<double> write_ms, first_byte_ms, rest_ms;
};

Phases time_phases(HANDLE port, bool poll, int count)
{
    Phases phases;
    for (int i = 0; i < count + 5; ++i) {
        DWORD errors = 0, got = 0;
        COMSTAT status;
        const double t0 = now_ms();
        if (poll)
            ClearCommError(port, &errors, &status); // the driver's look at stale input
        WriteFile(port, "?RD\r", 4, &got, nullptr);
        const double t1 = now_ms();
        double t2 = 0;
        char byte = 0;
        const DWORD start = GetTickCount();
        while (byte != '\r' && GetTickCount() - start <= 1000) {
            got = 0;
            if (poll) {
                ClearCommError(port, &errors, &status);
                if (status.cbInQue > 0)
                    ReadFile(port, &byte, 1, &got, nullptr);
            } else {
                ReadFile(port, &byte, 1, &got, nullptr);
            }
            if (got == 1 && t2 == 0)
                t2 = now_ms();
        }
        const double t3 = now_ms();
        if (i < 5 || t2 == 0)
            continue;
        phases.write_ms.push_back(t1 - t0);
        phases.first_byte_ms.push_back(t2 - t1);
        phases.rest_ms.push_back(t3 - t2);
    }
    return phases;
}

// Calls per second of an entry that never touches the port.
template <typename Call> double calls_per_second(Call call)
{
    const int batch = 10000;
    long long calls = 0;
    const double t0 = now_ms();
    double elapsed = 0;
    do {
        for (int i = 0; i < batch; ++i)
            call();
        calls += batch;
        elapsed = now_ms() - t0;
    } while (elapsed < 200);
    return static_cast<double>(calls) * 1000 / elapsed;
}

volatile double double_sink;
volatile int int_sink;
const char *volatile text_sink;

std::string figure(double value, const char *format)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string cpu_text(double ms, int count)
{
    return ms < 0 ? std::string("n/a") : figure(ms / count, "%.3f ms");
}

void latency_row(const char *name, const Series &s)
{
    std::printf("   %-44s %6zu %9.3f %9.3f %9.3f%s\n", name, s.ms.size(), median(s), percentile(s.ms, 0.95),
                worst(s), s.wrong ? ("   (" + std::to_string(s.wrong) + " wrong results)").c_str() : "");
}

void cpu_row(const char *name, const Series &s)
{
    const int count = static_cast<int>(s.ms.size());
    std::printf("   %-40s %12s %12s\n", name, cpu_text(s.host_cpu_ms, count).c_str(),
                cpu_text(s.server_cpu_ms, count).c_str());
}

const char *verdict(bool met) { return met ? "met" : "MISSED"; }

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0) {
        std::printf("usage: bench DRIVER [--wineserver PID --clock-ticks HZ]\n"
                    "Run by tools/bench.sh (make bench) with the virtual meter on COM1.\n");
        return argc < 2 ? 2 : 0;
    }
    for (int i = 2; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--wineserver") == 0)
            wineserver_pid = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--clock-ticks") == 0)
            clock_ticks = std::atof(argv[i + 1]);
        else
            give_up(std::string("unknown option ") + argv[i]);
    }

    meter("reset");
    meter(std::string("reply ") + meter_reply);

    const HMODULE driver = LoadLibraryA(argv[1]);
    if (driver == nullptr)
        give_up(std::string("cannot load ") + argv[1] + " (error " + std::to_string(GetLastError()) + ")");
    const auto ead = find_entry<ead_fn>(driver, "ead");

    meter("pace on");
    const Series paced = time_readings(ead, paced_readings);
    meter("pace off");
    const Series unpaced = time_readings(ead, unpaced_readings);

    meter("silent on");
    Series timed_out;
    {
        const CpuMark start = cpu_mark();
        for (int i = 0; i < timeouts; ++i) {
            const double t0 = now_ms();
            const double value = ead(0);
            timed_out.ms.push_back(now_ms() - t0);
            if (value != VELMOR_ABSENT)
                ++timed_out.wrong;
        }
        close_cpu(timed_out, start);
    }
    meter("silent off");

    struct Rate {
        const char *name;
        double per_second;
    };
    std::vector<Rate> rates;
    {
        const auto nead = find_entry<nead_fn>(driver, "nead");
        const auto titre = find_entry<titre_fn>(driver, "titre");
        const auto stdtitre = find_entry<stdtitre_fn>(driver, "stdtitre");
        const auto sa = find_entry<sa_fn>(driver, "sa");
        const auto stdsa = find_entry<stdsa_fn>(driver, "stdsa");
        const auto ea = find_entry<ea_fn>(driver, "ea");
        const auto sadouble = find_entry<sadouble_fn>(driver, "sadouble");
        const auto stdnebdouble = find_entry<stdnebdouble_fn>(driver, "stdnebdouble");
        const auto stdneadouble = find_entry<stdneadouble_fn>(driver, "stdneadouble");
        const auto psad = find_entry<psad_fn>(driver, "psad");
        const double five = 5.0;
        rates.push_back({"nead(0)", calls_per_second([&] { text_sink = nead(0); })});
        rates.push_back({"titre()", calls_per_second([&] { text_sink = titre(); })});
        rates.push_back({"stdtitre()", calls_per_second([&] { text_sink = stdtitre(); })});
        rates.push_back({"sa(0, 5)", calls_per_second([&] { int_sink = sa(0, 5); })});
        rates.push_back({"stdsa(0, 5)", calls_per_second([&] { int_sink = stdsa(0, 5); })});
        rates.push_back({"ea(3)  (no such channel)", calls_per_second([&] { int_sink = ea(3); })});
        rates.push_back({"sadouble(0.0, 5.0)", calls_per_second([&] { double_sink = sadouble(5.0, 0.0); })});
        rates.push_back({"stdnebdouble(0.0)", calls_per_second([&] { text_sink = stdnebdouble(0.0); })});
        rates.push_back({"stdneadouble(1.0)", calls_per_second([&] { text_sink = stdneadouble(1.0); })});
        rates.push_back({"psad(0, &v)", calls_per_second([&] { double_sink = *psad(0, &five); })});
    }
    // The driver gives the port back when unloaded: the bare exchange takes it.
    FreeLibrary(driver);

    const HANDLE port = open_port();
    const Series bare = time_bare(port, 1, unpaced_readings);
    const Series bare_whole = time_bare(port, sizeof meter_reply, unpaced_readings);
    meter("pace on");
    const Series bare_paced = time_bare(port, 1, paced_readings);
    meter("pace off");
    const CallCosts costs = time_calls(port);
    const Phases polled = time_phases(port, true, unpaced_readings);
    const Phases blocked = time_phases(port, false, unpaced_readings);
    CloseHandle(port);
    meter("reset");

    const double reply_bytes = sizeof meter_reply; // with the CR
    const double line_ms = reply_bytes * byte_ms;

    std::printf("\n1. Reading latency on a 9600-baud line, meter pacing its reply"
                "\n   (ms)%47s %9s %9s %9s\n", "n", "median", "p95", "worst");
    latency_row("ead(0) through the driver", paced);
    latency_row("bare exchange, same line", bare_paced);
    std::printf("   line time of one reading: the reply's %.0f bytes with the CR x %.4f ms (10 bits\n"
                "   at 9600 baud) = %.3f ms.  The command counts 0: the pty delivers it at once\n"
                "   (on a real line it adds 4 x %.4f ms).  Readings follow each other at once,\n"
                "   so the meter starts each reply when the last one has left the line.\n",
                reply_bytes, byte_ms, line_ms, byte_ms);
    std::printf("   driver median / line time   %.3f   goal <= 1.05: %s\n", median(paced) / line_ms,
                verdict(median(paced) <= 1.05 * line_ms));
    std::printf("   driver worst / line time    %.3f\n", worst(paced) / line_ms);

    std::printf("\n2. Reading latency against a bare exchange, meter unpaced"
                "\n   (ms)%47s %9s %9s %9s\n", "n", "median", "p95", "worst");
    latency_row("ead(0) through the driver", unpaced);
    latency_row("bare: WriteFile, ReadFile 1 byte a call", bare);
    latency_row("bare: WriteFile, one ReadFile of the reply", bare_whole);
    std::printf("   driver median / bare median                %.2f   goal <= 1.2: %s\n",
                median(unpaced) / median(bare), verdict(median(unpaced) <= 1.2 * median(bare)));
    std::printf("   driver median / one-ReadFile median        %.2f   (a host that knows the length)\n",
                median(unpaced) / median(bare_whole));

    std::printf("\n3. Processor time%39s %12s\n", "host process", "wineserver");
    cpu_row("per paced reading", paced);
    cpu_row("per unpaced reading", unpaced);
    cpu_row("per bare exchange, paced", bare_paced);
    cpu_row("per bare exchange, unpaced", bare);
    cpu_row("per time-out (silent meter)", timed_out);
    std::printf("   a time-out took %.0f ms%s; wineserver from /proc, %.0f ticks a second\n", median(timed_out),
                timed_out.wrong ? " (some readings were not absent!)" : "", clock_ticks);

    std::printf("\n4. Entries that never touch the port%28s %10s\n", "million calls/s", "ns a call");
    for (const Rate &rate : rates)
        std::printf("   %-44s %16.1f %10.2f\n", rate.name, rate.per_second / 1e6, 1e9 / rate.per_second);

    std::printf("\nWhere the time goes: one call on the open port, under this Wine\n");
    std::printf("   %-44s %9.2f us\n", "ClearCommError (the driver's bytesready)", costs.clear_comm_error_us);
    std::printf("   %-44s %9.2f us\n", "ReadFile of 1 byte that is waiting", costs.read_one_byte_us);
    std::printf("   %-44s %9.2f us\n", "WriteFile of the 4-byte command", costs.write_command_us);
    std::printf("   %-44s %9.3f us\n", "GetTickCount", costs.tick_count_us);
    std::printf("   one unpaced exchange, medians (us)           write  first byte  rest of reply\n");
    std::printf("   %-40s %9.1f %11.1f %14.1f\n", "polled as the driver does", 1000 * percentile(polled.write_ms, 0.5),
                1000 * percentile(polled.first_byte_ms, 0.5), 1000 * percentile(polled.rest_ms, 0.5));
    std::printf("   %-40s %9.1f %11.1f %14.1f\n", "blocking ReadFile of 1 byte", 1000 * percentile(blocked.write_ms, 0.5),
                1000 * percentile(blocked.first_byte_ms, 0.5), 1000 * percentile(blocked.rest_ms, 0.5));
    std::printf("   the driver's loop over a %.0f-byte reply that is all there: %.0f x (ClearCommError +\n"
                "   ReadFile) = %.3f ms\n",
                reply_bytes, reply_bytes, reply_bytes * (costs.clear_comm_error_us + costs.read_one_byte_us) / 1000);
    return 0;
}
