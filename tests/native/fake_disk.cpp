#include "fake_disk.h"

namespace {

FakeDisk &disk_of(void *state) { return *static_cast<FakeDisk *>(state); }

PathKind kind(void *state, const std::wstring &path)
{
    const FakeDisk &disk = disk_of(state);
    if (disk.files.count(path))
        return PathKind::file;
    return disk.folders.count(path) ? PathKind::folder : PathKind::none;
}

std::uint32_t read_head(void *state, const std::wstring &path, std::size_t size_bytes, std::vector<unsigned char> &head)
{
    const FakeDisk &disk = disk_of(state);
    const auto file = disk.files.find(path);
    if (file == disk.files.end())
        return error_file_not_found;
    head.assign(file->second.bytes.begin(),
                file->second.bytes.begin() + std::min(size_bytes, file->second.bytes.size()));
    return 0;
}

std::wstring version(void *state, const std::wstring &path)
{
    const FakeDisk &disk = disk_of(state);
    const auto file = disk.files.find(path);
    return file == disk.files.end() ? std::wstring() : file->second.version;
}

// Where a file may be written: its folder exists and is not refused.
std::uint32_t writable(const FakeDisk &disk, const std::wstring &path)
{
    const std::wstring folder = parent_folder(path);
    if (!disk.folders.count(folder))
        return 3;  // ERROR_PATH_NOT_FOUND
    return disk.refused_folders.count(folder) ? error_access_denied : 0;
}

std::uint32_t copy(void *state, const std::wstring &from, const std::wstring &to)
{
    FakeDisk &disk = disk_of(state);
    disk.log.push_back(L"copy " + from + L" -> " + to);
    if (!disk.files.count(from))
        return error_file_not_found;
    if (const std::uint32_t error = writable(disk, to))
        return error;
    if (disk.failing_copies.count(to))
        return disk.failing_copies[to];
    if (disk.loaded.count(to))
        return error_sharing_violation;
    disk.files[to] = disk.files[from];
    return 0;
}

std::uint32_t replace(void *state, const std::wstring &from, const std::wstring &to)
{
    FakeDisk &disk = disk_of(state);
    disk.log.push_back(L"rename " + from + L" -> " + to);
    if (++disk.renames == disk.failing_rename)
        return disk.failing_rename_error;
    if (disk.renames > disk.failing_rename && disk.failing_rename > 0 && disk.unrestorable.count(to))
        return error_access_denied;
    if (!disk.files.count(from))
        return error_file_not_found;
    if (const std::uint32_t error = writable(disk, to))
        return error;
    // Windows cannot replace a loaded image: it says access denied.
    if (disk.loaded.count(to))
        return error_access_denied;
    disk.files[to] = disk.files[from];
    disk.files.erase(from);
    return 0;
}

std::uint32_t remove(void *state, const std::wstring &path)
{
    FakeDisk &disk = disk_of(state);
    disk.log.push_back(L"remove " + path);
    if (!disk.files.count(path))
        return error_file_not_found;
    if (disk.loaded.count(path) ||
        (disk.renames >= disk.failing_rename && disk.failing_rename > 0 && disk.unrestorable.count(path)))
        return error_access_denied;
    disk.files.erase(path);
    return 0;
}

}  // namespace

FileSystem fake_file_system(FakeDisk &disk)
{
    return FileSystem{&disk, kind, read_head, version, copy, replace, remove};
}
