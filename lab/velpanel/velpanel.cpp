// velpanel: the technician's window.  On opening it says what each driver
// beside it finds; then it reads the chosen driver live as a host does, finds
// the meter on any COM port when asked, and writes the port into the
// driver's setting file.
#include "chart.h"
#include "checkwords.h"
#include "drivercheck.h"
#include "driverhost.h"
#include "installview.h"
#include "meter.h"
#include "meterwork.h"
#include "panel_ids.h"
#include "panel_layout.h"
#include "paths.h"
#include "search.h"
#include "settingwrite.h"
#include "texts.h"

#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

struct Panel {
    HINSTANCE instance = nullptr;
    HWND window = nullptr;
    Language language = Language::english;
    std::wstring folder;
    Layout layout;
    MeterWork work;
    History history;
    DriverSummary summaries[driver_count];
    int driver = -1;
    bool running = true;
    bool absent = false;             // the live view shows why a reading is absent
    bool port_held = false;          // it stopped itself: another program holds the port
    Search *search = nullptr;        // the search under way or last done
    bool search_after_stop = false;  // the search waits for the driver to let go of its port
    bool resume_after_search = false;
    unsigned written_port = 0;       // the port just written, until the driver proves it
    InstallView install;
};

const wchar_t *text(const Panel &panel, Say id)
{
    return say(id, panel.language);
}

HWND control(const Panel &panel, int id)
{
    return GetDlgItem(panel.window, id);
}

// Words of another length may take more lines or fewer: the rows follow.
void set_text(Panel &panel, int id, const std::wstring &words)
{
    SetWindowTextW(control(panel, id), words.c_str());
    lay_out(panel.layout);
}

std::wstring driver_name(int index)
{
    return driver_name_of_file(driver_files[index]);
}

// A driver's lines: velread's summary line, where its port came from, and
// what to try when the meter does not answer there.
std::wstring summary_text(const Panel &panel, int index)
{
    const DriverSummary &s = panel.summaries[index];
    const std::wstring name = driver_name(index);
    if (!s.done)
        return say(Say::panel_checking, panel.language, {name});
    if (!s.present)
        return say(Say::panel_not_here, panel.language, {driver_files[index]});
    if (!s.loaded)
        return say(Say::headline_detail, panel.language, {name, load_failure_words(s.load_failure)});
    // The setting file lies beside the window's own program: its name is enough.
    std::wstring text = summary_words(s.check) + L"\n" + setting_words(s.check, FileNamed::by_name);
    const std::wstring to_try = to_try_words(s.check, Reader::window);
    if (!to_try.empty())
        text += L"\n" + say(Say::to_try_label, panel.language, {to_try});
    return text;
}

// A reading as people write it: "7,02 pH" in French.
std::wstring value_text(const Panel &panel, int channel, double value)
{
    return number_for_people(value, panel.language) + L" " + from_windows_1252(channels[channel].unit);
}

// The opening checks are still trying the drivers' ports.
bool checking_drivers(const Panel &panel)
{
    for (const DriverSummary &summary : panel.summaries)
        if (!summary.done)
            return true;
    return false;
}

// A driver whose setting file is there only under a name Windows shows as
// the right one (velmor_1.ini.txt: Notepad adds the ending), as its check found it and
// while that file is still there; -1 for none.  Offered to be renamed, for
// every driver beside the window, not only the one read live.
int misnamed_driver(const Panel &panel)
{
    for (int i = 0; i < driver_count; ++i) {
        const DriverSummary &s = panel.summaries[i];
        if (s.done && s.loaded && s.check.source == PortSource::misnamed &&
            is_file(s.check.setting_path))
            return i;
    }
    return -1;
}

void show_misnamed_offer(Panel &panel)
{
    const int driver = misnamed_driver(panel);
    if (driver >= 0) {
        const std::wstring misnamed = file_name(panel.summaries[driver].check.setting_path);
        const std::wstring ini = file_name(setting_path(panel.folder, driver_files[driver]));
        set_text(panel, id_misnamed_state,
                 say(Say::panel_misnamed_found, panel.language, {misnamed, misnamed.substr(misnamed.rfind(L'.'))}));
        set_text(panel, id_misnamed_rename, say(Say::panel_misnamed_rename, panel.language, {ini}));
    }
    ShowWindow(control(panel, id_misnamed_state), driver >= 0 ? SW_SHOW : SW_HIDE);
    ShowWindow(control(panel, id_misnamed_rename), driver >= 0 ? SW_SHOW : SW_HIDE);
    lay_out(panel.layout);
}

