// The window's install for a program, driven as a technician drives it,
// under Wine with a display: velpanel started from a release laid out as the
// zip's (this build's files in the folder of the suite's width, small
// programs of the other width beside), the button clicked, the open
// dialog given the program, the folder dialog's choice kept (the program's
// own folder), the consent answered, the result read from the message box.
// The dialogs are found as a person finds them: the windows of velpanel's
// process of the dialog class, told apart by their controls.
// The stand-ins for acquisition programs are small files with a PE header
// of each width, each in a folder of its own.  tests/win/panel_install.sh
// makes a folder Windows refuses (VELPANEL_REFUSED) when the file system can.
#include "driver_under_test.h"
#include "panel_ids.h"
#include "panel_window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

const int width = static_cast<int>(sizeof(void *) * 8);
const int other_width = 96 - width;
const wchar_t *const files[] = {L"velmor_1.dll", L"velmor_2.dll", L"velpanel.exe", L"velread.exe"};

std::string read_bytes(const std::wstring &path)
{
    std::string bytes;
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return bytes;
    bytes.resize(GetFileSize(file, nullptr));
    DWORD got = 0;
    ReadFile(file, &bytes[0], static_cast<DWORD>(bytes.size()), &got, nullptr);
    CloseHandle(file);
    bytes.resize(got);
    return bytes;
}

void write_bytes(const std::wstring &path, const std::string &bytes)
{
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << narrow(path);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

// A Windows file as small as its header: MZ, the PE signature, its machine;
// a library when `library`.
std::string small_program(int bits, bool library)
{
    std::string bytes(0x40 + 24 + 0xE0, '\0');
    bytes[0] = 'M', bytes[1] = 'Z', bytes[0x3C] = 0x40;
    bytes.replace(0x40, 4, std::string("PE\0\0", 4));
    const unsigned machine = bits == 32 ? 0x014C : 0x8664;
    bytes[0x44] = static_cast<char>(machine & 0xFF), bytes[0x45] = static_cast<char>(machine >> 8);
    bytes[0x54] = static_cast<char>(0xE0);
    bytes[0x56] = 0x02, bytes[0x57] = static_cast<char>(library ? 0x21 : 0x01);
    return bytes;
}

// The width a file was built for, from its header's machine; 0 for none.
int machine_width(const std::wstring &path)
{
    const std::string bytes = read_bytes(path);
    if (bytes.size() < 0x40 || bytes[0] != 'M')
        return 0;
    const std::size_t at = static_cast<unsigned char>(bytes[0x3C]) | static_cast<unsigned char>(bytes[0x3D]) << 8;
    if (bytes.size() < at + 6)
        return 0;
    const unsigned machine = static_cast<unsigned char>(bytes[at + 4]) | static_cast<unsigned char>(bytes[at + 5]) << 8;
    return machine == 0x014C ? 32 : machine == 0x8664 ? 64 : 0;
}

// A copy of a build's driver whose version resource says 1.0.0.
std::string older(const std::wstring &path)
{
    std::string bytes = read_bytes(path);
    const std::size_t key = bytes.find(std::string("V\0S\0_\0V\0E\0R\0S\0I\0O\0N\0_\0I\0N\0F\0O\0", 30));
    const std::size_t at = bytes.find(std::string("\xBD\x04\xEF\xFE", 4), key == std::string::npos ? 0 : key);
    EXPECT_NE(at, std::string::npos) << "no version resource in " << narrow(path);
    if (at != std::string::npos)
        bytes.replace(at + 8, 8, std::string("\0\0\1\0\0\0\0\0", 8));
    return bytes;
}

std::wstring run_folder() { return widen(std::getenv("VMETER_RUN_DIR") ? std::getenv("VMETER_RUN_DIR") : "."); }

void empty_folder(const std::wstring &folder)
{
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do
            DeleteFileW((folder + L"\\" + found.cFileName).c_str());
        while (FindNextFileW(search, &found));
        FindClose(search);
    }
    CreateDirectoryW(folder.c_str(), nullptr);
}

