#include "paths.h"

bool is_file(const std::wstring &path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring module_path(HMODULE module)
{
    wchar_t path[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameW(module, path, sizeof path / sizeof path[0]);
    return std::wstring(path, length < sizeof path / sizeof path[0] ? length : 0);
}

std::wstring program_folder()
{
    const std::wstring folder = folder_of(module_path(nullptr));
    return folder.empty() ? L"." : folder;
}
