// bench: what a reading through the driver costs, set against the time its
// bytes need on a 9600-baud line and against the same exchange written as
// plainly as Win32 allows; the processor time of a reading and of a time-out;
// how fast the entries that never touch the port answer.  tools/bench/bench.sh runs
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
const double byte_ms = line_ms(1);
const int paced_readings = 250;
const int unpaced_readings = 1000;
const int timeouts = 3;
// The entries that never touch the port take 1-12 ns a call; the cheapest
// system call on the port takes microseconds.
const double entry_call_limit_ns = 50;

int wineserver_pid = 0;
double clock_ticks = 100;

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

bool exact_cpu = false; // the processor times come from exact_cpu_ms

// utime + stime of the wineserver (fields 14 and 15 of /proc/PID/stat, after
// the command name in parentheses), where its threads' exact times cannot
// be read; -1 when unknown.
double wineserver_cpu_ms()
{
    if (wineserver_pid <= 0)
        return -1;
    if (exact_cpu)
        return exact_cpu_ms(std::to_string(wineserver_pid));
    const std::string text = small_file("Z:\\proc\\" + std::to_string(wineserver_pid) + "\\stat");
    if (text.empty())
        return -1;
    const char *fields = std::strrchr(text.c_str(), ')');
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

CpuMark cpu_mark() { return {exact_cpu ? exact_cpu_ms("self") : process_cpu_ms(), wineserver_cpu_ms()}; }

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
    // The builder refuses the settings' trailing blank.
    BuildCommDCBA(std::string(line_settings, sizeof line_settings - 2).c_str(), &control);
    SetCommState(port, &control);
    COMMTIMEOUTS timeouts = {0, 0, reply_timeout_ms, 0, reply_timeout_ms};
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
    WriteFile(port, reading_command, sizeof reading_command - 1, &written, nullptr);
    char line[256];
    size_t length = 0;
    const DWORD start = GetTickCount();
    while (GetTickCount() - start <= reply_timeout_ms) {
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
        WriteFile(port, reading_command, sizeof reading_command - 1, &written, nullptr);
        write_ms += now_ms() - t0;
        const DWORD start = GetTickCount();
        do
            ClearCommError(port, &errors, &status);
        while (status.cbInQue < sizeof meter_reply && GetTickCount() - start < reply_timeout_ms);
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
// reply in hand, the CR in hand; each ReadFile takes one byte and blocks
// until it comes.
struct Phases {
    std::vector<double> write_ms, first_byte_ms, rest_ms;
};

Phases time_phases(HANDLE port, int count)
{
    Phases phases;
    for (int i = 0; i < count + 5; ++i) {
        DWORD got = 0;
        const double t0 = now_ms();
        WriteFile(port, reading_command, sizeof reading_command - 1, &got, nullptr);
        const double t1 = now_ms();
        double t2 = 0;
        char byte = 0;
        const DWORD start = GetTickCount();
        while (byte != '\r' && GetTickCount() - start <= reply_timeout_ms) {
            got = 0;
            ReadFile(port, &byte, 1, &got, nullptr);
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

// Nanoseconds a call of an entry that never touches the port takes.
template <typename Call> double ns_a_call(Call call)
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
    return elapsed * 1e6 / static_cast<double>(calls);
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

// Processor time of a series per item, program and wineserver together (the
// program's alone when the wineserver's is unknown).
double cpu_per_item(const Series &s)
{
    if (s.ms.empty())
        return 0;
    return (s.host_cpu_ms + std::max(0.0, s.server_cpu_ms)) / static_cast<double>(s.ms.size());
}

// That processor time as a percentage of the series' wall time.
double cpu_percent(const Series &s)
{
    double wall = 0;
    for (double ms : s.ms)
        wall += ms;
    return wall > 0 ? 100 * cpu_per_item(s) * static_cast<double>(s.ms.size()) / wall : 0;
}

const int runs = 5;


// What one run measures.
struct Run {
    Series paced, unpaced, timed_out, bare, bare_whole, bare_paced;
    std::vector<double> rate_ns; // in the order of rate_rows
    int wrong = 0;
};

// The entries that never touch the port: each row names a call and times
// it on the loaded driver.
struct RateRow {
    const char *name;
    double (*time)(HMODULE driver);
};

const RateRow rate_rows[] = {
    {"nead(0)",
     [](HMODULE d) { const auto nead = find_entry<nead_fn>(d, "nead"); return ns_a_call([&] { text_sink = nead(0); }); }},
    {"titre()",
     [](HMODULE d) { const auto titre = find_entry<titre_fn>(d, "titre"); return ns_a_call([&] { text_sink = titre(); }); }},
    {"stdtitre()",
     [](HMODULE d) {
         const auto stdtitre = find_entry<stdtitre_fn>(d, "stdtitre");
         return ns_a_call([&] { text_sink = stdtitre(); });
     }},
    {"sa(0, 5)", [](HMODULE d) { const auto sa = find_entry<sa_fn>(d, "sa"); return ns_a_call([&] { int_sink = sa(0, 5); }); }},
    {"stdsa(0, 5)",
     [](HMODULE d) { const auto stdsa = find_entry<stdsa_fn>(d, "stdsa"); return ns_a_call([&] { int_sink = stdsa(0, 5); }); }},
    {"ea(3)  (no such channel)",
     [](HMODULE d) { const auto ea = find_entry<ea_fn>(d, "ea"); return ns_a_call([&] { int_sink = ea(3); }); }},
    {"sadouble(0.0, 5.0)",
     [](HMODULE d) {
         const auto sadouble = find_entry<sadouble_fn>(d, "sadouble");
         return ns_a_call([&] { double_sink = sadouble(5.0, 0.0); });
     }},
    {"stdnebdouble(0.0)",
     [](HMODULE d) {
         const auto stdnebdouble = find_entry<stdnebdouble_fn>(d, "stdnebdouble");
         return ns_a_call([&] { text_sink = stdnebdouble(0.0); });
     }},
    {"stdneadouble(1.0)",
     [](HMODULE d) {
         const auto stdneadouble = find_entry<stdneadouble_fn>(d, "stdneadouble");
         return ns_a_call([&] { text_sink = stdneadouble(1.0); });
     }},
    {"psad(0, &v)",
     [](HMODULE d) {
         const auto psad = find_entry<psad_fn>(d, "psad");
         const double five = 5.0;
         return ns_a_call([&] { double_sink = *psad(0, &five); });
     }},
};

std::vector<double> entry_rates_ns(HMODULE driver)
{
    std::vector<double> ns;
    for (const RateRow &row : rate_rows)
        ns.push_back(row.time(driver));
    return ns;
}

HMODULE load_driver(const char *driver_path)
{
    const HMODULE driver = LoadLibraryA(driver_path);
    if (driver == nullptr)
        give_up(std::string("cannot load ") + driver_path + " (error " + std::to_string(GetLastError()) + ")");
    return driver;
}

void append(Series &into, const Series &from)
{
    into.ms.insert(into.ms.end(), from.ms.begin(), from.ms.end());
    into.host_cpu_ms += from.host_cpu_ms;
    into.server_cpu_ms = into.server_cpu_ms < 0 || from.server_cpu_ms < 0 ? -1 : into.server_cpu_ms + from.server_cpu_ms;
    into.wrong += from.wrong;
}

// Readings through the driver and bare exchanges in turns of a tenth each,
// so that both meet the same moments of a shared machine.
void time_in_turns(const char *driver_path, int readings, Series &driver_series, Series &bare_series)
{
    const int turns = 10;
    driver_series.server_cpu_ms = bare_series.server_cpu_ms = 0;
    for (int turn = 0; turn < turns; ++turn) {
        const HMODULE driver = load_driver(driver_path);
        append(driver_series, time_readings(find_entry<ead_fn>(driver, "ead"), readings / turns));
        // The driver gives the port back when unloaded: the bare exchange takes it.
        FreeLibrary(driver);
        const HANDLE port = open_port();
        append(bare_series, time_bare(port, 1, readings / turns));
        CloseHandle(port);
    }
}

Run measure(const char *driver_path)
{
    Run run;
    meter("reset");
    meter(std::string("reply ") + meter_reply);
    meter("pace on");
    time_in_turns(driver_path, paced_readings, run.paced, run.bare_paced);
    meter("pace off");
    time_in_turns(driver_path, unpaced_readings, run.unpaced, run.bare);

    const HMODULE driver = load_driver(driver_path);
    const auto ead = find_entry<ead_fn>(driver, "ead");
    meter("silent on");
    {
        const CpuMark start = cpu_mark();
        for (int i = 0; i < timeouts; ++i) {
            const double t0 = now_ms();
            const double value = ead(0);
            run.timed_out.ms.push_back(now_ms() - t0);
            if (value != VELMOR_ABSENT)
                ++run.timed_out.wrong;
        }
        close_cpu(run.timed_out, start);
    }
    meter("silent off");
    run.rate_ns = entry_rates_ns(driver);
    // The driver gives the port back when unloaded: the bare exchange takes it.
    FreeLibrary(driver);

    const HANDLE port = open_port();
    run.bare_whole = time_bare(port, sizeof meter_reply, unpaced_readings);
    CloseHandle(port);
    meter("reset");
    run.wrong = run.paced.wrong + run.unpaced.wrong + run.timed_out.wrong + run.bare.wrong + run.bare_whole.wrong
                + run.bare_paced.wrong;
    return run;
}

// One figure across the runs.
struct Spread {
    double min, median, max;
};

template <typename Figure> Spread spread(const std::vector<Run> &all, Figure figure)
{
    std::vector<double> values;
    for (const Run &run : all)
        values.push_back(figure(run));
    std::sort(values.begin(), values.end());
    return {values.front(), values[values.size() / 2], values.back()};
}

void spread_row(const char *name, const Spread &s, const char *format, const char *unit)
{
    const std::string min = figure(s.min, format), median = figure(s.median, format), max = figure(s.max, format);
    std::printf("   %-46s %9s %9s %9s %s\n", name, min.c_str(), median.c_str(), max.c_str(), unit);
}

// One line per goal; counts the goals missed in `missed`.
void goal(int &missed, bool met, const std::string &text)
{
    std::printf("%s  %s\n", met ? "PASS" : "FAIL", text.c_str());
    if (!met)
        ++missed;
}

// Paced goals, as multiples of the line time: the figure must stay within
// `times` the line time, or within the bare exchange's figure of the same
// run and `above_bare` of the line time, whichever is more (0: the line
// alone judges).
struct PacedLimit {
    double times;
    double above_bare;
};
const PacedLimit paced_median_limit = {1.02, 0};
const PacedLimit paced_p95_limit = {1.05, 0.02};
const double unpaced_limit = 1.2;

// One goal line for a paced figure (the median or the 95th percentile) in
// every run.  A missed run says whether the bare exchange missed the line
// goal too, which is the machine, or only the driver.
void paced_goal(int &goals_missed, const std::vector<Run> &all, double line_time_ms, const char *name, double fraction,
                const PacedLimit &limit)
{
    std::string missed;
    double worst_margin = -1e9;
    std::string worst;
    for (size_t i = 0; i < all.size(); ++i) {
        const double driver = percentile(all[i].paced.ms, fraction) / line_time_ms;
        const double bare = percentile(all[i].bare_paced.ms, fraction) / line_time_ms;
        const double allowed = limit.above_bare > 0 ? std::max(limit.times, bare + limit.above_bare) : limit.times;
        const std::string run = "run " + std::to_string(i + 1) + " " + figure(driver, "%.3f") + " against "
                                + figure(allowed, "%.3f") + " (bare exchange " + figure(bare, "%.3f") + ")";
        if (driver - allowed > worst_margin) {
            worst_margin = driver - allowed;
            worst = run;
        }
        if (driver > allowed)
            missed += "\n      " + run + (bare > limit.times ? ": the bare exchange missed too, the machine was slow"
                                                                  : ": only the driver missed");
    }
    const std::string bare_allowance
        = limit.above_bare > 0 ? " or the bare exchange's + " + figure(limit.above_bare, "%.2f") : "";
    goal(goals_missed, missed.empty(), std::string("paced ") + name + " <= " + figure(limit.times, "%.2f") + " x the line time"
                             + bare_allowance + ", in every run: " + (missed.empty() ? "closest " + worst : "missed in" + missed));
}

// The options after DRIVER: the wineserver to read and its clock.
void read_options(int argc, char **argv)
{
    for (int i = 2; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--wineserver") == 0)
            wineserver_pid = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--clock-ticks") == 0)
            clock_ticks = std::atof(argv[i + 1]);
        else
            give_up(std::string("unknown option ") + argv[i]);
    }
}

// Every run in a row, a line for each as it ends.
std::vector<Run> measure_runs(const char *driver_path, double line_time_ms)
{
    std::vector<Run> all;
    for (int i = 0; i < runs; ++i) {
        std::printf("run %d of %d: ", i + 1, runs);
        std::fflush(stdout);
        all.push_back(measure(driver_path));
        const Run &run = all.back();
        std::printf("paced median %.3f, p95 %.3f x the line time (bare exchange %.3f, %.3f); processor %.2f %% of "
                    "the wall time\n",
                    median(run.paced) / line_time_ms, percentile(run.paced.ms, 0.95) / line_time_ms,
                    median(run.bare_paced) / line_time_ms, percentile(run.bare_paced.ms, 0.95) / line_time_ms,
                    cpu_percent(run.paced));
    }
    return all;
}

void report_latency(const std::vector<Run> &all, double line_time_ms)
{
    std::printf("\n1. Reading latency on a 9600-baud line, meter pacing its reply (%d readings a run)\n"
                "   line time of one reading: the reply's %zu bytes with the CR x %.4f ms = %.3f ms\n",
                paced_readings, sizeof meter_reply, byte_ms, line_time_ms);
    spread_row("ead(0) median / line time", spread(all, [&](const Run &r) { return median(r.paced) / line_time_ms; }), "%.3f", "");
    spread_row("ead(0) p95 / line time", spread(all, [&](const Run &r) { return percentile(r.paced.ms, 0.95) / line_time_ms; }),
               "%.3f", "");
    spread_row("ead(0) worst / line time", spread(all, [&](const Run &r) { return worst(r.paced) / line_time_ms; }), "%.3f", "");
    spread_row("bare exchange median / line time", spread(all, [&](const Run &r) { return median(r.bare_paced) / line_time_ms; }),
               "%.3f", "");
    spread_row("bare exchange p95 / line time",
               spread(all, [&](const Run &r) { return percentile(r.bare_paced.ms, 0.95) / line_time_ms; }), "%.3f", "");

    std::printf("\n2. Reading latency against a bare exchange, meter unpaced (%d readings a run)\n", unpaced_readings);
    spread_row("ead(0) median", spread(all, [](const Run &r) { return median(r.unpaced); }), "%.3f", "ms");
    spread_row("bare: WriteFile, ReadFile 1 byte a call, median", spread(all, [](const Run &r) { return median(r.bare); }),
               "%.3f", "ms");
    spread_row("bare: one ReadFile of the whole reply, median",
               spread(all, [](const Run &r) { return median(r.bare_whole); }), "%.3f", "ms");
    spread_row("ead(0) median / bare median", spread(all, [](const Run &r) { return median(r.unpaced) / median(r.bare); }),
               "%.2f", "");
}

void report_processor(const std::vector<Run> &all, bool server_known)
{
    std::printf("\n3. Processor time, program and wineserver together%s\n",
                server_known ? "" : " (wineserver unknown: program only)");
    spread_row("per paced reading, % of its wall time",
               spread(all, [&](const Run &r) { return cpu_percent(r.paced); }), "%.2f", "%");
    spread_row("per bare exchange, paced, % of its wall time",
               spread(all, [&](const Run &r) { return cpu_percent(r.bare_paced); }), "%.2f",
               "%");
    spread_row("per paced reading", spread(all, [&](const Run &r) { return cpu_per_item(r.paced); }), "%.3f", "ms");
    spread_row("per bare exchange, paced", spread(all, [&](const Run &r) { return cpu_per_item(r.bare_paced); }), "%.3f", "ms");
    spread_row("per unpaced reading", spread(all, [&](const Run &r) { return cpu_per_item(r.unpaced); }), "%.3f", "ms");
    spread_row("per bare exchange, unpaced", spread(all, [&](const Run &r) { return cpu_per_item(r.bare); }), "%.3f", "ms");
    spread_row("per time-out (silent meter)", spread(all, [&](const Run &r) { return cpu_per_item(r.timed_out); }), "%.1f", "ms");
    spread_row("a time-out took", spread(all, [](const Run &r) { return median(r.timed_out); }), "%.0f", "ms");
    if (exact_cpu)
        std::printf("   (program's main thread and wineserver: nanoseconds from /proc/PID/schedstat)\n");
    else
        std::printf("   (wineserver from /proc, %.0f ticks a second: %.3f ms a paced reading is one tick)\n", clock_ticks,
                    1000 / clock_ticks / paced_readings);
}

void report_entry_rates(const std::vector<Run> &all)
{
    std::printf("\n4. Entries that never touch the port, ns a call\n");
    for (size_t row = 0; row < sizeof rate_rows / sizeof rate_rows[0]; ++row)
        spread_row(rate_rows[row].name, spread(all, [&](const Run &r) { return r.rate_ns[row]; }), "%.2f", "ns");
}

// What single calls on the open port cost, outside the runs.
void report_call_costs()
{
    const HANDLE port = open_port();
    const CallCosts costs = time_calls(port);
    const Phases blocked = time_phases(port, unpaced_readings);
    CloseHandle(port);
    meter("reset");

    std::printf("\nWhere the time goes: one call on the open port, under this Wine\n");
    std::printf("   %-44s %9.2f us\n", "ClearCommError (counts the waiting bytes)", costs.clear_comm_error_us);
    std::printf("   %-44s %9.2f us\n", "ReadFile of 1 byte that is waiting", costs.read_one_byte_us);
    std::printf("   %-44s %9.2f us\n", "WriteFile of the 4-byte command", costs.write_command_us);
    std::printf("   %-44s %9.3f us\n", "GetTickCount", costs.tick_count_us);
    std::printf("   one unpaced exchange, medians (us)           write  first byte  rest of reply\n");
    std::printf("   %-40s %9.1f %11.1f %14.1f\n", "blocking ReadFile of 1 byte", 1000 * percentile(blocked.write_ms, 0.5),
                1000 * percentile(blocked.first_byte_ms, 0.5), 1000 * percentile(blocked.rest_ms, 0.5));
    std::printf("   A waiting ReadFile goes through the wineserver: a reading that woke for each\n"
                "   byte of a paced reply would cost that %zu times.\n", sizeof meter_reply);
}

// A line for each goal; how many were missed.
int judge_goals(const std::vector<Run> &all, double line_time_ms, bool server_known)
{
    int missed = 0;
    std::printf("\nGoals\n");
    const Spread paced_cpu = spread(all, [&](const Run &r) { return cpu_percent(r.paced); });
    const Spread bare_cpu = spread(all, [&](const Run &r) { return cpu_percent(r.bare_paced); });
    // Processor time has no "every run" in its goals: the median run judges,
    // the worst is shown.
    goal(missed, server_known && paced_cpu.median <= 2.0,
         "processor time per paced reading <= 2 % of its wall time: median run " + figure(paced_cpu.median, "%.2f")
             + " %, worst " + figure(paced_cpu.max, "%.2f") + " % (bare exchange: " + figure(bare_cpu.median, "%.2f")
             + " %)");
    const Spread timeout_cpu = spread(all, [&](const Run &r) { return cpu_per_item(r.timed_out); });
    const Spread unpaced = spread(all, [](const Run &r) { return median(r.unpaced) / median(r.bare); });
    goal(missed, server_known && timeout_cpu.median <= 20.0, "processor time per time-out <= 20 ms: median run "
                                                                 + figure(timeout_cpu.median, "%.1f") + " ms, worst "
                                                                 + figure(timeout_cpu.max, "%.1f") + " ms");
    // A paced figure is judged against the line, and also against the bare
    // exchange of the same run where the machine itself slowed that down.
    paced_goal(missed, all, line_time_ms, "median", 0.5, paced_median_limit);
    paced_goal(missed, all, line_time_ms, "p95", 0.95, paced_p95_limit);
    // Sub-millisecond medians of single runs swing with the machine; the
    // readings of all runs together judge.
    Series driver_pool, bare_pool;
    for (const Run &run : all) {
        append(driver_pool, run.unpaced);
        append(bare_pool, run.bare);
    }
    const double pooled = median(driver_pool) / median(bare_pool);
    goal(missed, pooled <= unpaced_limit, "unpaced median <= " + figure(unpaced_limit, "%.1f")
                                              + " x the bare exchange, the readings of all runs together: "
                                              + figure(pooled, "%.2f") + " (" + figure(median(driver_pool), "%.3f")
                                              + " ms against " + figure(median(bare_pool), "%.3f") + " ms; single runs "
                                              + figure(unpaced.min, "%.2f") + "-" + figure(unpaced.max, "%.2f") + ")");
    double slowest_ns = 0;
    const char *slowest = "";
    for (const Run &run : all)
        for (size_t row = 0; row < run.rate_ns.size(); ++row)
            if (run.rate_ns[row] > slowest_ns) {
                slowest_ns = run.rate_ns[row];
                slowest = rate_rows[row].name;
            }
    goal(missed, slowest_ns <= entry_call_limit_ns,
         "entries that never touch the port at their rates (<= " + figure(entry_call_limit_ns, "%.0f")
             + " ns a call, no system call) in every run: slowest " + figure(slowest_ns, "%.2f") + " ns, " + slowest);
    int wrong = 0;
    for (const Run &run : all)
        wrong += run.wrong;
    goal(missed, wrong == 0, "every reading gave the meter's value, every time-out the absent value: "
                                 + std::to_string(wrong) + " did not");
    return missed;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0) {
        std::printf("usage: bench DRIVER [--wineserver PID --clock-ticks HZ]\n"
                    "Run by tools/bench/bench.sh (make bench) with the virtual meter on COM1.\n");
        return argc < 2 ? 2 : 0;
    }
    read_options(argc, argv);
    exact_cpu = exact_cpu_ms("self") >= 0;
    const double line_time_ms = line_ms(sizeof meter_reply);
    const std::vector<Run> all = measure_runs(argv[1], line_time_ms);
    const bool server_known = all.front().paced.server_cpu_ms >= 0;
    std::printf("\nEach figure over %d runs in a row:%24s %9s %9s\n", runs, "min", "median", "max");
    report_latency(all, line_time_ms);
    report_processor(all, server_known);
    report_entry_rates(all);
    report_call_costs();
    const int missed = judge_goals(all, line_time_ms, server_known);
    std::printf("%s\n", missed == 0 ? "All goals met." : (std::to_string(missed) + " goal(s) missed.").c_str());
    return missed == 0 ? 0 : 1;
}
