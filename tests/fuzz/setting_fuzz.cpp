// Fuzzes the port setting's parsing with arbitrary files: a setting names a
// port from COM1 to COM256, or an adapter, or neither, never both; a refusal
// names no port, no adapter and a line within the file, and the words it
// quotes are a zero-terminated piece of it.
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
    const AdapterName &adapter = setting.adapter;
    check(std::memchr(adapter.hardware_id, '\0', sizeof adapter.hardware_id) != nullptr);
    check(std::memchr(adapter.serial, '\0', sizeof adapter.serial) != nullptr);
    check(adapter.hardware_id[0] == '\0' || setting.port == 0);
    check(adapter.hardware_id[0] != '\0' || adapter.serial[0] == '\0');
    check(setting.fault == SettingFault::none || adapter.hardware_id[0] == '\0');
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
