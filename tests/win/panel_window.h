// Driving the technician's window from a Windows test program under Wine:
// velpanel copied with drivers into a folder of the run, started, found,
// its controls' texts read and its buttons clicked, as a person would.
#ifndef PANEL_WINDOW_H
#define PANEL_WINDOW_H

#include <gtest/gtest.h>
#include <windows.h>

#include <initializer_list>
#include <string>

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
// Waits until the control's text holds `part`; the last text seen.
bool wait_for(const Panel &panel, int id, const std::wstring &part, int within_ms, std::wstring *seen = nullptr);
void click(const Panel &panel, int id);
void put_file(const std::wstring &path, const std::string &bytes);

#define EXPECT_SHOWS(panel, id, part, within_ms)                                                        \
    do {                                                                                                \
        std::wstring seen_;                                                                             \
        EXPECT_TRUE(wait_for(panel, id, part, within_ms, &seen_))                                       \
            << "control " << (id) << " shows '" << narrow(seen_) << "', not '" << narrow(part) << "'"; \
    } while (0)

#endif
