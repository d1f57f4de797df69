// A disk in memory for the native tests of the install, behind the
// install's file-system table: files with their bytes and version, folders,
// and what the tests play on them: a folder Windows refuses to write in, a
// file a running program has loaded, a failure at the n-th rename.  Every
// call that writes is logged.
#ifndef FAKE_DISK_H
#define FAKE_DISK_H

#include "install.h"

#include <map>
#include <set>
#include <string>
#include <vector>

struct FakeFile {
    std::vector<unsigned char> bytes;
    std::wstring version;
};

struct FakeDisk {
    std::map<std::wstring, FakeFile> files;
    std::set<std::wstring> folders;
    std::set<std::wstring> refused_folders;                // writing in them: access denied
    std::set<std::wstring> loaded;                         // files a running program has loaded
    std::map<std::wstring, std::uint32_t> failing_copies;  // copies to that path fail so
    int failing_rename = 0;                                // the n-th rename (from 1) fails...
    std::uint32_t failing_rename_error = 0;                // ...with this error
    std::set<std::wstring> unrestorable;  // renaming onto or removing these fails after the failed rename
    std::vector<std::wstring> log;        // "copy A -> B", "rename A -> B", "remove A"
    int renames = 0;
};

FileSystem fake_file_system(FakeDisk &disk);

#endif
