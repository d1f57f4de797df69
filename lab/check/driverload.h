// Loading a velmor driver as a C host does (LoadLibrary, the stdcall entries
// found by name), and why it failed in words a person can act on.  The
// reading tool and the window load drivers through it.
#ifndef DRIVERLOAD_H
#define DRIVERLOAD_H

#include "texts.h"
#include "velmor.h"

#include <windows.h>

#include <string>

// A program loads only libraries of its own width.
constexpr int own_width = sizeof(void *) * 8;
constexpr int other_width = own_width == 32 ? 64 : 32;

struct Entries {
    stdead_fn read;
    stdnead_fn unit;
    stdtitre_fn title;
    stddetail_fn detail;
};

// Loads `driver` (a path, or a bare name found where Windows finds DLLs) and
// its entries.  On failure `module` is null and the result says why.
std::wstring load_driver(const std::wstring &driver, Language language, HMODULE &module, Entries &entries);

// The full path a module was loaded from; empty when unknown.
std::wstring module_path(HMODULE module);

// The folder of a path, without its last backslash; empty for a bare name.
std::wstring folder_of(const std::wstring &path);

// The driver's texts are Windows-1252, whatever code page this machine uses.
std::wstring from_windows_1252(const char *text);

// The system's own words for an error, with its number; words of ours when
// the system has none.  Never a bare number.
std::wstring system_error_words(DWORD error, Language language);

#endif
