#include "replyfield.h"
#include "rounding.h"
#include "ucommw32.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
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
    {"abcd.", 1, absent_reading},        // no digit: nothing was measured
    {"mV: 2.5", 1, 2.5},
    {"abcd7.5", 1, 7.5},
    {"a.b 12.34", 0, absent_reading},    // only the first point counts
    {"    .   ", 0, absent_reading},
    {"    .   ", 1, absent_reading},
    {"RD  ---- mV pH --.--", 0, absent_reading},  // a meter that shows dashes
    {"RD  ---- mV pH --.--", 1, absent_reading},
    {"abcd/.", 1, absent_reading},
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
    {"pH  .", 0, absent_reading},        // point at position 5, field '.'
    {"pH .", 0, absent_reading},         // point at position 4
    {"pH 14.00", 0, 14.0},
    {"pH 7.0", 0, 7.0},                  // the reply ends inside the cut
    {"xy\xff\xae" "7.02\x80", 0, 7.02},  // 8-bit bytes around the value
    {"RD  12:3", 1, 123.0},              // ':' follows '9' and is dropped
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
            // A field of points only is no number (strtod agrees).
            const double want = std::strcmp(field, ".") == 0 ? absent_reading : std::strtod(field, nullptr);
            ASSERT_EQ(got, want) << field;
        }
    }
}

TEST(FieldValue, RefusesWhatIsNotAnUnsignedDecimal)
{
    for (const char *field : {"", ".", "/.", "/", "1/2", "..", "1.2.", "-1", "+1", "1e2", " 1", "123456"})
        EXPECT_EQ(field_value(field, std::strlen(field)), absent_reading) << "'" << field << "'";
}

Decimal decimal(const char *field)
{
    const Decimal number = decimal_from_field(field, std::strlen(field));
    EXPECT_TRUE(number.present) << field;
    return number;
}

const unsigned every_mode[] = {round_nearest_even, round_down, round_up, round_toward_zero};

// ea scales the reply's own digits: every pH a reply can carry is exactly its
// hundredths in every rounding mode (the nearest double of 7.02 lies below
// it, and 100 times that double rounds down to 701).
TEST(ScaledDecimal, EveryPhIsItsHundredthsInEveryMode)
{
    for (int hundredths = 0; hundredths <= 1400; ++hundredths) {
        char field[8];
        std::snprintf(field, sizeof field, "%d.%02d", hundredths / 100, hundredths % 100);
        for (unsigned mode : every_mode)
            ASSERT_EQ(scaled_decimal(decimal(field), 2, mode), hundredths) << field << " mode " << mode;
    }
}

TEST(ScaledDecimal, RoundsTheExactValueInTheCallersMode)
{
    struct {
        const char *field;
        unsigned scale;
        std::int64_t nearest, down, up, toward_zero;
    } const cases[] = {
        {"7.025", 2, 702, 702, 703, 702},  // a tie: to even
        {"7.035", 2, 704, 703, 704, 703},
        {"7.026", 2, 703, 702, 703, 702},
        {"2.5", 0, 2, 2, 3, 2},
        {"7.5", 0, 8, 7, 8, 7},
        {"2.7", 0, 3, 2, 3, 2},
        {".5", 0, 0, 0, 1, 0},
        {"7.", 2, 700, 700, 700, 700},
        {"123", 0, 123, 123, 123, 123},
        {"99999", 2, 9999900, 9999900, 9999900, 9999900},
        {".0001", 2, 0, 0, 1, 0},
    };
    for (const auto &c : cases) {
        const Decimal number = decimal(c.field);
        EXPECT_EQ(scaled_decimal(number, c.scale, round_nearest_even), c.nearest) << c.field;
        EXPECT_EQ(scaled_decimal(number, c.scale, round_down), c.down) << c.field;
        EXPECT_EQ(scaled_decimal(number, c.scale, round_up), c.up) << c.field;
        EXPECT_EQ(scaled_decimal(number, c.scale, round_toward_zero), c.toward_zero) << c.field;
    }
}

// The digits and decimals ea scales (ScaledDecimal above): those of the field
// itself, whatever stands around it.
TEST(DecimalFromReply, KeepsTheDigitsAndDecimalsOfTheField)
{
    struct {
        const char *reply;
        int channel;
        std::uint32_t digits;
        unsigned decimals;
    } const fields[] = {
        {"RD  0123 mV pH 7.02", 0, 702, 2},
        {"RD  0123 mV pH 7.02", 1, 123, 0},
        {"pH 7.02 ", 0, 702, 2},
        {"1234.56", 0, 3456, 2},   // digits ahead of the cut are lost
        {"RD  -123 mV", 1, 123, 0}, // the sign is dropped
    };
    for (const auto &f : fields) {
        const Decimal number = decimal_from_reply(f.reply, std::strlen(f.reply), channels[f.channel]);
        EXPECT_TRUE(number.present) << f.reply;
        EXPECT_EQ(number.digits, f.digits) << f.reply;
        EXPECT_EQ(number.decimals, f.decimals) << f.reply;
    }
    EXPECT_FALSE(decimal_from_reply("abc", 3, channels[1]).present);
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
