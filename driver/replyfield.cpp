#include "replyfield.h"

#include <cstring>

namespace {

// Where a channel's characters stand in the reply, as 0-based offset and
// count; count 0 when the channel has none.
struct Cut {
    std::size_t offset;
    std::size_t count;
};

Cut cut_for_channel(const char *reply, std::size_t length, std::int32_t channel)
{
    if (channel == 0) {
        // Five characters beginning two before the first point, used only
        // when that point stands at 1-based position 5 or later.
        const void *point = std::memchr(reply, '.', length);
        if (point == nullptr)
            return {0, 0};
        std::size_t p = static_cast<const char *>(point) - reply + 1;
        if (p <= 4)
            return {0, 0};
        std::size_t offset = p - 3;
        std::size_t count = length - offset < 5 ? length - offset : 5;
        return {offset, count};
    }
    if (channel == 1) {
        // 1-based positions 5 to 8.
        if (length < 5)
            return {0, 0};
        std::size_t count = length - 4 < 4 ? length - 4 : 4;
        return {4, count};
    }
    return {0, 0};
}

// The nearest double to n / 10^decimals for n < 2^17 and decimals <= 4, built
// in integer arithmetic: the x87 would round twice in a host that runs it at
// 64-bit precision, and a library converter may follow the locale.
double nearest_double(std::uint32_t n, unsigned decimals)
{
    if (n == 0)
        return 0.0;
    // n / 10^k = (n / 5^k) * 2^-k, and 5^4 < 2^11 keeps n * 2^shift / 5^k
    // with a 53-bit quotient inside 64 bits.
    static const std::uint32_t powers_of_5[] = {1, 5, 25, 125, 625};
    const std::uint64_t divisor = powers_of_5[decimals];
    int shift = 0;
    std::uint64_t numerator = n;
    while (numerator / divisor < (std::uint64_t(1) << 52)) {
        numerator <<= 1;
        ++shift;
    }
    std::uint64_t quotient = numerator / divisor;
    const std::uint64_t remainder = numerator % divisor;
    // Round to nearest, ties to even.
    if (2 * remainder > divisor || (2 * remainder == divisor && (quotient & 1)))
        ++quotient;
    if (quotient == (std::uint64_t(1) << 53)) {
        quotient >>= 1;
        --shift;
    }
    // value = quotient * 2^(-shift - decimals), quotient in [2^52, 2^53).
    const std::uint64_t biased_exponent = 1023 + 52 - shift - static_cast<int>(decimals);
    const std::uint64_t bits = (biased_exponent << 52) | (quotient & ((std::uint64_t(1) << 52) - 1));
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace

double field_value(const char *field, std::size_t length)
{
    if (length == 0 || length > 5)
        return absent_reading;
    std::uint32_t n = 0;
    bool seen_point = false;
    unsigned decimals = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const char c = field[i];
        if (c == '.') {
            if (seen_point)
                return absent_reading;
            seen_point = true;
        } else if (c >= '0' && c <= '9') {
            n = n * 10 + static_cast<std::uint32_t>(c - '0');
            if (seen_point)
                ++decimals;
        } else {
            return absent_reading;
        }
    }
    return nearest_double(n, decimals);
}

double reading_from_reply(const char *reply, std::size_t length, std::int32_t channel)
{
    const Cut cut = cut_for_channel(reply, length, channel);
    // Keep only '.', '/' and the digits: signs, spaces and units drop out,
    // so a reading is never negative.
    char field[5];
    std::size_t kept = 0;
    for (std::size_t i = 0; i < cut.count; ++i) {
        const unsigned char c = static_cast<unsigned char>(reply[cut.offset + i]);
        if (c >= 0x2E && c <= 0x39)
            field[kept++] = static_cast<char>(c);
    }
    if (channel != 0 && channel != 1)
        return absent_reading;
    return field_value(field, kept);
}
