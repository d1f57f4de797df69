/*
 * Turns a Behaviour and its ValueState into reply text, line ends and absolute send times for each
 * byte, and parses the escaped text, numbers and scripts that set a Behaviour up. next_reply_text
 * picks the text by the values mode and moves the walk and script state on; reply_line adds the
 * line end. reply_times and byte_times lay bytes out after earlier output frees the line. unescape
 * and printable share one escape table, so the two directions agree.
 */
#include "behaviour.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

double next_random(ValueState &state)
{
    // xorshift64*: good enough for a wandering reading, and no global state.
    uint64_t x = state.random_state;
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    state.random_state = x;
    // The top 53 bits of the product, divided by 2^53, give a double in [0, 1).
    return double((x * 2685821657736338717ULL) >> 11) / double(1ULL << 53);
}

// The escapes that name a byte by a letter.
struct Escape {
    char letter;
    char byte;
};
// Both lookups scan this one table, so a byte that printable writes as a letter escape reads back
// through unescape as the same byte.
const Escape escapes[] = {{'r', '\r'}, {'n', '\n'}, {'t', '\t'}, {'\\', '\\'}};

const Escape *escape_of_letter(char letter)
{
    for (const Escape &e : escapes)
        if (e.letter == letter)
            return &e;
    return nullptr;
}

const Escape *escape_of_byte(char byte)
{
    for (const Escape &e : escapes)
        if (e.byte == byte)
            return &e;
    return nullptr;
}

// Returns -1 for a non-hex character, so callers test for >= 0 before using the digit.
int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

// The potential follows the pH as an ideal electrode at 25 degrees would
// (-59.16 mV per pH unit around pH 7); the pH's point lands at position 17
// or 18.
std::string formatted_reply(double ph)
{
    // Clamping to 0..14 keeps |mv| at most 414, so the millivolt field is always four characters
    // wide.
    if (ph < 0)
        ph = 0;
    if (ph > 14)
        ph = 14;
    // For pH 4, 3 * 59.16 = 177.48 rounds to 177, giving "RD  0177 mV pH 4.00". For pH 9, -118.32
    // rounds to -118, giving "RD  -118 mV pH 9.00": the sign takes the place of the leading zero.
    const long mv = std::lround((7.0 - ph) * 59.16);
    char text[64];
    if (mv < 0)
        std::snprintf(text, sizeof text, "RD  -%03ld mV pH %.2f", -mv, ph);
    else
        std::snprintf(text, sizeof text, "RD  %04ld mV pH %.2f", mv, ph);
    return text;
}

std::string next_reply_text(const Behaviour &behaviour, ValueState &state, double seconds)
{
    if (behaviour.values == "walk") {
        // Each step is uniform in [-0.05, 0.05).
        state.walk_ph += (next_random(state) - 0.5) * 0.1;
        // Reflects off the bounds rather than clipping, so 1.97 becomes 2.03 and 12.04 becomes
        // 11.96.
        if (state.walk_ph < 2)
            state.walk_ph = 4 - state.walk_ph;
        if (state.walk_ph > 12)
            state.walk_ph = 24 - state.walk_ph;
        return formatted_reply(state.walk_ph);
    }
    if (behaviour.values == "sine")
        return formatted_reply(7.0 + 2.0 * std::sin(2 * M_PI * seconds / 60.0));
    if (behaviour.values == "script" && !behaviour.script.empty()) {
        const std::vector<std::string> &script = behaviour.script;
        // The modulo keeps script_pos in range even if the script was replaced with a shorter one
        // since the last reply.
        const std::string &line = script[state.script_pos % script.size()];
        state.script_pos = (state.script_pos + 1) % script.size();
        // A line that is just a number is a pH value; anything else is sent
        // as it stands.
        char *end = nullptr;
        const double ph = std::strtod(line.c_str(), &end);
        // The whole line must parse, so "7.0" becomes a formatted reply while "7.0 " with a
        // trailing space goes out as text.
        if (end != line.c_str() && *end == 0)
            return formatted_reply(ph);
        return line;
    }
    // Reached for "fixed", for any unrecognised mode and for "script" with no lines.
    return behaviour.reply;
}

std::string reply_line(const Behaviour &behaviour, const std::string &text)
{
    std::string line = text;
    if (behaviour.cr)
        line += reply_end;
    if (behaviour.lf)
        line += '\n';
    return line;
}

