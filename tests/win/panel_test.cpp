// The technician's window driven as a person drives it, under Wine with a
// display (Xvfb) and the virtual meters: velpanel is copied with the drivers
// into a folder of the run, started, its controls found by their
// identifiers, clicked, and their texts read.  COM1 and COM2 have the
// session's meters; tests/win/panel_ports.sh maps COM3 to COM16 and puts a
// third meter on COM7, behind which a test plants a USB adapter in the
// prefix's registry (tools/planted).
#include "driver_under_test.h"
#include "meter.h"
#include "panel_ids.h"
#include "panel_window.h"
#include "planted.h"

#include <gtest/gtest.h>
#include <tlhelp32.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Whether the process has a module of that name loaded.
bool has_module(const Panel &panel, const wchar_t *name)
{
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, panel.process.dwProcessId);
    if (snapshot == INVALID_HANDLE_VALUE)
        return false;
    MODULEENTRY32W module = {};
    module.dwSize = sizeof module;
    bool found = false;
    for (BOOL more = Module32FirstW(snapshot, &module); more && !found; more = Module32NextW(snapshot, &module))
        found = lstrcmpiW(module.szModule, name) == 0;
    CloseHandle(snapshot);
    return found;
}

// Runs `act` with every thread of the window's process but its window's
// held still, so that what `act` clicks is all done before the meter work's
// thread can wake and see any of it.
template <typename Act>
void with_meter_thread_held(const Panel &panel, Act act)
{
    const DWORD window_thread = GetWindowThreadProcessId(panel.window, nullptr);
    std::vector<HANDLE> held;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != panel.process.dwProcessId || entry.th32ThreadID == window_thread)
            continue;
        const HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID);
        if (thread != nullptr && SuspendThread(thread) != static_cast<DWORD>(-1))
            held.push_back(thread);
        else if (thread != nullptr)
            CloseHandle(thread);
    }
    CloseHandle(snapshot);
    EXPECT_FALSE(held.empty()) << "no thread of velpanel's but its window's to hold";
    act();
    for (const HANDLE thread : held) {
        ResumeThread(thread);
        CloseHandle(thread);
    }
}

std::string file_text(const std::wstring &path)
{
    std::string bytes;
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "(none)";
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        bytes.append(buffer, got);
    CloseHandle(file);
    return bytes;
}

// The USB adapters a test plants: a CH340 without a serial number of its
// own, an FTDI with one.
const char ch340[] = "VID_1A86&PID_7523";
const char ftdi[] = "VID_0403&PID_6001";

class Window : public ::testing::Test {
protected:
    // Wine starts its desktop for the first program of a session that asks
    // for one, where a PC's is always there: started before a window's
    // first answer is timed.
    static void SetUpTestSuite() { GetDesktopWindow(); }
    void SetUp() override
    {
        for (int port : {1, 2, 7})
            meter_ok(port, "reset");
    }
    void TearDown() override
    {
        for (int port : {1, 2, 7})
            meter(port, "reset");
        for (const char *product : {ch340, ftdi})
            unplug_product(product);
    }
};

// The search list's line for COM<port>, or "(none)".
std::wstring list_line(const Panel &panel, unsigned port)
{
    const HWND list = GetDlgItem(panel.window, id_found);
    const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT item = 0; item < count; ++item) {
        if (static_cast<unsigned>(SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(item), 0)) != port)
            continue;
        std::wstring line(static_cast<size_t>(SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(item), 0)) + 1, L'\0');
        line.resize(static_cast<size_t>(
            SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&line[0]))));
        return line;
    }
    return L"(none)";
}

