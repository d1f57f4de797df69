#include "settingfile.h"

#include <cwchar>

namespace {

// The bytes of the file at `path`, at most `capacity`; a file longer than
// that gives capacity + 1 in `length` (the parser refuses it as too large).
// False when it exists but cannot be read; `exists` tells whether it does.
bool read_bytes(const wchar_t *path, char *bytes, std::size_t capacity, std::size_t &length, bool &exists)
{
    length = 0;
    const HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        exists = error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
        return false;
    }
    exists = true;
    bool read = true;
    for (;;) {
        char extra;
        char *into = length < capacity ? bytes + length : &extra;
        const DWORD wanted = length < capacity ? static_cast<DWORD>(capacity - length) : 1;
        DWORD got = 0;
        if (!ReadFile(file, into, wanted, &got, nullptr)) {
            read = false;
            break;
        }
        if (got == 0)
            break;
        length += got;
        if (length > capacity) {
            length = capacity + 1;
            break;
        }
    }
    CloseHandle(file);
    return read;
}

// Where the file's own name begins in `path`, after its last folder.
template <typename Char>
Char *file_name_start(Char *path)
{
    Char *name = path;
    for (Char *c = path; *c != L'\0'; ++c)
        if (*c == L'\\' || *c == L'/')
            name = c + 1;
    return name;
}

} // namespace

void read_setting_file(HMODULE module, SettingFile &file)
{
    file.exists = false;
    file.path[0] = L'\0';
    file.setting = {0, SettingFault::none, 0, {}, 0, {}};
    const DWORD size = sizeof file.path / sizeof file.path[0];
    const DWORD length = GetModuleFileNameW(module, file.path, size);
    // A path cut short would name some other file.
    if (length == 0 || length >= size - 4) {
        file.path[0] = L'\0';
        return;
    }
    wchar_t *name = file_name_start(file.path);
    wchar_t *dot = std::wcsrchr(name, L'.');
    if (dot == nullptr)
        dot = file.path + length;
    std::wcscpy(dot, L".ini");
    static char bytes[setting_file_limit];
    std::size_t count = 0;
    if (!read_bytes(file.path, bytes, sizeof bytes, count, file.exists)) {
        if (file.exists)
            file.setting.fault = SettingFault::unreadable;
        return;
    }
    file.setting = parse_port_setting(bytes, count);
}

void setting_file_name(const SettingFile &file, char (&name)[128])
{
    const wchar_t *base = file_name_start(file.path);
    const int written = WideCharToMultiByte(1252, 0, base, -1, name, sizeof name, "?", nullptr);
    if (written <= 0)
        name[0] = '\0';
}
