// The install's logic on a disk in memory: the drivers of the program's
// width go beside it from the release beside the running program, all or
// none; the same version is kept, another replaced only with consent, a
// setting file never touched; a file in use, a refused folder or a failure
// at any rename leaves the folder as it was.
#include "fake_disk.h"
#include "install.h"
#include "pe_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::wstring release = L"C:\\velmor-1.1.0";
const std::wstring acq = L"C:\\Acq";
const std::wstring program = acq + L"\\acq.exe";

std::uint16_t machine_of(int width) { return width == 64 ? 0x8664 : 0x014C; }

bool is_library(const std::wstring &name) { return name.size() > 4 && name.substr(name.size() - 4) == L".dll"; }

std::string narrow(const std::wstring &text) { return std::string(text.begin(), text.end()); }

// A file of the install as a release of `version` has it at `width`.
FakeFile release_file(const std::wstring &name, int width, const std::wstring &version)
{
    PeFixture fixture;
    fixture.machine = machine_of(width);
    fixture.library = is_library(name);
    fixture.tag = narrow(name + L" " + std::to_wstring(width) + L" " + version);
    return FakeFile{pe_file(fixture), version};
}

std::wstring in_acq(const std::wstring &name) { return acq + L"\\" + name; }

std::wstring in_release(int width, const std::wstring &name)
{
    return release + L"\\" + std::to_wstring(width) + L"-bit\\" + name;
}

// The release 1.1.0 unzipped, both widths, and the acquisition program's
// folder with a 32-bit program (`program_fixture` gives another).
FakeDisk release_disk(const PeFixture &program_fixture = PeFixture{})
{
    FakeDisk disk;
    disk.folders = {L"C:", release, release + L"\\32-bit", release + L"\\64-bit", acq};
    for (int width : {32, 64})
        for (const wchar_t *name : install_files)
            disk.files[in_release(width, name)] = release_file(name, width, L"1.1.0");
    disk.files[program] = FakeFile{pe_file(program_fixture), L"7.3"};
    return disk;
}

struct Consent {
    bool answer = false;
    int asked = 0;
    InstallFacts seen{};
};

bool ask(void *state, const InstallFacts &facts)
{
    Consent &consent = *static_cast<Consent *>(state);
    ++consent.asked;
    consent.seen = facts;
    return consent.answer;
}

InstallRequest request_for(Consent &consent, const std::wstring &folder = L"", int windows_width = 64)
{
    return InstallRequest{program, folder, release + L"\\64-bit\\velread.exe", windows_width, ask, &consent};
}

std::map<std::wstring, std::vector<unsigned char>> contents(const FakeDisk &disk)
{
    std::map<std::wstring, std::vector<unsigned char>> bytes;
    for (const auto &[path, file] : disk.files)
        bytes[path] = file.bytes;
    return bytes;
}

bool ends_with(const std::wstring &text, const std::wstring &end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Nothing half-done can be loaded: a file's own name is only ever written by
// a rename, every new file is written before the first rename, and none of
// the install's names is left behind.
void expect_written_beside_then_renamed(const FakeDisk &disk)
{
    bool renamed = false;
    for (const std::wstring &call : disk.log) {
        if (call.compare(0, 5, L"copy ") == 0) {
            EXPECT_TRUE(ends_with(call, L".installing") || ends_with(call, L".previous")) << narrow(call);
            EXPECT_FALSE(renamed) << "written after a rename: " << narrow(call);
        }
        renamed = renamed || call.compare(0, 7, L"rename ") == 0;
    }
    for (const auto &[path, file] : disk.files)
        EXPECT_FALSE(ends_with(path, L".installing") || ends_with(path, L".previous")) << narrow(path);
}

int writes(const FakeDisk &disk)
{
    int count = 0;
    for (const std::wstring &call : disk.log)
        count += call.compare(0, 5, L"copy ") == 0 || call.compare(0, 7, L"rename ") == 0 ||
                 call.compare(0, 7, L"remove ") == 0;
    return count;
}

void put(FakeDisk &disk, const std::wstring &name, int width, const std::wstring &version)
{
    disk.files[in_acq(name)] = release_file(name, width, version);
}

}  // namespace