// COM<port> picked in the search's list, as a click on its line does.
void pick(const Panel &panel, unsigned port)
{
    const HWND list = GetDlgItem(panel.window, id_found);
    const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT item = 0; item < count; ++item)
        if (static_cast<unsigned>(SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(item), 0)) == port)
            SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(item), 0);
    SendMessageW(panel.window, WM_COMMAND, MAKEWPARAM(id_found, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
}

// The first answer within 2 s of opening with a meter present.
constexpr int first_answer_ms = 2000;

TEST_F(Window, TheSummarySaysWhatEachDriverFinds)
{
    struct Row {
        const char *what;
        std::initializer_list<int> drivers;
        const char *com2;
        // Parts of each driver's lines: velread --check's summary, where
        // the port came from, what to try.
        std::initializer_list<const wchar_t *> line1, line2;
    };
    const Row rows[] = {
        {"both drivers, a meter on COM1 only", {1, 2}, "noport",
         {L"velmor_1 (COM1): the meter answers, 7.02 pH, 123 mV\n", L"the driver uses its own port, COM1."},
         {L"velmor_2 (COM2): no meter, this PC has no such port\n", L"the driver uses its own port, COM2.\n",
          L"What to try: plug in the meter's serial adapter",
          // The search is one click away: the advice names its button.
          L"then click \"Find the meter\" in this window"}},
        {"velmor_2 missing", {1}, "reset", {L"velmor_1 (COM1): the meter answers"}, {L"velmor_2.dll: not in this folder"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        meter_ok(2, row.com2);
        Panel panel = open_panel(panel_folder(L"panel-summary", row.drivers));
        EXPECT_SHOWS_BY(panel, id_summary_first, *row.line1.begin(), panel.started + pc_ms(first_answer_ms));
        if (std::wstring(*row.line1.begin()).find(L"answers") != std::wstring::npos)
            std::printf("first answer %.0f ms after velpanel was started\n", now_ms() - panel.started);
        for (const wchar_t *part : row.line1)
            EXPECT_SHOWS(panel, id_summary_first, part, 0);
        for (const wchar_t *part : row.line2)
            EXPECT_SHOWS(panel, id_summary_first + 1, part, 3000);
        close_panel(panel);
    }
}

TEST_F(Window, LiveDigitsFollowTheMeterAndAbsenceShowsItsReason)
{
    Panel panel = open_panel(panel_folder(L"panel-live", {1}));
    EXPECT_SHOWS(panel, id_ph, L"7.02 pH", 4000);
    EXPECT_SHOWS(panel, id_mv, L"123 mV", 1000);
    meter_ok(1, "reply RD  0456 mV pH 6.54");
    EXPECT_SHOWS(panel, id_ph, L"6.54 pH", 3000);
    EXPECT_SHOWS(panel, id_mv, L"456 mV", 1000);
    meter_ok(1, "silent on");
    // The first reason shown is already the port's, not a guess before it was tried.
    EXPECT_SHOWS(panel, id_live_state, L"absent — ", 6000);
    EXPECT_SHOWS(panel, id_live_state, L"absent — velmor_1 (COM1): the port opens, but the meter does not answer\nWhat to try: switch the meter on", 0);
    EXPECT_EQ(text_of(panel, id_ph), L"—");
    meter_ok(1, "silent off");
    EXPECT_SHOWS(panel, id_ph, L"6.54 pH", 6000);
    EXPECT_SHOWS(panel, id_live_state, L"velmor_1 read on COM1", 1000);
    // One channel missing: its reason beside the other's value, from the
    // port tried once after the round.
    const struct {
        const char *what;
        std::string meter;
        const wchar_t *reason;
    } missing[] = {
        {"no pH in any reply", "reply RD  0456 mV pH ----",
         L"pH absent: the meter's reply holds none where the driver reads it. Check that the meter's display shows a "
         L"value in pH."},
        // Only the driver's own request for the pH lands on the first line:
        // the next request, the driver's for the mV, and the try after them
        // get whole replies.
        {"no pH in one reply of three",
         meter_script("panel-one-in-three.script", {"RD  0456 mV pH ----", "RD  0456 mV pH 6.54", "RD  0456 mV pH 6.54"}),
         L"pH absent in this reading, but the meter gave one when asked again: a reply lost on the way."},
    };
    for (const auto &row : missing) {
        SCOPED_TRACE(row.what);
        meter_ok(1, row.meter);
        EXPECT_SHOWS(panel, id_live_state, L"velmor_1 read on COM1, once a second\n" + std::wstring(row.reason), 6000);
        EXPECT_EQ(text_of(panel, id_ph), L"—");
        EXPECT_EQ(text_of(panel, id_mv), L"456 mV");
    }
    meter_ok(1, "reply RD  0456 mV pH 6.54");
    EXPECT_SHOWS(panel, id_ph, L"6.54 pH", 3000);
    EXPECT_EQ(text_of(panel, id_live_state), L"velmor_1 read on COM1, once a second");
    close_panel(panel);
}

TEST_F(Window, StopUnloadsTheDriverAndGoLoadsItAgain)
{
    Panel panel = open_panel(panel_folder(L"panel-stop", {1}));
    EXPECT_SHOWS(panel, id_ph, L"7.02 pH", 4000);
    EXPECT_TRUE(has_module(panel, L"velmor_1.dll"));
    click(panel, id_stop_go);
    EXPECT_SHOWS(panel, id_live_state, L"Stopped: velmor_1 is unloaded", 3000);
    EXPECT_FALSE(has_module(panel, L"velmor_1.dll")) << "stopped, yet the driver is still loaded";
    EXPECT_EQ(text_of(panel, id_stop_go), L"&Go on");
    click(panel, id_stop_go);
    EXPECT_SHOWS(panel, id_live_state, L"velmor_1 read on COM1", 3000);
    EXPECT_TRUE(has_module(panel, L"velmor_1.dll"));
    close_panel(panel);
}

TEST_F(Window, APortHeldByAnotherProgramIsLeftToItWithAQuestion)
{
    Panel panel = open_panel(panel_folder(L"panel-held", {1}));
    EXPECT_SHOWS(panel, id_ph, L"7.02 pH", 4000);
    meter_ok(1, "held");
    EXPECT_SHOWS(panel, id_live_state,
                 L"Port COM1 is in use: is the acquisition program open? The live view stops to leave it the port. "
                 L"To read here, close it, then click Go on.",
                 6000);
    EXPECT_EQ(text_of(panel, id_stop_go), L"&Go on");
    // The window no longer knocks at the port: free again, it stays the
    // other program's until the technician says otherwise.
    meter_ok(1, "appear");
    meter_ok(1, "clear");
    Sleep(2500);
    EXPECT_EQ(meter(1, "commands"), "ok 0") << "the window asked the meter while it was to leave the port alone";
    EXPECT_FALSE(has_module(panel, L"velmor_1.dll"));
    EXPECT_SHOWS(panel, id_live_state, L"is the acquisition program open?", 0);
    click(panel, id_stop_go);
    EXPECT_SHOWS(panel, id_live_state, L"velmor_1 read on COM1", 4000);
    close_panel(panel);
}

// Clicks quicker than the meter work: "Go on" then "Find" before its thread
// wakes, and "Find" while the opening checks still use the ports.  Either
// way the search runs once the ports are free, and Find comes back.
TEST_F(Window, FindClickedBeforeTheMeterWorkCatchesUpStillSearches)
{
    Panel panel = open_panel(panel_folder(L"panel-race", {1}));
    EXPECT_SHOWS(panel, id_ph, L"7.02 pH", 4000);
    click(panel, id_stop_go);
    EXPECT_SHOWS(panel, id_live_state, L"Stopped: velmor_1 is unloaded", 3000);
    with_meter_thread_held(panel, [&] {
        click(panel, id_stop_go);
        click(panel, id_find);
    });
    EXPECT_SHOWS(panel, id_search_state, L"the meter answers on COM1", 8000);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(panel.window, id_find))) << "Find stays greyed after the search";
    EXPECT_SHOWS(panel, id_live_state, L"velmor_1 read on COM1", 4000);
    close_panel(panel);
}

TEST_F(Window, FindClickedDuringTheOpeningChecksWaitsForThem)
{
    // The opening checks take their time: COM1's meter answers late, COM2's
    // not at all, which velmor_2's check waits out.  Over a second and a half
    // to click in while they run.
    meter_ok(1, "delay 600");
    meter_ok(2, "silent on");
    Panel panel = open_panel(panel_folder(L"panel-early-find", {1, 2}));
    // The window is found before it has written its lines: wait for the
    // check to show, which then lasts a time-out at least.
    std::wstring seen;
    ASSERT_TRUE(wait_for(panel, id_summary_first + 1, L"velmor_2: checking\u2026", 1000, &seen) &&
                seen == L"velmor_2: checking\u2026")
        << "velmor_2's line shows '" << narrow(seen) << "': no race left to test";
    click(panel, id_find);
    // While the search runs, no driver is being checked or loaded, and Stop
    // / Go on cannot be clicked: they would take each other's port for one
    // held by another program.
    // What is seen counts only when the search still runs after it was
    // seen: the search may end, and the live view go on, in between.
    std::wstring state;
    auto searching = [&] {
        state = text_of(panel, id_search_state);
        return state.find(L"Searching ") == 0 && state.find(L" ports") != std::wstring::npos;
    };
    bool checked_beside = false, clickable_beside = false, loaded_beside = false;
    const double end = now_ms() + pc_ms(8000);
    do {
        if (searching()) {
            const bool checking = text_of(panel, id_summary_first + 1).find(L"checking") != std::wstring::npos;
            const bool clickable = IsWindowEnabled(GetDlgItem(panel.window, id_stop_go));
            const bool loaded = has_module(panel, L"velmor_1.dll");
            if (searching()) {
                checked_beside = checked_beside || checking;
                clickable_beside = clickable_beside || clickable;
                loaded_beside = loaded_beside || loaded;
            }
        }
        Sleep(10);
    } while (state.find(L"ports asked") == std::wstring::npos && now_ms() < end);
    EXPECT_FALSE(checked_beside) << "the search started while velmor_2 was still being checked";
    EXPECT_FALSE(clickable_beside) << "Stop / Go on could be clicked while the search ran";
    EXPECT_FALSE(loaded_beside) << "the driver was loaded while the search ran";
    EXPECT_NE(state.find(L"the meter answers on COM1"), std::wstring::npos) << narrow(state);
    EXPECT_SHOWS(panel, id_summary_first + 1, L"velmor_2 (COM2): the port opens, but the meter does not answer", 0);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(panel.window, id_find)));
    EXPECT_SHOWS(panel, id_live_state, L"velmor_1 read on COM1", 4000);
    close_panel(panel);
}

