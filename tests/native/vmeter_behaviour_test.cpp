// The virtual meter's behaviour and replies, without a pty: what it answers,
// when each byte is due, how it reads escapes, numbers and scripts.
#include "behaviour.h"
#include "replyfield.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

TEST(MeterCommand, IsTheDriversReadingCommand)
{
    EXPECT_EQ(read_command + command_end, std::string(reading_command));
    EXPECT_EQ(read_command, "?RD");
    EXPECT_EQ(command_end, '\r');
}

TEST(FormattedReply, MeterLayout)
{
    struct Case {
        double ph;
        const char *reply;
    };
    const Case cases[] = {
        {7.0, "RD  0000 mV pH 7.00"},    {7.02, "RD  -001 mV pH 7.02"},  {4.0, "RD  0177 mV pH 4.00"},
        {10.0, "RD  -177 mV pH 10.00"},  {-1.0, "RD  0414 mV pH 0.00"},  {20.0, "RD  -414 mV pH 14.00"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(formatted_reply(c.ph), c.reply) << c.ph;
}

// Every reply the meter builds around a pH value reads back through the
// driver's own parsing as that pH and its potential: the meter's layout and
// the driver's field positions are the same facts.
TEST(FormattedReply, ReadsBackThroughTheDriversParsing)
{
    for (int hundredths = 0; hundredths <= 1400; ++hundredths) {
        const double ph = hundredths / 100.0;
        const std::string reply = formatted_reply(ph);
        EXPECT_DOUBLE_EQ(reading_from_reply(reply.data(), reply.size(), 0), ph) << reply;
        const double mv = std::fabs(double(std::lround((7.0 - ph) * 59.16)));
        EXPECT_DOUBLE_EQ(reading_from_reply(reply.data(), reply.size(), 1), mv) << reply;
    }
}

TEST(NextReplyText, FixedIsTheReplyText)
{
    Behaviour b;
    ValueState state;
    EXPECT_EQ(next_reply_text(b, state, 0), default_reply);
    b.reply = "pH 7.02 ";
    EXPECT_EQ(next_reply_text(b, state, 5), "pH 7.02 ");
}

TEST(NextReplyText, ScriptCyclesNumbersBecomeReplies)
{
    Behaviour b;
    b.values = "script";
    b.script = {"7.5", "hello\r", "3", "4.2x"};
    ValueState state;
    const std::vector<std::string> expected = {"RD  -030 mV pH 7.50", "hello\r", "RD  0237 mV pH 3.00", "4.2x",
                                               "RD  -030 mV pH 7.50"};
    for (const std::string &reply : expected)
        EXPECT_EQ(next_reply_text(b, state, 0), reply);
}

TEST(NextReplyText, SineSwingsOverAMinute)
{
    Behaviour b;
    b.values = "sine";
    ValueState state;
    EXPECT_EQ(next_reply_text(b, state, 0), formatted_reply(7.0));
    EXPECT_EQ(next_reply_text(b, state, 15), formatted_reply(9.0));
    EXPECT_EQ(next_reply_text(b, state, 45), formatted_reply(5.0));
    EXPECT_EQ(next_reply_text(b, state, 60), formatted_reply(7.0));
}

TEST(NextReplyText, WalkStaysBetweenTwoAndTwelveAndMovesLittle)
{
    Behaviour b;
    b.values = "walk";
    ValueState state;
    state.random_state = 0x9E3779B97F4A7C15ULL;
    double last = state.walk_ph;
    for (int i = 0; i < 100000; ++i) {
        next_reply_text(b, state, 0);
        ASSERT_GE(state.walk_ph, 2.0);
        ASSERT_LE(state.walk_ph, 12.0);
        ASSERT_LE(std::fabs(state.walk_ph - last), 0.05 + 1e-12);
        last = state.walk_ph;
    }
    ValueState again;
    again.random_state = 0x9E3779B97F4A7C15ULL;
    ValueState same = again;
    EXPECT_EQ(next_reply_text(b, again, 0), next_reply_text(b, same, 0));
}

TEST(ReplyLine, LineEnds)
{
    struct Case {
        bool cr, lf;
        const char *line;
    };
    const Case cases[] = {{true, false, "x\r"}, {true, true, "x\r\n"}, {false, false, "x"}, {false, true, "x\n"}};
    for (const Case &c : cases) {
        Behaviour b;
        b.cr = c.cr;
        b.lf = c.lf;
        EXPECT_EQ(reply_line(b, "x"), c.line) << c.cr << c.lf;
    }
}

TEST(ByteTiming, PaceSplitAndHold)
{
    const int64_t byte_ns = 1041666;  // 10 bits at 9600 baud
    Behaviour b;
    EXPECT_EQ(byte_offset_ns(b, 0), 0);
    EXPECT_EQ(byte_offset_ns(b, 19), 0);
    EXPECT_EQ(line_hold_ns(b), 0);
    b.pace = true;
    EXPECT_EQ(byte_offset_ns(b, 1), byte_ns);
    EXPECT_EQ(byte_offset_ns(b, 20), 20833333);  // no drift: from the start, not byte by byte
    EXPECT_EQ(line_hold_ns(b), byte_ns);
    b.pace = false;
    b.split_bytes = 4;
    b.split_gap_ms = 50;
    EXPECT_EQ(byte_offset_ns(b, 3), 0);
    EXPECT_EQ(byte_offset_ns(b, 4), 50 * ns_per_ms);
    EXPECT_EQ(byte_offset_ns(b, 9), 100 * ns_per_ms);
    b.pace = true;
    EXPECT_EQ(byte_offset_ns(b, 4), 4 * 10000000000LL / 9600 + 50 * ns_per_ms);
}

// A reply's delay counts from the end of its command, not from when the line
// is free: a busy line holds a reply back only past the delay.  Bytes sent
// unprompted wait what they were given, never the reply's delay.  Pacing and
// bursts count from the first byte, and the line stays held one byte time
// after a paced last byte.
TEST(ByteTiming, DelayBusyLineAndSchedule)
{
    const int64_t ms = ns_per_ms;
    const int64_t now = 1000 * ms;
    const int64_t hold = 1041666;  // one byte at 9600 baud
    const int64_t paced[] = {0, 3125000, 4166666, 9375000};  // bytes 0, 3, 4, 9
    const size_t checked[] = {0, 3, 4, 9};
    struct Case {
        const char *name;
        int delay_ms;
        bool pace;
        int split_bytes, split_gap_ms;
        bool reply;       // else unprompted, waiting `wait_ns`
        int64_t wait_ns;
        int64_t busy_ns;  // the line is free this long after now
        int64_t due[4];   // of the bytes `checked` of ten, after now
        int64_t free_after;
    };
    const Case cases[] = {
        {"no delay", 0, false, 0, 0, true, 0, 0, {0, 0, 0, 0}, 0},
        {"delay", 300, false, 0, 0, true, 0, 0, {300 * ms, 300 * ms, 300 * ms, 300 * ms}, 300 * ms},
        {"delay, paced", 300, true, 0, 0, true, 0, 0,
         {300 * ms, 300 * ms + paced[1], 300 * ms + paced[2], 300 * ms + paced[3]}, 300 * ms + paced[3] + hold},
        {"delay, in bursts", 300, false, 4, 50, true, 0, 0, {300 * ms, 300 * ms, 350 * ms, 400 * ms}, 400 * ms},
        {"delay, paced in bursts", 300, true, 4, 50, true, 0, 0,
         {300 * ms, 300 * ms + paced[1], 350 * ms + paced[2], 400 * ms + paced[3]}, 400 * ms + paced[3] + hold},
        {"line busy within the delay", 300, false, 0, 0, true, 0, 100 * ms,
         {300 * ms, 300 * ms, 300 * ms, 300 * ms}, 300 * ms},
        {"line busy past the delay", 300, true, 0, 0, true, 0, 500 * ms,
         {500 * ms, 500 * ms + paced[1], 500 * ms + paced[2], 500 * ms + paced[3]}, 500 * ms + paced[3] + hold},
        {"unprompted, not the reply's delay", 300, false, 4, 50, false, 40 * ms, 0,
         {40 * ms, 40 * ms, 90 * ms, 140 * ms}, 140 * ms},
        {"unprompted behind a busy line", 300, true, 0, 0, false, 40 * ms, 200 * ms,
         {200 * ms, 200 * ms + paced[1], 200 * ms + paced[2], 200 * ms + paced[3]}, 200 * ms + paced[3] + hold},
    };
    for (const Case &c : cases) {
        Behaviour b;
        b.delay_ms = c.delay_ms;
        b.pace = c.pace;
        b.split_bytes = c.split_bytes;
        b.split_gap_ms = c.split_gap_ms;
        const ByteTimes times = c.reply ? reply_times(b, 10, now, now + c.busy_ns)
                                        : byte_times(b, 10, now, c.wait_ns, now + c.busy_ns);
        ASSERT_EQ(times.due.size(), 10u) << c.name;
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(times.due[checked[i]] - now, c.due[i]) << c.name << ", byte " << checked[i];
        EXPECT_EQ(times.line_free_at - now, c.free_after) << c.name;
    }
}

TEST(ByteTiming, FloodAtLineSpeed)
{
    EXPECT_EQ(flood_bytes_by(0), 0);
    EXPECT_EQ(flood_bytes_by(1041666), 0);
    EXPECT_EQ(flood_bytes_by(1041667), 1);
    EXPECT_EQ(flood_bytes_by(1000000000), 960);
}

TEST(Unescape, Escapes)
{
    struct Case {
        const char *text;
        bool ok;
        std::string result;  // the bytes, or the message
    };
    const Case cases[] = {
        {"pH 7.02 ", true, "pH 7.02 "},
        {"a\\r\\n\\t\\\\b", true, "a\r\n\t\\b"},
        {"\\x00\\xff\\x4A", true, std::string("\0\xff\x4a", 3)},
        {"", true, ""},
        {"abc\\", false, "lone backslash at the end (write \\\\ for a backslash)"},
        {"\\q", false, "bad escape \\q (use \\r \\n \\t \\\\ or \\xHH)"},
        {"\\x4", false, "bad escape \\x (use \\r \\n \\t \\\\ or \\xHH)"},
        {"\\xg0", false, "bad escape \\x (use \\r \\n \\t \\\\ or \\xHH)"},
    };
    for (const Case &c : cases) {
        std::string bytes, error;
        EXPECT_EQ(unescape(c.text, bytes, error), c.ok) << c.text;
        EXPECT_EQ(c.ok ? bytes : error, c.result) << c.text;
    }
}

TEST(Unescape, PrintableRoundTrips)
{
    std::string all;
    for (int c = 0; c < 256; ++c)
        all += char(c);
    std::string back, error;
    ASSERT_TRUE(unescape(printable(all), back, error)) << error;
    EXPECT_EQ(back, all);
    EXPECT_EQ(printable("?RD\r"), "?RD\\r");
    EXPECT_EQ(hex_of(std::string("?RD\r\0\xff", 6)), "3f52440d00ff");
}

TEST(Parse, Numbers)
{
    struct Case {
        const char *text;
        bool ok;
        long value;
    };
    const Case cases[] = {{"0", true, 0},    {"300", true, 300}, {"3600000", true, 3600000}, {"3600001", false, 0},
                          {"-1", false, 0},  {"", false, 0},     {"12x", false, 0},         {"x", false, 0},
                          {"99999999999999999999", false, 0}};
    for (const Case &c : cases) {
        long value = -7;
        EXPECT_EQ(parse_int(c.text, 0, 3600000, value), c.ok) << c.text;
        EXPECT_EQ(value, c.ok ? c.value : -7) << c.text;
    }
}

TEST(Parse, Switches)
{
    for (const char *text : {"on", "1", "yes"}) {
        bool value = false;
        EXPECT_TRUE(parse_on_off(text, value) && value) << text;
    }
    for (const char *text : {"off", "0", "no"}) {
        bool value = true;
        EXPECT_TRUE(parse_on_off(text, value) && !value) << text;
    }
    for (const char *text : {"", "On", "true", "on "}) {
        bool value = false;
        EXPECT_FALSE(parse_on_off(text, value)) << text;
    }
}

TEST(ParseScript, LinesCommentsAndEscapes)
{
    std::vector<std::string> lines;
    std::string error;
    ASSERT_TRUE(parse_script("# a script\n7.5\r\n\nhello\\r\n#x\nlast", "s", lines, error)) << error;
    EXPECT_EQ(lines, (std::vector<std::string>{"7.5", "hello\r", "last"}));
}

TEST(ParseScript, Refused)
{
    struct Case {
        const char *text;
        const char *error;
    };
    const Case cases[] = {
        {"", "script s has no lines"},
        {"# only\n\n\r\n", "script s has no lines"},
        {"7.0\nbad \\q\n", "s: bad escape \\q (use \\r \\n \\t \\\\ or \\xHH)"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> lines;
        std::string error;
        EXPECT_FALSE(parse_script(c.text, "s", lines, error)) << c.text;
        EXPECT_EQ(error, c.error);
    }
}

} // namespace
