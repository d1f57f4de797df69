// The system's serial ports' devices through SetupAPI: the Ports class, each
// device's hardware ids, instance id and friendly name, and PortName under
// its parameters.  The driver's import table holds KERNEL32 and the C
// runtime alone, and most programs that load it never name an adapter: so
// setupapi.dll, and advapi32.dll for reading PortName, are loaded from the
// system's folder at the first list, never before, and their calls found by
// name.  They stay loaded: unloading a library is not safe while the loader
// runs the driver's own unload.
#include "adapter.h"

#include <windows.h>
#include <setupapi.h>

#include <cwchar>

namespace {

// The Ports class: "Ports (COM & LPT)" in the Device Manager.
const GUID ports_class = {0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

using GetClassDevs = HDEVINFO(WINAPI *)(const GUID *, PCWSTR, HWND, DWORD);
using EnumDeviceInfo = BOOL(WINAPI *)(HDEVINFO, DWORD, PSP_DEVINFO_DATA);
using GetProperty = BOOL(WINAPI *)(HDEVINFO, PSP_DEVINFO_DATA, DWORD, PDWORD, PBYTE, DWORD, PDWORD);
using GetInstanceId = BOOL(WINAPI *)(HDEVINFO, PSP_DEVINFO_DATA, PWSTR, DWORD, PDWORD);
using OpenDevRegKey = HKEY(WINAPI *)(HDEVINFO, PSP_DEVINFO_DATA, DWORD, DWORD, DWORD, REGSAM);
using DestroyList = BOOL(WINAPI *)(HDEVINFO);
using QueryValue = LONG(WINAPI *)(HKEY, LPCWSTR, LPDWORD, LPDWORD, LPBYTE, LPDWORD);
using CloseKey = LONG(WINAPI *)(HKEY);

struct Calls {
    GetClassDevs get_class_devs;
    EnumDeviceInfo enum_device_info;
    GetProperty get_property;
    GetInstanceId get_instance_id;
    OpenDevRegKey open_dev_reg_key;
    DestroyList destroy_list;
    QueryValue query_value;
    CloseKey close_key;
};

// The library `name` from the system's folder (never one beside the host).
HMODULE system_library(const wchar_t *name)
{
    wchar_t path[MAX_PATH];
    const UINT length = GetSystemDirectoryW(path, MAX_PATH);
    if (length == 0 || length + 1 + std::wcslen(name) >= MAX_PATH)
        return nullptr;
    path[length] = L'\\';
    std::wcscpy(path + length + 1, name);
    return LoadLibraryW(path);
}

template <typename Call> bool find_call(HMODULE module, const char *name, Call &call)
{
    call = module != nullptr ? reinterpret_cast<Call>(reinterpret_cast<void *>(GetProcAddress(module, name))) : nullptr;
    return call != nullptr;
}

// The calls, loaded once per process; the first failure is kept.
LinkFailure load_calls(Calls &calls)
{
    static Calls loaded;
    static LinkFailure failure = {nullptr, 0};
    static volatile LONG done = 0;
    if (done == 0) {
        const HMODULE setupapi = system_library(L"setupapi.dll");
        if (setupapi == nullptr)
            failure = {"LoadLibraryW setupapi.dll", GetLastError()};
        const HMODULE advapi = setupapi != nullptr ? system_library(L"advapi32.dll") : nullptr;
        if (setupapi != nullptr && advapi == nullptr)
            failure = {"LoadLibraryW advapi32.dll", GetLastError()};
        Calls found = {};
        const bool all = find_call(setupapi, "SetupDiGetClassDevsW", found.get_class_devs) &&
                         find_call(setupapi, "SetupDiEnumDeviceInfo", found.enum_device_info) &&
                         find_call(setupapi, "SetupDiGetDeviceRegistryPropertyW", found.get_property) &&
                         find_call(setupapi, "SetupDiGetDeviceInstanceIdW", found.get_instance_id) &&
                         find_call(setupapi, "SetupDiOpenDevRegKey", found.open_dev_reg_key) &&
                         find_call(setupapi, "SetupDiDestroyDeviceInfoList", found.destroy_list) &&
                         find_call(advapi, "RegQueryValueExW", found.query_value) &&
                         find_call(advapi, "RegCloseKey", found.close_key);
        if (!all && failure.call == nullptr)
            failure = {"GetProcAddress", GetLastError()};
        if (all)
            loaded = found;
        InterlockedExchange(&done, 1);
    }
    calls = loaded;
    return failure;
}

// Wide text as UTF-8 in `out`, cut to fit; `length` characters, zeros and
// all (a list of hardware ids keeps its separators).
template <std::size_t size> void utf8(const wchar_t *text, int length, char (&out)[size])
{
    const int written = WideCharToMultiByte(CP_UTF8, 0, text, length, out, static_cast<int>(size - 2), nullptr, nullptr);
    const std::size_t end = written > 0 ? static_cast<std::size_t>(written) : 0;
    out[end] = '\0';
    out[end + 1] = '\0';
}

// A text property of the device: its characters up to the last zero the
// system wrote; 0 when it has none.
int text_property(const Calls &calls, HDEVINFO set, SP_DEVINFO_DATA &info, DWORD property, wchar_t (&text)[512])
{
    DWORD type = 0, bytes = 0;
    if (!calls.get_property(set, &info, property, &type, reinterpret_cast<BYTE *>(text), sizeof text - 2 * sizeof text[0],
                            &bytes))
        return 0;
    int length = static_cast<int>(bytes / sizeof text[0]);
    text[length] = L'\0';
    text[length + 1] = L'\0';
    while (length > 0 && text[length - 1] == L'\0')
        --length;
    return length;
}

// PortName under the device's parameters ("Device Parameters").
void port_name(const Calls &calls, HDEVINFO set, SP_DEVINFO_DATA &info, char (&out)[32])
{
    out[0] = '\0';
    const HKEY key = calls.open_dev_reg_key(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
    if (key == INVALID_HANDLE_VALUE || key == nullptr)
        return;
    wchar_t name[32] = {};
    DWORD type = 0, bytes = sizeof name - sizeof name[0];
    if (calls.query_value(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE *>(name), &bytes) == ERROR_SUCCESS &&
        type == REG_SZ) {
        name[bytes / sizeof name[0]] = L'\0';
        utf8(name, -1, out);
    }
    calls.close_key(key);
}

void describe(const Calls &calls, HDEVINFO set, SP_DEVINFO_DATA &info, SerialDevice &device)
{
    device = {};
    wchar_t text[512];
    // The ids with their separators and the empty one that ends the list.
    const int ids = text_property(calls, set, info, SPDRP_HARDWAREID, text);
    if (ids > 0)
        utf8(text, ids + 1, device.hardware_ids);
    const int name = text_property(calls, set, info, SPDRP_FRIENDLYNAME, text);
    if (name > 0)
        utf8(text, -1, device.friendly_name);
    if (calls.get_instance_id(set, &info, text, 511, nullptr))
        utf8(text, -1, device.instance_id);
    port_name(calls, set, info, device.port_name);
}

LinkFailure list_devices(void *, void (*each)(void *visitor, const SerialDevice &device), void *visitor)
{
    Calls calls;
    const LinkFailure loaded = load_calls(calls);
    if (loaded.call != nullptr)
        return loaded;
    // Present ones only: the system keeps every adapter it ever saw, one
    // per socket for those without a serial number.
    const HDEVINFO set = calls.get_class_devs(&ports_class, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE)
        return {"SetupDiGetClassDevsW", GetLastError()};
    SP_DEVINFO_DATA info = {};
    info.cbSize = sizeof info;
    for (DWORD index = 0; calls.enum_device_info(set, index, &info); ++index) {
        SerialDevice device;
        describe(calls, set, info, device);
        each(visitor, device);
    }
    calls.destroy_list(set);
    return {nullptr, 0};
}

} // namespace

const DeviceSystem setupapi_devices = {list_devices};
