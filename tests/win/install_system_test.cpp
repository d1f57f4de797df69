// The install on the real system, under Wine, at the suite's width: the
// deliverables' width and version read from their files; an install from a
// release made of the build's files, proven by the installed velread's
// check as a process; a file held open or loaded by a program left whole
// with every file as it was; a failure at any rename, played through the
// file-system table over the real one, leaving the folder as it was; and the
// request for rights: the real call's arguments, a refusal, a grant waited
// for with its exit status read.
#include "driver_under_test.h"
#include "elevation.h"
#include "installsay.h"
#include "installsystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

const std::wstring build_files[] = {L"" VELMOR_DLL_DIR L"\\velmor_1.dll", L"" VELMOR_DLL_DIR L"\\velmor_2.dll",
                                    L"" VELPANEL_EXE, L"" VELREAD_EXE};
const std::wstring width_folder = std::to_wstring(sizeof(void *) * 8) + L"-bit";

std::string narrow(const std::wstring &text) { return std::string(text.begin(), text.end()); }

std::vector<unsigned char> read_file(const std::wstring &path)
{
    std::vector<unsigned char> bytes;
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return bytes;
    bytes.resize(GetFileSize(file, nullptr));
    DWORD got = 0;
    ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
    CloseHandle(file);
    bytes.resize(got);
    return bytes;
}

void write_file(const std::wstring &path, const std::vector<unsigned char> &bytes)
{
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << narrow(path);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

// Every file of a folder by name, with its bytes.
std::map<std::wstring, std::vector<unsigned char>> folder_contents(const std::wstring &folder)
{
    std::map<std::wstring, std::vector<unsigned char>> contents;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return contents;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            contents[found.cFileName] = read_file(folder + L"\\" + found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return contents;
}

void empty_folder(const std::wstring &folder)
{
    for (const auto &[name, bytes] : folder_contents(folder))
        DeleteFileW((folder + L"\\" + name).c_str());
    CreateDirectoryW(folder.c_str(), nullptr);
}

// A copy of the build's file whose version resource says 1.0.0.
void put_older(const std::wstring &from, const std::wstring &to)
{
    std::vector<unsigned char> bytes = read_file(from);
    // The resource's key first: a program that reads versions (velpanel,
    // velread) holds the signature in its code too.
    std::vector<unsigned char> key;
    for (const char c : std::string("VS_VERSION_INFO"))
        key.insert(key.end(), {static_cast<unsigned char>(c), 0});
    const unsigned char signature[] = {0xBD, 0x04, 0xEF, 0xFE};
    auto at = std::search(std::search(bytes.begin(), bytes.end(), key.begin(), key.end()), bytes.end(),
                          std::begin(signature), std::end(signature));
    ASSERT_NE(at, bytes.end()) << "no version resource in " << narrow(from);
    const unsigned char older[] = {0, 0, 1, 0, 0, 0, 0, 0};  // 1.0, then 0.0
    std::copy(std::begin(older), std::end(older), at + 8);
    write_file(to, bytes);
}

// A release of the build's files at this width, and a program's folder
// holding a stand-in for an acquisition program of this width.
struct Layout {
    std::wstring root, release, program_folder, program;

    Layout()
    {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        root = std::wstring(temp) + L"velmor-install-test";
        release = root + L"\\velmor\\" + width_folder;
        program_folder = root + L"\\acq";
        program = program_folder + L"\\acq.exe";
        for (const std::wstring &folder : {root, root + L"\\velmor", release, program_folder})
            empty_folder(folder);
        for (const std::wstring &file : build_files)
            CopyFileW(file.c_str(), (release + L"\\" + last_name(file)).c_str(), FALSE);
        CopyFileW(L"" VELREAD_EXE, program.c_str(), FALSE);
    }

    InstallRequest request(bool replace) const
    {
        static bool yes = true, no = false;
        return InstallRequest{program, L"", release + L"\\velread.exe", windows_width(), agree, replace ? &yes : &no};
    }

    static bool agree(void *state, const InstallFacts &) { return *static_cast<bool *>(state); }
};

bool leftovers(const std::map<std::wstring, std::vector<unsigned char>> &contents)
{
    for (const auto &[name, bytes] : contents)
        if (name.find(L".installing") != std::wstring::npos || name.find(L".previous") != std::wstring::npos)
            return true;
    return false;
}

}  // namespace

TEST(Win32Files, TheDeliverablesSayTheirWidthAndVersion)
{
    const FileSystem system = win32_file_system();
    for (const std::wstring &file : build_files) {
        SCOPED_TRACE(narrow(file));
        std::vector<unsigned char> head;
        ASSERT_EQ(system.read_head(system.state, file, program_head_bytes, head), 0u);
        const ProgramHead found = read_program_head(head);
        EXPECT_EQ(found.width, static_cast<int>(sizeof(void *) * 8));
        EXPECT_EQ(found.kind, file.find(L".dll") != std::wstring::npos ? ProgramKind::library : ProgramKind::program);
        EXPECT_EQ(system.version(system.state, file), L"" VELMOR_VERSION_TEXT);
    }
    EXPECT_EQ(system.version(system.state, L"C:\\windows\\win.ini"), L"");
}

TEST(Win32Install, PutsTheDriversBesideTheProgramAndTheCheckProvesIt)
{
    const Layout layout;
    const InstallFacts facts = install_drivers(win32_file_system(), layout.request(false));
    ASSERT_EQ(facts.cause, InstallCause::installed) << narrow(outcome_words(facts, Language::english, L""));
    const auto contents = folder_contents(layout.program_folder);
    for (const std::wstring &file : build_files)
        EXPECT_EQ(contents.at(last_name(file)), read_file(file)) << narrow(file);
    EXPECT_FALSE(leftovers(contents));
    meter_ok(1, "reset");
    const CheckRun run = check_installed(layout.program_folder + L"\\velread.exe",
                                         layout.program_folder + L"\\velmor_1.dll", Language::english);
    EXPECT_TRUE(run.started) << run.error;
    EXPECT_EQ(run.status, 0u);
    EXPECT_EQ(run.summary.find(L"In short: velmor_1 (COM1): the meter answers"), 0u) << narrow(run.summary);
    meter_ok(1, "noport");
    const CheckRun silent = check_installed(layout.program_folder + L"\\velread.exe",
                                            layout.program_folder + L"\\velmor_1.dll", Language::french);
    meter_ok(1, "reset");
    EXPECT_EQ(silent.status, 3u);
    EXPECT_EQ(silent.summary, L"En bref : velmor_1 (COM1) : pas de pH-mètre, ce port n'existe pas sur ce PC");
    const CheckRun missing =
        check_installed(layout.root + L"\\no-velread.exe", layout.program_folder + L"\\x.dll", Language::english);
    EXPECT_FALSE(missing.started);
    EXPECT_EQ(missing.error, static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND));
}

