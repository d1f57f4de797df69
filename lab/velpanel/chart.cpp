#include "chart.h"

#include "driverload.h"
#include "meter.h"
#include "panel_layout.h"

#include <algorithm>
#include <cwchar>
#include <iterator>
#include <cstdlib>

void remember(History &history, const LiveRound &round)
{
    const ULONGLONG now = GetTickCount64();
    Sample sample = {now, round.time, {}};
    std::copy(std::begin(round.value), std::end(round.value), sample.value);
    history.samples.push_back(sample);
    while (!history.samples.empty() && now - history.samples.front().tick > history_ms)
        history.samples.pop_front();
}

namespace {

// One channel's pane: a frame, its unit and range, the line of its values
// broken where a reading was absent or missing.
void draw_pane(HDC dc, int dpi, RECT pane, const History &history, int channel, ULONGLONG now)
{
    const int margin = MulDiv(4, dpi, 96);
    double low = 0, high = 0;
    bool any = false;
    for (const Sample &s : history.samples) {
        const double v = s.value[channel];
        if (v == absent_reading)
            continue;
        low = any && low < v ? low : v;
        high = any && high > v ? high : v;
        any = true;
    }
    // At least a tenth of a pH or ten millivolts from bottom to top.
    const double least = channel == 0 ? 0.1 : 10;
    if (high - low < least) {
        const double middle = (high + low) / 2;
        low = middle - least / 2;
        high = middle + least / 2;
    }
    FrameRect(dc, &pane, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
    // Four digits are enough for a range, written as people of the window's
    // language write numbers.
    const auto shown = [&history](double value) {
        wchar_t digits[32];
        std::swprintf(digits, 32, L"%.4g", value);
        return number_for_people(std::wcstod(digits, nullptr), history.language);
    };
    const std::wstring label =
        from_windows_1252(channels[channel].unit) + L"  " + shown(low) + L" – " + shown(high);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    TextOutW(dc, pane.left + margin, pane.top + margin / 2, label.c_str(), static_cast<int>(label.size()));

    const int width = pane.right - pane.left - 2 * margin, height = pane.bottom - pane.top - 2 * margin;
    if (width <= 0 || height <= 0)
        return;
    HPEN pen = CreatePen(PS_SOLID, MulDiv(2, dpi, 96), channel == 0 ? RGB(0, 90, 180) : RGB(190, 80, 0));
    const HGDIOBJ old = SelectObject(dc, pen);
    std::vector<POINT> run;
    ULONGLONG last_tick = 0;
    auto flush = [&]() {
        if (run.size() == 1)
            run.push_back({run[0].x + 1, run[0].y});
        if (!run.empty())
            Polyline(dc, run.data(), static_cast<int>(run.size()));
        run.clear();
    };
    for (const Sample &s : history.samples) {
        const double v = s.value[channel];
        if (v == absent_reading || (last_tick != 0 && s.tick - last_tick > 3000))
            flush();
        last_tick = s.tick;
        if (v == absent_reading)
            continue;
        const double age = static_cast<double>(now - s.tick);
        const int x = pane.right - margin - static_cast<int>(age / history_ms * width);
        const int y = pane.bottom - margin - static_cast<int>((v - low) / (high - low) * height);
        run.push_back({x, y});
    }
    flush();
    SelectObject(dc, old);
    DeleteObject(pen);
}

LRESULT CALLBACK chart_proc(HWND window, UINT message, WPARAM w, LPARAM l)
{
    if (message != WM_PAINT)
        return DefWindowProcW(window, message, w, l);
    PAINTSTRUCT paint;
    const HDC dc = BeginPaint(window, &paint);
    RECT area;
    GetClientRect(window, &area);
    FillRect(dc, &area, GetSysColorBrush(COLOR_WINDOW));
    const auto *history = reinterpret_cast<const History *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    const HGDIOBJ old_font = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(GetParent(window), WM_GETFONT, 0, 0)));
    if (history != nullptr) {
        const ULONGLONG now = GetTickCount64();
        const int half = (area.bottom - area.top) / 2;
        RECT top = {area.left, area.top, area.right, area.top + half - 2};
        RECT bottom = {area.left, area.top + half + 2, area.right, area.bottom};
        draw_pane(dc, window_dpi(window), top, *history, 0, now);
        draw_pane(dc, window_dpi(window), bottom, *history, 1, now);
    }
    SelectObject(dc, old_font);
    EndPaint(window, &paint);
    return 0;
}

} // namespace

void register_chart_class(HINSTANCE instance)
{
    WNDCLASSEXW chart = {};
    chart.cbSize = sizeof chart;
    chart.lpfnWndProc = chart_proc;
    chart.hInstance = instance;
    chart.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    chart.lpszClassName = chart_class;
    RegisterClassExW(&chart);
}
