// Fuzzes the port setting's parsing with arbitrary files: a setting names a
// port from COM1 to COM256 or none, a refusal names no port and a line
// within the file, and the words it quotes are a zero-terminated piece of it.
#include "portsetting.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const char *bytes = reinterpret_cast<const char *>(data);
    const PortSetting setting = parse_port_setting(bytes, size);
    check(setting.port <= highest_port);
    check(setting.fault == SettingFault::none || setting.port == 0);
    check(std::memchr(setting.text, '\0', sizeof setting.text) != nullptr);
    std::size_t lines = 1;
    for (std::size_t i = 0; i < size; ++i)
        lines += bytes[i] == '\n' || bytes[i] == '\r';
    check(setting.line <= lines);
    check(setting.fault != SettingFault::none || setting.line == 0);
    if (setting.fault == SettingFault::none && setting.port != 0) {
        char name[16], label[16];
        port_device_name(setting.port, name);
        port_label(setting.port, label);
        check(std::strncmp(name, "\\\\.\\COM", 7) == 0 && std::strncmp(label, "com", 3) == 0);
    }
    return 0;
}
