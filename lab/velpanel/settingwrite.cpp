#include "settingwrite.h"

#include "paths.h"
#include "settingedit.h"

namespace {

// What the file holds now; empty when there is none.  A UTF-16 file may be
// twice the driver's limit and still be worth keeping, so up to 64 KiB.
bool read_all(const std::wstring &path, std::string &bytes, DWORD &error)
{
    bytes.clear();
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND;
    }
    char buffer[4096];
    DWORD got = 0;
    bool read = true;
    while ((read = ReadFile(file, buffer, sizeof buffer, &got, nullptr)) && got > 0 && bytes.size() < 65536)
        bytes.append(buffer, got);
    if (!read)
        error = GetLastError();
    CloseHandle(file);
    return read;
}

bool refused_for_rights(DWORD error)
{
    return error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT || error == ERROR_PRIVILEGE_NOT_HELD;
}

// Puts `from` in the place of `to` in one rename.  The system refuses to
// replace a file that another program holds open at that moment (under Wine
// any open at all; on Windows a scanner or an indexer that does not share
// its deletion), and the driver opens the file while it loads: so a refusal
// is tried again for up to two seconds before it is believed.  A folder
// without the right to write never gets here: the file beside already
// failed.
bool replace_file(const std::wstring &from, const std::wstring &to, DWORD &error)
{
    for (int tries = 1;; ++tries) {
        if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        error = GetLastError();
        if (tries == 40 || (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION))
            return false;
        Sleep(50);
    }
}

} // namespace

std::wstring setting_path(const std::wstring &folder, const wchar_t *driver_file)
{
    return folder + L"\\" + driver_name_of_file(driver_file) + L".ini";
}

namespace {

// The file at `path` read, edited by `edit` with `value`, written beside and
// renamed over it.
template <typename Value>
WriteOutcome write_setting(const std::wstring &path, SettingEdit (*edit)(const std::string &, Value, std::string &),
                           Value value, DWORD &error)
{
    error = 0;
    std::string old_bytes, new_bytes;
    if (!read_all(path, old_bytes, error))
        return refused_for_rights(error) ? WriteOutcome::unwritable : WriteOutcome::failed;
    switch (edit(old_bytes, value, new_bytes)) {
    case SettingEdit::written: break;
    case SettingEdit::too_large: return WriteOutcome::too_large;
    case SettingEdit::not_an_adapter: return WriteOutcome::not_an_adapter;
    }

    const std::wstring beside = path + L".new";
    const HANDLE file = CreateFileW(beside.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                    nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return refused_for_rights(error) ? WriteOutcome::unwritable : WriteOutcome::failed;
    }
    DWORD written = 0;
    const bool whole = WriteFile(file, new_bytes.data(), static_cast<DWORD>(new_bytes.size()), &written, nullptr) &&
                       written == new_bytes.size() && FlushFileBuffers(file);
    if (!whole)
        error = GetLastError();
    CloseHandle(file);
    if (whole && replace_file(beside, path, error))
        return WriteOutcome::written;
    DeleteFileW(beside.c_str());
    return refused_for_rights(error) ? WriteOutcome::unwritable : WriteOutcome::failed;
}

} // namespace

WriteOutcome write_port_setting(const std::wstring &path, unsigned port, DWORD &error)
{
    return write_setting<unsigned>(path, edit_port_setting, port, error);
}

WriteOutcome write_adapter_setting(const std::wstring &path, const std::string &adapter, DWORD &error)
{
    return write_setting<const std::string &>(path, edit_adapter_setting, adapter, error);
}
