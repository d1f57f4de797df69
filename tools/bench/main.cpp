// bench: what a reading through the driver costs, set against the time its
// bytes need on a 9600-baud line and against the same exchange written as
// plainly as Win32 allows; the processor time of a reading and of a time-out;
// how fast the entries that never touch the port answer; what adapter= costs
// against port=, through copies of the driver in the run's folder (a USB
// device planted in the prefix's registry).  tools/bench/bench.sh runs it
// under Wine with the virtual meter on COM1:
//
//   bench DRIVER [--wineserver PID --clock-ticks HZ]
//
// DRIVER is velmor_1.dll (a Windows path).  With the wineserver's process id
// the processor time of the wineserver is read from its /proc entry too: under
// Wine much of the work of a serial call is done there.
#include "bench.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// What the command line asks for.
struct BenchOptions {
    const char *driver_path = nullptr;
    int wineserver_pid = 0;   // 0: not given
    double clock_ticks = 100; // of the wineserver's /proc/PID/stat, a second
};

// DRIVER, then the wineserver to read and its clock.
BenchOptions read_options(int argc, char **argv)
{
    BenchOptions options;
    options.driver_path = argv[1];
    for (int i = 2; i < argc; i += 2) {
        if (i + 1 == argc)
            give_up(std::string("option ") + argv[i] + " needs a value");
        if (std::strcmp(argv[i], "--wineserver") == 0)
            options.wineserver_pid = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--clock-ticks") == 0)
            options.clock_ticks = std::atof(argv[i + 1]);
        else
            give_up(std::string("unknown option ") + argv[i]);
    }
    return options;
}

// Every run in a row, a line for each as it ends.
std::vector<Run> measure_runs(const char *driver_path, const DriverCopies &copies, const CpuClock &clock,
                              double line_time_ms)
{
    std::vector<Run> all;
    for (int i = 0; i < runs; ++i) {
        std::printf("run %d of %d: ", i + 1, runs);
        std::fflush(stdout);
        all.push_back(measure_paced(driver_path, clock));
        time_copies_in_turns(copies, clock, all.back());
        measure_unpaced(driver_path, clock, all.back());
        const Run &run = all.back();
        std::printf("paced median %.3f, p95 %.3f x the line time (bare exchange %.3f, %.3f); processor %.2f %% of "
                    "the wall time; port= %.3f ms, adapter= %.3f ms a reading\n",
                    median(run.paced) / line_time_ms, percentile(run.paced.ms, 0.95) / line_time_ms,
                    median(run.bare_paced) / line_time_ms, percentile(run.bare_paced.ms, 0.95) / line_time_ms,
                    cpu_percent(run.paced), cpu_per_item(run.by_port.paced), cpu_per_item(run.by_adapter.paced));
    }
    return all;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0) {
        std::printf("usage: bench DRIVER [--wineserver PID --clock-ticks HZ]\n"
                    "Run by tools/bench/bench.sh (make bench) with the virtual meter on COM1.\n");
        return argc < 2 ? 2 : 0;
    }
    const BenchOptions options = read_options(argc, argv);
    const CpuClock clock = cpu_clock(options.wineserver_pid, options.clock_ticks);
    const double line_time_ms = line_ms(sizeof meter_reply);
    const DriverCopies copies = make_copies(options.driver_path);
    const std::vector<Run> all = measure_runs(options.driver_path, copies, clock, line_time_ms);
    unplug_copies_adapter();
    const bool server_known = all.front().paced.server_cpu_ms >= 0;
    std::printf("\nEach figure over %d runs in a row:%24s %9s %9s\n", runs, "min", "median", "max");
    report_latency(all, line_time_ms);
    report_processor(all, server_known, clock);
    report_entry_rates(all);
    report_copies(all, line_time_ms);
    report_call_costs();
    const int missed = judge_goals(all, line_time_ms, server_known);
    std::printf("%s\n", missed == 0 ? "All goals met." : (std::to_string(missed) + " goal(s) missed.").c_str());
    return missed == 0 ? 0 : 1;
}
