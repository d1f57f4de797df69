// The device's keys and values as a USB serial driver writes them, and a
// driver copied with its setting file (planted.h).
#include "planted.h"

#include <windows.h>

#include <fstream>

namespace {

const char enum_usb[] = "SYSTEM\\CurrentControlSet\\Enum\\USB";
// The Ports class: "Ports (COM & LPT)".
const char ports_class[] = "{4D36E978-E325-11CE-BFC1-08002BE10318}";

// "" when set, else the value's name and the error.
std::string set_text(HKEY key, const char *name, const std::string &value, DWORD type = REG_SZ)
{
    const LONG status = RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE *>(value.c_str()),
                                       static_cast<DWORD>(value.size() + 1));
    return status == ERROR_SUCCESS ? "" : std::string(name) + " (error " + std::to_string(status) + ")";
}

std::string set_values(HKEY key, const PlantedDevice &device)
{
    const std::string id = std::string("USB\\") + device.product;
    // Both ids and the empty one that ends the list (the last zero is
    // set_text's).
    return set_text(key, "ClassGUID", ports_class)
           + set_text(key, "HardwareID", id + "&REV_0264" + '\0' + id + '\0', REG_MULTI_SZ)
           + set_text(key, "FriendlyName", std::string("USB Serial Port (") + device.port + ")");
}

} // namespace

std::string plant_device(const PlantedDevice &device)
{
    const std::string path = std::string(enum_usb) + "\\" + device.product + "\\" + device.instance;
    HKEY key = nullptr, parameters = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr)
        != ERROR_SUCCESS)
        return "HKLM\\" + path;
    std::string failed = set_values(key, device);
    if (RegCreateKeyExA(key, "Device Parameters", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &parameters, nullptr)
        == ERROR_SUCCESS) {
        failed += set_text(parameters, "PortName", device.port);
        RegCloseKey(parameters);
    } else {
        failed += "Device Parameters";
    }
    RegCloseKey(key);
    return failed;
}

void unplug_product(const char *product)
{
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, (std::string(enum_usb) + "\\" + product).c_str());
}

std::string copy_driver(const std::string &driver, const std::string &folder, const std::string &setting)
{
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::string name = driver.substr(driver.find_last_of("\\/") + 1);
    const std::string dll = folder + "\\" + name;
    if (!CopyFileA(driver.c_str(), dll.c_str(), FALSE))
        return "";
    std::ofstream ini(folder + "\\" + name.substr(0, name.rfind('.')) + ".ini", std::ios::binary);
    ini << setting;
    ini.close();
    return ini ? dll : "";
}