// ---- Controls ------------------------------------------------------------

void make_controls(Panel &panel)
{
    struct Made {
        int id;
        const wchar_t *window_class;
        DWORD style;
        Say words;
    };
    constexpr DWORD child = WS_CHILD | WS_VISIBLE;
    constexpr DWORD label = child | SS_NOPREFIX;
    // Made in tab order.
    const Made made[] = {
        {id_summary_heading, L"STATIC", label, Say::panel_heading},
        {id_install, L"BUTTON", child | WS_TABSTOP | BS_PUSHBUTTON, Say::panel_install},
        {id_summary_first, L"STATIC", label, Say::panel_checking},
        {id_summary_first + 1, L"STATIC", label, Say::panel_checking},
        {id_driver_label, L"STATIC", child, Say::panel_driver_label},
        {id_driver, WC_COMBOBOXW, child | WS_TABSTOP | CBS_DROPDOWNLIST | WS_VSCROLL, Say::panel_driver_label},
        {id_stop_go, L"BUTTON", child | WS_TABSTOP | BS_DEFPUSHBUTTON, Say::panel_stop},
        {id_save, L"BUTTON", child | WS_TABSTOP | BS_PUSHBUTTON, Say::panel_save},
        {id_ph, L"STATIC", label | SS_CENTER, Say::panel_no_reading_yet},
        {id_mv, L"STATIC", label | SS_CENTER, Say::panel_no_reading_yet},
        {id_live_state, L"STATIC", label, Say::panel_live_heading},
        {id_chart, chart_class, child, Say::panel_chart_caption},
        {id_find, L"BUTTON", child | WS_TABSTOP | BS_PUSHBUTTON, Say::panel_find},
        {id_find_warning, L"STATIC", label, Say::panel_find_warning},
        {id_found, WC_LISTBOXW, child | WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT,
         Say::panel_find},
        {id_use, L"BUTTON", child | WS_TABSTOP | BS_PUSHBUTTON | WS_DISABLED, Say::panel_use_port},
        {id_search_state, L"STATIC", label, Say::panel_find},
        {id_setting_state, L"STATIC", label, Say::panel_find},
        {id_misnamed_state, L"STATIC", label, Say::panel_misnamed_found},
        {id_misnamed_rename, L"BUTTON", child | WS_TABSTOP | BS_PUSHBUTTON, Say::panel_misnamed_rename},
    };
    for (const Made &m : made) {
        const bool state = m.id == id_search_state || m.id == id_setting_state || m.id == id_found || m.id == id_misnamed_state;
        const std::wstring words = state ? L"" : say(m.words, panel.language, {driver_name(0)});
        const HWND made_window = CreateWindowExW(0, m.window_class, words.c_str(), m.style, 0, 0, 10, 10,
                                                 panel.window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(m.id)),
                                                 panel.instance, nullptr);
        if (m.id == id_chart)
            SetWindowLongPtrW(made_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&panel.history));
    }
    for (int i = 0; i < driver_count; ++i) {
        set_text(panel, id_summary_first + i, summary_text(panel, i));
        SendMessageW(control(panel, id_driver), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(driver_files[i]));
    }
    show_misnamed_offer(panel);
}

// ---- What the meter work says --------------------------------------------

void on_summary(Panel &panel, int index, DriverSummary *summary)
{
    panel.summaries[index] = *summary;
    delete summary;
    set_text(panel, id_summary_first + index, summary_text(panel, index));
    show_misnamed_offer(panel);
    if (checking_drivers(panel) || panel.driver >= 0)
        return;
    // Live: the first driver that reaches the meter, else the first there is.
    int chosen = -1;
    for (int i = driver_count - 1; i >= 0; --i)
        if (panel.summaries[i].loaded && (chosen < 0 || panel.summaries[i].check.port_check.cause == PortCause::value ||
                                          panel.summaries[chosen].check.port_check.cause != PortCause::value))
            chosen = i;
    if (chosen < 0)
        return;
    panel.driver = chosen;
    SendMessageW(control(panel, id_driver), CB_SETCURSEL, static_cast<WPARAM>(chosen), 0);
    set_text(panel, id_live_state, say(Say::panel_live_starting, panel.language, {driver_name(chosen)}));
    choose_driver(panel.work, chosen);
}

