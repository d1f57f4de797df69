#include "drivercheck.h"

#include "paths.h"
#include "settingfile.h"

#include <algorithm>
#include <cwchar>

namespace {

// The port a title's label names ("...,com12:" gives 12); 0 for none.
unsigned port_in_title(const std::string &title)
{
    const std::size_t comma = title.rfind(',');
    const std::string label = comma == std::string::npos ? title : title.substr(comma + 1);
    return port_number(label.data(), label.size());
}

// The setting file saved under a name Windows shows as the right one: Notepad
// adds ".txt" to a file saved as a text document, and hides the ending.
std::wstring misnamed_setting(const std::wstring &path)
{
    const std::wstring stem = path.substr(0, path.size() - 4);  // without ".ini"
    for (const wchar_t *ending : {L".ini.txt", L".txt", L".ini.ini"})
        if (is_file(stem + ending))
            return stem + ending;
    return std::wstring();
}

// Where the port comes from, and the setting file as the check names it.
void read_setting(HMODULE module, DriverCheck &check)
{
    SettingFile file;
    read_setting_file(module, file);
    check.setting = file.setting;
    check.setting_path = file.path;
    check.setting_name = file_name(check.setting_path);
    if (check.setting_path.empty())
        check.source = PortSource::folder_unknown;
    else if (file.exists && file.setting.fault != SettingFault::none)
        check.source = PortSource::refused;
    else if (file.exists && file.setting.adapter.hardware_id[0] != '\0')
        check.source = PortSource::adapter;
    else if (file.exists)
        check.source = PortSource::setting_file;
    else {
        const std::wstring misnamed = misnamed_setting(check.setting_path);
        check.source = misnamed.empty() ? PortSource::own_port : PortSource::misnamed;
        if (!misnamed.empty())
            check.setting_path = misnamed;
    }
}

} // namespace

DriverCheck describe_driver(HMODULE module, const Entries &entries)
{
    DriverCheck check{};
    check.driver_path = module_path(module);
    check.driver_name = driver_name_of_file(check.driver_path);
    const std::string title = entries.title();
    check.title = from_windows_1252(title.c_str());
    check.detail = from_windows_1252(entries.detail());
    check.port = port_in_title(title);
    read_setting(module, check);
    if (check.setting.port != 0)
        check.port = check.setting.port;
    // An adapter is looked for as the driver looks for it: its port, if
    // exactly one plugged device is it, is the port tried.
    if (check.source == PortSource::adapter) {
        check.adapter = find_adapter(setupapi_devices, nullptr, check.setting.adapter);
        check.port = check.adapter.found == AdapterFound::one ? check.adapter.port : 0;
        check.device.clear();
    }
    if (check.port != 0) {
        char device[16];
        port_device_name(check.port, device);
        check.device = device;
    } else {
        // A title that names no port: open what it names, as the driver did.
        const std::size_t comma = title.rfind(',');
        check.device = comma == std::string::npos ? title : title.substr(comma + 1);
    }
    return check;
}

void try_port(DriverCheck &check)
{
    if (check.source == PortSource::adapter && check.port == 0) {
        // None, several or no list: nothing is opened or written.
        check.port_check = {PortCause::no_port, {absent_reading, absent_reading}, "",
                            check.adapter.found == AdapterFound::unlisted ? check.adapter.failure.error : 0};
    } else {
        check.port_check = check_port(check.device.c_str());
    }
    check.device_known = check.port != 0 && device_on_port(setupapi_devices, nullptr, check.port, check.port_device);
}

void take_readings(DriverCheck &check, const double (&readings)[channel_count])
{
    check.port_check.cause = PortCause::value;
    std::copy(std::begin(readings), std::end(readings), check.port_check.readings);
}

bool check_driver_file(const std::wstring &path, DriverCheck &check, LoadFailure &failure)
{
    HMODULE module;
    Entries entries;
    if (!load_driver(path, module, entries, failure))
        return false;
    check = describe_driver(module, entries);
    FreeLibrary(module);
    try_port(check);
    return true;
}

std::vector<unsigned> com_ports_here()
{
    std::vector<unsigned> ports;
    const auto add = [&ports](const wchar_t *name) {
        const unsigned number = port_number(name, std::wcslen(name));
        if (number != 0 && std::find(ports.begin(), ports.end(), number) == ports.end())
            ports.push_back(number);
    };
    // Every device name the system knows, COM ports among them.
    std::vector<wchar_t> names(65536);
    const DWORD length = QueryDosDeviceW(nullptr, names.data(), static_cast<DWORD>(names.size()));
    for (DWORD at = 0; at < length && names[at] != L'\0'; at += static_cast<DWORD>(std::wcslen(&names[at])) + 1)
        add(&names[at]);
    // The serial ports the drivers of this PC announce.
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) == ERROR_SUCCESS) {
        for (DWORD index = 0;; ++index) {
            wchar_t value_name[256], data[64];
            DWORD name_size = sizeof value_name / sizeof value_name[0], data_size = sizeof data - sizeof data[0], type = 0;
            if (RegEnumValueW(key, index, value_name, &name_size, nullptr, &type, reinterpret_cast<BYTE *>(data),
                              &data_size) != ERROR_SUCCESS)
                break;
            data[data_size / sizeof data[0]] = L'\0';
            if (type == REG_SZ)
                add(data);
        }
        RegCloseKey(key);
    }
    std::sort(ports.begin(), ports.end());
    return ports;
}