// The unzipped release: this build's files at its width, small ones of the other.
std::wstring release_folder(int bits)
{
    return run_folder() + L"\\panel-install\\velmor\\" + std::to_wstring(bits) + L"-bit";
}

std::wstring build_file(const wchar_t *name)
{
    const std::wstring file = name;
    if (file == L"velpanel.exe")
        return widen(VELPANEL_EXE);
    if (file == L"velread.exe")
        return widen(VELREAD_EXE);
    return widen(VELMOR_DLL_DIR) + L"\\" + file;
}

void lay_out_release()
{
    for (const std::wstring &folder : {run_folder() + L"\\panel-install", run_folder() + L"\\panel-install\\velmor",
                                       release_folder(width), release_folder(other_width)})
        empty_folder(folder);
    for (const wchar_t *name : files) {
        const std::wstring file = name;
        ASSERT_TRUE(CopyFileW(build_file(name).c_str(), (release_folder(width) + L"\\" + file).c_str(), FALSE));
        write_bytes(release_folder(other_width) + L"\\" + file,
                    small_program(other_width, file.find(L".dll") != std::wstring::npos));
    }
}

// A folder of its own holding a stand-in program of `bits` and a setting file.
std::wstring program_folder(int bits)
{
    const std::wstring folder = run_folder() + L"\\panel-install\\acq-" + std::to_wstring(bits);
    empty_folder(folder);
    write_bytes(folder + L"\\acq.exe", small_program(bits, false));
    write_bytes(folder + L"\\velmor_1.ini", "port=COM1\r\n; the lab\xE2\x80\x99s meter\r\n");
    return folder;
}

// The windows of one process of a class, visible, top-level.
struct Sought {
    DWORD process_id;
    const wchar_t *window_class;
    std::vector<HWND> found;
};

BOOL CALLBACK collect(HWND window, LPARAM parameter)
{
    auto &sought = *reinterpret_cast<Sought *>(parameter);
    DWORD owner = 0;
    wchar_t name[64] = L"";
    GetWindowThreadProcessId(window, &owner);
    if (owner == sought.process_id && IsWindowVisible(window) && GetClassNameW(window, name, 64) &&
        std::wstring(name) == sought.window_class)
        sought.found.push_back(window);
    return TRUE;
}

std::vector<HWND> windows_of(const Panel &panel, const wchar_t *window_class)
{
    Sought sought{panel.process.dwProcessId, window_class, {}};
    EnumWindows(collect, reinterpret_cast<LPARAM>(&sought));
    return sought.found;
}

// The button back within `within_ms` once the install has ended.
bool button_back(const Panel &panel, int within_ms = 5000)
{
    const double end = now_ms() + within_ms;
    while (!IsWindowEnabled(GetDlgItem(panel.window, id_install)) && now_ms() < end)
        Sleep(20);
    return IsWindowEnabled(GetDlgItem(panel.window, id_install));
}

// The dialogs the install opens, told apart by what they hold.
enum class DialogKind { open_file, folder, message };

BOOL CALLBACK has_tree(HWND child, LPARAM found)
{
    wchar_t name[64] = L"";
    GetClassNameW(child, name, 64);
    if (std::wstring(name) == L"SysTreeView32")
        *reinterpret_cast<bool *>(found) = true;
    return TRUE;
}

DialogKind kind_of(HWND dialog)
{
    bool tree = false;
    EnumChildWindows(dialog, has_tree, reinterpret_cast<LPARAM>(&tree));
    if (tree)
        return DialogKind::folder;
    return GetDlgItem(dialog, 0x47C) != nullptr || GetDlgItem(dialog, 0x480) != nullptr ? DialogKind::open_file
                                                                                         : DialogKind::message;
}