void on_stop_go(Panel &panel);

// Why `channel` gave nothing while another channel gave a value, from what
// the port said when tried once after the round.
std::wstring missing_words(const Panel &panel, int channel, const LiveRound &round)
{
    const PortCheck &tried = round.tried_after;
    const std::wstring unit = from_windows_1252(channels[channel].unit);
    const std::wstring none = say(Say::no_reading_of, panel.language, {unit});
    if (tried.cause != PortCause::value)
        return say(Say::panel_channel_absent_because, panel.language, {none, summary_words(round.check, tried)});
    if (tried.readings[channel] == absent_reading)
        return say(Say::panel_channel_not_in_reply, panel.language, {none, unit});
    return say(Say::panel_channel_lost, panel.language, {none});
}

void on_reading(Panel &panel, LiveRound *round)
{
    remember(panel.history, *round);
    InvalidateRect(control(panel, id_chart), nullptr, FALSE);
    bool any = false;
    for (int channel = 0; channel < channel_count; ++channel) {
        const double v = round->value[channel];
        any = any || v != absent_reading;
        set_text(panel, id_ph + channel, v == absent_reading ? std::wstring(L"—") : value_text(panel, channel, v));
    }
    panel.absent = !any;
    const DriverCheck &check = round->check;
    if (any) {
        std::wstring state = say(Say::panel_live_reading, panel.language, {driver_name(panel.driver), shown_port(check)});
        for (int channel = 0; channel < channel_count; ++channel)
            if (round->value[channel] == absent_reading) {
                state += L"\n" + missing_words(panel, channel, *round);
                panel.absent = true;
            }
        set_text(panel, id_live_state, state);
    } else if (check.port_check.cause == PortCause::in_use && !(panel.written_port != 0 && !round->after_reload)) {
        // (A round read before the reload that "Use this port" asked for
        // names the old port: stopping for it would drop the reload, and with
        // it the proof that the meter reads on the new one.)
        // Most likely the acquisition program.  The window leaves it the port
        // rather than try it each second and take it the moment that program
        // lets go, to start again say, which it would then find in use.
        set_text(panel, id_live_state,
                 say(Say::panel_port_held, panel.language, {shown_port(check), label_words(Say::panel_go)}));
        if (panel.running)
            on_stop_go(panel);
        panel.port_held = true;
    } else {
        // Why, as velread --check says it, and what to try.
        std::wstring why = say(Say::panel_absent_because, panel.language, {summary_words(check)});
        const std::wstring to_try = to_try_words(check, Reader::window);
        if (!to_try.empty())
            why += L"\n" + say(Say::to_try_label, panel.language, {to_try});
        set_text(panel, id_live_state, why);
    }
    // The driver was loaded afresh after its setting changed: its summary
    // lines must not go on naming the port it had before.
    if (round->after_reload) {
        panel.summaries[panel.driver].check = check;
        set_text(panel, id_summary_first + panel.driver, summary_text(panel, panel.driver));
    }
    if (round->after_reload && panel.written_port != 0) {
        const std::wstring ini = file_name(setting_path(panel.folder, driver_files[panel.driver]));
        const std::wstring port = port_name(panel.written_port);
        if (any && check.port == panel.written_port)
            set_text(panel, id_setting_state,
                     say(Say::panel_setting_written, panel.language,
                         {ini, port, driver_name(panel.driver), readings_words(check.port_check.readings)}));
        else
            set_text(panel, id_setting_state,
                     say(Say::panel_setting_written_no_reading, panel.language,
                         {ini, port, driver_name(panel.driver), verdict_words(check)}));
        panel.written_port = 0;
    }
    delete round;
}

void start_search_now(Panel &panel)
{
    panel.search_after_stop = false;
    panel.search = new Search;
    panel.search->window = panel.window;
    panel.search->ports = com_ports();
    set_text(panel, id_search_state,
             panel.search->ports.empty() ? std::wstring(text(panel, Say::panel_search_none))
                                         : say(Say::panel_searching, panel.language, {std::to_wstring(panel.search->ports.size())}));
    start_search(*panel.search);
}