TEST(Install, PutsTheDriversOfTheProgramsWidthBesideIt)
{
    const struct {
        const char *what;
        PeFixture program;
        int windows_width;
        int width;
    } cases[] = {
        {"32-bit program", {0x014C}, 64, 32},
        {"64-bit program", {0x8664}, 64, 64},
        {".NET for any processor on 64-bit Windows", {0x014C, false, true, 0x1}, 64, 64},
        {".NET for any processor on 32-bit Windows", {0x014C, false, true, 0x1}, 32, 32},
        {".NET requiring 32 bits on 64-bit Windows", {0x014C, false, true, 0x3}, 64, 32},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.what);
        FakeDisk disk = release_disk(row.program);
        Consent consent;
        const InstallFacts facts =
            install_drivers(fake_file_system(disk), request_for(consent, L"", row.windows_width));
        ASSERT_EQ(facts.cause, InstallCause::installed) << narrow(facts.file);
        EXPECT_EQ(facts.width, row.width);
        EXPECT_EQ(facts.folder, acq);
        EXPECT_EQ(facts.version, L"1.1.0");
        ASSERT_EQ(facts.files.size(), static_cast<std::size_t>(install_file_count));
        for (const InstallFile &file : facts.files) {
            EXPECT_EQ(file.fate, FileFate::copied) << narrow(file.name);
            EXPECT_TRUE(file.done);
            EXPECT_EQ(disk.files[in_acq(file.name)].bytes, disk.files[in_release(row.width, file.name)].bytes)
                << narrow(file.name);
        }
        EXPECT_EQ(consent.asked, 0);
        expect_written_beside_then_renamed(disk);
    }
}

TEST(Install, GoesIntoTheFolderChosen)
{
    FakeDisk disk = release_disk();
    disk.folders.insert(acq + L"\\drivers");
    Consent consent;
    const InstallFacts facts = install_drivers(fake_file_system(disk), request_for(consent, acq + L"\\drivers"));
    ASSERT_EQ(facts.cause, InstallCause::installed);
    EXPECT_EQ(facts.folder, acq + L"\\drivers");
    EXPECT_TRUE(disk.files.count(acq + L"\\drivers\\velmor_1.dll"));
    EXPECT_FALSE(disk.files.count(in_acq(L"velmor_1.dll")));
}

TEST(Install, TheSameVersionIsLeftAsItIs)
{
    FakeDisk disk = release_disk();
    for (const wchar_t *name : install_files)
        put(disk, name, 32, L"1.1.0");
    Consent consent;
    const InstallFacts facts = install_drivers(fake_file_system(disk), request_for(consent));
    EXPECT_EQ(facts.cause, InstallCause::installed);
    for (const InstallFile &file : facts.files)
        EXPECT_EQ(file.fate, FileFate::kept) << narrow(file.name);
    EXPECT_EQ(writes(disk), 0);
    EXPECT_EQ(consent.asked, 0);
}

TEST(Install, AnotherVersionOfADriverGoesOnlyWithConsentAndTheSettingFileStays)
{
    for (bool answer : {false, true}) {
        SCOPED_TRACE(answer);
        FakeDisk disk = release_disk();
        put(disk, L"velmor_1.dll", 32, L"1.0.0");
        disk.files[in_acq(L"velmor_1.ini")] = FakeFile{{'p', 'o', 'r', 't', '=', 'C', 'O', 'M', '7', '\r', '\n'}, L""};
        const auto before = contents(disk);
        Consent consent;
        consent.answer = answer;
        const InstallFacts facts = install_drivers(fake_file_system(disk), request_for(consent));
        ASSERT_EQ(consent.asked, 1);
        EXPECT_EQ(consent.seen.files.at(0).existing_version, L"1.0.0");
        EXPECT_EQ(consent.seen.version, L"1.1.0");
        EXPECT_TRUE(needs_consent(consent.seen, consent.seen.files.at(0)));
        EXPECT_FALSE(needs_consent(consent.seen, consent.seen.files.at(1)));
        EXPECT_EQ(disk.files[in_acq(L"velmor_1.ini")].bytes, before.at(in_acq(L"velmor_1.ini")));
        if (!answer) {
            EXPECT_EQ(facts.cause, InstallCause::declined);
            EXPECT_EQ(writes(disk), 0);
            EXPECT_EQ(contents(disk), before);
            continue;
        }
        ASSERT_EQ(facts.cause, InstallCause::installed);
        EXPECT_EQ(facts.files[0].fate, FileFate::replaced);
        EXPECT_EQ(disk.files[in_acq(L"velmor_1.dll")].bytes, disk.files[in_release(32, L"velmor_1.dll")].bytes);
        EXPECT_EQ(facts.settings_kept, std::vector<std::wstring>{in_acq(L"velmor_1.ini")});
        expect_written_beside_then_renamed(disk);
    }
}