// The dialog of that kind velpanel opens within `within_ms`; nullptr if none.
HWND wait_dialog(const Panel &panel, DialogKind kind, int within_ms)
{
    const double end = now_ms() + within_ms;
    do {
        for (HWND dialog : windows_of(panel, L"#32770"))
            if (kind_of(dialog) == kind)
                return dialog;
        Sleep(50);
    } while (now_ms() < end);
    return nullptr;
}

// Presses the dialog's button, and waits for the dialog to go: one found
// while it closes would be taken for the next.
void press(HWND dialog, int id)
{
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
    for (int i = 0; i < 250 && IsWindow(dialog) && IsWindowVisible(dialog); ++i)
        Sleep(20);
    EXPECT_FALSE(IsWindow(dialog) && IsWindowVisible(dialog)) << "a dialog stayed open after its button " << id;
}

std::wstring dialog_text(HWND window, int id)
{
    wchar_t text[4096] = L"";
    GetDlgItemTextW(window, id, text, 4096);
    return text;
}

// A message box's words; it is closed with `answer`.
std::wstring answer_message(const Panel &panel, int answer, int within_ms = 60000)
{
    const HWND box = wait_dialog(panel, DialogKind::message, within_ms);
    EXPECT_NE(box, nullptr) << "no message box within " << within_ms << " ms";
    if (box == nullptr)
        return L"";
    const std::wstring words = dialog_text(box, 0xFFFF);
    press(box, answer);
    return words;
}

// Install clicked, `program` given in the open dialog, and, when it is a
// program, the folder offered kept; what the folder dialog asked.
std::wstring start_install(const Panel &panel, const std::wstring &program, bool folder_asked = true)
{
    const HWND button = GetDlgItem(panel.window, id_install);
    EXPECT_TRUE(button_back(panel)) << "the button is greyed before the install";
    PostMessageW(panel.window, WM_COMMAND, MAKEWPARAM(id_install, BN_CLICKED), reinterpret_cast<LPARAM>(button));
    const HWND open = wait_dialog(panel, DialogKind::open_file, 15000);
    EXPECT_NE(open, nullptr) << "no open dialog";
    if (open == nullptr)
        return L"";
    EXPECT_FALSE(IsWindowEnabled(button)) << "the button is not greyed while the install asks";
    SetDlgItemTextW(open, GetDlgItem(open, 0x47C) != nullptr ? 0x47C : 0x480, program.c_str());
    press(open, IDOK);
    if (!folder_asked)
        return L"";
    const HWND folder = wait_dialog(panel, DialogKind::folder, 15000);
    EXPECT_NE(folder, nullptr) << "no folder dialog";
    if (folder == nullptr)
        return L"";
    std::wstring asked;
    for (HWND child = GetWindow(folder, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        wchar_t words[1024] = L"";
        GetWindowTextW(child, words, 1024);
        asked += std::wstring(words) + L"\n";
    }
    Sleep(500);  // the selection of the program's folder made on opening
    press(folder, IDOK);
    return asked;
}

#define EXPECT_HOLDS(text, part)                                                                             \
    EXPECT_NE((text).find(part), std::wstring::npos) << "'" << narrow(part) << "' not in:\n" << narrow(text)

std::vector<std::string> contents(const std::wstring &folder, std::initializer_list<const wchar_t *> names)
{
    std::vector<std::string> all;
    for (const wchar_t *name : names)
        all.push_back(read_bytes(folder + L"\\" + name));
    return all;
}

class PanelInstall : public ::testing::Test {
  protected:
    void SetUp() override
    {
        meter_ok(1, "reset");
        meter_ok(2, "reset");
        lay_out_release();
        panel = open_panel(release_folder(width));
    }
    void TearDown() override { close_panel(panel); }
    Panel panel;
};

}  // namespace

