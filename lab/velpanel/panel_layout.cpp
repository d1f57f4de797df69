#include "panel_layout.h"

#include "panel_ids.h"

#include <algorithm>
#include <string>

namespace {

enum class Face { normal, bold, digits };

// How a control's height follows its words.
enum class Fit {
    words,   // the lines its text takes at its width, as a static draws them; none when empty or hidden
    button,  // one line and the button's edges; none when hidden
    combo,   // the closed box the combo box makes for its font; its list drops below
    list,    // five of its items
    chart,   // a height of its own
    digits,  // one line of the digits' font, whatever it shows
};

struct Cell {
    int id;
    int width_dip;  // at least this wide, wider when its one line of words needs it;
                    // 0: an equal share of what the row's other cells leave
    Face face;
    Fit fit;
};

struct Row {
    int gap_above_dip;  // space above the row, when anything in it shows
    Cell cells[4];      // left to right; an id of 0 ends them
};

// The window from top to bottom, in its sections: what the drivers find,
// the live view, the search, the misnamed setting file.
const Row rows[] = {
    {10, {{id_summary_heading, 0, Face::bold, Fit::words}, {id_install, 180, Face::normal, Fit::button}}},
    {4, {{id_summary_first, 0, Face::normal, Fit::words}}},
    {8, {{id_summary_first + 1, 0, Face::normal, Fit::words}}},
    {16,
     {{id_driver_label, 40, Face::normal, Fit::words},
      {id_driver, 150, Face::normal, Fit::combo},
      {id_stop_go, 110, Face::normal, Fit::button},
      {id_save, 160, Face::normal, Fit::button}}},
    {8, {{id_ph, 0, Face::digits, Fit::digits}, {id_mv, 0, Face::digits, Fit::digits}}},
    {4, {{id_live_state, 0, Face::bold, Fit::words}}},
    {8, {{id_chart, 0, Face::normal, Fit::chart}}},
    {16, {{id_find, 150, Face::normal, Fit::button}, {id_find_warning, 0, Face::normal, Fit::words}}},
    // The list the whole width: a port's line names its device and adapter.
    {8, {{id_found, 0, Face::normal, Fit::list}}},
    {6, {{id_use, 150, Face::normal, Fit::button}, {id_use_adapter, 150, Face::normal, Fit::button}}},
    {6, {{id_search_state, 0, Face::normal, Fit::words}}},
    {6, {{id_setting_state, 0, Face::normal, Fit::words}}},
    {16, {{id_misnamed_state, 0, Face::normal, Fit::words}, {id_misnamed_rename, 150, Face::normal, Fit::button}}},
};

constexpr int layout_width_dip = 860;  // the client area's width at the start
constexpr int start_height_dip = 760;  // and its height, when the screen has room
constexpr int margin_dip = 12;         // around the content
constexpr int cell_gap_dip = 10;       // between the cells of a row
constexpr int share_least_dip = 200;   // the narrowest a shared cell gets before the window stops shrinking
constexpr int button_pad_x_dip = 12, button_pad_y_dip = 7;
constexpr int chart_dip = 170;
constexpr int list_lines = 5;
constexpr int dropped_list_dip = 160;  // the combo box's list, open
constexpr int least_height_dip = 240;  // the shortest the window may be made; the rest scrolls

int px(const Layout &layout, int dip)
{
    return MulDiv(dip, layout.dpi, 96);
}

HWND cell_window(const Layout &layout, int id)
{
    return GetDlgItem(layout.window, id);
}

bool shown(HWND control)
{
    return (GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE) != 0;
}

std::wstring words_of(HWND control)
{
    std::wstring words(static_cast<size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
    words.resize(static_cast<size_t>(GetWindowTextW(control, &words[0], static_cast<int>(words.size()))));
    return words;
}

// The size of `text` as a static control draws it in `font`, broken into
// lines at `width_px` (0: one line).
SIZE words_size(HDC dc, HWND control, HFONT font, const std::wstring &text, int width_px)
{
    const bool no_prefix = (GetWindowLongW(control, GWL_STYLE) & SS_NOPREFIX) != 0;
    UINT format = DT_CALCRECT | DT_EXPANDTABS | (no_prefix ? DT_NOPREFIX : 0u);
    format |= width_px > 0 ? DT_WORDBREAK : DT_SINGLELINE;
    RECT box = {0, 0, width_px > 0 ? width_px : 1, 0};
    const HGDIOBJ old = SelectObject(dc, font);
    DrawTextW(dc, text.empty() ? L" " : text.c_str(), -1, &box, format);
    SelectObject(dc, old);
    return {box.right, box.bottom};
}

int line_px(HDC dc, HFONT font)
{
    const HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICW metrics;
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    return metrics.tmHeight;
}

HFONT face_font(const Layout &layout, Face face)
{
    return face == Face::digits ? layout.big : face == Face::bold ? layout.bold : layout.font;
}

// A cell's width when it has one of its own.
int own_width(const Layout &layout, HDC dc, const Cell &cell, HWND window)
{
    int width = px(layout, cell.width_dip);
    if (cell.fit == Fit::button)
        width = std::max<int>(width, words_size(dc, window, layout.font, words_of(window), 0).cx + 2 * px(layout, button_pad_x_dip));
    if (cell.fit == Fit::words)
        width = std::max<int>(width, words_size(dc, window, face_font(layout, cell.face), words_of(window), 0).cx);
    return width;
}

// The digits in their large font when they fit on one line, else in the
// window's own: the waiting words are longer than any reading.
HFONT digits_font(const Layout &layout, HDC dc, HWND window, int width_px)
{
    return words_size(dc, window, layout.big, words_of(window), 0).cx <= width_px ? layout.big : layout.font;
}

int cell_height(const Layout &layout, HDC dc, const Cell &cell, HWND window, HFONT font, int width_px)
{
    switch (cell.fit) {
    case Fit::words: {
        const std::wstring words = words_of(window);
        return shown(window) && !words.empty() ? words_size(dc, window, font, words, width_px).cy : 0;
    }
    case Fit::button:
        return shown(window) ? line_px(dc, font) + 2 * px(layout, button_pad_y_dip) : 0;
    case Fit::combo: {
        RECT box;
        GetWindowRect(window, &box);
        return box.bottom - box.top;
    }
    case Fit::list:
        return list_lines * static_cast<int>(SendMessageW(window, LB_GETITEMHEIGHT, 0, 0)) +
               2 * GetSystemMetrics(SM_CYEDGE);
    case Fit::chart:
        return px(layout, chart_dip);
    case Fit::digits:
        return std::max<int>(line_px(dc, layout.big), words_size(dc, window, font, words_of(window), width_px).cy);
    }
    return 0;
}

struct Placed {
    HWND window;
    RECT box;  // in the content, before scrolling
    bool combo;
};

constexpr int cells_most = static_cast<int>(sizeof rows / sizeof rows[0]) * 4;

// Measures every row for the client area's width; the content's height.
int measure(Layout &layout, HDC dc, int width_px, Placed *placed, int &count, int &least_width_px)
{
    const int margin = px(layout, margin_dip), gap = px(layout, cell_gap_dip);
    int y = 0;
    count = 0;
    least_width_px = 0;
    for (const Row &row : rows) {
        int widths[4] = {}, heights[4] = {}, cells = 0, owned_px = 0, shares = 0;
        for (; cells < 4 && row.cells[cells].id != 0; ++cells) {
            const Cell &cell = row.cells[cells];
            if (cell.width_dip > 0) {
                widths[cells] = own_width(layout, dc, cell, cell_window(layout, cell.id));
                owned_px += widths[cells];
            } else {
                ++shares;
            }
        }
        const int gaps_px = gap * (cells - 1) + 2 * margin;
        least_width_px = std::max(least_width_px, owned_px + gaps_px + shares * px(layout, share_least_dip));
        const int share_px = shares > 0 ? std::max(1, (width_px - owned_px - gaps_px) / shares) : 0;
        int row_px = 0;
        for (int i = 0; i < cells; ++i) {
            const Cell &cell = row.cells[i];
            const HWND window = cell_window(layout, cell.id);
            if (widths[i] == 0)
                widths[i] = share_px;
            HFONT font = face_font(layout, cell.face);
            if (cell.fit == Fit::digits)
                font = digits_font(layout, dc, window, widths[i]);
            if (reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)) != font)
                SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
            heights[i] = cell_height(layout, dc, cell, window, font, widths[i]);
            row_px = std::max(row_px, heights[i]);
        }
        // A row with nothing to show takes no room, nor its gap.
        if (row_px > 0)
            y += px(layout, row.gap_above_dip);
        int x = margin;
        for (int i = 0; i < cells; ++i) {
            const Cell &cell = row.cells[i];
            // Words beside a taller control stand at its middle.
            const int top = y + (cell.fit == Fit::words ? (row_px - heights[i]) / 2 : 0);
            const bool combo = cell.fit == Fit::combo;
            const int height = heights[i] + (combo ? px(layout, dropped_list_dip) : 0);
            placed[count++] = {cell_window(layout, cell.id), {x, top, x + widths[i], top + height}, combo};
            x += widths[i] + gap;
        }
        y += row_px;
    }
    return y + margin;
}

