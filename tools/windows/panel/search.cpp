#include "search.h"

#include "driverhost.h"
#include "meter.h"
#include "portsetting.h"

#include <setupapi.h>
#include <devguid.h>

#include <algorithm>

namespace {

// COM<n> as QueryDosDevice and the registry spell it; 0 for another name.
unsigned com_number(const wchar_t *name)
{
    if ((name[0] | 0x20) != L'c' || (name[1] | 0x20) != L'o' || (name[2] | 0x20) != L'm' || name[3] == L'0')
        return 0;
    unsigned number = 0;
    const wchar_t *digit = name + 3;
    for (; *digit >= L'0' && *digit <= L'9' && number <= highest_port; ++digit)
        number = number * 10 + static_cast<unsigned>(*digit - L'0');
    return *digit == L'\0' && number >= 1 && number <= highest_port ? number : 0;
}

void add_port(std::vector<FoundPort> &ports, unsigned number)
{
    if (number == 0)
        return;
    for (const FoundPort &port : ports)
        if (port.number == number)
            return;
    ports.push_back({number, L"", {PortCause::silent, absent_reading, absent_reading, "", 0}});
}

// The Device Manager's names, "USB Serial Port (COM7)", by the number they end with.
void add_friendly_names(std::vector<FoundPort> &ports)
{
    const HDEVINFO devices = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (devices == INVALID_HANDLE_VALUE)
        return;
    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof device;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(devices, i, &device); ++i) {
        wchar_t name[256] = {};
        if (!SetupDiGetDeviceRegistryPropertyW(devices, &device, SPDRP_FRIENDLYNAME, nullptr,
                                               reinterpret_cast<BYTE *>(name), sizeof name - sizeof name[0], nullptr))
            continue;
        const wchar_t *open = wcsrchr(name, L'(');
        if (open == nullptr)
            continue;
        std::wstring inside(open + 1);
        if (!inside.empty() && inside.back() == L')')
            inside.pop_back();
        const unsigned number = com_number(inside.c_str());
        for (FoundPort &port : ports)
            if (port.number == number)
                port.friendly = name;
    }
    SetupDiDestroyDeviceInfoList(devices);
}

struct Asking {
    Search *search;
    std::size_t index;
};

DWORD WINAPI ask_one(void *parameter)
{
    Asking *asking = static_cast<Asking *>(parameter);
    FoundPort &port = asking->search->ports[asking->index];
    char device[16];
    port_device_name(port.number, device);
    EnterCriticalSection(asking->search->link_lock);
    port.check = check_port(device);
    LeaveCriticalSection(asking->search->link_lock);
    delete asking;
    return 0;
}

DWORD WINAPI ask_all(void *parameter)
{
    Search &search = *static_cast<Search *>(parameter);
    const double start = now_ms();
    std::vector<HANDLE> threads;
    for (std::size_t i = 0; i < search.ports.size(); ++i) {
        const HANDLE thread = CreateThread(nullptr, 64 * 1024, ask_one, new Asking{&search, i},
                                           STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
        if (thread != nullptr)
            threads.push_back(thread);
    }
    for (const HANDLE thread : threads) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    search.elapsed_ms = now_ms() - start;
    PostMessageW(search.window, WM_SEARCHED, 0, reinterpret_cast<LPARAM>(&search));
    return 0;
}

} // namespace

std::vector<FoundPort> com_ports()
{
    std::vector<FoundPort> ports;
    // Every device name of this session; COM ports among them.
    std::vector<wchar_t> names(64 * 1024);
    const DWORD length = QueryDosDeviceW(nullptr, names.data(), static_cast<DWORD>(names.size()));
    for (DWORD at = 0; at < length && names[at] != L'\0'; at += static_cast<DWORD>(wcslen(&names[at])) + 1)
        add_port(ports, com_number(&names[at]));
    // The serial ports the system's drivers announce.
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) == ERROR_SUCCESS) {
        for (DWORD i = 0;; ++i) {
            wchar_t value_name[256], data[64];
            DWORD name_size = 256, data_size = sizeof data - sizeof data[0], type = 0;
            if (RegEnumValueW(key, i, value_name, &name_size, nullptr, &type, reinterpret_cast<BYTE *>(data),
                              &data_size) != ERROR_SUCCESS)
                break;
            data[data_size / sizeof data[0]] = L'\0';
            if (type == REG_SZ)
                add_port(ports, com_number(data));
        }
        RegCloseKey(key);
    }
    std::sort(ports.begin(), ports.end(), [](const FoundPort &a, const FoundPort &b) { return a.number < b.number; });
    add_friendly_names(ports);
    return ports;
}

void start_search(Search &search)
{
    search.thread = CreateThread(nullptr, 0, ask_all, &search, 0, nullptr);
}

void end_search(Search &search)
{
    if (search.thread == nullptr)
        return;
    WaitForSingleObject(search.thread, INFINITE);
    CloseHandle(search.thread);
    search.thread = nullptr;
}
