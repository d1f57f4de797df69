// The matching of an adapter's name against the system's serial ports:
// pure, so the native tests run it on tables of devices.
#include "adapter.h"

#include <cstring>

namespace {

char upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Equal in any case: the system gives instance ids upper-cased, people
// write them as they like.
bool same_text(const char *a, std::size_t a_length, const char *b, std::size_t b_length)
{
    if (a_length != b_length)
        return false;
    for (std::size_t i = 0; i < a_length; ++i)
        if (upper(a[i]) != upper(b[i]))
            return false;
    return true;
}

bool same_text(const char *a, const char *b)
{
    return same_text(a, std::strlen(a), b, std::strlen(b));
}

// Copies [begin, end) into `out` when it fits; false when it does not.
template <std::size_t size> bool copy_part(const char *begin, const char *end, char (&out)[size])
{
    const std::size_t length = static_cast<std::size_t>(end - begin);
    if (length >= size)
        return false;
    std::memcpy(out, begin, length);
    out[length] = '\0';
    return true;
}

// The first of a device's hardware ids, then the one after `id`; null at
// the list's end (an empty id, or an id the array cuts).
const char *first_id(const SerialDevice &device)
{
    const bool ended = std::memchr(device.hardware_ids, '\0', sizeof device.hardware_ids) != nullptr;
    return ended && device.hardware_ids[0] != '\0' ? device.hardware_ids : nullptr;
}

const char *next_id(const SerialDevice &device, const char *id)
{
    const char *const end = device.hardware_ids + sizeof device.hardware_ids;
    const char *next = id + std::strlen(id) + 1;
    if (next >= end || *next == '\0' || std::memchr(next, '\0', static_cast<std::size_t>(end - next)) == nullptr)
        return nullptr;
    return next;
}

// The token "VID_hhhh" (or "PID_hhhh", after `prefix`) among the '&' or
// '+'-separated words after the bus of `id`, in `out`; false when it has none.
bool find_code(const char *id, const char *prefix, char (&out)[9])
{
    const char *word = std::strchr(id, '\\');
    if (word == nullptr)
        return false;
    ++word;
    for (;;) {
        const char *end = word;
        while (*end != '\0' && *end != '&' && *end != '+' && *end != '\\')
            ++end;
        if (end - word == 8 && same_text(word, 4, prefix, 4))
            return copy_part(word, end, out);
        if (*end != '&' && *end != '+')
            return false;
        word = end + 1;
    }
}

// "USB\VID_v&PID_p" from a hardware id that carries a VID_ and a PID_,
// whatever its bus and its other words.
bool usb_form(const char *id, char (&out)[64])
{
    char vid[9], pid[9];
    if (!find_code(id, "VID_", vid) || !find_code(id, "PID_", pid))
        return false;
    std::strcpy(out, "USB\\");
    std::strcat(out, vid);
    std::strcat(out, "&");
    std::strcat(out, pid);
    for (char *c = out; *c != '\0'; ++c)
        *c = upper(*c);
    return true;
}

// A serial number a setting can name: printable, without blanks, '\' or '&'.
bool nameable(const char *serial)
{
    for (const char *c = serial; *c != '\0'; ++c)
        if (*c <= ' ' || *c > '~' || *c == '\\' || *c == '&')
            return false;
    return *serial != '\0';
}

// The device's serial number and whether its driver adds a port letter to it.
// Instance ids by bus:
//   USB\VID_0403&PID_6001\A50285BI          the last part, unless Windows made
//   USB\VID_1A86&PID_7523\5&2A3B4C5D&0&2    it up from the socket ('&' in it)
//   FTDIBUS\VID_0403+PID_6001+A50285BIA\0000  FTDI's driver: the serial and
//                                           the letter of the chip's port
void serial_of(const SerialDevice &device, char (&serial)[128], bool &port_letter)
{
    serial[0] = '\0';
    port_letter = false;
    const char *const id = device.instance_id;
    if (std::memchr(id, '\0', sizeof device.instance_id) == nullptr)
        return;
    const char *first = std::strchr(id, '\\');
    const char *second = first != nullptr ? std::strchr(first + 1, '\\') : nullptr;
    if (second == nullptr || std::strchr(second + 1, '\\') != nullptr)
        return;
    if (same_text(id, static_cast<std::size_t>(first - id), "USB", 3)) {
        copy_part(second + 1, second + 1 + std::strlen(second + 1), serial);
    } else if (same_text(id, static_cast<std::size_t>(first - id), "FTDIBUS", 7)) {
        const char *plus = first + 1;
        for (int count = 0; count < 2 && plus != nullptr && plus < second; ++count)
            plus = std::strchr(plus + 1, '+');
        if (plus != nullptr && plus < second && copy_part(plus + 1, second, serial))
            port_letter = std::strlen(serial) > 1;
    }
    if (!nameable(serial)) {
        serial[0] = '\0';
        port_letter = false;
    }
}

} // namespace

