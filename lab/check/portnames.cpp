#include "drivercheck.h"

#include <setupapi.h>
#include <devguid.h>

#include <cwchar>

std::vector<std::wstring> port_friendly_names(const std::vector<unsigned> &ports)
{
    std::vector<std::wstring> names(ports.size());
    const HDEVINFO devices = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (devices == INVALID_HANDLE_VALUE)
        return names;
    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof device;
    for (DWORD index = 0; SetupDiEnumDeviceInfo(devices, index, &device); ++index) {
        wchar_t name[256] = {};
        if (!SetupDiGetDeviceRegistryPropertyW(devices, &device, SPDRP_FRIENDLYNAME, nullptr,
                                               reinterpret_cast<BYTE *>(name), sizeof name - sizeof name[0], nullptr))
            continue;
        // The name ends with the port it is: "... (COM7)".
        const wchar_t *open = std::wcsrchr(name, L'(');
        if (open == nullptr)
            continue;
        const wchar_t *close = std::wcschr(open, L')');
        const unsigned number =
            close != nullptr ? port_number(open + 1, static_cast<std::size_t>(close - open - 1)) : 0;
        if (number == 0)
            continue;
        for (std::size_t at = 0; at < ports.size(); ++at)
            if (ports[at] == number)
                names[at] = name;
    }
    SetupDiDestroyDeviceInfoList(devices);
    return names;
}
