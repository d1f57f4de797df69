#include "replyfield.h"
#include "ucommw32.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

double read(const std::string &reply, int channel)
{
    return reading_from_reply(reply.data(), reply.size(), channel);
}

struct Case {
    const char *reply;
    int channel;
    double expected;
};

// Replies as the serial link hands them over: without the carriage return.
const Case cases[] = {
    {"pH 7.02 ", 0, 7.02},
    {"07.02", 0, absent_reading},        // first point at position 3
    {"1234.56", 0, 34.56},               // digits ahead of the cut are lost
    {"RD  -123 mV", 1, 123.0},           // the sign is dropped
    {"abc", 1, absent_reading},
    {"ab  ./..", 1, absent_reading},     // holds a '/'
    {"abcd.", 1, 0.0},
    {"mV: 2.5", 1, 2.5},
    {"abcd7.5", 1, 7.5},
    {"a.b 12.34", 0, absent_reading},    // only the first point counts
    {"    .   ", 0, 0.0},
    {"    .   ", 1, 0.0},
    {"", 0, absent_reading},
    {"", 1, absent_reading},
    {"pH 7.02 ", 2, absent_reading},
    {"pH 7.02 ", -1, absent_reading},
    {"RD  0123 mV pH 7.02", 0, 7.02},
    {"RD  0123 mV pH 7.02", 1, 123.0},
    {"abcd.5", 1, 0.5},
    {"abcd7.", 1, 7.0},
    {"abcd1.2.", 1, absent_reading},     // two points
    {"abcd", 1, absent_reading},         // nothing at position 5
    {"abcd x y", 1, absent_reading},     // nothing left after the filter
    {"pH  .", 0, 0.0},                   // point at position 5, field '.'
    {"pH .", 0, absent_reading},         // point at position 4
    {"pH 14.00", 0, 14.0},
    {"pH 7.0", 0, 7.0},                  // the reply ends inside the cut
    {"xy\xff\xae" "7.02\x80", 0, 7.02},  // 8-bit bytes around the value
};

TEST(ReadingFromReply, CutsFiltersAndConvertsEachChannel)
{
    for (const Case &c : cases) {
        const std::string reply(c.reply);
        EXPECT_EQ(read(reply, c.channel), c.expected) << "reply '" << reply << "' channel " << c.channel;
    }
}

TEST(ReadingFromReply, ZeroByteInsideTheLine)
{
    const std::string reply("ab\0d9.99", 8);
    EXPECT_EQ(read(reply, 1), 9.99);
    const std::string in_field("abcd9\0.9", 8);
    EXPECT_EQ(read(in_field, 1), 9.9);
}

TEST(ReadingFromReply, EveryChannelButZeroAndOneIsAbsent)
{
    for (int channel : {2, 3, -1, -2147483647 - 1, 2147483647})
        EXPECT_EQ(read("    7.02 7.02", channel), absent_reading) << channel;
}

// Every field of up to five digits and points against the C library's
// correctly rounded conversion, read in the "C" locale.
TEST(FieldValue, NearestDoubleForEveryShortField)
{
    std::setlocale(LC_NUMERIC, "C");
    const char alphabet[] = "0123456789.";
    char field[6];
    for (int length = 1; length <= 5; ++length) {
        long combinations = 1;
        for (int i = 0; i < length; ++i)
            combinations *= 11;
        for (long code = 0; code < combinations; ++code) {
            long rest = code;
            int points = 0;
            for (int i = 0; i < length; ++i) {
                field[i] = alphabet[rest % 11];
                points += field[i] == '.';
                rest /= 11;
            }
            field[length] = '\0';
            const double got = field_value(field, length);
            if (points > 1) {
                ASSERT_EQ(got, absent_reading) << field;
                continue;
            }
            // strtod wants a digit somewhere; "." alone is zero here.
            const double want = std::strcmp(field, ".") == 0 ? 0.0 : std::strtod(field, nullptr);
            ASSERT_EQ(got, want) << field;
        }
    }
}

TEST(FieldValue, RefusesWhatIsNotAnUnsignedDecimal)
{
    for (const char *field : {"", "/", "1/2", "..", "1.2.", "-1", "+1", "1e2", " 1", "123456"})
        EXPECT_EQ(field_value(field, std::strlen(field)), absent_reading) << "'" << field << "'";
}

TEST(WithinTimeout, CountsUnsignedAcrossTheWrap)
{
    struct {
        std::uint32_t start, now;
        bool waiting;
    } const ticks[] = {
        {1000, 1000, true},
        {1000, 2000, true},              // exactly the time-out: one more pass
        {1000, 2001, false},
        {0xFFFFFF00u, 0x000002E8u, true}, // 1000 ms across the wrap
        {0xFFFFFF00u, 0x000002E9u, false},
    };
    for (const auto &t : ticks)
        EXPECT_EQ(within_timeout(t.start, t.now, 1000), t.waiting) << t.start << " " << t.now;
}

} // namespace