unsigned port_of(const SerialDevice &device)
{
    const char *end = static_cast<const char *>(std::memchr(device.port_name, '\0', sizeof device.port_name));
    return end != nullptr ? port_number(device.port_name, static_cast<std::size_t>(end - device.port_name)) : 0;
}

void device_serial(const SerialDevice &device, char (&serial)[128])
{
    bool port_letter;
    serial_of(device, serial, port_letter);
}

bool device_matches(const SerialDevice &device, const AdapterName &name)
{
    bool named = false;
    for (const char *id = first_id(device); id != nullptr && !named; id = next_id(device, id)) {
        char usb[64];
        named = same_text(id, name.hardware_id) || (usb_form(id, usb) && same_text(usb, name.hardware_id));
    }
    if (!named || name.serial[0] == '\0')
        return named;
    char serial[128];
    bool port_letter;
    serial_of(device, serial, port_letter);
    const std::size_t length = std::strlen(serial);
    return same_text(serial, name.serial) ||
           (port_letter && same_text(serial, length - 1, name.serial, std::strlen(name.serial)));
}

AdapterMatch no_match()
{
    AdapterMatch match = {};
    match.found = AdapterFound::none;
    return match;
}

void take_if_matching(AdapterMatch &match, const AdapterName &name, const SerialDevice &device)
{
    const unsigned port = port_of(device);
    if (port == 0 || !device_matches(device, name))
        return;
    if (match.count < matches_kept) {
        match.ports[match.count] = port;
        device_serial(device, match.serials[match.count]);
    }
    ++match.count;
    match.found = match.count == 1 ? AdapterFound::one : AdapterFound::several;
    match.port = match.count == 1 ? port : 0;
}

namespace {

struct Look {
    AdapterMatch *match;
    const AdapterName *name;
};

void look_at(void *visitor, const SerialDevice &device)
{
    Look &look = *static_cast<Look *>(visitor);
    take_if_matching(*look.match, *look.name, device);
}

} // namespace

AdapterMatch find_adapter(const DeviceSystem &system, void *context, const AdapterName &name)
{
    AdapterMatch match = no_match();
    Look look = {&match, &name};
    const LinkFailure failure = system.list(context, look_at, &look);
    if (failure.call != nullptr) {
        match = no_match();
        match.found = AdapterFound::unlisted;
        match.failure = failure;
    }
    return match;
}

namespace {

struct PortLook {
    unsigned port;
    SerialDevice *device;
    bool found;
};

void look_for_port(void *visitor, const SerialDevice &device)
{
    PortLook &look = *static_cast<PortLook *>(visitor);
    if (!look.found && port_of(device) == look.port) {
        *look.device = device;
        look.found = true;
    }
}

} // namespace

bool device_on_port(const DeviceSystem &system, void *context, unsigned port, SerialDevice &device)
{
    PortLook look = {port, &device, false};
    const LinkFailure failure = system.list(context, look_for_port, &look);
    return failure.call == nullptr && look.found && port != 0;
}

bool adapter_of(const SerialDevice &device, AdapterName &name)
{
    name = {};
    for (const char *id = first_id(device); id != nullptr; id = next_id(device, id)) {
        char usb[64];
        if (!usb_form(id, usb))
            continue;
        std::strcpy(name.hardware_id, usb);
        device_serial(device, name.serial);
        return true;
    }
    return false;
}

void adapter_text(const AdapterName &name, char (&text)[sizeof(AdapterName)])
{
    std::size_t at = 0;
    for (const char *c = name.hardware_id; *c != '\0' && at + 1 < sizeof text; ++c)
        text[at++] = *c;
    if (name.serial[0] != '\0' && at + 1 < sizeof text)
        text[at++] = '\\';
    for (const char *c = name.serial; name.serial[0] != '\0' && *c != '\0' && at + 1 < sizeof text; ++c)
        text[at++] = *c;
    text[at] = '\0';
}
