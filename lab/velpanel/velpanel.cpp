// velpanel: the technician's window.  On opening it says what each driver
// beside it finds; then it reads the chosen driver live as a host does, finds
// the meter on any COM port when asked, and writes the port, or the USB
// adapter behind it, into the driver's setting file.
#include "chart.h"
#include "checkwords.h"
#include "filedialog.h"
#include "drivercheck.h"
#include "driverhost.h"
#include "installview.h"
#include "livestate.h"
#include "livewords.h"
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
    LiveView live;                   // what the live view does: livestate.h
    Search *search = nullptr;        // the search under way or last done, its ports kept for "Use this port"
                                     // and "Use this adapter"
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

// Every opening check has come.
bool all_checked(const Panel &panel)
{
    for (const DriverSummary &summary : panel.summaries)
        if (!summary.done)
            return false;
    return true;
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
        {id_use_adapter, L"BUTTON", child | WS_TABSTOP | BS_PUSHBUTTON | WS_DISABLED, Say::panel_use_adapter},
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
        set_text(panel, id_summary_first + i, summary_text(panel.summaries[i], i, panel.language));
        SendMessageW(control(panel, id_driver), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(driver_files[i]));
    }
    show_misnamed_offer(panel);
}

// ---- The live view's state -----------------------------------------------

// The port picked in the list of the search that ended; nullptr for none.
const FoundPort *picked_port(const Panel &panel)
{
    const HWND list = control(panel, id_found);
    const LRESULT item = SendMessageW(list, LB_GETCURSEL, 0, 0);
    if (item == LB_ERR || panel.search == nullptr || panel.search->thread != nullptr)
        return nullptr;
    const auto number = static_cast<unsigned>(SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(item), 0));
    for (const FoundPort &port : panel.search->ports)
        if (port.number == number)
            return &port;
    return nullptr;
}

// The picked port answered and is a USB adapter a setting can name.
bool adapter_offered(const Panel &panel)
{
    const FoundPort *port = picked_port(panel);
    return !ports_lent(panel.live) && port != nullptr && port->check.cause == PortCause::value && port->is_adapter;
}

// The buttons as the state has them.  While the ports are lent to the
// search or to the install's check, Go on (or a rename's check of its
// driver, or the other borrower) would try a port beside it, one the
// borrower is trying.
void show_mode(Panel &panel)
{
    const bool busy = ports_lent(panel.live);
    set_text(panel, id_stop_go, text(panel, offers_go_on(panel.live) ? Say::panel_go : Say::panel_stop));
    EnableWindow(control(panel, id_stop_go), !busy);
    EnableWindow(control(panel, id_find), !busy);
    EnableWindow(control(panel, id_misnamed_rename), !busy);
    EnableWindow(control(panel, id_install), !busy && panel.install.mode == InstallMode::idle);
    EnableWindow(control(panel, id_use), !busy && panel.search != nullptr && meter_answered(*panel.search, 0));
    EnableWindow(control(panel, id_use_adapter), adapter_offered(panel));
}

// Moves the live view on by `event`: the meter thread told what to read, the
// buttons shown as the state has them.  The state before, for what to say.
LiveView apply(Panel &panel, const LiveEvent &event)
{
    const LiveView before = panel.live;
    panel.live = next_state(before, event);
    // Told to read nothing, the thread answers once the ports are free: also
    // when it read nothing already, as during the opening checks.
    if (driver_to_read(panel.live) != driver_to_read(before) || (waits_for_stop(panel.live) && !waits_for_stop(before)))
        read_live(panel.work, driver_to_read(panel.live));
    if (panel.live.mode != before.mode || panel.live.after_search != before.after_search)
        show_mode(panel);
    return before;
}

void start_search_now(Panel &panel)
{
    panel.search = new Search;
    panel.search->window = panel.window;
    panel.search->ports = com_ports();
    set_text(panel, id_search_state,
             panel.search->ports.empty() ? std::wstring(text(panel, Say::panel_search_none))
                                         : say(Say::panel_searching, panel.language, {std::to_wstring(panel.search->ports.size())}));
    start_search(*panel.search);
}

// ---- What the meter work says --------------------------------------------

void on_summary(Panel &panel, int index, const DriverSummary &summary)
{
    panel.summaries[index] = summary;
    set_text(panel, id_summary_first + index, summary_text(panel.summaries[index], index, panel.language));
    show_misnamed_offer(panel);
    if (!all_checked(panel))
        return;
    // Live: the first driver that reaches the meter, else the first there is.
    int chosen = -1;
    for (int i = driver_count - 1; i >= 0; --i)
        if (panel.summaries[i].loaded && (chosen < 0 || panel.summaries[i].check.port_check.cause == PortCause::value ||
                                          panel.summaries[chosen].check.port_check.cause != PortCause::value))
            chosen = i;
    const LiveView before = apply(panel, {LiveEventKind::checks_done, chosen});
    if (before.driver >= 0 || panel.live.driver < 0)
        return;
    SendMessageW(control(panel, id_driver), CB_SETCURSEL, static_cast<WPARAM>(chosen), 0);
    set_text(panel, id_live_state, say(Say::panel_live_starting, panel.language, {driver_name(chosen)}));
}

