// velread: loads a velmor driver, shows who it is and prints live readings as
// CSV, so a person can check the driver and the meter before wiring up a
// data-acquisition program.  It calls the driver as a C host does: LoadLibrary,
// GetProcAddress by name, the stdcall entries.  This file holds the options
// and the reading loop; the check and the double-click are in checkview.cpp.
#include "console.h"
#include "driverhost.h"
#include "driverload.h"
#include "meter.h"
#include "texts.h"
#include "velmor.h"
#include "velread.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#ifndef VELMOR_VERSION
#error "build with -DVELMOR_VERSION=\"x.y.z\" (CMake takes it from the file VERSION)"
#endif

namespace {

struct Options {
    std::wstring driver;
    int first_channel = 0;
    int last_channel = channel_count - 1;
    long count = 0; // readings per channel; 0: until interrupted
    DWORD interval_ms = 1000;
    bool check = false;
    bool reading_options = false;  // -c, -n or -i given
    Language language = Language::english;
};

// Set by Ctrl+C, Ctrl+Break or closing the console window.
HANDLE stop_event;

BOOL WINAPI on_console_event(DWORD event)
{
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
        SetEvent(stop_event);
        return TRUE;
    }
    return FALSE;
}

int bad_usage(const Options &options, const std::wstring &message)
{
    return fail(2, message + L"\n" + say(Say::see_help, options.language));
}

bool parse_count(const std::wstring &text, long &count)
{
    if (text.empty() || text.size() > 9)
        return false;
    long value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9')
            return false;
        value = value * 10 + (c - L'0');
    }
    if (value < 1)
        return false;
    count = value;
    return true;
}

// Seconds with up to three decimals, from 0 to one day.
bool parse_interval(const std::wstring &text, DWORD &milliseconds)
{
    const size_t point = text.find(L'.');
    const std::wstring whole = text.substr(0, point);
    std::wstring fraction = point == std::wstring::npos ? L"" : text.substr(point + 1);
    if ((whole.empty() && fraction.empty()) || whole.size() > 5 || fraction.size() > 3)
        return false;
    fraction.resize(3, L'0');
    unsigned long value = 0;
    for (wchar_t c : whole + fraction) {
        if (c < L'0' || c > L'9')
            return false;
        value = value * 10 + static_cast<unsigned long>(c - L'0');
    }
    if (value > 86400000UL)
        return false;
    milliseconds = static_cast<DWORD>(value);
    return true;
}

// 0: go on; 1: help shown, stop with success; 2: bad usage, stop.  The
// language is taken first, so that every message follows it.
int parse_options(int argc, wchar_t **argv, Options &options)
{
    options.language = user_language();
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        const bool separate = arg == L"--lang" && i + 1 < argc;
        if (!separate && arg.compare(0, 7, L"--lang=") != 0)
            continue;
        const std::wstring value = separate ? argv[i + 1] : arg.substr(7);
        if (value == L"fr" || value == L"en") {
            options.language = value == L"fr" ? Language::french : Language::english;
        } else {
            bad_usage(options, say(Say::bad_language, options.language, {value}));
            return 2;
        }
    }
    const Language language = options.language;
    bool have_driver = false;
    for (int i = 1; i < argc; ++i) {
        std::wstring arg = argv[i];
        if (arg == L"-h" || arg == L"--help" || arg == L"/?") {
            print(version_line(language) + say(Say::usage, language) + L"\n" + say(Say::install_usage, language));
            return 1;
        }
        if (arg == L"--version") {
            print(version_line(language));
            return 1;
        }
        std::wstring name = arg;
        std::wstring value;
        bool has_value = false;
        const size_t equals = arg.find(L'=');
        if (arg.compare(0, 2, L"--") == 0 && equals != std::wstring::npos) {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
            has_value = true;
        }
        if (arg == L"--check") {
            options.check = true;
            continue;
        }
        if (name == L"--lang") {
            i += has_value ? 0 : 1;  // taken above
            continue;
        }
        const bool channel = name == L"-c" || name == L"--channel";
        const bool count = name == L"-n" || name == L"--count";
        const bool interval = name == L"-i" || name == L"--interval";
        if (channel || count || interval) {
            options.reading_options = true;
            if (!has_value) {
                if (i + 1 >= argc) {
                    bad_usage(options, say(Say::option_needs_value, language, {name}));
                    return 2;
                }
                value = argv[++i];
            }
            if (channel) {
                if (value.size() == 1 && value[0] >= L'0' && value[0] < L'0' + channel_count) {
                    options.first_channel = options.last_channel = value[0] - L'0';
                } else if (value == L"both") {
                    options.first_channel = 0;
                    options.last_channel = channel_count - 1;
                } else {
                    bad_usage(options, say(Say::bad_channel, language, {value}));
                    return 2;
                }
            } else if (count && !parse_count(value, options.count)) {
                bad_usage(options, say(Say::bad_count, language, {value}));
                return 2;
            } else if (interval && !parse_interval(value, options.interval_ms)) {
                bad_usage(options, say(Say::bad_interval, language, {value}));
                return 2;
            }
        } else if (arg.size() > 1 && arg[0] == L'-') {
            bad_usage(options, say(Say::unknown_option, language, {arg}));
            return 2;
        } else if (have_driver) {
            bad_usage(options, say(Say::one_driver, language, {options.driver, arg}));
            return 2;
        } else {
            options.driver = arg;
            have_driver = true;
        }
    }
    if (!have_driver || options.driver.empty()) {
        bad_usage(options, say(Say::which_driver, language));
        return 2;
    }
    if (options.check && options.reading_options) {
        bad_usage(options, say(Say::check_alone, language));
        return 2;
    }
    return 0;
}