void scroll_to(Layout &layout, int scroll_px)
{
    if (scroll_px == layout.scroll_px)
        return;
    layout.scroll_px = scroll_px;
    lay_out(layout);
}

HFONT make_font(int dpi, int points, int weight)
{
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    LOGFONTW face = metrics.lfMessageFont;
    face.lfHeight = -MulDiv(points, dpi, 72);
    face.lfWeight = weight;
    return CreateFontIndirectW(&face);
}

} // namespace

int window_dpi(HWND window)
{
    using dpi_for_window_fn = UINT(WINAPI *)(HWND);
    const auto dpi_for_window = reinterpret_cast<dpi_for_window_fn>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (window != nullptr && dpi_for_window != nullptr)
        return static_cast<int>(dpi_for_window(window));
    const HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi;
}

void change_dpi(Layout &layout, int dpi)
{
    layout.dpi = dpi;
    for (HFONT font : {layout.font, layout.bold, layout.big})
        if (font != nullptr)
            DeleteObject(font);
    layout.font = make_font(dpi, 9, FW_NORMAL);
    layout.bold = make_font(dpi, 9, FW_BOLD);
    layout.big = make_font(dpi, 30, FW_BOLD);
    const HDC dc = GetDC(layout.window);
    layout.line_px = line_px(dc, layout.font);
    ReleaseDC(layout.window, dc);
    for (const Row &row : rows)
        for (const Cell &cell : row.cells)
            if (cell.id != 0)
                SendMessageW(cell_window(layout, cell.id), WM_SETFONT, reinterpret_cast<WPARAM>(face_font(layout, cell.face)),
                             FALSE);
    lay_out(layout);
}

