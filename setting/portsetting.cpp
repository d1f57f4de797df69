#include "portsetting.h"

#include <cstring>

namespace {

struct FaultText {
    SettingFault fault;
    const char *french;  // Windows-1252, like every text of the driver
};

const FaultText fault_texts[] = {
    {SettingFault::none, ""},
    {SettingFault::unreadable, "le fichier n'a pas pu \xEAtre lu"},
    {SettingFault::too_large, "le fichier est trop long pour un r\xE9glage (plus de 4096 octets)"},
    {SettingFault::utf16, "le fichier est enregistr\xE9 en Unicode (UTF-16) ; l'enregistrer en ANSI ou en UTF-8"},
    {SettingFault::no_equals, "ligne qui n'est pas de la forme cl\xE9=valeur"},
    {SettingFault::unknown_key, "cl\xE9 inconnue (les cl\xE9s sont port et adapter)"},
    {SettingFault::bad_port, "port invalide (attendu : COM1 \xE0 COM256)"},
    {SettingFault::repeated, "port indiqu\xE9 deux fois"},
    {SettingFault::leading_zero, "num\xE9ro de port \xE9" "crit avec un z\xE9ro devant (\xE9" "crire par exemple port=COM7)"},
    {SettingFault::device_path, "port \xE9" "crit avec \\\\.\\ devant (\xE9" "crire par exemple port=COM7)"},
    {SettingFault::bad_adapter, "adaptateur invalide (attendu : son identifiant mat\xE9riel, par exemple "
                                "adapter=USB\\VID_1A86&PID_7523, suivi au besoin de \\ et de son num\xE9ro de s\xE9rie)"},
    {SettingFault::socket_instance, "adaptateur suivi du nom que Windows donne \xE0 la prise USB, pas d'un num\xE9ro "
                                    "de s\xE9rie (garder seulement son identifiant mat\xE9riel, par exemple "
                                    "adapter=USB\\VID_1A86&PID_7523)"},
    {SettingFault::two_sources, "port indiqu\xE9 deux fois (une seule ligne port= ou adapter=)"},
};

const FaultText &fault_text(SettingFault fault)
{
    for (const FaultText &row : fault_texts)
        if (row.fault == fault)
            return row;
    return fault_texts[0];
}

bool isblank(char c)
{
    return c == ' ' || c == '\t';
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// A piece of the file: [begin, end).
struct Span {
    const char *begin;
    const char *end;
};

Span trimmed(Span s)
{
    while (s.begin < s.end && isblank(*s.begin))
        ++s.begin;
    while (s.end > s.begin && isblank(s.end[-1]))
        --s.end;
    return s;
}

bool same_word(Span s, const char *word)
{
    const std::size_t length = std::strlen(word);
    if (static_cast<std::size_t>(s.end - s.begin) != length)
        return false;
    for (std::size_t i = 0; i < length; ++i)
        if (lower(s.begin[i]) != word[i])
            return false;
    return true;
}

// What a port value says: COM<n> with n from 1 to highest_port and an
// optional ':' is a port; the same with leading zeros, or after the
// system's "\\.\" device prefix, is refused with the port it means.
struct PortValue {
    unsigned port;        // 0 when the value is no port
    SettingFault fault;   // none, bad_port, leading_zero or device_path
};

PortValue port_value(Span value)
{
    bool device_path = false;
    if (value.end - value.begin >= 4 && std::memcmp(value.begin, "\\\\.\\", 4) == 0) {
        device_path = true;
        value.begin += 4;
    }
    const unsigned number = port_number(value.begin, static_cast<std::size_t>(value.end - value.begin));
    if (number == 0)
        return {0, SettingFault::bad_port};
    if (device_path)
        return {number, SettingFault::device_path};
    if (value.begin[3] == '0')
        return {number, SettingFault::leading_zero};
    return {number, SettingFault::none};
}

bool is_hex(char c)
{
    return (c >= '0' && c <= '9') || (lower(c) >= 'a' && lower(c) <= 'f');
}

bool is_word_char(char c)
{
    return (c >= '0' && c <= '9') || (lower(c) >= 'a' && lower(c) <= 'z') || c == '_';
}

// A token of a hardware id that is `prefix` ("vid_") and four hex digits.
bool is_code(Span token, const char *prefix)
{
    if (token.end - token.begin != 8 || !same_word({token.begin, token.begin + 4}, prefix))
        return false;
    for (const char *c = token.begin + 4; c < token.end; ++c)
        if (!is_hex(*c))
            return false;
    return true;
}

// BUS\ID: the bus a word (USB, FTDIBUS), the id words joined by '&' among
// which one VID_hhhh and one PID_hhhh: the hardware id of a USB device, as
// the Device Manager shows it, with or without its revision or interface.
bool is_hardware_id(Span id)
{
    const std::size_t length = static_cast<std::size_t>(id.end - id.begin);
    const char *slash = static_cast<const char *>(std::memchr(id.begin, '\\', length));
    if (slash == nullptr || slash == id.begin || slash + 1 == id.end)
        return false;
    for (const char *c = id.begin; c < slash; ++c)
        if (!is_word_char(*c))
            return false;
    unsigned vids = 0, pids = 0;
    for (const char *token = slash + 1; token <= id.end;) {
        const char *end = token;
        while (end < id.end && *end != '&')
            ++end;
        if (end == token)
            return false;
        for (const char *c = token; c < end; ++c)
            if (!is_word_char(*c))
                return false;
        vids += is_code({token, end}, "vid_");
        pids += is_code({token, end}, "pid_");
        token = end + 1;
    }
    return vids == 1 && pids == 1;
}

// What an adapter value says: a hardware id, then optionally '\' and the
// adapter's serial number, printable characters without blanks.  Windows
// makes up an instance id with '&' in it for an adapter that has no serial
// number of its own, from the socket it is plugged into: naming that would
// tie the setting to the socket again.
SettingFault adapter_value(Span value, AdapterName &name)
{
    name = {};
    // The second backslash ends the hardware id.
    const char *second = nullptr;
    unsigned slashes = 0;
    for (const char *c = value.begin; c < value.end && second == nullptr; ++c)
        if (*c == '\\' && ++slashes == 2)
            second = c;
    const Span id = {value.begin, second != nullptr ? second : value.end};
    const Span serial = {second != nullptr ? second + 1 : value.end, value.end};
    const std::size_t id_length = static_cast<std::size_t>(id.end - id.begin);
    const std::size_t serial_length = static_cast<std::size_t>(serial.end - serial.begin);
    if (!is_hardware_id(id) || id_length >= sizeof name.hardware_id)
        return SettingFault::bad_adapter;
    if (second != nullptr && (serial_length == 0 || serial_length >= sizeof name.serial))
        return SettingFault::bad_adapter;
    bool made_up = false;
    for (const char *c = serial.begin; c < serial.end; ++c) {
        if (*c <= ' ' || *c > '~' || *c == '\\')
            return SettingFault::bad_adapter;
        made_up = made_up || *c == '&';
    }
    if (made_up)
        return SettingFault::socket_instance;
    std::memcpy(name.hardware_id, id.begin, id_length);
    std::memcpy(name.serial, serial.begin, serial_length);
    return SettingFault::none;
}

PortSetting refused(SettingFault fault, unsigned line, Span text)
{
    PortSetting setting = {0, fault, line, {}, 0, {}};
    std::size_t length = static_cast<std::size_t>(text.end - text.begin);
    if (length > sizeof setting.text - 1)
        length = sizeof setting.text - 1;
    std::memcpy(setting.text, text.begin, length);
    setting.text[length] = '\0';
    return setting;
}

} // namespace

PortSetting parse_port_setting(const char *bytes, std::size_t length)
{
    const Span none = {bytes, bytes};
    if (length > setting_file_limit)
        return refused(SettingFault::too_large, 0, none);
    if (length >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF')))
        return refused(SettingFault::utf16, 0, none);
    // UTF-16 without a byte-order mark: a zero in every other byte of the
    // first characters, which no text in a single-byte code page has.
    if (length >= 4 && ((bytes[0] != 0 && bytes[1] == 0 && bytes[2] != 0 && bytes[3] == 0) ||
                        (bytes[0] == 0 && bytes[1] != 0 && bytes[2] == 0 && bytes[3] != 0)))
        return refused(SettingFault::utf16, 0, none);
    const char *at = bytes;
    const char *const end = bytes + length;
    // Notepad's "UTF-8" opens the file with a byte order mark.
    if (length >= 3 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0)
        at += 3;
    PortSetting setting = {0, SettingFault::none, 0, {}, 0, {}};
    for (unsigned line = 1; at < end; ++line) {
        const char *line_end = at;
        while (line_end < end && *line_end != '\n' && *line_end != '\r')
            ++line_end;
        const Span text = trimmed({at, line_end});
        // CR LF is one line end.
        at = line_end < end && *line_end == '\r' && line_end + 1 < end && line_end[1] == '\n' ? line_end + 2 : line_end + 1;
        if (text.begin == text.end || *text.begin == ';' || *text.begin == '#')
            continue;
        const char *equals = static_cast<const char *>(std::memchr(text.begin, '=', static_cast<std::size_t>(text.end - text.begin)));
        if (equals == nullptr)
            return refused(SettingFault::no_equals, line, text);
        const Span key = trimmed({text.begin, equals});
        Span value = {equals + 1, text.end};
        for (const char *c = value.begin; c < value.end; ++c)
            if (*c == ';' || *c == '#') {
                value.end = c;
                break;
            }
        value = trimmed(value);
        if (same_word(key, "adapter")) {
            AdapterName adapter;
            const SettingFault fault = adapter_value(value, adapter);
            if (fault != SettingFault::none)
                return refused(fault, line, value);
            if (setting.port != 0 || setting.adapter.hardware_id[0] != '\0')
                return refused(SettingFault::two_sources, line, value);
            setting.adapter = adapter;
            continue;
        }
        if (!same_word(key, "port"))
            return refused(SettingFault::unknown_key, line, key);
        const PortValue port = port_value(value);
        if (port.fault != SettingFault::none) {
            PortSetting refusal = refused(port.fault, line, value);
            refusal.meant = port.port;
            return refusal;
        }
        if (setting.port != 0)
            return refused(SettingFault::repeated, line, value);
        if (setting.adapter.hardware_id[0] != '\0')
            return refused(SettingFault::two_sources, line, value);
        setting.port = port.port;
    }
    return setting;
}

const char *setting_fault_french(SettingFault fault)
{
    return fault_text(fault).french;
}


namespace {

// `prefix` then the decimal port number then `suffix`, in `out`.
void spell_port(const char *prefix, unsigned port, const char *suffix, char (&out)[16])
{
    char digits[4];
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + port % 10);
        port /= 10;
    } while (port > 0 && count < sizeof digits);
    std::size_t at = 0;
    for (const char *c = prefix; *c != '\0' && at + 1 < sizeof out; ++c)
        out[at++] = *c;
    while (count > 0 && at + 1 < sizeof out)
        out[at++] = digits[--count];
    for (const char *c = suffix; *c != '\0' && at + 1 < sizeof out; ++c)
        out[at++] = *c;
    out[at] = '\0';
}

} // namespace

namespace {

template <typename Char> unsigned number_of_port(const Char *name, std::size_t length)
{
    if (length > 0 && name[length - 1] == ':')
        --length;
    if (length < 4 || (name[0] != 'C' && name[0] != 'c') || (name[1] != 'O' && name[1] != 'o') ||
        (name[2] != 'M' && name[2] != 'm'))
        return 0;
    unsigned number = 0;
    for (std::size_t at = 3; at < length; ++at) {
        if (name[at] < '0' || name[at] > '9')
            return 0;
        number = number * 10 + static_cast<unsigned>(name[at] - '0');
        if (number > highest_port)
            return 0;
    }
    return number;
}

} // namespace

unsigned port_number(const char *name, std::size_t length)
{
    return number_of_port(name, length);
}

unsigned port_number(const wchar_t *name, std::size_t length)
{
    return number_of_port(name, length);
}

void port_device_name(unsigned port, char (&name)[16])
{
    spell_port("\\\\.\\COM", port, "", name);
}

void port_label(unsigned port, char (&label)[16])
{
    spell_port("com", port, ":", label);
}