int64_t byte_offset_ns(const Behaviour &behaviour, std::size_t index)
{
    int64_t offset = 0;
    if (behaviour.pace)
        offset += int64_t(index) * byte_time_numerator / byte_time_denominator;
    if (behaviour.split_bytes > 0)
        offset += int64_t(index / std::size_t(behaviour.split_bytes)) * behaviour.split_gap_ms * ns_per_ms;
    return offset;
}

int64_t line_hold_ns(const Behaviour &behaviour)
{
    return behaviour.pace ? byte_time_numerator / byte_time_denominator : 0;
}

ByteTimes byte_times(const Behaviour &behaviour, std::size_t count, int64_t now, int64_t wait_ns,
                     int64_t line_free_at)
{
    ByteTimes times;
    int64_t start = now + wait_ns;
    // A reply never overlaps output already scheduled on the line.
    if (start < line_free_at)
        start = line_free_at;
    times.line_free_at = line_free_at;
    for (std::size_t i = 0; i < count; ++i) {
        times.due.push_back(start + byte_offset_ns(behaviour, i));
        // With count 0 the loop never runs and the passed line_free_at comes back unchanged.
        times.line_free_at = times.due.back() + line_hold_ns(behaviour);
    }
    return times;
}

ByteTimes reply_times(const Behaviour &behaviour, std::size_t count, int64_t now, int64_t line_free_at)
{
    return byte_times(behaviour, count, now, int64_t(behaviour.delay_ms) * ns_per_ms, line_free_at);
}

int64_t flood_bytes_by(int64_t elapsed_ns)
{
    // This is the inverse of the byte time, and integer division rounds down, so the count never
    // runs ahead of the line.
    return elapsed_ns * byte_time_denominator / byte_time_numerator;
}

bool unescape(const std::string &text, std::string &bytes, std::string &error)
{
    bytes.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            bytes += text[i];
            continue;
        }
        // A trailing backslash has nothing to escape.
        if (i + 1 >= text.size()) {
            error = "lone backslash at the end (write \\\\ for a backslash)";
            return false;
        }
        const char e = text[++i];
        if (const Escape *named = escape_of_letter(e))
            bytes += named->byte;
        else if (e == 'x' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 && hex_digit(text[i + 2]) >= 0) {
            bytes += char(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
            i += 2;
        } else {
            error = std::string("bad escape \\") + e + " (use \\r \\n \\t \\\\ or \\xHH)";
            return false;
        }
    }
    return true;
}

std::string printable(const std::string &bytes)
{
    std::string text;
    for (unsigned char c : bytes) {
        if (const Escape *named = escape_of_byte(char(c)))
            text += std::string("\\") + named->letter;
        else if (c < 0x20 || c >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            text += hex;
        } else
            text += char(c);
    }
    return text;
}

std::string hex_of(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

bool parse_int(const std::string &text, long min, long max, long &value)
{
    if (text.empty())
        return false;
    char *end = nullptr;
    // strtol reports range errors only through errno, so errno is cleared first. strtol skips
    // leading whitespace, so " 5" is accepted, while *end rejects trailing text.
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno || *end || v < min || v > max)
        return false;
    value = v;
    return true;
}

bool parse_on_off(const std::string &text, bool &value)
{
    if (text == "on" || text == "1" || text == "yes") {
        value = true;
        return true;
    }
    if (text == "off" || text == "0" || text == "no") {
        value = false;
        return true;
    }
    return false;
}

const char *on_off(bool value)
{
    return value ? "on" : "off";
}

bool parse_script(const std::string &text, const std::string &name, std::vector<std::string> &lines,
                  std::string &error)
{
    lines.clear();
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        // Stripping CR lets CRLF files parse, and it happens before the blank-line test, so "\r"
        // alone counts as blank.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        std::string bytes;
        if (!unescape(line, bytes, error)) {
            // The script name is prefixed so the error says which script failed.
            error = name + ": " + error;
            return false;
        }
        lines.push_back(bytes);
    }
    if (lines.empty()) {
        error = "script " + name + " has no lines";
        return false;
    }
    return true;
}

bool plain_values_mode(const std::string &mode)
{
    // "script" is not included because it also needs a parsed script.
    return mode == "fixed" || mode == "walk" || mode == "sine";
}
