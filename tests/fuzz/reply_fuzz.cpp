// Fuzzes the reply parsing with arbitrary lines and checks what must hold
// for every line: a reading is the absent value or a non-negative finite
// number, and absent when its field holds no digit; the millivolt reading looks at positions 5 to 8 only; bytes after a
// channel's field never change its reading.
#include "replyfield.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

double read(const std::string &reply, std::int32_t channel)
{
    return reading_from_reply(reply.data(), reply.size(), channel);
}

// Whether `count` bytes from `offset` (as far as the reply goes) hold a digit.
bool has_digit(const std::string &reply, std::size_t offset, std::size_t count)
{
    return offset < reply.size() && reply.substr(offset, count).find_first_of("0123456789") != std::string::npos;
}

bool is_reading(double x)
{
    return x == absent_reading || (std::isfinite(x) && x >= 0.0 && !std::signbit(x));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string reply(reinterpret_cast<const char *>(data), size);
    const double ph = read(reply, 0);
    const double mv = read(reply, 1);
    check(is_reading(ph));
    check(is_reading(mv));
    for (std::int32_t channel : {2, -1, 0x7FFFFFFF, -0x7FFFFFFF - 1})
        check(read(reply, channel) == absent_reading);

    // A field without a digit is no number: dashes, blanks or a point alone
    // were never measured.
    const void *point = std::memchr(reply.data(), '.', reply.size());
    const std::size_t p = point != nullptr ? static_cast<const char *>(point) - reply.data() + 1 : 0;
    if (!has_digit(reply, 4, 4))
        check(mv == absent_reading);
    if (p >= 5 && !has_digit(reply, p - 3, 5))
        check(ph == absent_reading);

    // Millivolts: everything outside positions 5 to 8 is irrelevant.
    std::string masked = reply.substr(0, 8);
    for (std::size_t i = 0; i < masked.size() && i < 4; ++i)
        masked[i] = static_cast<char>(data[i] ^ 0x5A);
    check(read(masked, 1) == mv);

    // Bytes appended after a complete field change nothing.
    const std::string tail = "9.9\r\x80" + reply;
    if (reply.size() >= 8)
        check(read(reply + tail, 1) == mv);
    if (p >= 5 && reply.size() >= p + 2)
        check(read(reply + tail, 0) == ph);
    return 0;
}
