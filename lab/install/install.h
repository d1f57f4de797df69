// Installing the drivers for an acquisition program: its width read from its
// own .exe, the files of that width copied from the unzipped release into
// the folder where it looks for drivers, all of them or none, each written
// beside and renamed in place so that a program starting meanwhile never
// loads half a DLL.  Facts, not words (installsay.h says them).  The logic
// is free of Windows: it reaches the files through a small table of
// functions (FileSystem); the Win32 one is the programs', a fake one the
// native tests'.
#ifndef INSTALL_H
#define INSTALL_H

#include "programfile.h"

#include <cstdint>
#include <string>
#include <vector>

// The system's errors the install tells apart (Windows' numbers).
constexpr std::uint32_t error_file_not_found = 2;
constexpr std::uint32_t error_access_denied = 5;
constexpr std::uint32_t error_sharing_violation = 32;
constexpr std::uint32_t error_lock_violation = 33;
constexpr std::uint32_t error_cancelled = 1223;

enum class PathKind { none, file, folder };

struct FileSystem {
    void *state;
    PathKind (*kind)(void *state, const std::wstring &path);
    // Up to `size_bytes` of the file's start; 0 or the system's error.
    std::uint32_t (*read_head)(void *state, const std::wstring &path, std::size_t size_bytes,
                               std::vector<unsigned char> &head);
    // The version in the file's version resource; empty when it has none.
    std::wstring (*version)(void *state, const std::wstring &path);
    // Copies `from` to `to`, which is written anew if it exists.
    std::uint32_t (*copy)(void *state, const std::wstring &from, const std::wstring &to);
    // Renames `from` to `to` in one step, replacing `to` if it exists.
    std::uint32_t (*replace)(void *state, const std::wstring &from, const std::wstring &to);
    std::uint32_t (*remove)(void *state, const std::wstring &path);
};

// The files of one install, in the order they are put in place: the
// drivers first.
constexpr int install_file_count = 4;
constexpr int install_driver_count = 2;
constexpr const wchar_t *install_files[install_file_count] = {L"velmor_1.dll", L"velmor_2.dll", L"velpanel.exe",
                                                              L"velread.exe"};

// What an install came to; each has its exit status for velread --install
// (install_status).
enum class InstallCause {
    installed,           // every file is in the folder: copied, or there already
    no_program,          // no file at the program's path
    not_a_program,       // the file is no Windows program (not one, cut short, or a library)
    other_machine,       // a program for another processor: no drivers for it
    no_release,          // the running program is not in a width folder of an unzipped release
    release_incomplete,  // a file of that width is missing from the release, or of another width
    no_folder,           // the folder for the drivers does not exist
    declined,            // a driver of another version is there; replacing it was not agreed
    in_use,              // a file there is held by a running program
    needs_rights,        // Windows refuses writing in the folder
    write_failed,        // another failure writing; nothing changed
    not_restored,        // failed, and files replaced before could not be put back
};

enum class FileFate {
    copied,    // none was there
    replaced,  // one of another version or width was there
    kept,      // the same version and width was there: left as it is
};

struct InstallFile {
    std::wstring name;  // velmor_1.dll
    FileFate fate;
    bool existed;                   // one was there before
    int existing_width;             // of the one there: 32, 64, 0 when not a PC's
    std::wstring existing_version;  // of the one there; empty when it has none
    bool done;                      // copied or replaced by this install
};

struct InstallFacts {
    InstallCause cause;
    std::wstring program;                     // the acquisition program, as given
    ProgramHead head;                         // what its header says
    int width;                                // the drivers' width: 32 or 64; 0 until known
    std::wstring folder;                      // where the drivers go
    std::wstring release_folder;              // the release's folder of that width
    std::wstring version;                     // the release's (of its velmor_1.dll)
    std::vector<InstallFile> files;           // every file of the install, once planned
    std::vector<std::wstring> settings_kept;  // the setting files there (velmor_N.ini), never touched
    std::wstring file;                        // the file the cause is about (missing, in use, refused)
    std::uint32_t error;                      // the system's error of that cause, 0 when none
    std::vector<std::wstring> backups;        // not_restored: the previous files, kept under these names
    std::vector<std::wstring> left_new;       // not_restored: new files that could not be taken out again
};

struct InstallRequest {
    std::wstring program;      // the acquisition program's .exe
    std::wstring folder;       // where its drivers go; empty: beside the program
    std::wstring own_program;  // the running velread or velpanel, in a width folder of the release
    int windows_width;         // 32 or 64: where a .NET program for any processor runs
    // Asked once when a driver of another version is there (facts.files
    // name each with its version, facts.version the release's): true
    // replaces it.
    bool (*consent)(void *state, const InstallFacts &facts);
    void *consent_state;
};

// A driver of this width but another version (or of none known) may be
// what the program works with today: it is replaced only with consent.
// One of the other width never worked for this program.
bool needs_consent(const InstallFacts &facts, const InstallFile &file);

// What the program's own file says before anything is asked: its width
// (cause installed) or why no drivers can go beside it.
InstallFacts program_facts(const FileSystem &system, const std::wstring &program, int windows_width);

// Installs as asked; the facts say what was done or why nothing was.
InstallFacts install_drivers(const FileSystem &system, const InstallRequest &request);

// The check of an installed driver by the installed velread (--check, run
// as a process, so that a program of either width checks drivers of
// either): whether it ran, its exit status and the summary line it ended with.
struct CheckRun {
    std::wstring driver;  // the driver checked
    bool started;
    std::uint32_t error;   // why it did not start, or did not end in time
    std::uint32_t status;  // velread --check's exit status
    std::wstring summary;  // its last line ("In short: velmor_1 (COM1): the meter answers, ...")
};

// The names a file of the install takes in the folder while it goes in:
// the new one written beside, the previous one kept until the end.
std::wstring staged_name(const std::wstring &path);
std::wstring backup_name(const std::wstring &path);

// velread --install's exit status for a cause, and back (a caller that ran
// the install elevated reads the cause from the status); an unknown status
// is write_failed.
int install_status(InstallCause cause);
InstallCause install_cause(int status);

// The folder of a path, without its last backslash; the last part of it.
std::wstring parent_folder(const std::wstring &path);
std::wstring last_name(const std::wstring &path);

#endif
