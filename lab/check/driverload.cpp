#include "driverload.h"

#include "driverhost.h"

namespace {

// A file that exists as given is loaded from exactly there; a bare name goes
// through the system's DLL search.
std::wstring name_to_load(const std::wstring &driver)
{
    const DWORD attributes = GetFileAttributesW(driver.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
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

// Why a driver could not be loaded.  A driver of the other width gets where
// the velread of that width is: in the zip, the folder beside this one.
std::wstring load_failure(const std::wstring &driver, const std::wstring &name, DWORD error, Language language)
{
    const int width = error == ERROR_BAD_EXE_FORMAT ? library_width(name) : 0;
    if (width == other_width) {
        const std::wstring other = std::to_wstring(other_width);
        std::wstring where = say(Say::other_velread_where, language, {other});
        const std::wstring own = module_path(nullptr);
        if (!own.empty()) {
            const std::wstring twin = folder_of(folder_of(own)) + L"\\" + other + L"-bit\\velread.exe";
            const DWORD attributes = GetFileAttributesW(twin.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
                where = twin;
        }
        return say(Say::other_width, language, {driver, other, std::to_wstring(own_width), where});
    }
    if (error == ERROR_BAD_EXE_FORMAT && width == 0)
        return say(Say::not_a_library, language, {driver});
    std::wstring reason = system_error_words(error, language);
    // Some system messages name the file as "%1".
    for (size_t at = reason.find(L"%1"); at != std::wstring::npos; at = reason.find(L"%1", at + driver.size()))
        reason.replace(at, 2, driver);
    return say(Say::cannot_load, language, {driver, reason});
}

} // namespace

std::wstring module_path(HMODULE module)
{
    wchar_t path[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameW(module, path, sizeof path / sizeof path[0]);
    return std::wstring(path, length < sizeof path / sizeof path[0] ? length : 0);
}

std::wstring folder_of(const std::wstring &path)
{
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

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

std::wstring system_error_words(DWORD error, Language language)
{
    wchar_t *buffer = nullptr;
    const WORD wanted = language == Language::french ? MAKELANGID(LANG_FRENCH, SUBLANG_FRENCH)
                                                     : MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
    const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    // The system's text in the tool's language where Windows has it, else in its own.
    DWORD length = FormatMessageW(flags, nullptr, error, wanted, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    if (length == 0)
        length = FormatMessageW(flags, nullptr, error, 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    std::wstring message = length > 0 ? std::wstring(buffer, length) : std::wstring();
    if (buffer != nullptr)
        LocalFree(buffer);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ' ||
                                message.back() == L'.'))
        message.pop_back();
    if (message.empty())
        return say(Say::error_no_text, language, {std::to_wstring(error)});
    return say(Say::error_system_text, language, {message, std::to_wstring(error)});
}

std::wstring load_driver(const std::wstring &driver, Language language, HMODULE &module, Entries &entries)
{
    const std::wstring name = name_to_load(driver);
    module = LoadLibraryW(name.c_str());
    if (module == nullptr) {
        const DWORD error = GetLastError();
        return load_failure(driver, name, error, language);
    }
    entries.read = VELMOR_ENTRY(module, stdead);
    entries.unit = VELMOR_ENTRY(module, stdnead);
    entries.title = VELMOR_ENTRY(module, stdtitre);
    entries.detail = VELMOR_ENTRY(module, stddetail);
    std::wstring missing;
    if (entries.read == nullptr)
        missing += L" stdead";
    if (entries.unit == nullptr)
        missing += L" stdnead";
    if (entries.title == nullptr)
        missing += L" stdtitre";
    if (entries.detail == nullptr)
        missing += L" stddetail";
    if (!missing.empty()) {
        const std::wstring path = module_path(module);
        FreeLibrary(module);
        module = nullptr;
        return say(Say::not_a_driver, language, {path, missing});
    }
    return std::wstring();
}