// Each program gets the drivers of its own width; the setting file there
// stays byte for byte; the installed velread's check says the meter answers.
TEST_F(PanelInstall, EachProgramGetsTheDriversOfItsWidthAndTheCheckProvesThem)
{
    for (const int bits : {width, other_width}) {
        SCOPED_TRACE(std::to_string(bits) + "-bit program");
        const std::wstring folder = program_folder(bits);
        const std::string ini = read_bytes(folder + L"\\velmor_1.ini");
        const std::wstring asked = start_install(panel, folder + L"\\acq.exe");
        // The installed drivers try the live view's port: it lends its ports
        // while they are checked, as to the search, and nothing else may
        // take them meanwhile (Wine does not hold a port for one program
        // alone, as Windows does, so only the window shows it).
        std::wstring status;
        bool stop_go_clickable = true, find_clickable = true;
        for (int i = 0; i < 500 && status.find(L"Checking the drivers installed in") == std::wstring::npos; ++i) {
            status = text_of(panel, id_setting_state);
            stop_go_clickable = IsWindowEnabled(GetDlgItem(panel.window, id_stop_go)) != FALSE;
            find_clickable = IsWindowEnabled(GetDlgItem(panel.window, id_find)) != FALSE;
            Sleep(10);
        }
        if (bits == width) {  // (the other width's check ends at once here: no program of it runs)
            EXPECT_HOLDS(status, L"Checking the drivers installed in " + folder);
            EXPECT_FALSE(stop_go_clickable) << "the live view did not lend its port for the check";
            EXPECT_FALSE(find_clickable) << "a search could start beside the install's check";
        }
        const std::wstring the_width = L"a " + std::to_wstring(bits) + L"-bit program: the " + std::to_wstring(bits) +
                                       L"-bit drivers.";
        EXPECT_HOLDS(asked, the_width);
        const std::wstring said = answer_message(panel, IDOK);
        EXPECT_HOLDS(said, L"acq.exe: " + the_width);
        EXPECT_HOLDS(said, L"velmor_1.dll: copied");
        EXPECT_HOLDS(said, L"velmor_1.ini: the setting file, left as it is");
        if (bits == width)
            EXPECT_HOLDS(said, L"velmor_1.dll (velread --check, status 0): In short: velmor_1 (COM1): the meter answers");
        for (const wchar_t *name : files) {
            EXPECT_EQ(machine_width(folder + L"\\" + name), bits) << narrow(name);
            EXPECT_EQ(read_bytes(folder + L"\\" + name), read_bytes(release_folder(bits) + L"\\" + name))
                << narrow(name);
        }
        EXPECT_EQ(read_bytes(folder + L"\\velmor_1.ini"), ini) << "the setting file changed";
        EXPECT_TRUE(button_back(panel));
    }
    // The live view went on after the check.
    wchar_t live[256] = L"";
    GetDlgItemTextW(panel.window, id_stop_go, live, 256);
    EXPECT_EQ(std::wstring(live), L"&Stop");
}

// What is no Windows program is said so, and nothing is asked further.
TEST_F(PanelInstall, WhatIsNoProgramIsSaidSo)
{
    const std::wstring folder = program_folder(width);
    start_install(panel, folder + L"\\velmor_1.ini", false);
    EXPECT_HOLDS(answer_message(panel, IDOK, 15000), L"velmor_1.ini is not a Windows program");
    EXPECT_EQ(read_bytes(folder + L"\\velmor_1.dll"), "") << "something was installed";
    EXPECT_TRUE(button_back(panel));
}

