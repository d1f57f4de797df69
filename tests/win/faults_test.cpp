// Faults of the line, the meter and the host, against the real driver under
// Wine: whatever happens, a reading is the meter's value or the absent value,
// and the reading after the fault is right again.  The faults are the rows
// of fault_table.h; the host's misuses and the port's return follow here.
#include "fault_table.h"
#include "driver_under_test.h"
#include "../byte_sets.h"
#include "meter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Bytes the meter writes reach the driver's port through a kernel worker that
// hands them on from the pty's other side: a reply written this long before
// a reading ended may not have been there to take.
const double port_transit_ms = 1;

// A time the meter on COM1 answers `command` with (microseconds on its
// clock), in milliseconds; NaN when it gives none.
double meter_time_ms(const std::string &command)
{
    const std::string answer = meter_command(1, command);
    const std::string text = meter_answer_text(answer);
    if (!meter_answer_ok(answer) || text.empty())
        return NAN;
    return std::strtod(text.c_str(), nullptr) / 1000;
}

// Whether the meter on COM1 keeps time on this process's clock: Wine reads
// its performance counter from the raw monotonic clock, as the meter does;
// another Wine, or another system, may not.
bool meter_keeps_our_clock()
{
    const double before = now_ms();
    const double meter = meter_time_ms("clock");
    const double after = now_ms();
    const bool same = meter >= before - 0.001 && meter <= after + 0.001;
    if (!same)
        std::printf("the meter's clock is not this process's (%.3f ms, between %.3f and %.3f ms of ours): a reply "
                    "that came late is not told apart from one the driver missed\n",
                    meter, before, after);
    return same;
}

// How long after `start` (now_ms) the meter on COM1 last wrote to its port,
// once all it queued is out, in milliseconds; NaN when it wrote nothing, or
// its clock is not ours.
double meter_wrote_after(double start)
{
    static const bool same_clock = meter_keeps_our_clock();
    if (!same_clock)
        return NAN;
    wait_until_sent(1);
    return meter_time_ms("written") - start;
}

// `count` readings of channel 1, each with the meter's commands first and a
// pause of `pause` + 0, 1, 2, ... ms before it, so that each meets the

void wait_ms(const std::string &command)
{
    Sleep(static_cast<DWORD>(std::stoul(command.substr(6))));
}

bool is_sleep(const std::string &command)
{
    return command.compare(0, 6, "sleep ") == 0;
}

void run_meter_commands(const std::vector<std::string> &commands)
{
    for (const std::string &command : commands) {
        if (is_sleep(command)) {
            wait_ms(command);
        } else if (command == "sent") {
            wait_until_sent(1);
        } else if (command.compare(0, 7, "script ") == 0) {
            std::vector<std::string> lines;
            std::stringstream text(command.substr(7));
            for (std::string line; std::getline(text, line, '|');)
                lines.push_back(line);
            meter_ok(1, meter_script("fault-row.script", lines));
        } else {
            meter_ok(1, command);
        }
    }
}

// The share of a processor a reading that waits for the meter may use: a
// reader that spins uses all of one.  A flood wakes the reader a hundred
// times a second, and in the emulated machine each wake-up's system calls
// cost tens of times more (280 ms in a reading of 1006 ms seen there, a few
// per cent natively).  There the guest's processor times also count the
// moments the host gave its cores to other work: with both host cores busy
// the flood row was seen at 560 to 710 ms in a reading of 1020 ms, and the
// absent readings of a missing port at 80 to 130 ms in 3010 ms; a spinning
// or polling reader stays far above both bounds.
const double busy_share = emulated() ? 0.85 : 0.25;
const double absent_share = emulated() ? 0.1 : 0.02;

// The driver keeps one line of at most a few KiB however many bytes come: a
// row flagged memory_bounded passes 60 KiB and more through it.
const SIZE_T memory_slack = 32 * 1024;

class Faults : public ::testing::TestWithParam<FaultCase> {
protected:
    void SetUp() override
    {
        meter_ok(1, "reset");
        load();
        ASSERT_NE(module, nullptr);
        // The first reading of a process touches code and heap for the
        // first time; no row should pay for that.
        ASSERT_EQ(ead(0), 7.02);
        title = VELMOR_ENTRY(module, titre)();
        meter_ok(1, "clear");
    }
    void TearDown() override
    {
        if (module)
            FreeLibrary(module);
        meter_ok(1, "reset");
    }

