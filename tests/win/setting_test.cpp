// The port setting file beside the driver, and what the driver tells in the
// system's debug output, under Wine against the virtual meters: COM1 answers
// 111 mV, COM2 (also mapped as COM12) 222 mV, so each reading shows which
// port the driver opened.  The driver is copied into a folder of the run
// with the setting file next to it; the debug output is read as any
// debug-output viewer reads it (the DBWIN buffer and its two events), with
// no debugger attached.
#include "debug_output.h"
#include "driver_under_test.h"
#include "identity.h"
#include "meter.h"
#include "settingwrite.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string run_folder()
{
    const char *run_dir = std::getenv("VMETER_RUN_DIR");
    EXPECT_NE(run_dir, nullptr);
    return std::string(run_dir ? run_dir : ".") + "\\setting";
}

// velmor_1.dll copied into the run's folder, with `setting` beside it as
// velmor_1.ini: no file when null; when "<locked>", a file that this program
// holds open without sharing it, as an editor may, so that nobody else can
// read it until `locked` is closed.
std::string place_driver(const char *setting, HANDLE *locked = nullptr)
{
    const std::string folder = run_folder();
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::string dll = folder + "\\velmor_1.dll";
    const std::string ini = folder + "\\velmor_1.ini";
    EXPECT_TRUE(CopyFileA((std::string(VELMOR_DLL_DIR) + "/velmor_1.dll").c_str(), dll.c_str(), FALSE));
    DeleteFileA(ini.c_str());
    if (setting != nullptr && std::string(setting) == "<locked>") {
        *locked = CreateFileA(ini.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(*locked, INVALID_HANDLE_VALUE);
    } else if (setting != nullptr) {
        std::ofstream file(ini, std::ios::binary);
        file << setting;
    }
    return dll;
}

struct SettingCase {
    const char *name;
    const char *setting;  // velmor_1.ini; null: none
    double reading;       // 111: COM1 opened, 222: COM2 (or COM12)
    const char *port;     // as titre and detail show it
    const char *told;     // what the debug output says of the setting; null: nothing
};

const SettingCase setting_cases[] = {
    {"no setting file", nullptr, 111, "com1:", nullptr},
    {"COM2 named", "port=COM2\r\n", 222, "com2:", "velmor_1 (com2:) : port com2: pris dans velmor_1.ini"},
    {"COM12 named, with comments and blanks", "; the USB adapter\r\n\r\n  PORT = com12\r\n", 222, "com12:",
     "velmor_1 (com12:) : port com12: pris dans velmor_1.ini"},
    {"COM1 named", "port=COM1", 111, "com1:", "port com1: pris dans velmor_1.ini"},
    {"empty file", "", 111, "com1:", nullptr},
    {"unknown key", "prot=COM12\n", 111, "com1:",
     "velmor_1 (com1:) : r\xE9glage refus\xE9 dans velmor_1.ini, ligne 1 (\xAB prot \xBB) : cl\xE9 inconnue (les cl\xE9s "
     "sont port et adapter) ; le port par d\xE9" "faut com1: est utilis\xE9"},
    {"port out of range", "port=COM12\nport=COM300\n", 111, "com1:",
     "ligne 2 (\xAB COM300 \xBB) : port invalide (attendu : COM1 \xE0 COM256)"},
    {"an adapter beside a port: one source of truth", "adapter=USB\\VID_1A86&PID_7523\r\nport=COM2\r\n", 111,
     "com1:", "ligne 2 (\xAB COM2 \xBB) : port indiqu\xE9 deux fois (une seule ligne port= ou adapter=) ; le port par "
     "d\xE9" "faut com1: est utilis\xE9"},
    {"a malformed adapter", "adapter=USB\\VID_1A86\r\n", 111, "com1:", "ligne 1 (\xAB USB\\VID_1A86 \xBB) : adaptateur invalide"},
    {"a file that cannot be read", "<locked>", 111, "com1:",
     "r\xE9glage refus\xE9 (velmor_1.ini) : le fichier n'a pas pu \xEAtre lu"},
};

TEST(Setting, TheFileBesideTheDriverNamesItsPortOrIsRefusedWithItsReason)
{
    meter_ok(1, "reset");
    meter_ok(2, "reset");
    meter_ok(1, "reply RD  0111");
    meter_ok(2, "reply RD  0222");
    DebugOutput debug;
    for (const SettingCase &row : setting_cases) {
        SCOPED_TRACE(row.name);
        HANDLE locked = INVALID_HANDLE_VALUE;
        const std::string dll = place_driver(row.setting, &locked);
        debug.take();
        HMODULE module = LoadLibraryA(dll.c_str());
        if (locked != INVALID_HANDLE_VALUE)
            CloseHandle(locked);
        ASSERT_NE(module, nullptr) << "the load must succeed whatever the setting says";
        EXPECT_EQ(VELMOR_ENTRY(module, ead)(1), row.reading);
        EXPECT_EQ(std::string(VELMOR_ENTRY(module, titre)()), title_naming(row.port));
        EXPECT_EQ(std::string(VELMOR_ENTRY(module, detail)()), detail_naming(row.port));
        const std::vector<std::string> told = debug.take();
        if (row.told != nullptr)
            EXPECT_EQ(count_of(told, row.told), 1) << all(told);
        else
            EXPECT_EQ(count_of(told, "velmor_1"), 0) << all(told);
        FreeLibrary(module);
    }
    meter_ok(1, "reset");
    meter_ok(2, "reset");
}

// Each change of state is told once, however many readings follow it.
TEST(Setting, EachChangeOfStateIsToldOnce)
{
    meter_ok(1, "reset");
    DebugOutput debug;
    const std::string dll = place_driver(nullptr);
    struct Step {
        std::vector<std::string> meter;
        int readings;
        const char *told;  // null: nothing
    };
    const Step steps[] = {
        {{"noport"}, 0, "impossible d'ouvrir le port"},  // at load
        {{}, 2, nullptr},
        {{"appear"}, 2, "le port est de nouveau ouvert"},
        {{"silent on"}, 2, "le pHm\xE8tre ne r\xE9pond pas"},
        // The first answer after silence is skipped as the silent command's.
        {{"silent off"}, 2, "le pHm\xE8tre r\xE9pond de nouveau"},
        {{"vanish"}, 2, "le port a disparu"},
        {{"appear"}, 1, "le port est de nouveau ouvert"},
    };
    HMODULE module = nullptr;
    ead_fn ead = nullptr;
    int step = 0;
    for (const Step &s : steps) {
        SCOPED_TRACE("step " + std::to_string(step));
        for (const std::string &command : s.meter)
            meter_ok(1, command);
        debug.take();
        if (step++ == 0) {
            module = LoadLibraryA(dll.c_str());
            ASSERT_NE(module, nullptr);
            ead = VELMOR_ENTRY(module, ead);
        }
        for (int i = 0; i < s.readings; ++i)
            ead(1);
        const std::vector<std::string> told = debug.take();
        EXPECT_EQ(told.size(), s.told ? 1u : 0u) << all(told);
        if (s.told)
            EXPECT_EQ(count_of(told, std::string("velmor_1 (com1:) : ") + s.told), 1) << all(told);
    }
    FreeLibrary(module);
    meter_ok(1, "reset");
}

} // namespace

