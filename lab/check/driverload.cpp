#include "driverload.h"

#include "driverhost.h"
#include "paths.h"

namespace {

// A file that exists as given is loaded from exactly there; a bare name goes
// through the system's DLL search.
std::wstring name_to_load(const std::wstring &driver)
{
    if (is_file(driver)) {
        wchar_t full[MAX_PATH * 4];
        const DWORD length = GetFullPathNameW(driver.c_str(), sizeof full / sizeof full[0], full, nullptr);
        if (length > 0 && length < sizeof full / sizeof full[0])
            return full;
    }
    return driver;
}

// The width a Windows library was built for, read from its headers: 32, 64,
// or 0 when it is no Windows library for a PC's processor.  The file is
// found as LoadLibrary finds it, and mapped as data, which works at any
// width.
int library_width(const std::wstring &name)
{
    const HMODULE image = LoadLibraryExW(name.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (image == nullptr)
        return 0;
    // The handle of a data file is its view's address with a low bit set.
    const auto *base = reinterpret_cast<const unsigned char *>(reinterpret_cast<ULONG_PTR>(image) & ~ULONG_PTR(3));
    MEMORY_BASIC_INFORMATION view;
    int width = 0;
    if (VirtualQuery(base, &view, sizeof view) == sizeof view && view.RegionSize >= sizeof(IMAGE_DOS_HEADER)) {
        const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
        const ULONG_PTR at = static_cast<ULONG_PTR>(static_cast<DWORD>(dos->e_lfanew));
        if (dos->e_magic == IMAGE_DOS_SIGNATURE && at + sizeof(DWORD) + sizeof(IMAGE_FILE_HEADER) <= view.RegionSize) {
            const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + at);
            if (nt->Signature == IMAGE_NT_SIGNATURE) {
                if (nt->FileHeader.Machine == IMAGE_FILE_MACHINE_I386)
                    width = 32;
                else if (nt->FileHeader.Machine == IMAGE_FILE_MACHINE_AMD64)
                    width = 64;
            }
        }
    }
    FreeLibrary(image);
    return width;
}

// Why the system would not load a driver.  A driver of the other width gets
// where the velread of that width is: in the zip, the folder beside this one.
LoadFailure refusal(const std::wstring &driver, const std::wstring &name, DWORD error)
{
    LoadFailure failure{LoadFault::cannot_load, error, 0, driver, std::wstring(), std::wstring(), {}};
    const int width = error == ERROR_BAD_EXE_FORMAT ? library_width(name) : 0;
    if (width == other_width) {
        failure.kind = LoadFault::other_width;
        failure.width = width;
        const std::wstring own = module_path(nullptr);
        const std::wstring twin = folder_of(folder_of(own)) + L"\\" + std::to_wstring(width) + L"-bit\\velread.exe";
        if (!own.empty() && is_file(twin))
            failure.other_velread = twin;
    } else if (error == ERROR_BAD_EXE_FORMAT && width == 0) {
        failure.kind = LoadFault::not_a_library;
    }
    return failure;
}

} // namespace

std::wstring from_windows_1252(const char *text)
{
    const int size = MultiByteToWideChar(1252, 0, text, -1, nullptr, 0);
    if (size <= 1)
        return std::wstring();
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(1252, 0, text, -1, &wide[0], size);
    wide.resize(static_cast<size_t>(size - 1));
    return wide;
}

bool load_driver(const std::wstring &driver, HMODULE &module, Entries &entries, LoadFailure &failure)
{
    const std::wstring name = name_to_load(driver);
    module = LoadLibraryW(name.c_str());
    if (module == nullptr) {
        failure = refusal(driver, name, GetLastError());
        return false;
    }
    entries.read = VELMOR_ENTRY(module, stdead);
    entries.unit = VELMOR_ENTRY(module, stdnead);
    entries.title = VELMOR_ENTRY(module, stdtitre);
    entries.detail = VELMOR_ENTRY(module, stddetail);
    std::vector<std::string> missing;
    if (entries.read == nullptr)
        missing.push_back("stdead");
    if (entries.unit == nullptr)
        missing.push_back("stdnead");
    if (entries.title == nullptr)
        missing.push_back("stdtitre");
    if (entries.detail == nullptr)
        missing.push_back("stddetail");
    if (missing.empty())
        return true;
    failure = {LoadFault::not_a_driver, 0, 0, driver, module_path(module), std::wstring(), missing};
    FreeLibrary(module);
    module = nullptr;
    return false;
}