    void load()
    {
        module = load_driver(1);
        ead = module ? VELMOR_ENTRY(module, ead) : nullptr;
        pead = module ? VELMOR_ENTRY(module, pead) : nullptr;
    }

    // Unloading gives the port back: no handle of this load may hold it.
    void reload()
    {
        FreeLibrary(module);
        module = nullptr;
        EXPECT_EQ(meter_ok(1, "holders"), "0") << "holders after FreeLibrary: " << meter_ok(1, "holders list");
        load();
        // A load succeeds whatever the port does, and the driver still says
        // who it is.
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(VELMOR_ENTRY(module, titre)(), title);
    }

    HMODULE module = nullptr;
    ead_fn ead = nullptr;
    pead_fn pead = nullptr;
    std::string title;  // of the load with a port, before the row
};

TEST_P(Faults, ReadingIsTheMetersValueOrAbsent)
{
    const FaultCase &row = GetParam();
    int step = 0;
    for (const Reading &r : row.readings) {
        SCOPED_TRACE("reading " + std::to_string(step++) + ", channel " + std::to_string(r.channel));
        run_meter_commands(r.meter);
        if (r.host == Host::reload)
            reload();
        ASSERT_NE(ead, nullptr);

        // Commands that must reach the meter while the reading waits (their
        // answers are checked afterwards, on this thread).
        std::vector<std::string> answers;
        std::thread steering;
        if (!r.during.empty())
            steering = std::thread([&r, &answers] {
                for (const std::string &command : r.during) {
                    if (is_sleep(command))
                        wait_ms(command);
                    else
                        answers.push_back(command + " -> " + meter_command(1, command));
                }
            });
        const Memory before = process_memory();
        const double cpu_start = process_cpu_ms();
        const double *second = nullptr;
        double second_took = 0;
        std::thread second_reader;
        if (r.host == Host::two_threads)
            second_reader = std::thread([&] {
                Sleep(100);
                const double start = now_ms();
                second = pead(r.channel);
                second_took = now_ms() - start;
            });
        const double start = now_ms();
        const double *first = r.host == Host::two_threads ? pead(r.channel) : nullptr;
        const double reading = first != nullptr ? *first : ead(r.channel);
        const double took = now_ms() - start;
        const double cpu = process_cpu_ms() - cpu_start;
        const Memory after = process_memory();
        if (steering.joinable())
            steering.join();
        if (second_reader.joinable()) {
            second_reader.join();
            EXPECT_EQ(*first, r.expected) << "the first thread's result changed after it returned";
            EXPECT_EQ(*second, r.second) << "the second thread's result";
            // It waits for the first reading, then reads on its own.
            EXPECT_LE(second_took, within(2.0 * reply_timeout_ms));
        }
        for (const std::string &answer : answers)
            EXPECT_NE(answer.find(" -> ok"), std::string::npos) << answer;

        // Only a reading that missed its reply asks the meter when it wrote.
        const bool missed = r.absent_when_late && reading == absent;
        const double written = missed ? meter_wrote_after(start) : NAN;
        const bool woken_late = took > reply_timeout_ms + wake_grace_ms;
        const bool written_late = took >= reply_timeout_ms && written > took - port_transit_ms;
        const bool late = missed && (woken_late || written_late);
        if (!(r.or_absent && reading == absent) && !late)
            EXPECT_EQ(reading, r.expected) << "after " << took << " ms, the meter's last write after " << written
                                           << " ms";
        if (late)
            std::printf("%s: absent after %.1f ms, %s %.1f ms\n", row.name, took,
                        woken_late ? "woken after the time-out's grace; the reply written after"
                                   : "the reply written after",
                        written);
        EXPECT_GE(took, r.took.min);
        EXPECT_LE(took, r.took.max);
        // A reading that waits for the meter waits in the system: it must
        // not keep a processor busy for the time-out.
        if (r.took.min > 0)
            EXPECT_LE(cpu, busy_share * took) << "processor time " << cpu << " ms in a reading of " << took << " ms";
        if (r.memory_bounded) {
            EXPECT_LE(after.private_bytes, before.private_bytes + memory_slack)
                << "private bytes " << before.private_bytes << " -> " << after.private_bytes;
            EXPECT_LE(after.working_set, before.working_set + memory_slack)
                << "working set " << before.working_set << " -> " << after.working_set;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Faults, ::testing::ValuesIn(fault_table()),
                         [](const ::testing::TestParamInfo<FaultCase> &info) { return std::string(info.param.name); });

// A host that reads once a second while the port is missing, then comes
// back (the adapter plugged in late, or plugged back, or the program that
// held the port let it go): while it is missing
// each reading is absent within the time-out and a little more, sleeping
// rather than spinning; once it is back, values come within two seconds,
// without the host loading the driver again.  It comes back while a
// reading waits, the latest moment for that reading to miss it.
struct PortReturn {
    const char *name;
    std::vector<std::string> before_load;  // meter commands
    std::vector<std::string> after_load;
};

const PortReturn port_returns[] = {
    {"no port at load", {"noport"}, {}},
    {"port gone after load", {}, {"vanish"}},
    {"port held by another program", {}, {"held"}},
};

TEST(PortReturn, ValuesWithinTwoSecondsOfThePortsReturnWithoutReload)
{
    const double period = 1000;
    for (const PortReturn &row : port_returns) {
        SCOPED_TRACE(row.name);
        meter_ok(1, "reset");
        run_meter_commands(row.before_load);
        HMODULE module = load_driver(1);
        ASSERT_NE(module, nullptr);
        const auto ead = VELMOR_ENTRY(module, ead);
        run_meter_commands(row.after_load);

        double due = now_ms();
        auto paced_reading = [&](double &took, const std::function<void()> &as_it_starts) {
            const double wait = due - now_ms();
            if (wait > 0)
                Sleep(static_cast<DWORD>(wait));
            due += period;
            if (as_it_starts)
                as_it_starts();
            const double start = now_ms();
            const double value = ead(1);
            took = now_ms() - start;
            return value;
        };
        // Each absent reading ends within the time-out and 100 ms.  On a
        // machine whose processors are all busy one reading may be held up
        // past that by the system: the middle one of three must keep to it,
        // each one to the suite's bound for a time-out.
        double cpu = 0, spent = 0;
        std::vector<double> durations;
        for (int i = 0; i < 3; ++i) {
            const double cpu_start = process_cpu_ms();
            double took;
            EXPECT_EQ(paced_reading(took, nullptr), absent);
            cpu += process_cpu_ms() - cpu_start;
            spent += took;
            durations.push_back(took);
            EXPECT_GE(took, timed_out_ms());
            EXPECT_LE(took, timeout.max);
        }
        std::sort(durations.begin(), durations.end());
        EXPECT_LE(durations[1], within(reply_timeout_ms + 100))
            << "absent readings took " << durations[0] << ", " << durations[1] << " and " << durations[2] << " ms";
        EXPECT_LE(cpu, spent * absent_share)
            << "processor time " << cpu << " ms in " << spent << " ms of absent readings";

        double back = 0;
        std::thread plug;
        auto plug_in_100_ms = [&] {
            plug = std::thread([&] {
                Sleep(100);
                back = now_ms();
                meter_ok(1, "appear");
            });
        };
        double took, value = absent, came = 0;
        for (int i = 0; i < 5 && value == absent; ++i) {
            value = paced_reading(took, i == 0 ? plug_in_100_ms : std::function<void()>());
            came = now_ms();
        }
        plug.join();
        EXPECT_EQ(value, default_millivolts);
        EXPECT_LE(came - back, within(2000)) << "the first value came " << came - back << " ms after the port";
        FreeLibrary(module);
    }
    meter_ok(1, "reset");
}

// Channels that do not exist, through every reading entry, while a line
// with good values already waits: the answer is absent, at once, nothing is
// sent, and the next real reading is not led by that line.  (With nothing
// waiting, channel 2 awaits a line first.)
TEST(HostMisuse, MissingChannelsThroughEveryReadingEntry)
{
    meter_ok(1, "reset");
    HMODULE module = load_driver(1);
    ASSERT_NE(module, nullptr);
    const auto ea = VELMOR_ENTRY(module, ea);
    const auto ead = VELMOR_ENTRY(module, ead);
    const auto pead = VELMOR_ENTRY(module, pead);
    const auto stdea = VELMOR_ENTRY(module, stdea);
    const auto stdead = VELMOR_ENTRY(module, stdead);
    const auto stdeas = VELMOR_ENTRY(module, stdeas);
    const auto eadouble = VELMOR_ENTRY(module, eadouble);
    const auto stdeadouble = VELMOR_ENTRY(module, stdeadouble);
    ASSERT_TRUE(ea && ead && pead && stdea && stdead && stdeas && eadouble && stdeadouble);

    // First with nothing waiting: ead and ea of channel 2 still await a
    // line, the whole time-out here; ea refuses 3 and above and every
    // negative channel at once.  None of them sends anything.
    meter_ok(1, "clear");
    double start = now_ms();
    EXPECT_EQ(ead(2), absent);
    EXPECT_GE(now_ms() - start, timed_out_ms());
    start = now_ms();
    EXPECT_EQ(ea(2), -777);
    EXPECT_GE(now_ms() - start, timed_out_ms());
    start = now_ms();
    for (int channel : {3, -1, INT_MIN, INT_MAX})
        EXPECT_EQ(ea(channel), -777) << channel;
    EXPECT_LT(now_ms() - start, answered_by(0));
    EXPECT_EQ(meter_ok(1, "commands"), "0");
    EXPECT_EQ(meter_ok(1, "received"), "");

    // Each gives what its entry returned, as a double.
    struct Entry {
        const char *name;
        std::function<double(std::int32_t)> read;
    };
    const Entry entries[] = {
        {"ea", [=](std::int32_t c) { return static_cast<double>(ea(c)); }},
        {"ead", [=](std::int32_t c) { return ead(c); }},
        {"pead", [=](std::int32_t c) { return *pead(c); }},
        {"stdea", [=](std::int32_t c) { return static_cast<double>(stdea(c)); }},
        {"stdead", [=](std::int32_t c) { return stdead(c); }},
        {"stdeas", [=](std::int32_t c) { return static_cast<double>(stdeas(c)); }},
        {"eadouble", [=](std::int32_t c) { return eadouble(c); }},
        {"stdeadouble", [=](std::int32_t c) { return stdeadouble(c); }},
    };
    const std::int32_t channels[] = {INT_MIN, -2, -1, 2, 3, INT_MAX};
    for (const Entry &entry : entries) {
        for (const std::int32_t channel : channels) {
            SCOPED_TRACE(std::string(entry.name) + "(" + std::to_string(channel) + ")");
            meter_ok(1, "clear");
            meter_ok(1, "send RD  0999 mV pH 9.99\\r");
            wait_until_sent(1);
            const double start = now_ms();
            EXPECT_EQ(entry.read(channel), absent);
            EXPECT_LT(now_ms() - start, answered_by(0));
            EXPECT_EQ(meter_ok(1, "received"), "") << "nothing goes out for a missing channel";
            EXPECT_EQ(ead(0), 7.02);
        }
    }
    FreeLibrary(module);
    meter_ok(1, "reset");
}

// Each deliverable keeps its own port and its own line: faults on one never
// reach the readings of the other, in turn or at the same time.
TEST(BothDeliverables, FaultsOnOnePortNeverReachTheOther)
{
    meter_ok(1, "reset");
    meter_ok(2, "reset");
    HMODULE first = load_driver(1);
    HMODULE second = load_driver(2);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    // Loading a deliverable again shares the instance: start-up ran once.
    HMODULE again = load_driver(1);
    EXPECT_EQ(again, first);
    EXPECT_EQ(meter_ok(1, "holders"), "1");
    FreeLibrary(again);
    const auto ead1 = VELMOR_ENTRY(first, ead);
    const auto ead2 = VELMOR_ENTRY(second, ead);
    const auto ea1 = VELMOR_ENTRY(first, ea);
    const auto ea2 = VELMOR_ENTRY(second, ea);

    // Noise and line feeds on COM1, a slow reply in bursts on COM2.
    meter_ok(1, "lf on");
    meter_ok(1, "reply " + meter_escaped(std::string("\xFF\x00\x80 0123\xE8 pH 4.01 \xFF", 19)));
    meter_ok(2, "pace on");
    meter_ok(2, "split 3 15");
    meter_ok(2, "reply RD  0456 mV pH 9.21");
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        EXPECT_EQ(ead1(0), 4.01);
        EXPECT_EQ(ead2(1), 456.0);
        EXPECT_EQ(ea1(1), 123);
        EXPECT_EQ(ea2(0), 921);
    }

    // COM1 silent, COM2 late: both absent; neither leaves anything behind.
    // (The silent command's line is owed: COM1's next answer is skipped.)
    meter_ok(1, "silent on");
    meter_ok(2, "delay 1100");
    EXPECT_EQ(ead1(0), absent);
    EXPECT_EQ(ead2(0), absent);
    meter_ok(1, "silent off");
    meter_ok(2, "delay 0");
    meter_ok(2, "split 0 0");
    meter_ok(2, "reply RD  0789 mV pH 6.86");
    Sleep(300);
    EXPECT_EQ(ead1(1), absent);
    EXPECT_EQ(ead1(1), 123.0);
    EXPECT_EQ(ead2(0), 6.86);

    // Two threads, one per deliverable, at the same time.
    meter_ok(2, "pace off");
    std::atomic<int> wrong1{0}, wrong2{0};
    std::thread reader1([&] {
        for (int i = 0; i < 200; ++i)
            if (ead1(i % 2) != (i % 2 ? 123.0 : 4.01))
                ++wrong1;
    });
    std::thread reader2([&] {
        for (int i = 0; i < 200; ++i)
            if (ead2(i % 2) != (i % 2 ? 789.0 : 6.86))
                ++wrong2;
    });
    reader1.join();
    reader2.join();
    EXPECT_EQ(wrong1.load(), 0);
    EXPECT_EQ(wrong2.load(), 0);

    FreeLibrary(second);
    FreeLibrary(first);
    meter_ok(1, "reset");
    meter_ok(2, "reset");
}

// Two threads of one host read the same deliverable at once, back to back,
// while the meter gives each command another value.  They take turns at the
// port: every reading is a value the meter sent, never absent and never a
// splice of two replies, no reading waits longer than two time-outs, and
// each thread gets at least a third of the values.
TEST(HostMisuse, TwoThreadsReadingOneDeliverableAtOnce)
{
    meter_ok(1, "reset");
    // Millivolts 1111, 2222, ... 9999 in turn: a splice of two replies, or
    // of one with a gap, reads as some other number.  At 9600 baud each
    // reply takes 20 ms, so readings that overlap share its bytes.
    std::vector<std::string> lines;
    for (int digit = 1; digit <= 9; ++digit)
        lines.push_back("RD  " + std::string(4, static_cast<char>('0' + digit)) + " mV pH " +
                        std::to_string(digit) + ".0" + std::to_string(digit));
    meter_ok(1, meter_script("two-threads.script", lines));
    meter_ok(1, "pace on");

    HMODULE module = load_driver(1);
    ASSERT_NE(module, nullptr);
    const auto ead = VELMOR_ENTRY(module, ead);
    struct Tally {
        int values = 0;
        int absent = 0;
        double longest = 0;
        std::vector<double> wrong;
    };
    Tally tallies[2];
    auto hammer = [&](Tally &tally) {
        const double stop = now_ms() + 3000;
        while (now_ms() < stop) {
            const double start = now_ms();
            const double reading = ead(1);
            tally.longest = std::max(tally.longest, now_ms() - start);
            if (reading == absent)
                ++tally.absent;
            else if (reading >= 1111 && reading <= 9999 && static_cast<int>(reading) % 1111 == 0 &&
                     reading == static_cast<int>(reading))
                ++tally.values;
            else if (tally.wrong.size() < 10)
                tally.wrong.push_back(reading);
        }
    };
    std::thread first(hammer, std::ref(tallies[0]));
    std::thread second(hammer, std::ref(tallies[1]));
    first.join();
    second.join();
    const int values = tallies[0].values + tallies[1].values;
    for (const Tally &tally : tallies) {
        std::string wrong;
        for (double w : tally.wrong)
            wrong += " " + std::to_string(w);
        EXPECT_TRUE(tally.wrong.empty()) << "readings no reply held:" << wrong;
        EXPECT_EQ(tally.absent, 0);
        EXPECT_GE(3 * tally.values, values) << tally.values << " of " << values << " values";
        EXPECT_LE(tally.longest, within(2.0 * reply_timeout_ms));
    }
    FreeLibrary(module);
    meter_ok(1, "reset");
}

} // namespace
