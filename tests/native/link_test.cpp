// The serial link's logic on a scripted line and a simulated clock: every
// time is exact, so a reply 995 ms or 1010 ms late, a wake-up 6 ms late or a
// wait that ends at its time-out without the bytes just before it is judged
// to the microsecond, in no real time.  The rows replay the fault table of
// the Wine suite (tests/win/faults_test.cpp) as far as the link decides
// them; that table stays the proof on the real system.
#include "../byte_sets.h"
#include "meter.h"
#include "replyfield.h"
#include "scripted_line.h"
#include "timing.h"
#include "ucommw32.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

const double absent = absent_reading;

std::int64_t us(double ms)
{
    return static_cast<std::int64_t>(ms * 1000);
}

// How long a reading may take, in milliseconds of the simulated clock.
struct Bound {
    double min_ms;
    double max_ms;
};
// The whole time-out and its grace for a late wake-up, no more.
const Bound timeout = {reply_timeout_ms, reply_timeout_ms + wake_grace_ms};
// An answer that lands `ms` after the command, taken within a millisecond.
Bound answered(double at_ms)
{
    return {at_ms, at_ms + 1};
}
const Bound prompt = answered(0);

// The meter's answers, their times counted from the command.
using Answer = std::vector<Landing>;
const Answer silent = {};
Answer reply(const std::string &text, double delay_ms = 0)
{
    return {{us(delay_ms), text + "\r"}};
}
const Answer usual = reply(default_reply);
// The line at 9600 baud, one byte at a time.
Answer paced(const std::string &text, double delay_ms = 0)
{
    return ScriptedLine::paced(text, us(delay_ms));
}
// In bursts of `size` bytes, `gap_ms` apart, from `delay_ms`; each burst at
// once, or paced at 9600 baud.
Answer bursts(const std::string &text, std::size_t size, double gap_ms, double delay_ms = 0, bool at_9600 = false)
{
    Answer landings;
    for (std::size_t at = 0; at < text.size(); at += size) {
        const double burst_ms = delay_ms + at / size * gap_ms;
        if (!at_9600)
            landings.push_back({us(burst_ms), text.substr(at, size)});
        for (std::size_t i = at; at_9600 && i < at + size && i < text.size(); ++i)
            landings.push_back({us(burst_ms + (i + 1) * byte_us / 1000), text.substr(i, 1)});
    }
    return landings;
}
Answer joined(Answer first, const Answer &second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

struct Reading {
    Answer meter;             // to this reading's command
    std::int32_t channel;
    double expected;          // a value, or absent
    Bound took;
    std::vector<Landing> lands = {};        // besides, from the reading's start (before it: negative)
    std::vector<DeviceChange> device = {};  // from the reading's start
    double pause_ms = 0;      // the host's pause before it
    bool reload = false;      // the port closed and opened again first (the driver unloaded and loaded)
};

// How the system wakes the link.
struct Habits {
    std::int64_t wake_late_us;
    std::int64_t blind_us;
    std::int64_t sleep_late_us;
    std::int64_t call_cost_us;
};
// A machine that keeps time well: wake-ups a tenth of a millisecond late.
const Habits usual_machine = {100, 0, 50, 10};

struct LinkRow {
    const char *name;
    std::vector<Reading> readings;  // the fault first, then what must hold after it
    Habits habits = usual_machine;
};

void PrintTo(const LinkRow &row, std::ostream *out)
{
    *out << row.name;
}

// A meter that floods the line with `piece` every 10 ms from `from_ms` to
// `to_ms` of the reading.
std::vector<Landing> flood(const std::string &piece, double from_ms, double to_ms)
{
    std::vector<Landing> landings;
    for (double at_ms = from_ms; at_ms < to_ms; at_ms += 10)
        landings.push_back({us(at_ms), piece});
    return landings;
}

// Stale input that ends inside a line, landed `after_ms` before the
// reading; 40 ms after it comes, in one chunk, the end of that line and a
// whole line.  The reading drops both, then sends its command.
LinkRow stale_line_ending_with_a_whole_line(const char *name, double after_ms)
{
    return {name,
            {{usual, 0, 7.02, answered(40 - after_ms),
              {{us(-after_ms), "xxRD  0999 mV pH 9.99"}, {us(40 - after_ms), "\rRD  0888 mV pH 8.88\r"}}},
             {usual, 1, 123.0, prompt}}};
}

// A reply that lands `at_ms` after the command, `count` times with pauses
// of 50, 51, ... ms between: after the time-out it lands in the pause and is
// dropped.
std::vector<Reading> repeated(int count, const std::string &text, double at_ms, double expected, Bound took)
{
    std::vector<Reading> readings;
    for (int i = 0; i < count; ++i) {
        Reading reading = {reply(text, at_ms), 1, expected, took};
        reading.pause_ms = 50 + i;
        readings.push_back(reading);
    }
    return readings;
}

std::vector<LinkRow> link_rows()
{
    const std::string cr(1, reply_end);
    // The usual reply paced in bursts of 4 bytes: 4 gaps of 60 ms and the line.
    const Answer paced_bursts = bursts(default_reply + cr, 4, 60, 0, true);
    const double bursts_ms = 4 * 60 + line_ms(sizeof default_reply);
    const double line_time_ms = line_ms(sizeof default_reply);
    const std::string torrent = filler(60000);
    return {
        // Replies that arrive late or in pieces.
        {"ReplyStraddlingTheTimeOutIsDroppedWithItsTail",
         {{bursts("RD  0555 mV pH 5.55\r", 8, 250, 850), 1, absent, timeout},
          {reply("RD  0666"), 1, 666.0, prompt, {}, {}, 600}}},
        // Read again at once: the tail lands just after the next command, and
        // the meter answers that command after it.
        {"StraddlingTailJustAfterTheTimeOutNeverAnswersAnImmediateReading",
         {{bursts("RD  0555 mV pH 5.55\r", 10, 60, 950), 1, absent, timeout},
          {reply("RD  0666", 120), 1, 666.0, answered(120)}}},
        {"StraddlingTail100MsAfterTheTimeOutNeverAnswersAnImmediateReading",
         {{bursts("RD  0555 mV pH 5.55\r", 10, 150, 950), 1, absent, timeout},
          {reply("RD  0666", 120), 1, 666.0, answered(120)}}},
        {"LateReplyJustAfterTheTimeOutNeverAnswersAnImmediateReading",
         {{reply("RD  0555", 1010), 1, absent, timeout},
          {reply("RD  0666", 120), 1, 666.0, answered(120)}}},
        {"LateReply100MsAfterTheTimeOutNeverAnswersAnImmediateReading",
         {{reply("RD  0555", 1100), 1, absent, timeout},
          {reply("RD  0666", 120), 1, 666.0, answered(120)},
          {reply("RD  0666"), 1, 666.0, prompt}}},
        {"LateReplyLandingInAPauseNeverAnswersTheNextReading",
         {{reply("RD  0555", 1150), 1, absent, timeout},
          {reply("RD  0666"), 1, 666.0, prompt, {}, {}, 400},
          {reply("RD  0666"), 1, 666.0, prompt}}},
        {"MeterAlwaysLaterThanTheTimeOutGivesNoOldReadings",
         {{reply("RD  0555", 1100), 1, absent, timeout},
          {reply("RD  0666", 1100), 1, absent, timeout}}},
        {"ReplyInBurstsAt9600Baud",
         {{paced_bursts, 0, 7.02, {bursts_ms, bursts_ms + 1}},
          {paced_bursts, 1, 123.0, {bursts_ms, bursts_ms + 1}}}},
        // Paced, the reading sleeps through the line it expects and takes it
        // whole, no later than a byte after its end.
        {"PacedReplyTakenWithinAByteOfItsEnd",
         {{paced(default_reply + cr), 0, 7.02, {line_time_ms, line_time_ms + line_ms(1)}},
          {paced(default_reply + cr), 1, 123.0, {line_time_ms, line_time_ms + line_ms(1)}}}},
        // Line ends.
        {"LineFeedAfterTheCarriageReturnAt9600BaudNeverShiftsTheNextReply",
         {{paced(default_reply + cr + "\n"), 0, 7.02, {line_time_ms, line_time_ms + line_ms(1)}},
          {paced(default_reply + cr + "\n"), 1, 123.0, {line_time_ms, line_time_ms + line_ms(1)}},
          {paced(default_reply + cr + "\n"), 1, 123.0, {line_time_ms, line_time_ms + line_ms(1)}}}},
        {"LoneCarriageReturnIsAnEmptyReplyAtOnce",
         {{reply(""), 1, absent, prompt}, {reply("RD  0456"), 1, 456.0, prompt}}},
        {"LoneCarriageReturnBeforeTheLine",
         {{reply("\rRD  0123"), 1, absent, prompt}, {reply("RD  0456"), 1, 456.0, prompt}}},
        {"SecondLineOfABurstNeverAnswersTheNextReading",
         {{reply("RD  0111\rRD  0222"), 1, 111.0, prompt}, {reply("RD  0333"), 1, 333.0, prompt}}},
        // A missing channel sends nothing and takes the line that waits.
        {"SecondLineOfABurstAnswersAMissingChannelAtOnce",
         {{reply("RD  0111\rRD  0222"), 1, 111.0, prompt},
          {silent, 2, absent, prompt},
          {reply("RD  0333"), 1, 333.0, prompt}}},
        {"LineFeedAfterEachCarriageReturnNeverShiftsTheNextReply",
         {{reply("RD  0123\r\n"), 1, 123.0, prompt}, {reply("RD  0123\r\n"), 1, 123.0, prompt}}},
        {"ReplyEndedByALineFeedOnlyIsNoLine",
         {{paced(std::string(default_reply) + "\n"), 1, absent, timeout},
          {reply("RD  0456"), 1, absent, timeout},
          {reply("RD  0456"), 1, 456.0, prompt}}},
        {"LineFeedInsideTheLineIsKept", {{reply("ab\nc1234"), 1, 1234.0, prompt}}},
        // Noise on the line.
        {"EveryByteButCarriageReturnAfterTheValue",
         {{reply(std::string(default_reply) + " " + every_byte_but(cr)), 0, 7.02, prompt},
          {usual, 1, 123.0, prompt}}},
        {"EveryByteButCarriageReturnAndPointBeforeThePh",
         {{reply(every_byte_but(cr + ".") + " 7.02"), 0, 7.02, prompt}}},
        {"ZeroBytesInsideTheReply",
         {{reply(std::string("\0\0\0\0" "0123\0pH 7.02\0", 17)), 1, 123.0, prompt}}},
        // A stray carriage return ends the line early; its tail, "x" at once
        // and the rest 5 or 30 ms later, never answers a reading made at once.
        {"StrayCarriageReturnTailNeverAnswersAnImmediateReading",
         {{bursts("RD  0777\rxRD  0555 mV\r", 10, 5), 1, 777.0, prompt},
          {reply("RD  0666"), 1, 666.0, answered(10)}}},
        {"StrayCarriageReturnTail30MsLaterNeverAnswersAnImmediateReading",
         {{bursts("RD  0777\rxRD  0555 mV\r", 10, 30), 1, 777.0, prompt},
          {reply("RD  0666"), 1, 666.0, answered(60)}}},
        {"CarriageReturnInsideTheNoiseEndsTheLine",
         {{reply("RD  0456" + every_byte_but("")), 1, 456.0, prompt}, {reply("RD  0789"), 1, 789.0, prompt}}},
        {"ValueAfterACarriageReturnInTheNoiseIsNotTaken",
         {{reply(every_byte_but("") + "RD  0456 mV pH 4.56"), 0, absent, prompt},
          {silent, 2, absent, prompt},
          {reply("RD  0789"), 1, 789.0, prompt}}},
        // Whatever chunks stale input comes in, none of its bytes opens the
        // reply.
        stale_line_ending_with_a_whole_line("StaleTailWithAWholeLine10MsIntoTheReadingNeverAnswersIt", 10),
        stale_line_ending_with_a_whole_line("StaleTailWithAWholeLine30MsIntoTheReadingNeverAnswersIt", 30),
        // The stale bytes end inside a line: its rest is waited for, the quiet
        // gap of 50 ms, before the command goes out.
        {"StaleLineAndNoiseWaitingBeforeTheCommand",
         {{usual, 0, 7.02, {50, 52}, {{us(-5), "RD  0999 mV pH 9.99\r\xff" + std::string(1, '\0') + "RD  09"}}},
          {usual, 1, 123.0, prompt}}},
        // A stale line that never ends holds the command back the quiet gap:
        // the time-out still counts from the call.
        {"StaleTailThenSilenceTimesOutOneSecondFromTheCall",
         {{silent, 1, absent, timeout, {{us(-5), "RD  0999"}}}}},
        // One second, exactly: a reply 995 ms after the command is taken,
        // one 1010 ms after it never is.
        {"ReplyAt995MsIsAlwaysTaken", repeated(3, "RD  0995", 995, 995.0, answered(995))},
        {"ReplyAt1010MsIsNeverTaken", repeated(3, "RD  1010", 1010, absent, timeout)},
        // Floods.
        {"FloodWithoutCarriageReturnForTheWholeTimeOut",
         {{silent, 1, absent, timeout, joined({{us(-1), torrent}}, flood(filler(40), 0, 1100))},
          {reply("RD  0321 mV pH 3.21"), 0, absent, timeout, {}, {}, 100},
          {reply("RD  0321 mV pH 3.21"), 0, 3.21, prompt}}},
        {"OverlongLineIsNoReply",
         {{reply(torrent), 1, absent, {0, 10}},
          {reply("RD  0321"), 1, 321.0, prompt}}},
        // The whole overlong line waits before the command: dropped, and the
        // silent meter then owes a line.
        {"OverlongStaleLineBeforeASilentMeter",
         {{silent, 1, absent, timeout, {{us(-1), torrent + "\r"}}},
          {reply("RD  0321"), 1, absent, timeout},
          {reply("RD  0321"), 1, 321.0, prompt}}},
        // The port.
        {"NoPortAtLoadThenAReloadReads",
         {{usual, 0, absent, timeout, {}, {{us(-1), false}}, 0, true},
          {reply("RD  0234"), 1, 234.0, prompt, {}, {{us(-1), true}}, 0, true}}},
        {"PortVanishesAfterLoadThenComesBackAndReads",
         {{usual, 0, absent, timeout, {}, {{us(-1), false}}},
          {usual, 0, absent, timeout},
          {usual, 1, 123.0, prompt, {}, {{us(-1), true}}},
          {reply("RD  0345"), 1, 345.0, prompt, {}, {}, 0, true}}},
        {"PortVanishesWithALateReplyOwedThenComesBack",
         {{reply("RD  0555", 1100), 1, absent, timeout},
          {reply("RD  0456"), 1, 456.0, prompt, {}, {{us(-2), false}, {us(-1), true}}}}},
        {"PortVanishesInTheMiddleOfAReply",
         {{bursts("RD  0555 mV pH 5.55\r", 6, 300), 1, absent, timeout, {}, {{us(400), false}}},
          {reply("RD  0456"), 1, 456.0, prompt, {}, {{us(-1), true}}, 0, true}}},
        {"LateReplyFromBeforeAReloadNeverAnswersTheNewLoad",
         {{reply("RD  0555", 1100), 1, absent, timeout},
          {reply("RD  0666"), 1, 666.0, prompt, {}, {}, 300, true}}},
        {"ReadingsBeforeTheMeterEverAnswered",
         {{silent, 0, absent, timeout, {}, {}, 0, true},
          {usual, 0, absent, timeout},
          {usual, 0, 7.02, prompt}}},
        // How the system wakes.  A reply whose end lands 3 ms before the
        // time-out is taken even when the wake-up is 6 ms late; none that
        // lands after the time-out's grace ever is.
        {"ReplyAt997MsWokenSixMsLateIsTaken", {{reply("RD  0997", 997), 1, 997.0, answered(1003)}},
         {6000, 0, 0, 0}},
        {"ReplyAtTheTimeOutItselfIsTaken", {{reply("RD  1000", 1000), 1, 1000.0, answered(1000)}},
         {0, 0, 0, 0}},
        {"ReplyAt1004MsAfterTheGraceIsNeverTaken",
         {{reply("RD  1004", 1004), 1, absent, timeout}, {reply("RD  0456"), 1, 456.0, prompt, {}, {}, 50}},
         {0, 0, 0, 0}},
        // The system ends the last wait at the time-out without the reply
        // that landed 2 ms before it: the last look takes it.
        {"ReplyLandedJustBeforeAWaitsTimeOutIsTaken", {{reply("RD  0998", 998.5), 1, 998.0, timeout}},
         {0, 3000, 0, 10}},
        // A wait woken too late to tell: absent, never stale after.
        {"WakeUpAfterTheGraceGivesAbsentThenTheRightValue",
         {{reply("RD  0995", 995), 1, absent, {reply_timeout_ms + 4, reply_timeout_ms + 15}},
          {reply("RD  0456"), 1, 456.0, prompt, {}, {}, 50}},
         {10000, 0, 0, 0}},
        // Sleeps that end late cost the paced reply no more than they add.
        {"PacedReplyWithLateSleeps",
         {{paced(default_reply + cr), 0, 7.02, {line_time_ms, line_time_ms + 2}},
          {paced(default_reply + cr), 1, 123.0, {line_time_ms, line_time_ms + 2}}},
         {100, 0, 1500, 10}},
    };
}

class LinkRows : public ::testing::TestWithParam<LinkRow> {};

// The link's clock wraps 400 ms into the first reading of every row.
constexpr std::int64_t first_reading_us = 10'000'000;
constexpr std::uint32_t wrapping_base_us = static_cast<std::uint32_t>(0x1'0000'0000LL - first_reading_us - 400'000);

TEST_P(LinkRows, ReadingIsTheMetersValueOrAbsent)
{
    const LinkRow &row = GetParam();
    ScriptedLine line;
    line.now_us = first_reading_us;
    line.clock_base_us = wrapping_base_us;
    line.wake_late_us = row.habits.wake_late_us;
    line.blind_us = row.habits.blind_us;
    line.sleep_late_us = row.habits.sleep_late_us;
    line.call_cost_us = row.habits.call_cost_us;
    auto port = std::make_unique<Port>(scripted_port_system, &line);
    int step = 0;
    for (const Reading &r : row.readings) {
        SCOPED_TRACE("reading " + std::to_string(step) + ", channel " + std::to_string(r.channel));
        const std::int64_t start_us = line.now_us + us(r.pause_ms);
        for (const Landing &landing : r.lands)
            line.landings.push_back({start_us + landing.at_us, landing.bytes});
        for (const DeviceChange &change : r.device)
            line.changes.push_back({start_us + change.at_us, change.present});
        line.advance(start_us);
        if (step++ == 0 || r.reload) {
            close_port(*port);
            openport(*port, "com1:", line_settings, reply_timeout_ms);
        }
        line.answers = {r.meter};
        // As the driver reads a channel: a channel the meter does not have
        // sends nothing and still takes a line.
        const Text command = channel_facts(r.channel) != nullptr ? Text{reading_command, sizeof reading_command - 1}
                                                                 : Text{"", 0};
        const std::int64_t began_us = line.now_us;
        Text reply = {"", 0};
        const LinkStatus status = exchange(*port, command, reply);
        const double took_ms = (line.now_us - began_us) / 1000.0;
        line.answers.clear();
        const double value = status == LinkStatus::ok ? reading_from_reply(reply.bytes, reply.length, r.channel) : absent;
        EXPECT_EQ(value, r.expected) << "after " << took_ms << " ms";
        EXPECT_GE(took_ms, r.took.min_ms);
        EXPECT_LE(took_ms, r.took.max_ms);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, LinkRows, ::testing::ValuesIn(link_rows()),
                         [](const ::testing::TestParamInfo<LinkRow> &info) { return std::string(info.param.name); });

// A deadline of one second with a grace of 3 ms, as a reading's, judged at
// times after its start; from 0 and from half a second before the clock
// wraps, the same.
TEST(Deadline, JudgedFromItsStartAlsoAcrossTheWrap)
{
    struct {
        std::uint32_t after_us;
        bool passed;
        bool within_grace;
        std::uint32_t left_us;
        std::uint32_t left_ms;
    } const rows[] = {
        {0, false, true, 1'000'000, 1001},
        {999'001, false, true, 999, 1},
        {999'999, false, true, 1, 1},
        {1'000'000, false, true, 0, 1},  // the time-out itself is within it
        {1'000'001, true, true, 0, 1},
        {1'003'000, true, true, 0, 1},
        {1'003'001, true, false, 0, 1},
    };
    for (const std::uint32_t start_us : {0u, 0xFFFF'FFFFu - 499'999u}) {
        const Deadline deadline = {start_us, 1'000'000, 3'000};
        for (const auto &row : rows) {
            SCOPED_TRACE("from " + std::to_string(start_us) + ", after " + std::to_string(row.after_us) + " us");
            const std::uint32_t now_us = start_us + row.after_us;
            EXPECT_EQ(deadline.passed(now_us), row.passed);
            EXPECT_EQ(deadline.within_grace(now_us), row.within_grace);
            EXPECT_EQ(deadline.left_us(now_us), row.left_us);
            EXPECT_EQ(deadline.left_ms(now_us), row.left_ms);
        }
    }
}

} // namespace
namespace {

// What a reading asks of the system: the port's status once before the
// command (it says both that the device is still there and what stale input
// waits) and once for the reply; a time-out in slices of 100 ms, the port's
// read time-out set for the slices and once more for the last, shorter one.
TEST(LinkCosts, SystemCallsOfAReading)
{
    struct {
        const char *name;
        Answer meter;
        ScriptedLine::Calls calls;  // of each of three readings in a row
    } const rows[] = {
        {"a prompt reply", reply("RD  0123"), {0, 2, 1, 0, 0, 1, 0}},
        {"silence", silent, {0, 12, 0, 10, 2, 1, 0}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedLine line;
        line.now_us = first_reading_us;
        line.call_cost_us = usual_machine.call_cost_us;
        line.wake_late_us = usual_machine.wake_late_us;
        Port port(scripted_port_system, &line);
        openport(port, "com1:", line_settings, reply_timeout_ms);
        for (int i = 0; i < 3; ++i) {
            line.calls = {};
            line.answers = {row.meter};
            Text reply_line;
            exchange(port, {reading_command, sizeof reading_command - 1}, reply_line);
            const ScriptedLine::Calls &made = line.calls;
            EXPECT_EQ(made.count, row.calls.count);
            EXPECT_EQ(made.read, row.calls.read);
            EXPECT_EQ(made.wait, row.calls.wait);
            EXPECT_EQ(made.timeouts_set, row.calls.timeouts_set);
            EXPECT_EQ(made.write, row.calls.write);
        }
    }
}

} // namespace
namespace {

// A port that follows its namer (the driver's USB adapter): the name is
// asked for before each opening and at no other time; while there is none,
// nothing is opened and nothing is written.
struct Namer {
    std::vector<std::string> names;  // what it answers at each question, in turn; "": none
    std::size_t asked = 0;
};

bool scripted_name(void *context, char (&name)[64], LinkFailure &failure)
{
    Namer &namer = *static_cast<Namer *>(context);
    const std::string answer = namer.asked < namer.names.size() ? namer.names[namer.asked] : "";
    ++namer.asked;
    if (answer.empty()) {
        failure = {"adapter not plugged", 0};
        return false;
    }
    std::snprintf(name, sizeof name, "%s", answer.c_str());
    return true;
}

TEST(LinkNamer, TheNameIsAskedForAtEachOpeningOnly)
{
    ScriptedLine line;
    line.now_us = first_reading_us;
    Port port(scripted_port_system, &line);
    Namer namer;
    namer.names = {"", "\\\\.\\COM9", "\\\\.\\COM11"};
    follow_namer(port, {scripted_name, &namer});
    describe_port(port, "", line_settings, reply_timeout_ms);
    EXPECT_EQ(namer.asked, 0u) << "described, not opened";
    EXPECT_EQ(line.calls.open, 0);
    const Text command = {reading_command, sizeof reading_command - 1};
    Text reply_line;

    // None: no port opened, not a byte written.
    line.answers = {usual};
    EXPECT_EQ(exchange(port, command, reply_line), LinkStatus::no_port);
    EXPECT_STREQ(last_failure(port).call, "adapter not plugged");
    EXPECT_EQ(namer.asked, 1u);
    EXPECT_EQ(line.calls.open, 0);
    EXPECT_EQ(line.received, "");

    // Found: opened under its name, then read without asking again.
    for (int i = 0; i < 3; ++i) {
        line.answers = {usual};
        EXPECT_EQ(exchange(port, command, reply_line), LinkStatus::ok);
    }
    EXPECT_EQ(namer.asked, 2u);
    EXPECT_STREQ(opened_name(port), "\\\\.\\COM9");
    EXPECT_EQ(line.calls.open, 1);

    // Gone: the next reading asks again and opens the new name.
    line.changes.push_back({line.now_us + 1000, false});
    line.changes.push_back({line.now_us + 2000, true});
    line.advance(line.now_us + 3000);
    line.answers = {usual};
    EXPECT_EQ(exchange(port, command, reply_line), LinkStatus::ok);
    EXPECT_EQ(namer.asked, 3u);
    EXPECT_STREQ(opened_name(port), "\\\\.\\COM11");
}

} // namespace