void on_stopped(Panel &panel)
{
    if (panel.driver >= 0 && !panel.port_held)
        set_text(panel, id_live_state, say(Say::panel_live_stopped, panel.language, {driver_name(panel.driver)}));
    if (panel.search_after_stop)
        start_search_now(panel);
}

void on_searched(Panel &panel)
{
    Search &search = *panel.search;
    end_search(search);
    const HWND list = control(panel, id_found);
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    int first_found = -1;
    std::wstring found_port;
    for (const FoundPort &port : search.ports) {
        const std::wstring com = port_name(port.number);
        const std::wstring line = searched_port_words(found_port_name(port), port.check);
        const LRESULT item = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
        SendMessageW(list, LB_SETITEMDATA, static_cast<WPARAM>(item), static_cast<LPARAM>(port.number));
        if (port.check.cause == PortCause::value && first_found < 0) {
            first_found = static_cast<int>(item);
            found_port = com;
        }
    }
    const std::wstring took = seconds_for_people(search.elapsed_ms, panel.language);
    const std::wstring count = std::to_wstring(search.ports.size());
    if (first_found >= 0) {
        SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(first_found), 0);
        set_text(panel, id_search_state, say(Say::panel_search_found, panel.language, {count, took, found_port}));
    } else if (!search.ports.empty()) {
        set_text(panel, id_search_state, say(Say::panel_search_nobody, panel.language, {count, took}));
    }
    EnableWindow(control(panel, id_use), first_found >= 0);
    EnableWindow(control(panel, id_find), TRUE);
    EnableWindow(control(panel, id_stop_go), TRUE);
    EnableWindow(control(panel, id_misnamed_rename), TRUE);
    if (panel.resume_after_search) {
        panel.resume_after_search = false;
        on_stop_go(panel);
    }
}

// ---- What the technician does --------------------------------------------

void on_stop_go(Panel &panel)
{
    panel.port_held = false;
    panel.running = !panel.running;
    set_text(panel, id_stop_go, text(panel, panel.running ? Say::panel_stop : Say::panel_go));
    set_running(panel.work, panel.running);
}

void on_find(Panel &panel)
{
    if (panel.search != nullptr && panel.search->thread != nullptr)
        return;
    delete panel.search;
    panel.search = nullptr;
    // Go on, or a rename's check of its driver, during the search would try
    // a port beside it, one the search is trying.
    EnableWindow(control(panel, id_find), FALSE);
    EnableWindow(control(panel, id_use), FALSE);
    EnableWindow(control(panel, id_stop_go), FALSE);
    EnableWindow(control(panel, id_misnamed_rename), FALSE);
    SendMessageW(control(panel, id_found), LB_RESETCONTENT, 0, 0);
    // The meter work lets go of its ports first (the live driver's, or those
    // the opening checks try), or the meter's own port would look busy.
    if (panel.running && (panel.driver >= 0 || checking_drivers(panel))) {
        panel.resume_after_search = true;
        panel.search_after_stop = true;
        panel.running = false;
        set_text(panel, id_search_state,
                 text(panel, checking_drivers(panel) ? Say::panel_search_after_check : Say::panel_search_stopping));
        set_running(panel.work, false);
    } else {
        start_search_now(panel);
    }
}

void on_use(Panel &panel)
{
    const HWND list = control(panel, id_found);
    const LRESULT item = SendMessageW(list, LB_GETCURSEL, 0, 0);
    const unsigned port = item == LB_ERR ? 0 : static_cast<unsigned>(SendMessageW(list, LB_GETITEMDATA, item, 0));
    bool answered = false;
    if (panel.search != nullptr)
        for (const FoundPort &found : panel.search->ports)
            answered = answered || (found.number == port && found.check.cause == PortCause::value);
    if (!answered || panel.driver < 0) {
        set_text(panel, id_setting_state, text(panel, Say::panel_use_pick_first));
        return;
    }
    const std::wstring path = setting_path(panel.folder, driver_files[panel.driver]);
    DWORD error = 0;
    switch (write_port_setting(path, port, error)) {
    case WriteOutcome::written:
        panel.written_port = port;
        set_text(panel, id_setting_state, L"");
        if (!panel.running)
            on_stop_go(panel);
        reload_driver(panel.work);
        break;
    case WriteOutcome::unwritable:
        set_text(panel, id_setting_state, say(Say::panel_setting_unwritable, panel.language, {panel.folder}));
        break;
    case WriteOutcome::too_large:
        set_text(panel, id_setting_state, say(Say::panel_setting_too_large, panel.language, {file_name(path)}));
        break;
    case WriteOutcome::failed:
        set_text(panel, id_setting_state, say(Say::panel_setting_write_failed, panel.language, {path, system_error_words(error)}));
        break;
    case WriteOutcome::not_an_adapter: // an adapter's write alone gives it
        break;
    }
}