// Asked about: a driver of this width and another version, or of no version,
// or that is no Windows library.  Replaced without asking: a driver of the
// other width (it never worked for this program), a tool of another version.
TEST(Install, ConsentIsAskedForADriverTheProgramMayWorkWith)
{
    const struct {
        const char *what;
        const wchar_t *name;
        int width;
        const wchar_t *version;
        bool garbage;
        bool asked;
    } cases[] = {
        {"older driver", L"velmor_2.dll", 32, L"1.0.0", false, true},
        {"newer driver", L"velmor_2.dll", 32, L"2.0.0", false, true},
        {"driver without a version", L"velmor_2.dll", 32, L"", false, true},
        {"no library at all", L"velmor_1.dll", 32, L"", true, true},
        {"driver of the other width, same version", L"velmor_1.dll", 64, L"1.1.0", false, false},
        {"driver of the other width, older", L"velmor_1.dll", 64, L"1.0.0", false, false},
        {"older velread", L"velread.exe", 32, L"1.0.0", false, false},
        {"velpanel of the other width", L"velpanel.exe", 64, L"1.1.0", false, false},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.what);
        FakeDisk disk = release_disk();
        put(disk, row.name, row.width, row.version);
        if (row.garbage)
            disk.files[in_acq(row.name)].bytes = {'n', 'o', 't', ' ', 'a', ' ', 'd', 'l', 'l'};
        Consent consent;
        consent.answer = true;
        const InstallFacts facts = install_drivers(fake_file_system(disk), request_for(consent));
        EXPECT_EQ(consent.asked, row.asked ? 1 : 0);
        ASSERT_EQ(facts.cause, InstallCause::installed);
        EXPECT_EQ(disk.files[in_acq(row.name)].bytes, disk.files[in_release(32, row.name)].bytes);
    }
}

// A file held by a running program, or any rename failing, between two files:
// those renamed already are put back, and the folder is as it was.
TEST(Install, AFailureBetweenTwoFilesLeavesTheFolderAsItWas)
{
    const struct {
        const char *what;
        const wchar_t *loaded;
        int failing_rename;
        std::uint32_t error;
        InstallCause cause;
        const wchar_t *file;
    } cases[] = {
        {"velmor_2.dll loaded", L"velmor_2.dll", 0, 0, InstallCause::in_use, L"velmor_2.dll"},
        {"velpanel.exe running", L"velpanel.exe", 0, 0, InstallCause::in_use, L"velpanel.exe"},
        {"first rename: sharing violation", nullptr, 1, error_sharing_violation, InstallCause::in_use, L"velmor_1.dll"},
        {"second rename: disk full", nullptr, 2, 112, InstallCause::write_failed, L"velmor_2.dll"},
        {"third rename: lock violation", nullptr, 3, error_lock_violation, InstallCause::in_use, L"velpanel.exe"},
        {"last rename: access denied", nullptr, 4, error_access_denied, InstallCause::in_use, L"velread.exe"},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.what);
        FakeDisk disk = release_disk();
        put(disk, L"velmor_1.dll", 32, L"1.0.0");
        put(disk, L"velmor_2.dll", 32, L"1.0.0");
        put(disk, L"velpanel.exe", 32, L"1.0.0");
        if (row.loaded != nullptr)
            disk.loaded.insert(in_acq(row.loaded));
        disk.failing_rename = row.failing_rename;
        disk.failing_rename_error = row.error;
        const auto before = contents(disk);
        Consent consent;
        consent.answer = true;
        const InstallFacts facts = install_drivers(fake_file_system(disk), request_for(consent));
        EXPECT_EQ(facts.cause, row.cause);
        EXPECT_EQ(facts.file, in_acq(row.file));
        EXPECT_EQ(contents(disk), before);
        for (const InstallFile &file : facts.files)
            EXPECT_FALSE(file.done) << narrow(file.name);
    }
}

