// One run of bench: readings through the driver, paced and unpaced, in turns
// with the bare exchange; time-outs on a silent meter; the rates of the
// entries that never touch the port.
#include "bench.h"
#include "velmor.h"

namespace {

template <typename Function> Function find_entry(HMODULE module, const char *name)
{
    const Function entry = driver_entry<Function>(module, name);
    if (entry == nullptr)
        give_up(std::string("the driver has no entry ") + name);
    return entry;
}

HMODULE load_driver(const char *driver_path)
{
    const HMODULE driver = LoadLibraryA(driver_path);
    if (driver == nullptr)
        give_up(std::string("cannot load ") + driver_path + " (error " + std::to_string(GetLastError()) + ")");
    return driver;
}

// `count` readings of the pH, each timed, counting those that are not `expected`.
Series time_reads(ead_fn read, int count, double expected, const CpuClock &clock)
{
    Series series;
    const CpuMark start = cpu_mark(clock);
    for (int i = 0; i < count; ++i) {
        const double t0 = now_ms();
        const double value = read(0);
        series.ms.push_back(now_ms() - t0);
        if (value != expected)
            ++series.wrong;
    }
    close_cpu(series, clock, start);
    return series;
}

// Readings through the driver and bare exchanges in turns of a tenth each,
// so that both meet the same moments of a shared machine.
void time_in_turns(const char *driver_path, int readings, const CpuClock &clock, Series &driver_series,
                   Series &bare_series)
{
    const int turns = 10;
    driver_series.server_cpu_ms = bare_series.server_cpu_ms = 0;
    for (int turn = 0; turn < turns; ++turn) {
        append(driver_series, turn_through(driver_path, readings / turns, clock, nullptr));
        const HANDLE port = open_port();
        append(bare_series, time_bare(port, 1, readings / turns, clock));
        CloseHandle(port);
    }
}

// Readings that wait out the time-out: the meter must be silent.
Series time_timeouts(ead_fn read, const CpuClock &clock)
{
    return time_reads(read, timeouts, VELMOR_ABSENT, clock);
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

// Where the results go, so that the calls are not optimised away.
volatile double double_sink;
volatile int int_sink;
const char *volatile text_sink;
void sink(double value) { double_sink = value; }
void sink(int value) { int_sink = value; }
void sink(const char *value) { text_sink = value; }
void sink(const double *value) { double_sink = *value; }

// The rate of the entry `name` called with `arguments`.
template <typename Function, typename... Arguments>
double entry_ns(HMODULE driver, const char *name, Arguments... arguments)
{
    const Function entry = find_entry<Function>(driver, name);
    return ns_a_call([entry, arguments...] { sink(entry(arguments...)); });
}

const double five = 5.0;

std::vector<double> entry_rates_ns(HMODULE driver)
{
    std::vector<double> ns;
    for (size_t row = 0; row < rate_row_count; ++row)
        ns.push_back(rate_rows[row].time(driver));
    return ns;
}

} // namespace

Series turn_through(const std::string &path, int count, const CpuClock &clock, std::vector<double> *first_ms)
{
    const double t0 = now_ms();
    const HMODULE driver = load_driver(path.c_str());
    const ead_fn read = find_entry<ead_fn>(driver, "ead");
    const double first = read(0);
    if (first_ms != nullptr)
        first_ms->push_back(now_ms() - t0);
    // The first exchanges after a load or a change of the meter's behaviour,
    // that one among them, stay out of the series.
    for (int i = 0; i < 4; ++i)
        read(0);
    Series series = time_reads(read, count, expected_ph, clock);
    if (first != expected_ph)
        ++series.wrong;
    // The driver gives the port back when unloaded: the next turn takes it.
    FreeLibrary(driver);
    return series;
}

const RateRow rate_rows[] = {
    {"nead(0)", [](HMODULE d) { return entry_ns<nead_fn>(d, "nead", 0); }},
    {"titre()", [](HMODULE d) { return entry_ns<titre_fn>(d, "titre"); }},
    {"stdtitre()", [](HMODULE d) { return entry_ns<stdtitre_fn>(d, "stdtitre"); }},
    {"sa(0, 5)", [](HMODULE d) { return entry_ns<sa_fn>(d, "sa", 0, 5); }},
    {"stdsa(0, 5)", [](HMODULE d) { return entry_ns<stdsa_fn>(d, "stdsa", 0, 5); }},
    {"ea(3)  (no such channel)", [](HMODULE d) { return entry_ns<ea_fn>(d, "ea", 3); }},
    {"sadouble(0.0, 5.0)", [](HMODULE d) { return entry_ns<sadouble_fn>(d, "sadouble", 5.0, 0.0); }},
    {"stdnebdouble(0.0)", [](HMODULE d) { return entry_ns<stdnebdouble_fn>(d, "stdnebdouble", 0.0); }},
    {"stdneadouble(1.0)", [](HMODULE d) { return entry_ns<stdneadouble_fn>(d, "stdneadouble", 1.0); }},
    {"psad(0, &v)", [](HMODULE d) { return entry_ns<psad_fn>(d, "psad", 0, &five); }},
};
const size_t rate_row_count = sizeof rate_rows / sizeof rate_rows[0];

Run measure_paced(const char *driver_path, const CpuClock &clock)
{
    Run run;
    meter("reset");
    meter(std::string("reply ") + meter_reply);
    meter("pace on");
    time_in_turns(driver_path, paced_readings, clock, run.paced, run.bare_paced);
    return run;
}

void measure_unpaced(const char *driver_path, const CpuClock &clock, Run &run)
{
    meter("pace off");
    time_in_turns(driver_path, unpaced_readings, clock, run.unpaced, run.bare);

    const HMODULE driver = load_driver(driver_path);
    meter("silent on");
    run.timed_out = time_timeouts(find_entry<ead_fn>(driver, "ead"), clock);
    meter("silent off");
    run.rate_ns = entry_rates_ns(driver);
    // The driver gives the port back when unloaded: the bare exchange takes it.
    FreeLibrary(driver);

    const HANDLE port = open_port();
    run.bare_whole = time_bare(port, sizeof meter_reply, unpaced_readings, clock);
    CloseHandle(port);
    meter("reset");
    run.wrong = run.paced.wrong + run.unpaced.wrong + run.timed_out.wrong + run.bare.wrong + run.bare_whole.wrong
                + run.bare_paced.wrong + run.by_port.paced.wrong + run.by_adapter.paced.wrong;
}
