#include "driver_under_test.h"
#include "meter.h"

#include <gtest/gtest.h>
#include <psapi.h>

#include <cstdlib>
#include <fstream>

HMODULE load_driver(int port)
{
    const std::string path = std::string(VELMOR_DLL_DIR) + "/velmor_" + std::to_string(port) + ".dll";
    return LoadLibraryA(path.c_str());
}

std::string meter(int port, const std::string &command)
{
    const std::string answer = meter_command(port, command);
    EXPECT_FALSE(answer.empty()) << "no answer from the meter on COM" << port << " to '" << command << "'";
    return answer;
}

std::string meter_ok(int port, const std::string &command)
{
    const std::string answer = meter(port, command);
    EXPECT_TRUE(meter_answer_ok(answer)) << "meter on COM" << port << ": '" << command << "' -> " << answer;
    return meter_answer_text(answer);
}

void wait_until_sent(int port)
{
    EXPECT_TRUE(meter_wait_until_sent(port)) << "the meter on COM" << port << " never sent all it queued";
}

std::string meter_script(const std::string &name, const std::vector<std::string> &lines)
{
    const char *run_dir = std::getenv("VMETER_RUN_DIR");
    EXPECT_NE(run_dir, nullptr);
    const std::string folder = run_dir ? run_dir : ".";
    std::ofstream script(folder + "\\" + name, std::ios::binary);
    for (const std::string &line : lines)
        script << line << "\n";
    EXPECT_TRUE(script.good()) << folder << "\\" << name;
    // The meter runs on the Unix side, where Z: is the root.
    std::string unix_path = folder.substr(2) + "/" + name;
    for (char &c : unix_path)
        if (c == '\\')
            c = '/';
    return "values script " + unix_path;
}

std::uint32_t floating_point_control()
{
#if defined(__x86_64__)
    std::uint32_t control;
    __asm__ volatile("stmxcsr %0" : "=m"(control));
    control &= ~0x3Fu;  // the exception flags, which arithmetic sets
#else
    std::uint16_t control;
    __asm__ volatile("fnstcw %0" : "=m"(control));
#endif
    return control;
}

void set_floating_point_control(std::uint32_t control)
{
#if defined(__x86_64__)
    __asm__ volatile("ldmxcsr %0" : : "m"(control));
#else
    const std::uint16_t word = static_cast<std::uint16_t>(control);
    __asm__ volatile("fldcw %0" : : "m"(word));
#endif
}

bool emulated()
{
    const char *in_vm = std::getenv("VELMOR_IN_VM");
    return in_vm != nullptr && std::string(in_vm) == "1";
}

// Tighter than 10 ms: the test, the driver and the meter all read the same
// monotonic clock, so a wait of ms measured around the call is short of ms
// only by the moments between reading the clock and starting the wait.
const double clock_slack_ms = 5;

// Half the time-out: as late as a busy shared machine may make a reading that
// was answered, while one that waited out a whole time-out beyond its answer
// still never passes.
const double late_ms = reply_timeout_ms / 2.0;

double at_least(double ms)
{
    return emulated() ? 0.9 * ms : ms - clock_slack_ms;
}

double within(double ms)
{
    return emulated() ? 3 * ms : ms;
}

double answered_by(double ms)
{
    return within(ms + late_ms);
}

double timed_out_ms()
{
    return at_least(reply_timeout_ms);
}

// A time-out and three quarters: short of the two that a time-out started
// again takes at the least, with a quarter of one to spare for clocks, and
// room for a wake-up 750 ms late on a machine whose two cores are busy (one
// came 570 ms late there).
double timed_out_by()
{
    return within(1.75 * reply_timeout_ms);
}

Memory process_memory()
{
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return {counters.PagefileUsage, counters.WorkingSetSize};
}
