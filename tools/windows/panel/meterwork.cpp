#include "meterwork.h"

#include "driverhost.h"
#include "meter.h"
#include "settingfile.h"
#include "velmor.h"

const wchar_t *const driver_files[driver_count] = {L"velmor_1.dll", L"velmor_2.dll"};

namespace {

std::wstring widen(const char *text)
{
    std::wstring wide;
    for (; *text != '\0'; ++text)
        wide += static_cast<wchar_t>(static_cast<unsigned char>(*text));
    return wide;
}

// A loaded driver and the port it uses.
struct Driver {
    HMODULE module = nullptr;
    stdead_fn read = nullptr;
    char device[16] = {};        // what the link opens: "com1:", "\\.\COM7"
    std::wstring port;           // COM7
};

// Loads a driver and learns its port, as velread --check does: the end of
// its title names its own port ("com1:"), and its setting file may name
// another.  On failure, why, and no module.
std::wstring load_driver(const std::wstring &path, Driver &driver, DriverSummary *summary)
{
    driver.module = LoadLibraryW(path.c_str());
    if (driver.module == nullptr)
        return system_words(GetLastError());
    driver.read = VELMOR_ENTRY(driver.module, stdead);
    const stdtitre_fn title = VELMOR_ENTRY(driver.module, stdtitre);
    if (driver.read == nullptr || title == nullptr) {
        FreeLibrary(driver.module);
        driver.module = nullptr;
        return L"stdead, stdtitre ?";
    }
    const std::string titled = title();
    const std::size_t comma = titled.rfind(',');
    std::string label = comma == std::string::npos ? titled : titled.substr(comma + 1);
    static SettingFile file;  // large; only the meter thread uses it
    read_setting_file(driver.module, file);
    if (file.setting.port != 0) {
        port_device_name(file.setting.port, driver.device);
        driver.port = L"COM" + std::to_wstring(file.setting.port);
    } else {
        lstrcpynA(driver.device, label.c_str(), sizeof driver.device);
        while (!label.empty() && label.back() == ':')
            label.pop_back();
        for (char &c : label)
            c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        driver.port = widen(label.c_str());
    }
    if (summary != nullptr) {
        summary->port = driver.port;
        const wchar_t *name = file.path;
        for (const wchar_t *c = file.path; *c != L'\0'; ++c)
            if (*c == L'\\' || *c == L'/')
                name = c + 1;
        summary->setting_name = name;
        summary->refusal = file.setting.fault;
        summary->origin = file.setting.fault != SettingFault::none ? PortOrigin::refused_setting
                          : file.setting.port != 0                 ? PortOrigin::setting_file
                                                                   : PortOrigin::own_default;
    }
    return L"";
}

void unload(Driver &driver)
{
    if (driver.module != nullptr)
        FreeLibrary(driver.module);
    driver.module = nullptr;
    driver.read = nullptr;
}

PortCheck checked(MeterWork &work, const char *device)
{
    EnterCriticalSection(&work.link_lock);
    const PortCheck check = check_port(device);
    LeaveCriticalSection(&work.link_lock);
    return check;
}

void post(MeterWork &work, UINT message, WPARAM w, void *object)
{
    PostMessageW(work.window, message, w, reinterpret_cast<LPARAM>(object));
}

void summarise(MeterWork &work)
{
    for (int i = 0; i < driver_count; ++i) {
        auto *summary = new DriverSummary;
        const std::wstring path = work.folder + L"\\" + driver_files[i];
        const DWORD attributes = GetFileAttributesW(path.c_str());
        summary->present = attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
        if (summary->present) {
            Driver driver;
            summary->load_error = load_driver(path, driver, summary);
            summary->loaded = driver.module != nullptr;
            unload(driver);
            if (summary->loaded)
                summary->check = checked(work, driver.device);
        }
        summary->done = true;
        post(work, WM_SUMMARY, static_cast<WPARAM>(i), summary);
    }
}

DWORD WINAPI meter_thread(void *parameter)
{
    MeterWork &work = *static_cast<MeterWork *>(parameter);
    summarise(work);

    Driver driver;
    int loaded_index = -1;
    bool checking = false;       // the last round was absent: the port is checked until the meter answers
    bool stopped_said = false;
    ULONGLONG due = GetTickCount64();
    for (;;) {
        EnterCriticalSection(&work.lock);
        const bool quit = work.quit, running = work.running;
        const int index = work.driver;
        const bool reload = work.reload;
        work.reload = false;
        LeaveCriticalSection(&work.lock);
        if (quit)
            break;
        if (!running || index < 0) {
            unload(driver);
            loaded_index = -1;
            checking = false;
            if (!stopped_said && running == false)
                post(work, WM_STOPPED, 0, nullptr);
            stopped_said = true;
            WaitForSingleObject(work.wake, INFINITE);
            due = GetTickCount64();
            continue;
        }
        stopped_said = false;
        if (index != loaded_index || reload) {
            unload(driver);
            checking = false;
        }
        auto *round = new LiveRound;
        GetSystemTimeAsFileTime(&round->time);
        round->value[0] = round->value[1] = absent_reading;
        round->cause = PortCause::value;
        round->after_reload = reload;
        if (driver.module == nullptr && !checking) {
            const std::wstring why = load_driver(work.folder + L"\\" + driver_files[index], driver, nullptr);
            if (driver.module == nullptr) {
                delete round;
                post(work, WM_LOAD_FAILED, static_cast<WPARAM>(index), new std::wstring(why));
                loaded_index = -1;
                WaitForSingleObject(work.wake, 5000);
                continue;
            }
        }
        loaded_index = index;
        round->port = driver.port;
        if (checking) {
            // The driver stays unloaded while the port is checked, so that the
            // check finds the port as the acquisition program would.
            const PortCheck check = checked(work, driver.device);
            round->cause = check.cause;
            if (check.cause == PortCause::value) {
                checking = false;
                delete round;
                continue;  // load the driver again and read through it at once
            }
        } else {
            for (int channel = 0; channel < 2; ++channel)
                round->value[channel] = driver.read(channel);
            if (round->value[0] == absent_reading && round->value[1] == absent_reading) {
                unload(driver);
                checking = true;
                round->cause = checked(work, driver.device).cause;
                // A meter that answers the check but gave nothing to the driver: no value.
                if (round->cause == PortCause::value)
                    round->cause = PortCause::no_value;
            }
        }
        post(work, WM_READING, 0, round);
        due += 1000;
        const ULONGLONG now = GetTickCount64();
        if (due < now)
            due = now;
        WaitForSingleObject(work.wake, static_cast<DWORD>(due - now));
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

std::wstring system_words(DWORD error)
{
    wchar_t *buffer = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    std::wstring message = length > 0 ? std::wstring(buffer, length) : std::wstring();
    if (buffer != nullptr)
        LocalFree(buffer);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ' ||
                                message.back() == L'.'))
        message.pop_back();
    return message.empty() ? L"Windows " + std::to_wstring(error) : message;
}

void start_meter_work(MeterWork &work, HWND window, const std::wstring &folder)
{
    work.window = window;
    work.folder = folder;
    InitializeCriticalSection(&work.lock);
    InitializeCriticalSection(&work.link_lock);
    work.wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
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
    command(work, [](MeterWork &w, int on) { w.running = on != 0; }, running);
}

void choose_driver(MeterWork &work, int driver)
{
    command(work, [](MeterWork &w, int index) { w.driver = index; }, driver);
}

void reload_driver(MeterWork &work)
{
    command(work, [](MeterWork &w, int) { w.reload = true; }, 0);
}