// What the round was, for the live view's state.
LiveEvent round_event(const LiveRound &round)
{
    int values = 0;
    for (const double value : round.value)
        values += value != absent_reading;
    const LiveEventKind kind = values == channel_count                               ? LiveEventKind::round_whole
                               : values > 0                                          ? LiveEventKind::round_partial
                               : round.check.port_check.cause == PortCause::in_use ? LiveEventKind::round_in_use
                                                                                     : LiveEventKind::round_absent;
    return {kind, -1, {}, round.after_reload};
}

// The first round through the driver loaded afresh after its setting
// changed: its summary lines must not go on naming the port it had before,
// and a port or adapter just written is proven, or not.
void show_reload(Panel &panel, const LiveRound &round, const WrittenSetting &written)
{
    const int driver = panel.live.driver;
    panel.summaries[driver].check = round.check;
    set_text(panel, id_summary_first + driver, summary_text(panel.summaries[driver], driver, panel.language));
    if (written.kind != WrittenKind::nothing)
        set_text(panel, id_setting_state,
                 proof_text(round, driver, written, file_name(setting_path(panel.folder, driver_files[driver])),
                            panel.language));
}

// A round through the window: the chart, the state, the digits, what the
// live view says, and a reload's proof.
void on_round(Panel &panel, const LiveRound &round)
{
    remember(panel.history, round);
    InvalidateRect(control(panel, id_chart), nullptr, FALSE);
    const LiveEvent event = round_event(round);
    const bool left_port = leaves_port(panel.live, event);
    const LiveView before = apply(panel, event);
    for (int channel = 0; channel < channel_count; ++channel)
        set_text(panel, id_ph + channel, value_text(channel, round.value[channel], panel.language));
    set_text(panel, id_live_state, round_text(round, panel.live.driver, left_port, panel.language));
    if (round.after_reload)
        show_reload(panel, round, before.proving);
}

void on_stopped(Panel &panel)
{
    const LiveView before = apply(panel, {LiveEventKind::stopped});
    if (panel.live.mode == before.mode)
        return;
    // A port left to another program keeps its question.
    const bool held = ports_lent(panel.live) && panel.live.after_search == LiveMode::held_by_other_program;
    if (panel.live.driver >= 0 && !held)
        set_text(panel, id_live_state, say(Say::panel_live_stopped, panel.language, {driver_name(panel.live.driver)}));
    if (panel.live.mode == LiveMode::searching)
        start_search_now(panel);
    if (panel.live.mode == LiveMode::installing)
        start_install_check(panel.install);
}

void on_news(Panel &panel, const MeterNews &news)
{
    switch (news.kind) {
    case NewsKind::summary:
        on_summary(panel, news.driver, news.summary);
        break;
    case NewsKind::round:
        on_round(panel, news.round);
        break;
    case NewsKind::stopped:
        on_stopped(panel);
        break;
    case NewsKind::load_failed:
        set_text(panel, id_live_state,
                 say(Say::headline_detail, panel.language, {driver_name(news.driver), load_failure_words(news.failure)}));
        break;
    }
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
    apply(panel, {LiveEventKind::search_done});
    show_mode(panel);  // the port picked: also when the search changed no mode
}

// ---- What the technician does --------------------------------------------

void on_find(Panel &panel)
{
    if (ports_lent(panel.live))
        return;
    delete panel.search;
    panel.search = nullptr;
    SendMessageW(control(panel, id_found), LB_RESETCONTENT, 0, 0);
    const LiveView before = apply(panel, {LiveEventKind::find});
    if (panel.live.mode == LiveMode::searching)
        start_search_now(panel);
    else
        set_text(panel, id_search_state,
                 text(panel, before.mode == LiveMode::checking_drivers ? Say::panel_search_after_check
                                                                       : Say::panel_search_stopping));
}