// One CSV row; `value` tells whether the reading was a value.
std::wstring reading_row(const Entries &entries, int channel, bool &value)
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const double reading = entries.read(channel);
    value = reading != VELMOR_ABSENT;
    return csv_row(now, channel, reading, entries.unit(channel)) + L"\n";
}

int run(const Options &options)
{
    HMODULE module;
    Entries entries;
    const std::wstring failure = load_driver(options.driver, options.language, module, entries);
    if (module == nullptr)
        return fail(1, failure);
    if (options.check)
        return show_check(module, entries, options.language);

    // The CSV and its '#' lines stay as they are in every language: scripts read them.
    print(L"# driver: " + module_path(module) + L"\n");
    print(L"# title:  " + from_windows_1252(entries.title()) + L"\n");
    print(L"# detail: " + from_windows_1252(entries.detail()) + L"\n");
    std::wstring units;
    for (std::int32_t channel = 0; channel < channel_count; ++channel)
        units += (channel > 0 ? L", channel " : L"channel ") + std::to_wstring(channel) + L" " +
                 from_windows_1252(entries.unit(channel));
    print(L"# units:  " + units + L"\n");
    print(std::wstring(csv_header) + L"\n");

    // Rounds start on a fixed schedule; a round that overran (a reading
    // waits up to a second for the meter) moves the schedule instead of
    // bunching the next ones up.
    ULONGLONG due = GetTickCount64();
    long values = 0;
    for (long round = 0; options.count == 0 || round < options.count; ++round) {
        if (round > 0) {
            due += options.interval_ms;
            const ULONGLONG now = GetTickCount64();
            if (due < now)
                due = now;
            if (WaitForSingleObject(stop_event, static_cast<DWORD>(due - now)) == WAIT_OBJECT_0)
                break;
        }
        for (int channel = options.first_channel; channel <= options.last_channel; ++channel) {
            if (WaitForSingleObject(stop_event, 0) == WAIT_OBJECT_0)
                break;
            // Nobody reads any more (velread ... | head): stop reading the meter.
            bool value = false;
            if (!print(reading_row(entries, channel, value)))
                SetEvent(stop_event);
            values += value;
        }
        if (WaitForSingleObject(stop_event, 0) == WAIT_OBJECT_0)
            break;
    }
    FreeLibrary(module);
    if (values == 0)
        return fail(3, say(Say::no_value_read, options.language, {options.driver}));
    return 0;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(on_console_event, TRUE);
    if (argc == 1)
        return check_beside(user_language(), stop_event);
    if (asks_install(argc, argv))
        return install_command(argc, argv);
    Options options;
    const int parsed = parse_options(argc, argv, options);
    if (parsed != 0)
        return parsed == 1 ? 0 : 2;
    return run(options);
}
