#include "replyfield.h"

#include "rounding.h"

#include <cstring>

namespace {

constexpr bool every_field_fits()
{
    for (const ChannelFacts &channel : channels)
        if (channel.field.length > longest_field)
            return false;
    return true;
}
static_assert(every_field_fits(), "a channel in meter.h cuts a field longer than longest_field, the parsing's buffer");

// Where a field's bytes stand in the reply, as 0-based offset and count;
// count 0 when the reply has none there.
struct Cut {
    std::size_t offset;
    std::size_t count;
};

Cut cut_field(const char *reply, std::size_t length, const FieldCut &field)
{
    std::size_t offset = field.offset;
    if (field.anchor == FieldAnchor::at_point) {
        const void *point = std::memchr(reply, '.', length);
        if (point == nullptr)
            return {0, 0};
        const std::size_t position = static_cast<const char *>(point) - reply + 1;
        if (position < field.first_point_position)
            return {0, 0};
        offset = position - 1 - field.offset;
    }
    if (length <= offset)
        return {0, 0};
    const std::size_t count = length - offset < field.length ? length - offset : field.length;
    return {offset, count};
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
    static_assert(sizeof powers_of_5 / sizeof powers_of_5[0] >= longest_field,
                  "a field of longest_field bytes may hold more decimals than powers_of_5 covers");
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

const Decimal not_a_number = {false, 0, 0};

} // namespace

Decimal decimal_from_field(const char *field, std::size_t length)
{
    if (length == 0 || length > longest_field)
        return not_a_number;
    std::uint32_t digits = 0;
    bool seen_point = false;
    bool seen_digit = false;
    unsigned decimals = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const char c = field[i];
        if (c == '.') {
            if (seen_point)
                return not_a_number;
            seen_point = true;
        } else if (c >= '0' && c <= '9') {
            digits = digits * 10 + static_cast<std::uint32_t>(c - '0');
            seen_digit = true;
            if (seen_point)
                ++decimals;
        } else {
            return not_a_number;
        }
    }
    // A point alone is what a meter shows as dashes or blanks: no number was
    // measured, and 0 would be a made-up one.
    if (!seen_digit)
        return not_a_number;
    return {true, digits, decimals};
}

Decimal decimal_from_reply(const char *reply, std::size_t length, const ChannelFacts &channel)
{
    const Cut cut = cut_field(reply, length, channel.field);
    // Keep only '.', '/' and the digits: signs, spaces and units drop out,
    // so a reading is never negative.
    char field[longest_field];
    std::size_t kept = 0;
    for (std::size_t i = 0; i < cut.count; ++i) {
        const unsigned char c = static_cast<unsigned char>(reply[cut.offset + i]);
        if (c >= 0x2E && c <= 0x39)
            field[kept++] = static_cast<char>(c);
    }
    return decimal_from_field(field, kept);
}

double decimal_value(Decimal number)
{
    return number.present ? nearest_double(number.digits, number.decimals) : absent_reading;
}

std::int64_t scaled_decimal(Decimal number, unsigned scale, unsigned mode)
{
    std::int64_t whole = number.digits;
    std::int64_t divisor = 1;
    for (unsigned d = number.decimals; d < scale; ++d)
        whole *= 10;
    for (unsigned d = scale; d < number.decimals; ++d)
        divisor *= 10;
    const std::int64_t quotient = whole / divisor;
    const std::int64_t remainder = whole % divisor;
    // The number is never negative, so rounding down and toward zero agree.
    switch (mode & 3) {
    case round_nearest_even:
        return quotient + (2 * remainder > divisor || (2 * remainder == divisor && (quotient & 1)) ? 1 : 0);
    case round_up:
        return quotient + (remainder != 0 ? 1 : 0);
    default:
        return quotient;
    }
}

double reading_from_reply(const char *reply, std::size_t length, std::int32_t channel)
{
    const ChannelFacts *facts = channel_facts(channel);
    return facts != nullptr ? decimal_value(decimal_from_reply(reply, length, *facts)) : absent_reading;
}

double field_value(const char *field, std::size_t length)
{
    return decimal_value(decimal_from_field(field, length));
}