// What a write into the setting file did: written, the driver loads afresh
// and its first round proves it (show_reload); else why not.
void show_written(Panel &panel, WriteOutcome outcome, const std::wstring &path, DWORD error,
                  const WrittenSetting &written)
{
    const std::wstring adapter(written.adapter.begin(), written.adapter.end());  // ASCII
    switch (outcome) {
    case WriteOutcome::written:
        set_text(panel, id_setting_state, L"");
        apply(panel, {LiveEventKind::setting_written, -1, written});
        reload_driver(panel.work);
        break;
    case WriteOutcome::unwritable:
        set_text(panel, id_setting_state, say(Say::panel_setting_unwritable, panel.language, {panel.folder}));
        break;
    case WriteOutcome::too_large:
        set_text(panel, id_setting_state, say(Say::panel_setting_too_large, panel.language, {file_name(path)}));
        break;
    case WriteOutcome::not_an_adapter:
        set_text(panel, id_setting_state, say(Say::panel_adapter_refused, panel.language, {file_name(path), adapter}));
        break;
    case WriteOutcome::failed:
        set_text(panel, id_setting_state, say(Say::panel_setting_write_failed, panel.language, {path, system_error_words(error)}));
        break;
    }
}

void on_use(Panel &panel)
{
    const FoundPort *port = picked_port(panel);
    if (port == nullptr || port->check.cause != PortCause::value || panel.live.driver < 0) {
        set_text(panel, id_setting_state, text(panel, Say::panel_use_pick_first));
        return;
    }
    const std::wstring path = setting_path(panel.folder, driver_files[panel.live.driver]);
    DWORD error = 0;
    const WriteOutcome outcome = write_port_setting(path, port->number, error);
    show_written(panel, outcome, path, error, {WrittenKind::port, port->number, ""});
}

// The adapter rather than its COM number: the driver finds it on whatever
// port Windows gives it, in any USB socket.
void on_use_adapter(Panel &panel)
{
    const FoundPort *port = picked_port(panel);
    if (!adapter_offered(panel) || panel.live.driver < 0) {
        set_text(panel, id_setting_state, text(panel, Say::panel_use_pick_first));
        return;
    }
    char adapter[sizeof(AdapterName)];
    adapter_text(port->adapter, adapter);
    const std::wstring path = setting_path(panel.folder, driver_files[panel.live.driver]);
    DWORD error = 0;
    const WriteOutcome outcome = write_adapter_setting(path, adapter, error);
    show_written(panel, outcome, path, error, {WrittenKind::adapter, 0, adapter});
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
        if (driver == panel.live.driver)
            reload_driver(panel.work);
    } else {
        set_text(panel, id_setting_state,
                 say(Say::panel_misnamed_rename_failed, panel.language, {file_name(from), system_error_words(GetLastError())}));
    }
    show_misnamed_offer(panel);
}

// The install borrows the live view's ports for its check, and the status
// line.
InstallView &lend_install(Panel &panel)
{
    // Lent as to the search: a live view the technician stopped, or one
    // that left the port to its holder, is left so after.
    const auto borrow = [](void *state) {
        Panel &p = *static_cast<Panel *>(state);
        apply(p, {LiveEventKind::install_check});
        if (p.live.mode == LiveMode::installing)  // the ports free already
            start_install_check(p.install);
    };
    const auto give_back = [](void *state) { apply(*static_cast<Panel *>(state), {LiveEventKind::install_done}); };
    const auto show_status = [](void *state, const std::wstring &words) {
        set_text(*static_cast<Panel *>(state), id_setting_state, words);
    };
    panel.install.window = panel.window;
    panel.install.button = id_install;
    panel.install.host = InstallHost{&panel, borrow, give_back, show_status};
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
    const std::wstring filter = file_filter(text(panel, Say::panel_csv_filter), L"*.csv");
    OPENFILENAMEW dialog = file_dialog(panel.window, filter, path);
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
        if (reinterpret_cast<HWND>(l) == control(*panel, id_live_state) && shows_absence(panel->live)) {
            SetTextColor(reinterpret_cast<HDC>(w), RGB(170, 0, 0));
            SetBkColor(reinterpret_cast<HDC>(w), GetSysColor(COLOR_BTNFACE));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
        }
        break;
    case WM_METER_NEWS: {
        // The news is the window's from the post on (meterwork.h).
        const MeterNews *news = reinterpret_cast<const MeterNews *>(l);
        on_news(*panel, *news);
        delete news;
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
        case id_stop_go: apply(*panel, {LiveEventKind::stop_go}); return 0;
        case id_save: on_save(*panel); return 0;
        case id_find: on_find(*panel); return 0;
        case id_use: on_use(*panel); return 0;
        case id_use_adapter: on_use_adapter(*panel); return 0;
        case id_found:
            if (HIWORD(w) == LBN_SELCHANGE)
                show_mode(*panel);
            return 0;
        case id_misnamed_rename: on_rename(*panel); return 0;
        case id_install: install_for_a_program(lend_install(*panel)); return 0;
        case id_driver:
            if (HIWORD(w) == CBN_SELCHANGE) {
                panel->history.samples.clear();
                apply(*panel, {LiveEventKind::driver_chosen,
                               static_cast<int>(SendMessageW(control(*panel, id_driver), CB_GETCURSEL, 0, 0))});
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
