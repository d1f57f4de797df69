// The install's file system on Windows.  A read-only file is made writable
// before it is written over, renamed over or removed (the zip or a CD may
// have left one so), and given back its attribute when that fails.
#include "installsystem.h"

#include <windows.h>

namespace {

PathKind kind(void *, const std::wstring &path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return PathKind::none;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::folder : PathKind::file;
}

std::uint32_t read_head(void *, const std::wstring &path, std::size_t size_bytes, std::vector<unsigned char> &head)
{
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError();
    head.assign(size_bytes, 0);
    std::size_t got_bytes = 0;
    std::uint32_t error = 0;
    while (got_bytes < size_bytes) {
        DWORD got = 0;
        if (!ReadFile(file, head.data() + got_bytes, static_cast<DWORD>(size_bytes - got_bytes), &got, nullptr)) {
            error = GetLastError();
            break;
        }
        if (got == 0)
            break;
        got_bytes += got;
    }
    CloseHandle(file);
    head.resize(got_bytes);
    return error;
}

// Mapped as data, which works at any width and for a file in use.
std::wstring version(void *, const std::wstring &path)
{
    const HMODULE image = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (image == nullptr)
        return std::wstring();
    std::wstring found;
    const HRSRC resource = FindResourceW(image, MAKEINTRESOURCEW(VS_VERSION_INFO), MAKEINTRESOURCEW(16));
    const HGLOBAL loaded = resource != nullptr ? LoadResource(image, resource) : nullptr;
    const void *bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (bytes != nullptr)
        found = fixed_file_version(static_cast<const unsigned char *>(bytes), SizeofResource(image, resource));
    FreeLibrary(image);
    return found;
}

// The attributes to give back, or INVALID_FILE_ATTRIBUTES when none changed.
DWORD make_writable(const std::wstring &path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY))
        return INVALID_FILE_ATTRIBUTES;
    SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    return attributes;
}

std::uint32_t outcome(BOOL done, const std::wstring &path, DWORD attributes)
{
    if (done)
        return 0;
    const DWORD error = GetLastError();
    if (attributes != INVALID_FILE_ATTRIBUTES)
        SetFileAttributesW(path.c_str(), attributes);
    return error;
}

std::uint32_t copy(void *, const std::wstring &from, const std::wstring &to)
{
    const DWORD attributes = make_writable(to);
    const std::uint32_t error = outcome(CopyFileW(from.c_str(), to.c_str(), FALSE), to, attributes);
    if (error == 0)
        make_writable(to);
    return error;
}

std::uint32_t replace(void *, const std::wstring &from, const std::wstring &to)
{
    const DWORD attributes = make_writable(to);
    return outcome(MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH), to,
                   attributes);
}

std::uint32_t remove(void *, const std::wstring &path)
{
    const DWORD attributes = make_writable(path);
    return outcome(DeleteFileW(path.c_str()), path, attributes);
}

}  // namespace

FileSystem win32_file_system() { return FileSystem{nullptr, kind, read_head, version, copy, replace, remove}; }

int windows_width()
{
    if (sizeof(void *) == 8)
        return 64;
    BOOL wow64 = FALSE;
    return IsWow64Process(GetCurrentProcess(), &wow64) && wow64 ? 64 : 32;
}