// The system refuses to replace a file that another program holds open at
// that moment (under Wine any open at all; on Windows a scanner or an
// indexer that has it without sharing its deletion), and the driver itself
// opens the file while it loads.  Such a moment is no lack of rights: the
// file is written once it is let go, and its other lines are kept.
TEST(SettingWrite, AFileHeldForAMomentIsStillReplaced)
{
    char temp[MAX_PATH];
    ASSERT_NE(GetTempPathA(MAX_PATH, temp), 0u);
    const std::string name = std::string(temp) + "velmor_held_" + std::to_string(GetCurrentProcessId()) + ".ini";
    const std::wstring path(name.begin(), name.end());
    const char before[] = "; notes\r\nport=COM3\r\n";
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, before, sizeof before - 1, &written, nullptr);
    CloseHandle(file);
    // Held as the driver holds it while it reads, for a moment.
    const HANDLE held = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::thread let_go([held] {
        Sleep(300);
        CloseHandle(held);
    });
    DWORD error = 0;
    const WriteOutcome outcome = write_port_setting(path, 7, error);
    let_go.join();
    EXPECT_EQ(outcome, WriteOutcome::written) << "error " << error;
    std::ifstream in(name, std::ios::binary);
    const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    EXPECT_EQ(after, "; notes\r\nport=COM7\r\n");
    DeleteFileW(path.c_str());
    DeleteFileW((path + L".new").c_str());
}
