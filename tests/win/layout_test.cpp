// The window's layout checked from its controls as Windows shows them, at
// the screen, scale and language panel_layout.sh gives the run: with the
// longest words the window says (a misnamed velmor_1.ini.txt, both drivers
// without a meter, the search's result), at its start size and resized,
// no two controls overlap, each comes whole into the client area at some
// scroll position, and each text fits its control in its own font.
#include "driver_under_test.h"
#include "layout_probe.h"
#include "panel_ids.h"
#include "panel_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Shown {
    HWND control;
    int id;
    RECT box;  // in the window's client area
};

BOOL CALLBACK add_child(HWND child, LPARAM list)
{
    auto &controls = *reinterpret_cast<std::vector<Shown> *>(list);
    const HWND parent = GetParent(child);
    RECT box;
    GetWindowRect(child, &box);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT *>(&box), 2);
    if (IsWindowVisible(child) && !IsRectEmpty(&box))
        controls.push_back({child, GetDlgCtrlID(child), box});
    return TRUE;
}

// The window's own controls that show (not the combo box's parts).
std::vector<Shown> shown_controls(HWND window)
{
    std::vector<Shown> controls;
    EnumChildWindows(window, add_child, reinterpret_cast<LPARAM>(&controls));
    std::vector<Shown> own;
    for (const Shown &c : controls)
        if (GetParent(c.control) == window)
            own.push_back(c);
    return own;
}

std::wstring words_of(HWND control)
{
    wchar_t words[2048] = {};
    GetWindowTextW(control, words, 2048);
    return words;
}

// Each static's and button's words fit inside it, measured in velpanel's
// own process with the control's own font (layout_probe.h).
void expect_words_fit(HWND window)
{
    static const HMODULE probe = LoadLibraryW(widen(LAYOUT_PROBE_DLL).c_str());
    ASSERT_NE(probe, nullptr) << LAYOUT_PROBE_DLL;
    const auto hook_proc = reinterpret_cast<HOOKPROC>(reinterpret_cast<void (*)()>(GetProcAddress(probe, "probe_hook")));
    const HANDLE mapping =
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(ProbeFindings), probe_mapping);
    auto *findings = static_cast<ProbeFindings *>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(ProbeFindings)));
    ASSERT_NE(findings, nullptr);
    findings->count = -1;
    const HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, hook_proc, probe, GetWindowThreadProcessId(window, nullptr));
    SendMessageW(window, RegisterWindowMessageW(probe_message), 0, 0);
    UnhookWindowsHookEx(hook);
    EXPECT_GE(findings->count, 0) << "the probe did not run in velpanel's process";
    for (int i = 0; i < findings->count; ++i) {
        const WordsNeed &need = findings->needs[i];
        if (!IsWindowVisible(need.control))
            continue;
        RECT inside;
        GetClientRect(need.control, &inside);
        const int id = GetDlgCtrlID(need.control);
        const std::string words = narrow(words_of(need.control));
        EXPECT_LE(need.height_px, inside.bottom)
            << "control " << id << " is " << inside.bottom << " px high, its words need " << need.height_px << ": '"
            << words << "'";
        EXPECT_LE(need.width_px, inside.right)
            << "control " << id << " is " << inside.right << " px wide, its words need " << need.width_px << ": '"
            << words << "'";
    }
    UnmapViewOfFile(findings);
    CloseHandle(mapping);
}

void expect_apart(const std::vector<Shown> &controls, const char *where)
{
    for (size_t i = 0; i < controls.size(); ++i)
        for (size_t j = i + 1; j < controls.size(); ++j) {
            RECT both;
            EXPECT_FALSE(IntersectRect(&both, &controls[i].box, &controls[j].box))
                << where << ": controls " << controls[i].id << " and " << controls[j].id << " overlap";
        }
}