TEST(Install, AFolderWindowsRefusesNeedsRightsAndIsLeftAlone)
{
    FakeDisk disk = release_disk();
    disk.refused_folders.insert(acq);
    const auto before = contents(disk);
    Consent consent;
    const InstallFacts facts = install_drivers(fake_file_system(disk), request_for(consent));
    EXPECT_EQ(facts.cause, InstallCause::needs_rights);
    EXPECT_EQ(facts.file, acq);
    EXPECT_EQ(facts.error, error_access_denied);
    EXPECT_EQ(contents(disk), before);
}

TEST(Install, AFailedCopyTakesBackWhatWasWritten)
{
    for (const wchar_t *failing : {L"velpanel.exe.installing", L"velmor_1.dll.previous", L"velmor_1.dll.installing"}) {
        SCOPED_TRACE(narrow(failing));
        FakeDisk disk = release_disk();
        put(disk, L"velmor_1.dll", 32, L"1.0.0");
        disk.failing_copies[in_acq(failing)] = 112;
        const auto before = contents(disk);
        Consent consent;
        consent.answer = true;
        const InstallFacts facts = install_drivers(fake_file_system(disk), request_for(consent));
        EXPECT_EQ(facts.cause, InstallCause::write_failed);
        EXPECT_EQ(facts.error, 112u);
        EXPECT_EQ(contents(disk), before);
    }
}

// When putting back fails too, nothing is lost: the previous file stays
// under its backup name, and the facts name it.
TEST(Install, WhatCannotBePutBackIsKeptAndNamed)
{
    FakeDisk disk = release_disk();
    put(disk, L"velmor_1.dll", 32, L"1.0.0");
    disk.loaded.insert(in_acq(L"velpanel.exe"));
    put(disk, L"velpanel.exe", 32, L"1.0.0");
    disk.unrestorable = {in_acq(L"velmor_1.dll"), in_acq(L"velmor_2.dll")};
    disk.failing_rename = 3;
    disk.failing_rename_error = error_access_denied;
    const auto old_driver = disk.files[in_acq(L"velmor_1.dll")].bytes;
    Consent consent;
    consent.answer = true;
    const InstallFacts facts = install_drivers(fake_file_system(disk), request_for(consent));
    EXPECT_EQ(facts.cause, InstallCause::not_restored);
    EXPECT_EQ(facts.file, in_acq(L"velpanel.exe"));
    EXPECT_EQ(facts.backups, std::vector<std::wstring>{in_acq(L"velmor_1.dll.previous")});
    EXPECT_EQ(facts.left_new, std::vector<std::wstring>{in_acq(L"velmor_2.dll")});
    EXPECT_EQ(disk.files[in_acq(L"velmor_1.dll.previous")].bytes, old_driver);
    EXPECT_FALSE(disk.files.count(in_acq(L"velpanel.exe.installing")));
    EXPECT_FALSE(disk.files.count(in_acq(L"velread.exe.installing")));
}

TEST(Install, RefusesWhatIsNoProgramWithoutWritingAnything)
{
    const struct {
        const char *what;
        std::vector<unsigned char> bytes;
        bool exists;
        InstallCause cause;
    } cases[] = {
        {"no such file", {}, false, InstallCause::no_program},
        {"a text file", {'[', 'x', ']'}, true, InstallCause::not_a_program},
        {"a library", pe_file({0x014C, true}), true, InstallCause::not_a_program},
        {"a program cut short", {'M', 'Z', 0, 0}, true, InstallCause::not_a_program},
        {"an ARM64 program", pe_file({0xAA64}), true, InstallCause::other_machine},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.what);
        FakeDisk disk = release_disk();
        if (row.exists)
            disk.files[program].bytes = row.bytes;
        else
            disk.files.erase(program);
        Consent consent;
        const InstallFacts facts = install_drivers(fake_file_system(disk), request_for(consent));
        EXPECT_EQ(facts.cause, row.cause);
        EXPECT_EQ(facts.file, program);
        EXPECT_EQ(facts.width, 0);
        EXPECT_EQ(writes(disk), 0);
        // The window asks it first, before the folder.
        const InstallFacts asked = program_facts(fake_file_system(disk), program, 64);
        EXPECT_EQ(asked.cause, row.cause);
        EXPECT_EQ(asked.file, program);
    }
}