void start_layout(Layout &layout, HWND window)
{
    layout.window = window;
    change_dpi(layout, window_dpi(window));
}

void lay_out(Layout &layout)
{
    if (layout.font == nullptr || layout.laying_out)
        return;
    layout.laying_out = true;
    RECT area;
    GetClientRect(layout.window, &area);
    Placed placed[cells_most];
    int count = 0;
    const HDC dc = GetDC(layout.window);
    layout.content_px = measure(layout, dc, area.right, placed, count, layout.least_width_px);
    ReleaseDC(layout.window, dc);
    layout.scroll_px = std::max(0, std::min<int>(layout.scroll_px, layout.content_px - area.bottom));

    bool moved = false;
    for (int i = 0; i < count; ++i) {
        RECT box = placed[i].box;
        OffsetRect(&box, 0, -layout.scroll_px);
        RECT now;
        GetWindowRect(placed[i].window, &now);
        MapWindowPoints(nullptr, layout.window, reinterpret_cast<POINT *>(&now), 2);
        // (A combo box's window is its closed box; the height given is with its list open.)
        if (now.left == box.left && now.top == box.top && now.right == box.right &&
            (placed[i].combo || now.bottom == box.bottom))
            continue;
        MoveWindow(placed[i].window, box.left, box.top, box.right - box.left, box.bottom - box.top, FALSE);
        moved = true;
    }
    SCROLLINFO bar = {sizeof bar, SIF_ALL | SIF_DISABLENOSCROLL, 0, layout.content_px - 1,
                      static_cast<UINT>(area.bottom), layout.scroll_px, 0};
    SetScrollInfo(layout.window, SB_VERT, &bar, TRUE);
    // Words moved or wrapped anew leave nothing of their old place behind.
    if (moved)
        RedrawWindow(layout.window, nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_ALLCHILDREN);
    layout.laying_out = false;
}

