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

void post(MeterWork &work, UINT message, WPARAM w, void *object)
{
    PostMessageW(work.window, message, w, reinterpret_cast<LPARAM>(object));
}

void summarise(MeterWork &work, int i)
{
    auto *summary = new DriverSummary;
    const std::wstring path = work.folder + L"\\" + driver_files[i];
    summary->present = is_file(path);
    if (summary->present)
        summary->loaded = check_driver_file(path, summary->check, summary->load_failure);
    summary->done = true;
    post(work, WM_SUMMARY, static_cast<WPARAM>(i), summary);
}

DWORD WINAPI meter_thread(void *parameter)
{
    MeterWork &work = *static_cast<MeterWork *>(parameter);
    for (int i = 0; i < driver_count; ++i)
        summarise(work, i);

    Driver driver;
    int loaded_index = -1;
    bool checking = false;       // the last round was absent: the port is checked until the meter answers
    // The channels that gave nothing while others gave values (a bit each),
    // when the port was last tried for why, and what it said then.
    unsigned explained = 0;
    PortCheck why_missing{};
    double due_ms = now_ms();
    for (;;) {
        EnterCriticalSection(&work.lock);
        const bool quit = work.quit, running = work.running;
        const int index = work.driver;
        const bool reload = work.reload, stop_owed = work.stop_owed;
        const unsigned check_again = work.check_again;
        work.reload = work.stop_owed = false;
        work.check_again = 0;
        LeaveCriticalSection(&work.lock);
        if (quit)
            break;
        if (check_again != 0) {
            // As on opening, with the live driver's port free; it is loaded
            // afresh next round.
            unload(driver);
            loaded_index = -1;
            for (int i = 0; i < driver_count; ++i)
                if (check_again & (1u << i))
                    summarise(work, i);
        }
        if (!running || index < 0) {
            unload(driver);
            loaded_index = -1;
            checking = false;
            // Every stop the window asked for is answered, even one whose
            // "go on" came and went before this thread woke: the window may
            // wait for it to search.
            if (stop_owed)
                post(work, WM_STOPPED, 0, nullptr);
            SetEvent(work.idle);
            WaitForSingleObject(work.wake, INFINITE);
            // Before the commands are read: one that stops it again finds it
            // not idle until it is.
            ResetEvent(work.idle);
            due_ms = now_ms();
            continue;
        }
        if (index != loaded_index || reload) {
            unload(driver);
            checking = false;
            explained = 0;
        }
        auto *round = new LiveRound();
        GetSystemTimeAsFileTime(&round->time);
        for (double &value : round->value)
            value = absent_reading;
        round->after_reload = reload;
        if (driver.module == nullptr && !checking) {
            LoadFailure failure;
            if (!load(work, index, driver, failure)) {
                delete round;
                post(work, WM_LOAD_FAILED, static_cast<WPARAM>(index), new LoadFailure(failure));
                loaded_index = -1;
                WaitForSingleObject(work.wake, 5000);
                continue;
            }
        }
        loaded_index = index;
        round->check = driver.check;
        if (checking) {
            // The driver stays unloaded while the port is checked, so that the
            // check finds the port as the acquisition program would.
            try_port(round->check);
            if (round->check.port_check.cause == PortCause::value) {
                checking = false;
                delete round;
                continue;  // load the driver again and read through it at once
            }
        } else {
            unsigned missing = 0;
            for (int channel = 0; channel < channel_count; ++channel) {
                round->value[channel] = driver.entries.read(channel);
                if (round->value[channel] == absent_reading)
                    missing |= 1u << channel;
            }
            if (missing == (1u << channel_count) - 1) {
                unload(driver);
                checking = true;
                explained = 0;
                try_port(round->check);
                // A meter that answers the check but gave nothing to the driver: no value.
                if (round->check.port_check.cause == PortCause::value)
                    round->check.port_check.cause = PortCause::no_value;
            } else {
                take_readings(round->check, round->value);
                // Why the others gave nothing: the port tried once, as the
                // check does, with the driver unloaded (it holds the port)
                // and loaded again next round.  Once each time the missing
                // channels change, so the meter is asked no more often while
                // one stays missing.
                if (missing != 0 && missing != explained) {
                    unload(driver);
                    DriverCheck tried = round->check;
                    try_port(tried);
                    why_missing = tried.port_check;
                }
                explained = missing;
                round->tried_after = why_missing;
            }
        }
        post(work, WM_READING, 0, round);
        WaitForSingleObject(work.wake, next_due(due_ms, 1000));
    }
    unload(driver);
    return 0;
}

void command(MeterWork &work, void (*change)(MeterWork &, int), int value)
{
    EnterCriticalSection(&work.lock);
    change(work, value);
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
    work.idle = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    work.thread = CreateThread(nullptr, 0, meter_thread, &work, 0, nullptr);
}

void stop_meter_work(MeterWork &work)
{
    command(work, [](MeterWork &w, int) { w.quit = true; }, 0);
    // A reading takes at most a time-out a channel, and a check one more.
    WaitForSingleObject(work.thread, 4 * reply_timeout_ms);
    CloseHandle(work.thread);
}

void set_running(MeterWork &work, bool running)
{
    command(work,
            [](MeterWork &w, int on) {
                w.running = on != 0;
                w.stop_owed = on == 0;
            },
            running);
}

void choose_driver(MeterWork &work, int driver)
{
    command(work, [](MeterWork &w, int index) { w.driver = index; }, driver);
}

void reload_driver(MeterWork &work)
{
    command(work, [](MeterWork &w, int) { w.reload = true; }, 0);
}

void check_driver_again(MeterWork &work, int driver)
{
    command(work, [](MeterWork &w, int index) { w.check_again |= 1u << index; }, driver);
}