// An older driver: both versions named, No leaves it, Yes replaces it; the
// same version again is left as it is.
TEST_F(PanelInstall, AnotherVersionGoesOnlyOnConsent)
{
    const std::wstring folder = program_folder(width);
    const std::string old_driver = older(build_file(L"velmor_1.dll"));
    write_bytes(folder + L"\\velmor_1.dll", old_driver);
    for (const int answer : {IDNO, IDYES}) {
        SCOPED_TRACE(answer == IDYES ? "yes" : "no");
        start_install(panel, folder + L"\\acq.exe");
        const std::wstring asked = answer_message(panel, answer);
        EXPECT_HOLDS(asked, L"velmor_1.dll, version 1.0.0, is in " + folder);
        EXPECT_HOLDS(asked, L"this zip brings version " + widen(VELMOR_VERSION_TEXT));
        const std::wstring said = answer_message(panel, IDOK);
        if (answer == IDNO) {
            EXPECT_HOLDS(said, L"Nothing changed.");
            EXPECT_TRUE(read_bytes(folder + L"\\velmor_1.dll") == old_driver) << "replaced without consent";
            EXPECT_EQ(read_bytes(folder + L"\\velread.exe"), "") << "something was installed without consent";
        } else {
            EXPECT_HOLDS(said, L"velmor_1.dll: version 1.0.0 replaced");
            EXPECT_TRUE(read_bytes(folder + L"\\velmor_1.dll") == read_bytes(build_file(L"velmor_1.dll"))) << "not replaced";
        }
    }
    // With the live view stopped by the technician, which the install's
    // check leaves stopped.
    SendMessageW(GetDlgItem(panel.window, id_stop_go), BM_CLICK, 0, 0);
    start_install(panel, folder + L"\\acq.exe");
    EXPECT_HOLDS(answer_message(panel, IDOK), L"velmor_1.dll: the same version was there already, left as it is");
    EXPECT_TRUE(button_back(panel));
    // (Read by waiting for it: with both cores busy a single read of the
    // button can time out and come back empty.)
    std::wstring live;
    EXPECT_TRUE(wait_for(panel, id_stop_go, L"&Go on", 3000, &live))
        << "the install started the live view the technician stopped: " << narrow(live);
}

// velmor_2.dll held open by a running program, both drivers older and the
// replacement agreed: every file is left as it was, and the words say what to do.
TEST_F(PanelInstall, AFileInUseLeavesEveryFileWhole)
{
    const std::wstring folder = program_folder(width);
    write_bytes(folder + L"\\velmor_1.dll", older(build_file(L"velmor_1.dll")));
    write_bytes(folder + L"\\velmor_2.dll", older(build_file(L"velmor_2.dll")));
    const auto before = contents(folder, {L"velmor_1.dll", L"velmor_2.dll", L"velpanel.exe", L"velread.exe"});
    const HANDLE held = CreateFileW((folder + L"\\velmor_2.dll").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    start_install(panel, folder + L"\\acq.exe");
    answer_message(panel, IDYES);
    const std::wstring said = answer_message(panel, IDOK);
    CloseHandle(held);
    EXPECT_HOLDS(said, L"velmor_2.dll is in use by a running program: close the acquisition program, then install "
                       L"again. Nothing changed.");
    EXPECT_EQ(contents(folder, {L"velmor_1.dll", L"velmor_2.dll", L"velpanel.exe", L"velread.exe"}), before);
}

// A folder Windows refuses: the window asks Windows for rights for the copy
// alone, velread --install started through ShellExecuteEx "runas".  Wine
// grants them without a prompt, and the folder refuses that instance too:
// its exit status comes back as words, nothing changed.
TEST_F(PanelInstall, AFolderWindowsRefusesIsAskedOfAnInstanceWithRights)
{
    const char *refused = std::getenv("VELPANEL_REFUSED");
    if (refused == nullptr || *refused == '\0')
        GTEST_SKIP() << "no folder Windows refuses here (panel_install.sh makes one where the file system can)";
    const std::wstring folder = widen(refused);
    start_install(panel, folder + L"\\acq.exe");
    wchar_t status[512] = L"";
    for (int i = 0; i < 100 && std::wstring(status).find(L"administrator rights") == std::wstring::npos; ++i) {
        GetDlgItemTextW(panel.window, id_setting_state, status, 512);
        Sleep(20);
    }
    EXPECT_HOLDS(std::wstring(status), L"asking Windows for administrator rights for the copy alone");
    const std::wstring said = answer_message(panel, IDOK);
    EXPECT_HOLDS(said, L"With administrator rights: Windows does not allow writing in " + folder);
    EXPECT_HOLDS(said, L"Nothing changed.");
    EXPECT_EQ(read_bytes(folder + L"\\velmor_1.dll"), "");
}
