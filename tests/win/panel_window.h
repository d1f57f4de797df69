// Driving the technician's window from a Windows test program under Wine:
// velpanel copied with drivers into a folder of the run, started, found,
// its controls' texts read and its buttons clicked, as a person would.
#ifndef PANEL_WINDOW_H
#define PANEL_WINDOW_H

#include <gtest/gtest.h>
#include <windows.h>

#include <initializer_list>
#include <string>

// Every time bound of the window's tests is a PC's, and this alone widens
// them in the emulated machine (VELMOR_IN_VM=1, tools/vm), twenty times:
// there each Wine program starts and runs ten to sixty times slower than on
// a PC.  The window's first answer came 3.0 to 6.6 s after velpanel was
// started with the host loaded by other builds, 11.2 to 19.4 s with both
// host cores kept busy as well (0.2 to 0.4 s natively): five times as wide
// failed, ten times passed at the edge.  Natively the bounds are as written.
double pc_ms(double ms);

std::wstring widen(const std::string &text);
std::string narrow(const std::wstring &text);

// A folder of the run holding velpanel and the drivers named; emptied first.
std::wstring panel_folder(const std::wstring &name, std::initializer_list<int> drivers);

struct Panel {
    PROCESS_INFORMATION process = {};
    HWND window = nullptr;
    double started = 0;          // when it was started, on now_ms's clock
};

Panel open_panel(const std::wstring &folder);
void close_panel(Panel &panel);
std::wstring text_of(const Panel &panel, int id);
// Waits until the control's text holds `part`, until deadline_ms on now_ms's
// clock; the last text seen.
bool shows_by(const Panel &panel, int id, const std::wstring &part, double deadline_ms, std::wstring *seen);
// The same within within_ms, a PC's time (pc_ms).
bool wait_for(const Panel &panel, int id, const std::wstring &part, int within_ms, std::wstring *seen = nullptr);
void click(const Panel &panel, int id);
void put_file(const std::wstring &path, const std::string &bytes);

#define EXPECT_SHOWS_BY(panel, id, part, deadline_ms)                                                   \
    do {                                                                                                \
        std::wstring seen_;                                                                             \
        EXPECT_TRUE(shows_by(panel, id, part, deadline_ms, &seen_))                                     \
            << "control " << (id) << " shows '" << narrow(seen_) << "', not '" << narrow(part) << "'"; \
    } while (0)
#define EXPECT_SHOWS(panel, id, part, within_ms) EXPECT_SHOWS_BY(panel, id, part, now_ms() + pc_ms(within_ms))

#endif
