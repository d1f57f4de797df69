#include "settingedit.h"

#include "portsetting.h"

#include <cstring>

namespace {

bool blank(char c)
{
    return c == ' ' || c == '\t';
}

// UTF-16 as Notepad's "Unicode" saves it, with or without its mark: every
// second byte of plain text is zero.
bool looks_utf16(const std::string &bytes, bool &big_endian)
{
    if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
        big_endian = false;
        return true;
    }
    if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF') {
        big_endian = true;
        return true;
    }
    if (bytes.size() < 2 || bytes.size() % 2 != 0)
        return false;
    std::size_t zero_odd = 0, zero_even = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        (i % 2 ? zero_odd : zero_even) += bytes[i] == '\0';
    big_endian = zero_even > zero_odd;
    return (big_endian ? zero_even : zero_odd) * 2 >= bytes.size() / 2;
}

void append_utf8(std::string &out, unsigned code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The text of a UTF-16 file as UTF-8, with a mark, so accents in its
// comments survive.  An unpaired surrogate becomes U+FFFD.
std::string utf8_from_utf16(const std::string &bytes, bool big_endian)
{
    std::string out = "\xEF\xBB\xBF";
    std::size_t i = bytes.size() >= 2 && (bytes[0] == '\xFF' || bytes[0] == '\xFE') ? 2 : 0;
    auto unit = [&](std::size_t at) {
        const unsigned a = static_cast<unsigned char>(bytes[at]), b = static_cast<unsigned char>(bytes[at + 1]);
        return big_endian ? (a << 8) | b : (b << 8) | a;
    };
    for (; i + 1 < bytes.size(); i += 2) {
        unsigned code = unit(i);
        if (code >= 0xD800 && code < 0xDC00 && i + 3 < bytes.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) < 0xE000) {
            code = 0x10000 + ((code - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
            i += 2;
        } else if (code >= 0xD800 && code < 0xE000) {
            code = 0xFFFD;
        }
        append_utf8(out, code);
    }
    return out;
}

// What the file's one source of truth is written as: its key, and the
// faults of a line with that key that concern its value alone (COM999,
// COM07, \\.\COM7; an adapter without its PID_): the line the new value
// replaces, keeping its comment.  `none` fills a short list (a line the
// driver takes as it is is replaced anyway).
struct SourceKey {
    const char *key;
    SettingFault value_faults[3];
};

const SourceKey port_source = {"port", {SettingFault::bad_port, SettingFault::leading_zero, SettingFault::device_path}};
const SourceKey adapter_source = {"adapter", {SettingFault::bad_adapter, SettingFault::socket_instance, SettingFault::none}};

bool has_key(const std::string &line, std::size_t equals, const char *key)
{
    std::size_t begin = 0, end = equals;
    while (begin < end && blank(line[begin]))
        ++begin;
    while (end > begin && blank(line[end - 1]))
        --end;
    const std::size_t length = std::strlen(key);
    if (end - begin != length)
        return false;
    for (std::size_t i = 0; i < length; ++i)
        if ((line[begin + i] | 0x20) != key[i])
            return false;
    return true;
}

bool value_refused(const SourceKey &source, SettingFault fault)
{
    for (const SettingFault value_fault : source.value_faults)
        if (fault == value_fault)
            return true;
    return false;
}

// What the driver makes of this one line on its own.
PortSetting line_alone(const std::string &line)
{
    return parse_port_setting(line.data(), line.size());
}

// The comment after a line's value (from its ';' or '#', with the blanks
// before it), or nothing.
std::string comment_tail(const std::string &line, std::size_t equals)
{
    const std::size_t mark = line.find_first_of(";#", equals + 1);
    if (mark == std::string::npos)
        return "";
    std::size_t begin = mark;
    while (begin > equals + 1 && blank(line[begin - 1]))
        --begin;
    return line.substr(begin);
}

// The file with `source`'s line saying `value`.
SettingEdit edit_setting(const std::string &old_bytes, const SourceKey &source, const std::string &value,
                         std::string &new_bytes)
{
    bool big_endian = false;
    const std::string text = looks_utf16(old_bytes, big_endian) ? utf8_from_utf16(old_bytes, big_endian) : old_bytes;
    std::string out;
    std::size_t at = 0;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        out = "\xEF\xBB\xBF";
        at = 3;
    }
    // The file's own line end, CR LF for a new file (Notepad's).
    std::string line_end = "\r\n";
    const std::size_t first_break = text.find_first_of("\r\n", at);
    if (first_break != std::string::npos)
        line_end = text.compare(first_break, 2, "\r\n") == 0 ? "\r\n" : text.substr(first_break, 1);
    const std::string source_line = std::string(source.key) + "=" + value;

    bool placed = false;
    while (at < text.size()) {
        std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        std::size_t next = end;
        if (next < text.size())
            next += text.compare(next, 2, "\r\n") == 0 ? 2 : 1;
        const std::string this_end = text.substr(end, next - end);
        at = next;

        // A zero byte ends what the driver reads of a line: keep it out.
        for (char &c : line)
            if (c == '\0')
                c = ' ';
        const std::size_t equals = line.find('=');
        const PortSetting alone = line_alone(line);
        if (equals != std::string::npos && has_key(line, equals, source.key) && !placed &&
            (alone.fault == SettingFault::none || value_refused(source, alone.fault))) {
            line = source_line + comment_tail(line, equals);
            placed = true;
        } else if (alone.fault != SettingFault::none || alone.port != 0 || alone.adapter.hardware_id[0] != '\0') {
            // Another port or adapter line (the one written is now the one
            // source of truth), or a line the driver would refuse: kept, as a
            // comment.
            line = "; " + line;
        }
        out += line + (this_end.empty() ? line_end : this_end);
    }
    if (!placed)
        out += source_line + line_end;
    new_bytes = out;
    return out.size() > setting_file_limit ? SettingEdit::too_large : SettingEdit::written;
}

} // namespace

SettingEdit edit_port_setting(const std::string &old_bytes, unsigned port, std::string &new_bytes)
{
    return edit_setting(old_bytes, port_source, "COM" + std::to_string(port), new_bytes);
}

SettingEdit edit_adapter_setting(const std::string &old_bytes, const std::string &adapter, std::string &new_bytes)
{
    const std::string line = "adapter=" + adapter;
    const PortSetting alone = parse_port_setting(line.data(), line.size());
    if (alone.fault != SettingFault::none || alone.adapter.hardware_id[0] == '\0')
        return SettingEdit::not_an_adapter;
    return edit_setting(old_bytes, adapter_source, adapter, new_bytes);
}