// What the window says of the program before it asks for the folder: the
// width of its header, or Windows' own for a .NET program for any processor.
TEST(Install, TheProgramsWidthIsKnownBeforeTheFolder)
{
    const struct {
        const char *what;
        PeFixture fixture;
        int windows_width, width;
    } cases[] = {
        {"32-bit", PeFixture{}, 64, 32},
        {"64-bit", PeFixture{0x8664}, 64, 64},
        {".NET for any processor, 64-bit Windows", PeFixture{0x014C, false, true}, 64, 64},
        {".NET for any processor, 32-bit Windows", PeFixture{0x014C, false, true}, 32, 32},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.what);
        FakeDisk disk = release_disk(row.fixture);
        const InstallFacts facts = program_facts(fake_file_system(disk), program, row.windows_width);
        EXPECT_EQ(facts.cause, InstallCause::installed);
        EXPECT_EQ(facts.width, row.width);
        EXPECT_EQ(writes(disk), 0);
    }
}

TEST(Install, TakesTheFilesFromTheReleaseBesideTheRunningProgram)
{
    const struct {
        const char *what;
        std::wstring own_program;
        const wchar_t *missing;    // a file taken out of the release
        const wchar_t *misplaced;  // a 64-bit file put in the release's 32-bit folder
        InstallCause cause;
        std::wstring file;
    } cases[] = {
        {"from the 32-bit folder", release + L"\\32-bit\\velread.exe", nullptr, nullptr, InstallCause::installed, L""},
        {"the folder's name in capitals", L"C:\\VELMOR-1.1.0\\64-BIT\\velread.exe", nullptr, nullptr,
         InstallCause::installed, L""},
        {"not in a width folder", acq + L"\\velread.exe", nullptr, nullptr, InstallCause::no_release, acq},
        {"a file missing", release + L"\\64-bit\\velread.exe", L"velpanel.exe", nullptr,
         InstallCause::release_incomplete, in_release(32, L"velpanel.exe")},
        {"a file of the other width", release + L"\\64-bit\\velread.exe", nullptr, L"velmor_2.dll",
         InstallCause::release_incomplete, in_release(32, L"velmor_2.dll")},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.what);
        FakeDisk disk = release_disk();
        // Windows' names know no case.
        if (row.own_program.compare(0, 8, L"C:\\VELMO") == 0)
            for (const wchar_t *name : install_files)
                disk.files[L"C:\\VELMOR-1.1.0\\32-bit\\" + std::wstring(name)] = disk.files[in_release(32, name)];
        if (row.missing != nullptr)
            disk.files.erase(in_release(32, row.missing));
        if (row.misplaced != nullptr)
            disk.files[in_release(32, row.misplaced)] = disk.files[in_release(64, row.misplaced)];
        Consent consent;
        InstallRequest request = request_for(consent);
        request.own_program = row.own_program;
        const InstallFacts facts = install_drivers(fake_file_system(disk), request);
        EXPECT_EQ(facts.cause, row.cause);
        EXPECT_EQ(facts.file, row.file);
        if (row.cause != InstallCause::installed)
            EXPECT_EQ(writes(disk), 0);
    }
}

TEST(Install, AFolderThatIsNotThereIsSaidSo)
{
    FakeDisk disk = release_disk();
    Consent consent;
    const InstallFacts facts = install_drivers(fake_file_system(disk), request_for(consent, L"C:\\Nowhere"));
    EXPECT_EQ(facts.cause, InstallCause::no_folder);
    EXPECT_EQ(facts.file, L"C:\\Nowhere");
    EXPECT_EQ(writes(disk), 0);
}

TEST(InstallStatus, EachCauseHasAStatusOfItsOwnBothWays)
{
    std::set<int> seen;
    for (int at = 0; at <= static_cast<int>(InstallCause::not_restored); ++at) {
        const auto cause = static_cast<InstallCause>(at);
        const int status = install_status(cause);
        EXPECT_TRUE(status == 0 || (status >= 10 && status <= 20)) << at;
        EXPECT_TRUE(seen.insert(status).second) << "status " << status << " twice";
        EXPECT_EQ(install_cause(status), cause);
    }
    EXPECT_EQ(install_cause(99), InstallCause::write_failed);
}
