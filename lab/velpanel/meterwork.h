// The window's meter work, on a thread of its own so the window never waits
// for a port: first what each driver beside the program finds (the summary),
// then the chosen driver read as a host reads it, once a second.  The window
// gives it orders (MeterOrders); it tells the window what it found through
// one channel (MeterNews).
#ifndef METERWORK_H
#define METERWORK_H

#include "drivercheck.h"

#include <windows.h>

#include <string>

// What one driver finds.  The check is the reading tool's (drivercheck.h),
// so the window says what velread --check says.
struct DriverSummary {
    bool present = false;        // the file is beside the program
    bool loaded = false;
    LoadFailure load_failure{};  // why it did not load
    DriverCheck check{};
    bool done = false;           // false while checking
};

// One round of live readings.
struct LiveRound {
    FILETIME time;               // when the round began, UTC
    double value[channel_count]; // pH and mV; absent_reading when absent
    DriverCheck check;           // the driver as described when loaded; its port_check says
                                 // what its port did this round (readings, or why none)
    PortCheck tried_after;       // some channels absent, not all: the port tried once for why
    bool after_reload;           // the first round through the driver loaded afresh
};

// The one channel from the meter thread to the window: WM_METER_NEWS, its
// lParam a MeterNews made with new.  Ownership passes with the post: from
// then on the news is the window's, which deletes it once read, whatever its
// kind; a news whose post fails is deleted by the thread.
constexpr UINT WM_METER_NEWS = WM_APP + 1;

enum class NewsKind {
    summary,      // `summary` of driver `driver`
    round,        // `round` of the driver read live
    stopped,      // told to read nothing: the driver is unloaded, the port free
    load_failed,  // driver `driver` did not load: `failure` says why
};

struct MeterNews {
    NewsKind kind;
    int driver = -1;
    DriverSummary summary{};
    LiveRound round{};
    LoadFailure failure{};
};

// What the window asks of the meter thread, under the lock.  The window
// holds the live view's state; these are only its orders, the one-shot ones
// cleared by the thread as it takes them.
struct MeterOrders {
    int read = -1;               // the driver to read live; -1: none, the port let go of
    bool answer_stop = false;    // with read -1: say `stopped` once the port is free
    bool reload = false;         // load the driver afresh; its next round says so
    unsigned check_again = 0;    // drivers to summarise again as on opening, a bit each
    bool quit = false;
};

struct MeterWork {
    HWND window = nullptr;
    std::wstring folder;         // where the drivers lie
    HANDLE thread = nullptr;
    HANDLE wake = nullptr;       // auto-reset: an order waits
    CRITICAL_SECTION lock;
    MeterOrders orders;
};

void start_meter_work(MeterWork &work, HWND window, const std::wstring &folder);
void stop_meter_work(MeterWork &work);

// Orders from the window.
// Reads `driver` live; -1 reads nothing, frees the port, and says `stopped`,
// every time it is asked: the window may wait for it to search.
void read_live(MeterWork &work, int driver);
// The setting file changed: load the driver afresh, and say so with the next
// round read through it (kept for the next round while nothing is read).
void reload_driver(MeterWork &work);
// A driver's setting file changed: its summary afresh.
void check_driver_again(MeterWork &work, int driver);

#endif