void on_rename(Panel &panel)
{
    const int driver = misnamed_driver(panel);
    if (driver < 0)
        return;
    const std::wstring from = panel.summaries[driver].check.setting_path;
    const std::wstring to = setting_path(panel.folder, driver_files[driver]);
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
        set_text(panel, id_setting_state, say(Say::panel_misnamed_renamed, panel.language, {file_name(from), file_name(to)}));
        // Its line must not go on saying the file is misnamed; the live
        // driver also reads it at once.
        check_driver_again(panel.work, driver);
        if (driver == panel.driver)
            reload_driver(panel.work);
    } else {
        set_text(panel, id_setting_state,
                 say(Say::panel_misnamed_rename_failed, panel.language, {file_name(from), system_error_words(GetLastError())}));
    }
    show_misnamed_offer(panel);
}

// The install lends the live view's port for its check, as a click on Stop
// and on Go on would, and the status line.
InstallView &lend_install(Panel &panel)
{
    const auto let_go = [](void *state) {
        Panel &p = *static_cast<Panel *>(state);
        if (!p.running)
            return false;  // stopped by the technician: left stopped after
        on_stop_go(p);
        return true;
    };
    const auto go_on = [](void *state) {
        Panel &p = *static_cast<Panel *>(state);
        if (!p.running)
            on_stop_go(p);
    };
    const auto show_status = [](void *state, const std::wstring &words) {
        set_text(*static_cast<Panel *>(state), id_setting_state, words);
    };
    panel.install.window = panel.window;
    panel.install.button = id_install;
    panel.install.host = InstallHost{&panel, let_go, go_on, show_status, panel.work.idle};
    return panel.install;
}

// The readings shown, as velread writes them: time,channel,value,unit, a
// failed reading with an empty value and the unit "absent".
void on_save(Panel &panel)
{
    if (panel.history.samples.empty()) {
        set_text(panel, id_setting_state, text(panel, Say::panel_save_nothing));
        return;
    }
    wchar_t path[MAX_PATH * 4] = L"velmor.csv";
    std::wstring filter = std::wstring(text(panel, Say::panel_csv_filter)) + L'\0' + L"*.csv" + L'\0' + L'\0';
    OPENFILENAMEW dialog = {};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = panel.window;
    dialog.lpstrFilter = filter.c_str();
    dialog.lpstrFile = path;
    dialog.nMaxFile = sizeof path / sizeof path[0];
    dialog.lpstrDefExt = L"csv";
    dialog.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    if (!GetSaveFileNameW(&dialog))
        return;
    std::wstring rows = std::wstring(csv_header) + L"\r\n";
    for (const Sample &s : panel.history.samples)
        for (std::int32_t channel = 0; channel < channel_count; ++channel)
            rows += csv_row(s.time, channel, s.value[channel], channels[channel].unit) + L"\r\n";
    // ASCII throughout: each character is its byte.
    const std::string csv(rows.begin(), rows.end());
    const HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    const bool saved = file != INVALID_HANDLE_VALUE &&
                       WriteFile(file, csv.data(), static_cast<DWORD>(csv.size()), &written, nullptr) &&
                       written == csv.size();
    const DWORD error = GetLastError();
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    set_text(panel, id_setting_state,
             saved ? say(Say::panel_saved, panel.language, {std::to_wstring(channel_count * panel.history.samples.size()), path})
                   : say(Say::panel_save_failed, panel.language, {path, system_error_words(error)}));
}

