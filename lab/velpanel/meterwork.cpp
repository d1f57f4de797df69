#include "meterwork.h"

#include "driverhost.h"
#include "meter.h"
#include "paths.h"

namespace {

// A loaded driver, and what the check makes of it: the port it uses and why.
// The check outlives the module: the port is checked with the driver unloaded.
struct Driver {
    HMODULE module = nullptr;
    Entries entries{};
    DriverCheck check{};
};

// What the meter thread keeps from one round to the next; the window never
// sees it.
struct Live {
    Driver driver;
    int loaded_index = -1;
    bool checking = false;       // the last round was absent: the port is checked until the meter answers
    // The channels that gave nothing while others gave values (a bit each),
    // and what the port said when last tried for why.
    unsigned explained = 0;
    PortCheck why_missing{};
    bool reload_owed = false;    // the setting changed: load afresh, and say so with the round
    double due_ms = 0;           // when the next round is due, on now_ms's clock
};

constexpr unsigned every_channel = (1u << channel_count) - 1;
constexpr DWORD retry_load_ms = 5000;

// Loads a driver as a host does and describes it as velread --check does.
// On failure, why, and no module.
bool load(const MeterWork &work, int index, Driver &driver, LoadFailure &failure)
{
    if (!load_driver(work.folder + L"\\" + driver_files[index], driver.module, driver.entries, failure))
        return false;
    driver.check = describe_driver(driver.module, driver.entries);
    return true;
}

void unload(Driver &driver)
{
    if (driver.module != nullptr)
        FreeLibrary(driver.module);
    driver.module = nullptr;
}

void post(MeterWork &work, MeterNews *news)
{
    if (!PostMessageW(work.window, WM_METER_NEWS, 0, reinterpret_cast<LPARAM>(news)))
        delete news;
}

void summarise(MeterWork &work, int i)
{
    auto *news = new MeterNews{NewsKind::summary};
    news->driver = i;
    DriverSummary &summary = news->summary;
    const std::wstring path = work.folder + L"\\" + driver_files[i];
    summary.present = is_file(path);
    if (summary.present)
        summary.loaded = check_driver_file(path, summary.check, summary.load_failure);
    summary.done = true;
    post(work, news);
}

// The orders as they stand; the one-shot ones are the thread's from now on.
MeterOrders take_orders(MeterWork &work)
{
    EnterCriticalSection(&work.lock);
    const MeterOrders orders = work.orders;
    work.orders.answer_stop = work.orders.reload = false;
    work.orders.check_again = 0;
    LeaveCriticalSection(&work.lock);
    return orders;
}

// As on opening, with the live driver's port free; it is loaded afresh next round.
void summarise_again(MeterWork &work, Live &live, unsigned drivers)
{
    unload(live.driver);
    live.loaded_index = -1;
    for (int i = 0; i < driver_count; ++i)
        if (drivers & (1u << i))
            summarise(work, i);
}

// Nothing to read: the port let go of until the next order.
void rest(MeterWork &work, Live &live, bool answer_stop)
{
    unload(live.driver);
    live.loaded_index = -1;
    live.checking = false;
    // Every stop the window asked for is answered, even one whose "go on"
    // came and went before this thread woke: the window may wait for it to
    // search.
    if (answer_stop)
        post(work, new MeterNews{NewsKind::stopped});
    WaitForSingleObject(work.wake, INFINITE);
    live.due_ms = now_ms();
}

// The driver stays unloaded while the port is checked, so that the check
// finds the port as the acquisition program would.  True when the meter
// answers: the driver is then loaded again and read through at once.
bool meter_answers(Live &live, LiveRound &round)
{
    try_port(round.check);
    live.checking = round.check.port_check.cause != PortCause::value;
    return !live.checking;
}

// The channels read through the driver.  None: the port checked for why,
// until the meter answers.  Some: why the others gave nothing, from the port
// tried once, as the check does, with the driver unloaded (it holds the
// port) and loaded again next round; once each time the missing channels
// change, so the meter is asked no more often while one stays missing.
void read_channels(Live &live, LiveRound &round)
{
    unsigned missing = 0;
    for (int channel = 0; channel < channel_count; ++channel) {
        round.value[channel] = live.driver.entries.read(channel);
        if (round.value[channel] == absent_reading)
            missing |= 1u << channel;
    }
    if (missing == every_channel) {
        unload(live.driver);
        live.checking = true;
        live.explained = 0;
        try_port(round.check);
        // A meter that answers the check but gave nothing to the driver: no value.
        if (round.check.port_check.cause == PortCause::value)
            round.check.port_check.cause = PortCause::no_value;
        return;
    }
    take_readings(round.check, round.value);
    if (missing != 0 && missing != live.explained) {
        unload(live.driver);
        DriverCheck tried = round.check;
        try_port(tried);
        live.why_missing = tried.port_check;
    }
    live.explained = missing;
    round.tried_after = live.why_missing;
}

// One round of driver `index`, told to the window; how long to wait for the
// next, in ms.
DWORD live_round(MeterWork &work, Live &live, int index)
{
    if (index != live.loaded_index || live.reload_owed) {
        unload(live.driver);
        live.checking = false;
        live.explained = 0;
    }
    auto *news = new MeterNews{NewsKind::round};
    LiveRound &round = news->round;
    GetSystemTimeAsFileTime(&round.time);
    for (double &value : round.value)
        value = absent_reading;
    if (live.driver.module == nullptr && !live.checking) {
        if (!load(work, index, live.driver, news->failure)) {
            news->kind = NewsKind::load_failed;
            news->driver = index;
            post(work, news);
            live.loaded_index = -1;
            return retry_load_ms;
        }
        round.after_reload = live.reload_owed;
        live.reload_owed = false;
    }
    live.loaded_index = index;
    round.check = live.driver.check;
    if (live.checking) {
        if (meter_answers(live, round)) {
            delete news;
            return 0;
        }
    } else {
        read_channels(live, round);
    }
    post(work, news);
    return next_due(live.due_ms, 1000);
}

DWORD WINAPI meter_thread(void *parameter)
{
    MeterWork &work = *static_cast<MeterWork *>(parameter);
    for (int i = 0; i < driver_count; ++i)
        summarise(work, i);
    Live live;
    live.due_ms = now_ms();
    for (;;) {
        const MeterOrders orders = take_orders(work);
        if (orders.quit)
            break;
        if (orders.check_again != 0)
            summarise_again(work, live, orders.check_again);
        live.reload_owed = live.reload_owed || orders.reload;
        if (orders.read < 0)
            rest(work, live, orders.answer_stop);
        else
            WaitForSingleObject(work.wake, live_round(work, live, orders.read));
    }
    unload(live.driver);
    return 0;
}

void order(MeterWork &work, void (*change)(MeterOrders &, int), int value)
{
    EnterCriticalSection(&work.lock);
    change(work.orders, value);
    LeaveCriticalSection(&work.lock);
    SetEvent(work.wake);
}

} // namespace

void start_meter_work(MeterWork &work, HWND window, const std::wstring &folder)
{
    work.window = window;
    work.folder = folder;
    InitializeCriticalSection(&work.lock);
    work.wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    work.thread = CreateThread(nullptr, 0, meter_thread, &work, 0, nullptr);
}

void stop_meter_work(MeterWork &work)
{
    order(work, [](MeterOrders &o, int) { o.quit = true; }, 0);
    // A reading takes at most a time-out a channel, and a check one more.
    WaitForSingleObject(work.thread, 4 * reply_timeout_ms);
    CloseHandle(work.thread);
}

void read_live(MeterWork &work, int driver)
{
    order(work,
          [](MeterOrders &o, int index) {
              o.read = index;
              o.answer_stop = index < 0;
          },
          driver);
}

void reload_driver(MeterWork &work)
{
    order(work, [](MeterOrders &o, int) { o.reload = true; }, 0);
}

void check_driver_again(MeterWork &work, int driver)
{
    order(work, [](MeterOrders &o, int index) { o.check_again |= 1u << index; }, driver);
}
