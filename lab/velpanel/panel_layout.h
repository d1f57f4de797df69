// The window's layout: one table of rows giving each control its place in
// its row, its font and how its height follows its words, measured for the
// width it gets; the content scrolls when it is taller than the window.
#ifndef PANEL_LAYOUT_H
#define PANEL_LAYOUT_H

#include <windows.h>

// Dots an inch where a window is shown; for nullptr, the system's, which a
// window about to be made gets.  The window, its start size and the chart
// all take it from here.
int window_dpi(HWND window);

struct Layout {
    HWND window = nullptr;
    int dpi = 96;
    HFONT font = nullptr, bold = nullptr, big = nullptr;
    int scroll_px = 0;           // how far the content is scrolled up
    int content_px = 0;          // the content's height at the last lay-out
    int least_width_px = 0;      // the narrowest client area that holds every row whole
    int line_px = 16;            // a line of the window's font: a step of the scroll bar
    bool laying_out = false;     // (moving the scroll bar may resize the window)
    HWND in_view = nullptr;      // the control with the focus last brought into view
};

// The fonts for the window's dots an inch, given to every control, and the
// controls placed.  Again when the window moves to a screen of another scale.
void start_layout(Layout &layout, HWND window);
void change_dpi(Layout &layout, int dpi);

// Every control measured and placed for the client area and the scroll
// position; after any text changed, a control was shown or hidden, or the
// window was resized.
void lay_out(Layout &layout);

// The window's frame at the start: the layout's width and the content's
// height, no larger than the work area of its screen, and inside it.
void fit_to_work_area(Layout &layout);

// The scroll bar's and the wheel's messages, and the smallest size the
// window may be given (WM_GETMINMAXINFO).
void on_vscroll(Layout &layout, WPARAM w);
void on_wheel(Layout &layout, WPARAM w);
void limit_size(const Layout &layout, MINMAXINFO &limits);

// The focused control scrolled into view when it moved (by Tab, say).
void follow_focus(Layout &layout);

#endif
