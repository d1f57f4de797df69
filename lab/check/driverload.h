// Loading a velmor driver as a C host does (LoadLibrary, the stdcall entries
// found by name), and when it fails, why, as facts (LoadFailure) that the
// texts put into words.  The reading tool and the window load drivers
// through it.
#ifndef DRIVERLOAD_H
#define DRIVERLOAD_H

#include "checkfacts.h"
#include "velmor.h"

#include <windows.h>

#include <string>

struct Entries {
    stdead_fn read;
    stdnead_fn unit;
    stdtitre_fn title;
    stddetail_fn detail;
};

// Loads `driver` (a path, or a bare name found where Windows finds DLLs) and
// its entries.  False when it cannot: `module` is then null and `failure`
// says why.
bool load_driver(const std::wstring &driver, HMODULE &module, Entries &entries, LoadFailure &failure);

// The driver's texts are Windows-1252, whatever code page this machine uses.
std::wstring from_windows_1252(const char *text);

#endif