TEST_F(Window, TheSearchFindsTheMeterOnCom7AndUseThisPortWritesTheSetting)
{
    // Only COM7 answers.  COM1 and COM2 are there but silent, as a PC's own
    // ports with nothing plugged in: each takes a whole time-out, so a search
    // that asked the ports one after another would take two.
    meter_ok(1, "silent on");
    meter_ok(2, "silent on");
    meter_ok(7, "reply RD  0321 mV pH 4.01");
    const std::wstring folder = panel_folder(L"panel-search", {1});
    put_file(folder + L"\\velmor_1.ini", "; the lab's notes\r\nport=COM3 ; the old adapter\r\n");
    Panel panel = open_panel(folder);
    // (COM3 leads to an empty directory, which Wine refuses to open as a port
    // in use; the search must still go on to the others.)
    EXPECT_SHOWS(panel, id_summary_first, L"velmor_1 (COM3): the port is held by another program", 3000);
    EXPECT_SHOWS(panel, id_summary_first, L"velmor_1.ini names COM3.", 0);
    const double clicked = now_ms();
    click(panel, id_find);
    std::wstring said;
    EXPECT_TRUE(wait_for(panel, id_search_state, L"the meter answers on COM7", 8000, &said)) << narrow(said);
    std::printf("search: '%s', %.0f ms from the click, the live view's stop included\n", narrow(said).c_str(),
                now_ms() - clicked);
    // "16 ports asked in 0.4 s": every port (and any the machine has of its
    // own), and one time-out at most.
    wchar_t *after = nullptr;
    EXPECT_GE(std::wcstol(said.c_str(), &after, 10), 16) << narrow(said);
    const std::wstring asked = L" ports asked in ";
    ASSERT_EQ(std::wstring(after).compare(0, asked.size(), asked), 0) << narrow(said);
    const double seconds = std::wcstod(after + asked.size(), nullptr);
    EXPECT_LE(seconds * 1000, pc_ms(1500)) << "the search took one time-out per port, or more";
    click(panel, id_use);
    EXPECT_SHOWS(panel, id_setting_state,
                 L"velmor_1.ini written: port=COM7. velmor_1 now reads the meter on COM7: 4.01 pH, 321 mV.", 6000);
    // The summary is checked afresh, never left naming the port it had before.
    EXPECT_SHOWS(panel, id_summary_first, L"velmor_1 (COM7): the meter answers, 4.01 pH, 321 mV", 1000);
    EXPECT_SHOWS(panel, id_summary_first, L"velmor_1.ini names COM7.", 0);
    close_panel(panel);
    EXPECT_EQ(file_text(folder + L"\\velmor_1.ini"), "; the lab's notes\r\nport=COM7 ; the old adapter\r\n");
    // A fresh load of the driver reads the meter there.
    const HMODULE driver = LoadLibraryW((folder + L"\\velmor_1.dll").c_str());
    ASSERT_NE(driver, nullptr);
    EXPECT_DOUBLE_EQ(VELMOR_ENTRY(driver, stdead)(0), 4.01);
    FreeLibrary(driver);
}

