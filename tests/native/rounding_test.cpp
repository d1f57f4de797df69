#include "rounding.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <random>

namespace {

std::uint64_t bits_of(double x)
{
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

// The library rounds from bits what the processor's own conversion rounds
// from the value: both must agree in every mode.
TEST(RoundToInteger, AgreesWithTheProcessorInEveryMode)
{
    std::vector<double> values = {0.0, -0.0, 0.4, 0.5, 1.5, 2.5, -0.5, -1.5, -2.5, 0.49999999999999994,
                                  4503599627370495.5, 4503599627370497.0, 9007199254740993.0,
                                  9223372036854774784.0, -9223372036854774784.0, 4294967296.0, 4294967297.5,
                                  5e-324, -5e-324, 2.2250738585072014e-308, 1e-300, 0.9999999999999999};
    std::mt19937_64 random(12345);
    for (int i = 0; i < 20000; ++i) {
        const double scale = std::ldexp(1.0, static_cast<int>(random() % 126) - 62);
        values.push_back((static_cast<double>(random() >> 11) / 9007199254740992.0 - 0.5) * scale);
        values.push_back(std::round(values.back() * 2) / 2); // ties
    }
    const struct {
        unsigned mode;
        int fe;
    } modes[] = {{round_nearest_even, FE_TONEAREST}, {round_down, FE_DOWNWARD}, {round_up, FE_UPWARD},
                 {round_toward_zero, FE_TOWARDZERO}};
    for (const auto &m : modes) {
        std::fesetround(m.fe);
        for (double x : values) {
            std::int64_t got = 0;
            ASSERT_TRUE(round_to_integer(bits_of(x), m.mode, &got)) << x;
            ASSERT_EQ(got, std::llrint(x)) << x << " mode " << m.mode;
        }
    }
    std::fesetround(FE_TONEAREST);
}

TEST(RoundToInteger, RefusesWhatHasNoSixtyFourBitInteger)
{
    const double none[] = {NAN, -NAN, INFINITY, -INFINITY, 9223372036854775808.0, -9223372036854775808.0, 1e30,
                           -1e300};
    for (double x : none) {
        std::int64_t got = 7;
        EXPECT_FALSE(round_to_integer(bits_of(x), round_nearest_even, &got)) << x;
    }
    std::uint64_t signalling = 0x7FF4000000000000ull;
    std::int64_t got = 0;
    EXPECT_FALSE(round_to_integer(signalling, round_nearest_even, &got));
}

} // namespace
