// The window's meter work, on a thread of its own so the window never waits
// for a port: first what each driver beside the program finds (the summary),
// then the chosen driver read as a host reads it, once a second.  Results go
// to the window as messages carrying a heap object the window deletes.
#ifndef METERWORK_H
#define METERWORK_H

#include "drivercheck.h"

#include <windows.h>

#include <string>

// What one driver finds: WM_SUMMARY, wParam its index.  The check is the
// reading tool's (drivercheck.h), so the window says what velread --check says.
struct DriverSummary {
    bool present = false;        // the file is beside the program
    bool loaded = false;
    LoadFailure load_failure{};  // why it did not load
    DriverCheck check{};
    bool done = false;           // false while checking
};

// One round of live readings: WM_READING.
struct LiveRound {
    FILETIME time;               // when the round began, UTC
    double value[channel_count]; // pH and mV; absent_reading when absent
    DriverCheck check;           // the driver as described when loaded; its port_check says
                                 // what its port did this round (readings, or why none)
    PortCheck tried_after;       // some channels absent, not all: the port tried once for why
    bool after_reload;           // the first round after the setting was written
};

enum : UINT {
    WM_SUMMARY = WM_APP + 1,
    WM_READING,
    WM_STOPPED,      // the driver is unloaded, the port free
    WM_LOAD_FAILED,  // wParam: the driver's index; lParam: LoadFailure * (why)
};

struct MeterWork {
    HWND window = nullptr;
    std::wstring folder;         // where the drivers lie
    HANDLE thread = nullptr;
    HANDLE wake = nullptr;       // auto-reset: a command waits
    HANDLE idle = nullptr;       // manual-reset: set while stopped, holding no port
    CRITICAL_SECTION lock;
    // Commands, under the lock.
    bool quit = false;
    bool running = true;
    bool stop_owed = false;      // the window asked to stop and waits for WM_STOPPED
    int driver = -1;             // -1 until the window has chosen one
    bool reload = false;
    unsigned check_again = 0;    // drivers to check again as on opening, a bit each
};

void start_meter_work(MeterWork &work, HWND window, const std::wstring &folder);
void stop_meter_work(MeterWork &work);

// Commands from the window.
void set_running(MeterWork &work, bool running);
void choose_driver(MeterWork &work, int driver);
// The setting file changed: load the driver afresh, and say so with the next round.
void reload_driver(MeterWork &work);
// A driver's setting file changed: its summary afresh (WM_SUMMARY).
void check_driver_again(MeterWork &work, int driver);

#endif
