// What bench prints after its runs: each figure's spread over the runs, where
// the time of one exchange goes, and a PASS or FAIL line for each goal.
#include "bench.h"

#include <algorithm>
#include <cstdio>

namespace {

double worst(const Series &s) { return s.ms.empty() ? 0 : *std::max_element(s.ms.begin(), s.ms.end()); }

// Each adapter= turn against the port= turn beside it (they take turns, so
// the two met the same moments of the machine): its processor time per
// reading as a fraction of port='s, and how much longer its load and first
// reading took, which is the look for the adapter.
std::vector<double> turn_ratios(const Run &r)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < r.by_port.turn_cpu_ms.size() && i < r.by_adapter.turn_cpu_ms.size(); ++i)
        ratios.push_back(r.by_adapter.turn_cpu_ms[i] / r.by_port.turn_cpu_ms[i]);
    return ratios;
}

std::vector<double> first_differences_ms(const Run &r)
{
    std::vector<double> differences;
    for (size_t i = 0; i < r.by_port.first_ms.size() && i < r.by_adapter.first_ms.size(); ++i)
        differences.push_back(r.by_adapter.first_ms[i] - r.by_port.first_ms[i]);
    return differences;
}

// One of those figures for the pairs of turns of all runs together.
std::vector<double> all_turns(const std::vector<Run> &all, std::vector<double> (*of_run)(const Run &))
{
    std::vector<double> values;
    for (const Run &run : all) {
        const std::vector<double> run_values = of_run(run);
        values.insert(values.end(), run_values.begin(), run_values.end());
    }
    return values;
}

} // namespace

double cpu_per_item(const Series &s)
{
    if (s.ms.empty())
        return 0;
    return (s.host_cpu_ms + std::max(0.0, s.server_cpu_ms)) / static_cast<double>(s.ms.size());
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

void append(Series &into, const Series &from)
{
    into.ms.insert(into.ms.end(), from.ms.begin(), from.ms.end());
    into.host_cpu_ms += from.host_cpu_ms;
    into.server_cpu_ms = into.server_cpu_ms < 0 || from.server_cpu_ms < 0 ? -1 : into.server_cpu_ms + from.server_cpu_ms;
    into.wrong += from.wrong;
}

// The processor time of a series (as cpu_per_item) as a percentage of its
// wall time.
double cpu_percent(const Series &s)
{
    double wall = 0;
    for (double ms : s.ms)
        wall += ms;
    return wall > 0 ? 100 * cpu_per_item(s) * static_cast<double>(s.ms.size()) / wall : 0;
}

namespace {

std::string figure(double value, const char *format)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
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

// Processor time has no "every run" in its goals: the median run judges,
// the worst is shown.
void processor_goals(int &missed, const std::vector<Run> &all, bool server_known)
{
    const Spread paced_cpu = spread(all, [&](const Run &r) { return cpu_percent(r.paced); });
    const Spread bare_cpu = spread(all, [&](const Run &r) { return cpu_percent(r.bare_paced); });
    goal(missed, server_known && paced_cpu.median <= 2.0,
         "processor time per paced reading <= 2 % of its wall time: median run " + figure(paced_cpu.median, "%.2f")
             + " %, worst " + figure(paced_cpu.max, "%.2f") + " % (bare exchange: " + figure(bare_cpu.median, "%.2f")
             + " %)");
    const Spread timeout_cpu = spread(all, [&](const Run &r) { return cpu_per_item(r.timed_out); });
    goal(missed, server_known && timeout_cpu.median <= 20.0, "processor time per time-out <= 20 ms: median run "
                                                                 + figure(timeout_cpu.median, "%.1f") + " ms, worst "
                                                                 + figure(timeout_cpu.max, "%.1f") + " ms");
}

// Sub-millisecond medians of single runs swing with the machine; the
// readings of all runs together judge.
void unpaced_goal(int &missed, const std::vector<Run> &all)
{
    const Spread unpaced = spread(all, [](const Run &r) { return median(r.unpaced) / median(r.bare); });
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
}

// With the port open a reading with adapter= makes the system calls of one
// with port=, so the two should cost the same.  Each adapter= turn is set
// against the port= turn beside it and the median of those ratios judged.
// The margin, 15 %: two port= copies set against each other so, on this
// loaded 2-core machine, gave 1.01 over all runs and 0.87-1.19 in single
// runs (25 pairs each), so the median of 125 pairs swings about 5 %.  One
// more call that waits in the wineserver per reading would add about 0.04
// ms, some 20 % of a paced reading's 0.2 ms (the bare exchange, waiting for
// each of 20 bytes, costs 0.8 ms more than the driver's two waits); a look
// for the adapter per reading, about 1 ms, several times the reading.
const double adapter_cpu_margin = 0.15;

void adapter_goal(int &missed, const std::vector<Run> &all, bool server_known)
{
    const std::vector<double> ratios = all_turns(all, turn_ratios);
    const double ratio = percentile(ratios, 0.5);
    const Spread single = spread(all, [](const Run &r) { return percentile(turn_ratios(r), 0.5); });
    goal(missed, server_known && ratio <= 1 + adapter_cpu_margin,
         "adapter= costs no more processor time per paced reading than port= (+ "
             + figure(100 * adapter_cpu_margin, "%.0f") + " % for noise; the median of " + std::to_string(ratios.size())
             + " turns against the port= turn beside each): " + figure(ratio, "%.2f") + " (single runs "
             + figure(single.min, "%.2f") + "-" + figure(single.max, "%.2f") + ")");
}

void entry_rate_goal(int &missed, const std::vector<Run> &all)
{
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
}

} // namespace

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

void report_processor(const std::vector<Run> &all, bool server_known, const CpuClock &clock)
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
    if (clock.exact)
        std::printf("   (program's main thread and wineserver: nanoseconds from /proc/PID/schedstat)\n");
    else
        std::printf("   (wineserver from /proc, %.0f ticks a second: %.3f ms a paced reading is one tick)\n",
                    clock.clock_ticks, 1000 / clock.clock_ticks / paced_readings);
}

