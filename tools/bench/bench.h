// What bench's files share: the figures a run collects, the processor clock
// they are read by, and the measurements each file makes.
//
//   main.cpp            the options, the runs, the summary line
//   cpu_clock.cpp       processor time of this program and the wineserver
//   driver_readings.cpp readings through the driver, time-outs, entry rates
//   adapter_turns.cpp   copies of the driver with port= and adapter=, in turns
//   plain_exchange.cpp  the same exchange without the driver, and the cost of
//                       single calls on the port
//   report.cpp          the tables and the goals
//   steer.cpp           giving up, and a command to the meter on COM1
#ifndef BENCH_H
#define BENCH_H

#include "driverhost.h"
#include "meter.h"

#include <windows.h>

#include <string>
#include <vector>

inline const char (&meter_reply)[sizeof default_reply] = default_reply; // without its CR
constexpr double expected_ph = default_ph;
constexpr double byte_ms = line_ms(1);
constexpr int paced_readings = 250;
constexpr int copy_turn_readings = 10; // a turn of port= or adapter=
constexpr int unpaced_readings = 1000;
constexpr int timeouts = 3;
constexpr int runs = 5;
// The entries that never touch the port take 1-12 ns a call; the cheapest
// system call on the port takes microseconds.
constexpr double entry_call_limit_ns = 50;

[[noreturn]] void give_up(const std::string &message);
// A command the meter on COM1 must accept.
void meter(const std::string &command);

// cpu_clock.cpp: the processor clock.  Under Wine much of the work of a
// serial call is done in the wineserver, so its time counts too when its
// process id is known.
struct CpuClock {
    int wineserver_pid = 0;   // 0: unknown
    double clock_ticks = 100; // a second, of /proc/PID/stat
    bool exact = false;       // times from /proc/PID/schedstat, not ticks
};
CpuClock cpu_clock(int wineserver_pid, double clock_ticks);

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

CpuMark cpu_mark(const CpuClock &clock);
// The processor time since `start` into the series.
void close_cpu(Series &series, const CpuClock &clock, const CpuMark &start);

// Paced readings through a copy of the driver with its setting file.
struct CopyReadings {
    Series paced;
    std::vector<double> first_ms;   // each turn: LoadLibrary and the first reading
    std::vector<double> turn_cpu_ms; // each turn: processor time per reading
};

// What one run measures.
struct Run {
    Series paced, unpaced, timed_out, bare, bare_whole, bare_paced;
    CopyReadings by_port, by_adapter; // port=COM1, adapter= on COM1
    std::vector<double> rate_ns;      // in the order of rate_rows
    int wrong = 0;
};

// The copies of the driver, one with port=COM1 beside it, one with
// adapter= naming the device planted on COM1.
struct DriverCopies {
    std::string port, adapter;
};

// driver_readings.cpp: one run, through the driver and beside it: its
// paced readings (the meter left pacing, for the copies' turns after them),
// then the rest.
Run measure_paced(const char *driver_path, const CpuClock &clock);
void measure_unpaced(const char *driver_path, const CpuClock &clock, Run &run);
// One turn through the driver at `path`: loaded, `count` readings timed,
// unloaded (the driver gives the port back).  Its load with the first
// reading is timed into `first_ms` when given.
Series turn_through(const std::string &path, int count, const CpuClock &clock, std::vector<double> *first_ms);

// adapter_turns.cpp: the copies made and the device planted; the paced
// readings of both in turns; the device unplugged again.
DriverCopies make_copies(const char *driver_path);
void time_copies_in_turns(const DriverCopies &copies, const CpuClock &clock, Run &run);
void unplug_copies_adapter();

// The entries that never touch the port: each row names a call and times
// it on the loaded driver.
struct RateRow {
    const char *name;
    double (*time)(HMODULE driver);
};
extern const RateRow rate_rows[];
extern const size_t rate_row_count;

// plain_exchange.cpp: the exchange written as plainly as Win32 allows.
HANDLE open_port();
Series time_bare(HANDLE port, DWORD chunk, int count, const CpuClock &clock);

// The cost of each call of the driver's read loop, on an open port.
struct CallCosts {
    double clear_comm_error_us;
    double read_one_byte_us;
    double write_command_us;
    double tick_count_us;
};
CallCosts time_calls(HANDLE port);

// One exchange cut in three: the command written, the first byte of the
// reply in hand, the CR in hand.
struct Phases {
    std::vector<double> write_ms, first_byte_ms, rest_ms;
};
Phases time_phases(HANDLE port, int count);

// report.cpp: figures of a series, the tables and the goals.
double percentile(std::vector<double> values, double fraction);
double median(const Series &s);
void append(Series &into, const Series &from);
double cpu_percent(const Series &s);
// Processor time of a series per item, program and wineserver together (the
// program's alone when the wineserver's is unknown).
double cpu_per_item(const Series &s);
void report_latency(const std::vector<Run> &all, double line_time_ms);
void report_processor(const std::vector<Run> &all, bool server_known, const CpuClock &clock);
void report_entry_rates(const std::vector<Run> &all);
void report_call_costs();
void report_copies(const std::vector<Run> &all, double line_time_ms);
// A line for each goal; how many were missed.
int judge_goals(const std::vector<Run> &all, double line_time_ms, bool server_known);

#endif
