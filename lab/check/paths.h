// Files and folders as the tools name them: one place for the questions
// every tool asks of a path.  The names alone are pure (the texts use them
// in a native test too); what asks the system is Windows' alone.
#ifndef PATHS_H
#define PATHS_H

#include <string>

// The last part of a path: velmor_1.ini for C:\labo\velmor_1.ini.
inline std::wstring file_name(const std::wstring &path)
{
    return path.substr(path.find_last_of(L"\\/") + 1);
}

// The folder of a path, without its last backslash; empty for a bare name.
inline std::wstring folder_of(const std::wstring &path)
{
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

// A driver's name, its file's without the extension: velmor_1 for
// C:\labo\velmor_1.dll.
inline std::wstring driver_name_of_file(const std::wstring &path)
{
    const std::wstring name = file_name(path);
    return name.substr(0, name.rfind(L'.'));
}

#ifdef _WIN32
#include <windows.h>

// A file exists there (not a folder).
bool is_file(const std::wstring &path);

// The full path a module was loaded from; empty when unknown.
std::wstring module_path(HMODULE module);

// The running program's folder; "." when the system does not say.
std::wstring program_folder();
#endif

#endif