// velmor_2.dll held by this process (opened without sharing its deletion, or
// loaded), both drivers older: velmor_1.dll goes in first and must come out.
TEST(Win32Install, AFileInUseIsLeftWholeAndSoIsEveryOther)
{
    for (bool load : {false, true}) {
        SCOPED_TRACE(load ? "loaded" : "held open");
        const Layout layout;
        put_older(build_files[0], layout.program_folder + L"\\velmor_1.dll");
        put_older(build_files[1], layout.program_folder + L"\\velmor_2.dll");
        const auto before = folder_contents(layout.program_folder);
        const std::wstring held = layout.program_folder + L"\\velmor_2.dll";
        HANDLE file = INVALID_HANDLE_VALUE;
        HMODULE module = nullptr;
        if (load)
            module = LoadLibraryW(held.c_str());
        else
            file = CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_TRUE(module != nullptr || file != INVALID_HANDLE_VALUE);
        const InstallFacts facts = install_drivers(win32_file_system(), layout.request(true));
        if (module != nullptr)
            FreeLibrary(module);
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        EXPECT_EQ(facts.cause, InstallCause::in_use);
        EXPECT_EQ(facts.file, held);
        EXPECT_NE(outcome_words(facts, Language::english, L"").find(L"close the acquisition program"),
                  std::wstring::npos);
        EXPECT_EQ(folder_contents(layout.program_folder), before);
    }
}

namespace {

// Which file a path names now: the volume's index of it, which a rename
// brings along and writing over in place keeps.
ULONGLONG file_index(const std::wstring &path)
{
    const HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    BY_HANDLE_FILE_INFORMATION information{};
    GetFileInformationByHandle(file, &information);
    CloseHandle(file);
    return static_cast<ULONGLONG>(information.nFileIndexHigh) << 32 | information.nFileIndexLow;
}

}  // namespace

// A file is never written over in place, where a program starting meanwhile
// could load half of it: the new one, written beside, takes the old one's
// name in one rename, so the name leads to another file afterwards.
TEST(Win32Install, EachFileGoesInByARenameNotWrittenOverInPlace)
{
    const Layout layout;
    const std::wstring driver = layout.program_folder + L"\\velmor_1.dll";
    put_older(build_files[0], driver);
    const ULONGLONG before = file_index(driver);
    const InstallFacts facts = install_drivers(win32_file_system(), layout.request(true));
    ASSERT_EQ(facts.cause, InstallCause::installed) << narrow(outcome_words(facts, Language::english, L""));
    EXPECT_NE(file_index(driver), before) << "the old driver's file was written over";
    EXPECT_EQ(read_file(driver), read_file(build_files[0]));
}

namespace {

// The real file system, but for the n-th rename, which fails as a full disk.
struct Interrupted {
    FileSystem real = win32_file_system();
    int failing = 0;
    int renames = 0;
};

std::uint32_t interrupted_replace(void *state, const std::wstring &from, const std::wstring &to)
{
    Interrupted &interrupted = *static_cast<Interrupted *>(state);
    if (++interrupted.renames == interrupted.failing)
        return ERROR_DISK_FULL;
    return interrupted.real.replace(interrupted.real.state, from, to);
}

}  // namespace