void report_entry_rates(const std::vector<Run> &all)
{
    std::printf("\n4. Entries that never touch the port, ns a call\n");
    for (size_t row = 0; row < rate_row_count; ++row)
        spread_row(rate_rows[row].name, spread(all, [&](const Run &r) { return r.rate_ns[row]; }), "%.2f", "ns");
}

void report_copies(const std::vector<Run> &all, double line_time_ms)
{
    std::printf("\n5. port=COM1 against adapter= on COM1: copies of the driver in turns, meter pacing its reply\n"
                "   (%d readings each a run)\n", paced_readings);
    const struct {
        const char *name;
        const CopyReadings Run::*copy;
    } sides[] = {{"port=COM1", &Run::by_port}, {"adapter=", &Run::by_adapter}};
    for (const auto &side : sides) {
        const auto paced = [&](const Run &r) -> const Series & { return (r.*side.copy).paced; };
        const std::string name = side.name;
        spread_row((name + " median / line time").c_str(),
                   spread(all, [&](const Run &r) { return median(paced(r)) / line_time_ms; }), "%.3f", "");
        spread_row((name + " p95 / line time").c_str(),
                   spread(all, [&](const Run &r) { return percentile(paced(r).ms, 0.95) / line_time_ms; }), "%.3f", "");
        spread_row((name + " processor per reading").c_str(),
                   spread(all, [&](const Run &r) { return cpu_per_item(paced(r)); }), "%.3f", "ms");
        spread_row((name + " load and first reading, median").c_str(),
                   spread(all, [&](const Run &r) { return percentile((r.*side.copy).first_ms, 0.5); }), "%.1f", "ms");
    }
    spread_row("adapter= / port= processor per reading, turns' median",
               spread(all, [](const Run &r) { return percentile(turn_ratios(r), 0.5); }), "%.2f", "");
    spread_row("one look for the adapter (first readings), median",
               spread(all, [](const Run &r) { return percentile(first_differences_ms(r), 0.5); }), "%.1f", "ms");
    const std::vector<double> looks_ms = all_turns(all, first_differences_ms);
    std::printf("   one look for the adapter, the %zu turns of all runs: median %.1f ms, p95 %.1f ms\n"
                "   the process's first adapter= load and reading, which also loads setupapi.dll: %.1f ms\n"
                "   (port=COM1's in that run: median %.1f ms)\n",
                looks_ms.size(), percentile(looks_ms, 0.5), percentile(looks_ms, 0.95),
                all.front().by_adapter.first_ms.front(), percentile(all.front().by_port.first_ms, 0.5));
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

int judge_goals(const std::vector<Run> &all, double line_time_ms, bool server_known)
{
    int missed = 0;
    std::printf("\nGoals\n");
    processor_goals(missed, all, server_known);
    // A paced figure is judged against the line, and also against the bare
    // exchange of the same run where the machine itself slowed that down.
    paced_goal(missed, all, line_time_ms, "median", 0.5, paced_median_limit);
    paced_goal(missed, all, line_time_ms, "p95", 0.95, paced_p95_limit);
    unpaced_goal(missed, all);
    adapter_goal(missed, all, server_known);
    entry_rate_goal(missed, all);
    int wrong = 0;
    for (const Run &run : all)
        wrong += run.wrong;
    goal(missed, wrong == 0, "every reading gave the meter's value, every time-out the absent value: "
                                 + std::to_string(wrong) + " did not");
    return missed;
}