// No two controls overlap, and scrolled from top to bottom a line at a
// time, every control is whole in the client area at one step at least.
void expect_all_reachable(HWND window, const char *size)
{
    SendMessageW(window, WM_VSCROLL, SB_TOP, 0);
    std::vector<int> seen_whole;
    std::vector<int> ids;
    for (int step = 0; step < 1000; ++step) {
        RECT area;
        GetClientRect(window, &area);
        const std::vector<Shown> controls = shown_controls(window);
        // (Scrolling moves them all alike.)
        if (step == 0)
            expect_apart(controls, size);
        for (const Shown &c : controls) {
            if (std::find(ids.begin(), ids.end(), c.id) == ids.end())
                ids.push_back(c.id);
            RECT inside;
            if (IntersectRect(&inside, &c.box, &area) && EqualRect(&inside, &c.box))
                seen_whole.push_back(c.id);
        }
        // (The scroll bar's position is not to be read from another
        // process: the end is where a line down moves nothing.)
        SendMessageW(window, WM_VSCROLL, SB_LINEDOWN, 0);
        const std::vector<Shown> after = shown_controls(window);
        if (!after.empty() && !controls.empty() && EqualRect(&after.front().box, &controls.front().box))
            break;
    }
    for (int id : ids)
        EXPECT_NE(std::find(seen_whole.begin(), seen_whole.end(), id), seen_whole.end())
            << size << ": control " << id << " is never whole in the window, however far it scrolls";
    SendMessageW(window, WM_VSCROLL, SB_TOP, 0);
}

RECT work_area()
{
    RECT work;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    return work;
}

TEST(Layout, EveryControlFitsAndIsReachableAtEverySize)
{
    const HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    const char *asked = std::getenv("VELPANEL_LAYOUT_DPI");
    ASSERT_EQ(dpi, asked != nullptr ? std::atoi(asked) : 96) << "the screen's scale is not the one the run asked";
    const RECT work = work_area();
    std::printf("screen %dx%d at %d dpi, work area %ldx%ld\n", GetSystemMetrics(SM_CXSCREEN),
                GetSystemMetrics(SM_CYSCREEN), dpi, work.right - work.left, work.bottom - work.top);

    // velmor_1 finds no port and has a misnamed setting file beside it;
    // velmor_2's meter is silent: the longest summary, what to try and
    // the rename offer, and the live view's reason why nothing is read.
    meter_ok(1, "noport");
    meter_ok(2, "silent on");
    const std::wstring folder = panel_folder(L"panel-layout", {1, 2});
    put_file(folder + L"\\velmor_1.ini.txt", "port=COM7\r\n");
    Panel panel = open_panel(folder);
    ASSERT_NE(panel.window, nullptr);
    for (int i = 0; i < 200 && !IsWindowVisible(panel.window); ++i)
        Sleep(20);
    {
        SCOPED_TRACE("on opening, before any reading");
        const std::wstring waiting = text_of(panel, id_ph);
        EXPECT_NE(waiting, L"\u2014") << "the live view read before the window was looked at";
        expect_words_fit(panel.window);
    }
    RECT frame;
    GetWindowRect(panel.window, &frame);
    RECT inside;
    EXPECT_TRUE(IntersectRect(&inside, &frame, &work) && EqualRect(&inside, &frame))
        << "the window starts at " << frame.left << "," << frame.top << "-" << frame.right << "," << frame.bottom
        << ", beyond the work area";

    EXPECT_SHOWS(panel, id_misnamed_state, L"velmor_1.ini.txt", 6000);
    EXPECT_SHOWS(panel, id_live_state, L"absent \u2014 ", 8000);
    click(panel, id_find);
    std::wstring said;
    EXPECT_TRUE(wait_for(panel, id_search_state, L" COM7", 8000, &said)) << narrow(said);
    EXPECT_TRUE(wait_for(panel, id_live_state, L"absent \u2014 ", 8000, &said)) << narrow(said);

    const struct {
        const char *what;
        int width_px, height_px;  // 0: the start size
    } sizes[] = {
        {"the start size", 0, 0},
        {"the whole work area", work.right - work.left, work.bottom - work.top},
        {"half the work area's height", work.right - work.left, (work.bottom - work.top) / 2},
        {"as narrow and short as it goes", 200, 200},
    };
    for (const auto &size : sizes) {
        SCOPED_TRACE(size.what);
        if (size.width_px > 0)
            SetWindowPos(panel.window, nullptr, work.left, work.top, size.width_px, size.height_px,
                         SWP_NOZORDER | SWP_NOACTIVATE);
        RECT area;
        GetClientRect(panel.window, &area);
        std::printf("%s: client area %ldx%ld\n", size.what, area.right, area.bottom);
        expect_all_reachable(panel.window, size.what);
        expect_words_fit(panel.window);
    }
    close_panel(panel);
}

} // namespace