void fit_to_work_area(Layout &layout)
{
    MONITORINFO screen = {};
    screen.cbSize = sizeof screen;
    GetMonitorInfoW(MonitorFromWindow(layout.window, MONITOR_DEFAULTTOPRIMARY), &screen);
    const RECT work = screen.rcWork;
    const int work_width = work.right - work.left, work_height = work.bottom - work.top;
    const auto frame = [&layout](int width_px, int height_px) {
        const LONG style = GetWindowLongW(layout.window, GWL_STYLE);
        RECT box = {0, 0, width_px, height_px};
        AdjustWindowRectEx(&box, static_cast<DWORD>(style & ~WS_VSCROLL), FALSE,
                           static_cast<DWORD>(GetWindowLongW(layout.window, GWL_EXSTYLE)));
        return SIZE{box.right - box.left + GetSystemMetrics(SM_CXVSCROLL), box.bottom - box.top};
    };
    // The width first: the content's height is measured for it.
    const int width = std::min(static_cast<int>(frame(px(layout, layout_width_dip), 0).cx), work_width);
    SetWindowPos(layout.window, nullptr, 0, 0, width, work_height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    lay_out(layout);
    // As tall as the content with its longest words may be, not only as
    // its first words are, and no taller than the screen gives.
    const int height = std::min<int>(frame(0, std::max(layout.content_px, px(layout, start_height_dip))).cy, work_height);
    SetWindowPos(layout.window, nullptr, work.left + (work_width - width) / 2, work.top + (work_height - height) / 2,
                 width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void on_vscroll(Layout &layout, WPARAM w)
{
    RECT area;
    GetClientRect(layout.window, &area);
    const int line = layout.line_px;
    SCROLLINFO bar = {};
    bar.cbSize = sizeof bar;
    bar.fMask = SIF_TRACKPOS;
    int to = layout.scroll_px;
    switch (LOWORD(w)) {
    case SB_LINEUP: to -= line; break;
    case SB_LINEDOWN: to += line; break;
    case SB_PAGEUP: to -= area.bottom - line; break;
    case SB_PAGEDOWN: to += area.bottom - line; break;
    case SB_TOP: to = 0; break;
    case SB_BOTTOM: to = layout.content_px; break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
        GetScrollInfo(layout.window, SB_VERT, &bar);
        to = bar.nTrackPos;
        break;
    }
    scroll_to(layout, to);
}

void on_wheel(Layout &layout, WPARAM w)
{
    UINT lines = 3;
    SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
    scroll_to(layout,
              layout.scroll_px - GET_WHEEL_DELTA_WPARAM(w) * static_cast<int>(lines) * layout.line_px / WHEEL_DELTA);
}

void limit_size(const Layout &layout, MINMAXINFO &limits)
{
    if (layout.font == nullptr)
        return;
    RECT box = {0, 0, layout.least_width_px, px(layout, least_height_dip)};
    AdjustWindowRectEx(&box, WS_OVERLAPPEDWINDOW, FALSE, WS_EX_CONTROLPARENT);
    limits.ptMinTrackSize.x = box.right - box.left + GetSystemMetrics(SM_CXVSCROLL);
    limits.ptMinTrackSize.y = box.bottom - box.top;
}

void follow_focus(Layout &layout)
{
    HWND focus = GetFocus();
    if (focus == layout.in_view)
        return;
    layout.in_view = focus;
    if (focus == nullptr || !IsChild(layout.window, focus))
        return;
    while (GetParent(focus) != layout.window)
        focus = GetParent(focus);
    RECT box, area;
    GetWindowRect(focus, &box);
    MapWindowPoints(nullptr, layout.window, reinterpret_cast<POINT *>(&box), 2);
    GetClientRect(layout.window, &area);
    const int margin = px(layout, margin_dip);
    int to = layout.scroll_px;
    if (box.bottom > area.bottom)
        to += box.bottom - area.bottom + margin;
    if (box.top - (to - layout.scroll_px) < 0)
        to = layout.scroll_px + box.top - margin;
    scroll_to(layout, to);
}