LRESULT CALLBACK panel_proc(HWND window, UINT message, WPARAM w, LPARAM l)
{
    auto *panel = reinterpret_cast<Panel *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_NCCREATE) {
        panel = static_cast<Panel *>(reinterpret_cast<CREATESTRUCTW *>(l)->lpCreateParams);
        panel->window = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(panel));
    }
    if (panel == nullptr)
        return DefWindowProcW(window, message, w, l);
    switch (message) {
    case WM_CREATE:
        make_controls(*panel);
        start_layout(panel->layout, window);
        start_meter_work(panel->work, window, panel->folder);
        return 0;
    case WM_SIZE:
        lay_out(panel->layout);
        return 0;
    case WM_DPICHANGED: {
        change_dpi(panel->layout, HIWORD(w));
        const RECT *suggested = reinterpret_cast<const RECT *>(l);
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        lay_out(panel->layout);
        return 0;
    }
    case WM_VSCROLL:
        on_vscroll(panel->layout, w);
        return 0;
    case WM_MOUSEWHEEL:
        on_wheel(panel->layout, w);
        return 0;
    case WM_GETMINMAXINFO:
        limit_size(panel->layout, *reinterpret_cast<MINMAXINFO *>(l));
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(panel->layout.font);
    case DM_GETDEFID:
        return MAKELRESULT(id_stop_go, DC_HASDEFID);
    case WM_CTLCOLORSTATIC:
        if (reinterpret_cast<HWND>(l) == control(*panel, id_live_state) && panel->absent) {
            SetTextColor(reinterpret_cast<HDC>(w), RGB(170, 0, 0));
            SetBkColor(reinterpret_cast<HDC>(w), GetSysColor(COLOR_BTNFACE));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
        }
        break;
    case WM_SUMMARY:
        on_summary(*panel, static_cast<int>(w), reinterpret_cast<DriverSummary *>(l));
        return 0;
    case WM_READING:
        on_reading(*panel, reinterpret_cast<LiveRound *>(l));
        return 0;
    case WM_STOPPED:
        on_stopped(*panel);
        return 0;
    case WM_LOAD_FAILED: {
        auto *failure = reinterpret_cast<LoadFailure *>(l);
        set_text(*panel, id_live_state,
                 say(Say::headline_detail, panel->language, {driver_name(static_cast<int>(w)), load_failure_words(*failure)}));
        delete failure;
        return 0;
    }
    case WM_SEARCHED:
        on_searched(*panel);
        return 0;
    case WM_INSTALLED:
        on_installed(panel->install, reinterpret_cast<InstallJob *>(l));
        return 0;
    case WM_COMMAND:
        switch (LOWORD(w)) {
        case id_stop_go: on_stop_go(*panel); return 0;
        case id_save: on_save(*panel); return 0;
        case id_find: on_find(*panel); return 0;
        case id_use: on_use(*panel); return 0;
        case id_misnamed_rename: on_rename(*panel); return 0;
        case id_install: install_for_a_program(lend_install(*panel)); return 0;
        case id_driver:
            if (HIWORD(w) == CBN_SELCHANGE) {
                panel->driver = static_cast<int>(SendMessageW(control(*panel, id_driver), CB_GETCURSEL, 0, 0));
                panel->history.samples.clear();
                choose_driver(panel->work, panel->driver);
            }
            return 0;
        }
        break;
    case WM_DESTROY:
        stop_meter_work(panel->work);
        if (panel->search != nullptr)
            end_search(*panel->search);
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, w, l);
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, wchar_t *, int show)
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    INITCOMMONCONTROLSEX common = {sizeof common, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&common);
    static Panel panel;
    panel.instance = instance;
    set_language(user_language());
    panel.language = current_language();
    panel.history.language = panel.language;
    panel.folder = program_folder();
    register_chart_class(instance);

    WNDCLASSEXW kind = {};
    kind.cbSize = sizeof kind;
    kind.lpfnWndProc = panel_proc;
    kind.hInstance = instance;
    kind.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    kind.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                                 GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    kind.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    kind.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    kind.lpszClassName = VELPANEL_CLASS;
    RegisterClassExW(&kind);

    // (Its children drawn over by nothing of the window's own background.)
    const HWND window = CreateWindowExW(WS_EX_CONTROLPARENT, VELPANEL_CLASS, text(panel, Say::panel_title),
                                        WS_OVERLAPPEDWINDOW | WS_VSCROLL | WS_CLIPCHILDREN, CW_USEDEFAULT,
                                        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, &panel);
    if (window == nullptr)
        return 1;
    fit_to_work_area(panel.layout);
    ShowWindow(window, show);
    UpdateWindow(window);
    SetFocus(GetDlgItem(window, id_stop_go));

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (!IsDialogMessageW(window, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        follow_focus(panel.layout);
    }
    return static_cast<int>(message.wParam);
}