TEST(Win32Install, AnInterruptionBetweenTwoFilesLeavesTheFolderAsItWas)
{
    for (int failing = 1; failing <= install_file_count; ++failing) {
        SCOPED_TRACE(failing);
        const Layout layout;
        put_older(build_files[0], layout.program_folder + L"\\velmor_1.dll");
        put_older(build_files[2], layout.program_folder + L"\\velpanel.exe");
        write_file(layout.program_folder + L"\\velmor_1.ini", {'p', 'o', 'r', 't', '=', 'C', 'O', 'M', '7'});
        const auto before = folder_contents(layout.program_folder);
        Interrupted interrupted;
        interrupted.failing = failing;
        FileSystem system = win32_file_system();
        system.state = &interrupted;
        system.replace = interrupted_replace;
        const InstallFacts facts = install_drivers(system, layout.request(true));
        EXPECT_EQ(facts.cause, InstallCause::write_failed);
        EXPECT_EQ(facts.error, static_cast<std::uint32_t>(ERROR_DISK_FULL));
        EXPECT_EQ(folder_contents(layout.program_folder), before);
    }
}

namespace {

struct Captured {
    std::wstring verb, file, parameters, directory;
    ULONG mask = 0;
    int show = -1;
    HWND owner = nullptr;
    DWORD answer = ERROR_CANCELLED;
} captured;

BOOL WINAPI capture(SHELLEXECUTEINFOW *info)
{
    captured.verb = info->lpVerb != nullptr ? info->lpVerb : L"";
    captured.file = info->lpFile != nullptr ? info->lpFile : L"";
    captured.parameters = info->lpParameters != nullptr ? info->lpParameters : L"";
    captured.mask = info->fMask;
    captured.show = info->nShow;
    captured.owner = info->hwnd;
    SetLastError(captured.answer);
    return FALSE;
}

std::vector<std::wstring> split(const std::wstring &parameters)
{
    int count = 0;
    wchar_t **arguments = CommandLineToArgvW((L"velread.exe " + parameters).c_str(), &count);
    std::vector<std::wstring> split(arguments + 1, arguments + count);
    LocalFree(arguments);
    return split;
}

}  // namespace

TEST(Elevation, TheRealCallAsksForRightsForTheInstallAloneAndWaits)
{
    const std::wstring program = L"C:\\Program Files (x86)\\Acq Lab\\acq.exe";
    const std::wstring folder = L"C:\\Program Files (x86)\\Acq Lab\\";
    const HWND owner = GetDesktopWindow();
    for (DWORD answer : {DWORD(ERROR_CANCELLED), DWORD(ERROR_FILE_NOT_FOUND)}) {
        captured.answer = answer;
        const Elevation elevation = run_elevated(capture, L"D:\\velmor\\32-bit\\velread.exe",
                                                 install_arguments(program, folder, true, Language::french), owner);
        EXPECT_EQ(captured.verb, L"runas");
        EXPECT_EQ(captured.file, L"D:\\velmor\\32-bit\\velread.exe");
        EXPECT_EQ(split(captured.parameters),
                  (std::vector<std::wstring>{L"--install", program, folder, L"--replace", L"--lang", L"fr"}))
            << narrow(captured.parameters);
        EXPECT_TRUE(captured.mask & SEE_MASK_NOCLOSEPROCESS) << "no process handle to wait on";
        EXPECT_TRUE(captured.mask & SEE_MASK_NOASYNC);
        EXPECT_EQ(captured.show, SW_HIDE);
        EXPECT_EQ(captured.owner, owner);
        EXPECT_EQ(elevation.end, answer == ERROR_CANCELLED ? ElevationEnd::declined : ElevationEnd::not_started);
        EXPECT_EQ(elevation.error, answer);
    }
}

// Wine grants every request for rights: the real call runs the release's
// velread for the install alone, and its status is the install's.
TEST(Elevation, AGrantedInstallIsWaitedForAndItsStatusRead)
{
    const Layout layout;
    put_older(build_files[0], layout.program_folder + L"\\velmor_1.dll");
    const auto before = folder_contents(layout.program_folder);
    const std::wstring velread = layout.release + L"\\velread.exe";
    const Elevation refused =
        run_elevated(ShellExecuteExW, velread,
                     install_arguments(layout.program, layout.program_folder, false, Language::english), nullptr);
    ASSERT_EQ(refused.end, ElevationEnd::finished) << refused.error;
    EXPECT_EQ(install_cause(static_cast<int>(refused.status)), InstallCause::declined) << refused.status;
    EXPECT_EQ(folder_contents(layout.program_folder), before);
    const Elevation granted =
        run_elevated(ShellExecuteExW, velread,
                     install_arguments(layout.program, layout.program_folder, true, Language::english), nullptr);
    ASSERT_EQ(granted.end, ElevationEnd::finished) << granted.error;
    EXPECT_EQ(granted.status, 0u);
    EXPECT_EQ(read_file(layout.program_folder + L"\\velmor_1.dll"), read_file(build_files[0]));
}