TEST_F(Window, AnIniTxtBesideAnyDriverIsOfferedToBeRenamed)
{
    struct Row {
        const char *what;
        std::initializer_list<int> drivers;
        const wchar_t *live;     // what the live view reads once velmor_1.ini.txt is renamed
    };
    // velmor_1 finds nothing on its own COM1; its misnamed file names COM7.
    const Row rows[] = {
        {"beside the driver read live", {1}, L"velmor_1 read on COM7"},
        {"beside another driver than the one read live", {1, 2}, L"velmor_2 read on COM2"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        meter_ok(1, "noport");
        const std::wstring folder = panel_folder(L"panel-misnamed", row.drivers);
        put_file(folder + L"\\velmor_1.ini.txt", "port=COM7\r\n");
        Panel panel = open_panel(folder);
        EXPECT_SHOWS(panel, id_misnamed_state,
                     L"There is a file velmor_1.ini.txt beside the driver: Windows added \".txt\" to its name", 4000);
        EXPECT_TRUE(IsWindowVisible(GetDlgItem(panel.window, id_misnamed_rename)));
        click(panel, id_misnamed_rename);
        EXPECT_SHOWS(panel, id_setting_state, L"velmor_1.ini.txt renamed velmor_1.ini", 2000);
        // velmor_1's line no longer says its file is misnamed.
        EXPECT_SHOWS(panel, id_summary_first, L"velmor_1 (COM7): the meter answers", 6000);
        EXPECT_SHOWS(panel, id_summary_first, L"velmor_1.ini names COM7.", 0);
        EXPECT_SHOWS(panel, id_live_state, row.live, 6000);
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(panel.window, id_misnamed_rename)));
        close_panel(panel);
        EXPECT_EQ(file_text(folder + L"\\velmor_1.ini"), "port=COM7\r\n");
        EXPECT_EQ(GetFileAttributesW((folder + L"\\velmor_1.ini.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    }
}

// A USB adapter behind COM7: the search names it, the adapter button is
// offered only for a port that answered with one behind it, and a click
// writes adapter= in place of port=, which the reloaded driver follows.
TEST_F(Window, UseThisAdapterWritesTheAdapterAndTheDriverFollowsIt)
{
    for (const char *product : {ch340, ftdi})
        unplug_product(product);
    ASSERT_EQ(plant_device({ch340, "5&1A2B3C&0&1", "COM7"}), "");
    // An adapter on a port that does not open: named, but not offered.
    ASSERT_EQ(plant_device({ftdi, "A50285BI", "COM8"}), "");
    meter_ok(2, "silent on");
    meter_ok(7, "reply RD  0321 mV pH 4.01");
    const std::wstring folder = panel_folder(L"panel-adapter", {1});
    put_file(folder + L"\\velmor_1.ini", "; the lab's notes\r\nport=COM3 ; the old adapter\r\n");
    Panel panel = open_panel(folder);
    EXPECT_SHOWS(panel, id_summary_first, L"velmor_1 (COM3)", 3000);
    const HWND use_adapter = GetDlgItem(panel.window, id_use_adapter);
    EXPECT_FALSE(IsWindowEnabled(use_adapter)) << "offered before any search";
    click(panel, id_find);
    // COM1's meter answers too, first in the list: picked at first.
    EXPECT_SHOWS(panel, id_search_state, L"the meter answers on COM1", 8000);
    EXPECT_EQ(list_line(panel, 7), L"USB Serial Port (COM7), adapter USB\\VID_1A86&PID_7523: the meter answers, 4.01 pH, 321 mV");
    EXPECT_EQ(list_line(panel, 8).rfind(L"USB Serial Port (COM8), adapter USB\\VID_0403&PID_6001\\A50285BI: ", 0), 0u)
        << narrow(list_line(panel, 8));
    const struct {
        unsigned port;
        bool offered;
        const char *why;
    } picks[] = {
        {1, false, "the meter answers there, but no USB adapter is behind it"},
        {8, false, "a USB adapter, but the meter does not answer there"},
        {7, true, "the meter answers through a USB adapter"},
    };
    for (const auto &row : picks) {
        pick(panel, row.port);
        EXPECT_EQ(IsWindowEnabled(use_adapter) != FALSE, row.offered) << "COM" << row.port << ": " << row.why;
    }
    click(panel, id_use_adapter);
    EXPECT_SHOWS(panel, id_setting_state,
                 L"velmor_1.ini written: adapter=USB\\VID_1A86&PID_7523. velmor_1 now follows this adapter, on any "
                 L"USB socket: it reads the meter on COM7: 4.01 pH, 321 mV.",
                 6000);
    EXPECT_SHOWS(panel, id_summary_first, L"velmor_1 (COM7): the meter answers, 4.01 pH, 321 mV", 1000);
    // A static draws "&P" as an underlined P unless told not to: every line
    // that shows the adapter's id shows it whole.
    for (const int id : {id_summary_first, id_live_state, id_search_state, id_setting_state}) {
        const bool shows_id = text_of(panel, id).find(L"&PID_") != std::wstring::npos;
        EXPECT_FALSE(shows_id && (GetWindowLongW(GetDlgItem(panel.window, id), GWL_STYLE) & SS_NOPREFIX) == 0)
            << "control " << id << " drops the & of " << narrow(text_of(panel, id));
    }
    close_panel(panel);
    EXPECT_EQ(file_text(folder + L"\\velmor_1.ini"),
              "; the lab's notes\r\n; port=COM3 ; the old adapter\r\nadapter=USB\\VID_1A86&PID_7523\r\n");
    // A fresh load of the driver follows the adapter to the meter.
    const HMODULE driver = LoadLibraryW((folder + L"\\velmor_1.dll").c_str());
    ASSERT_NE(driver, nullptr);
    EXPECT_DOUBLE_EQ(VELMOR_ENTRY(driver, stdead)(0), 4.01);
    FreeLibrary(driver);
}

} // namespace
