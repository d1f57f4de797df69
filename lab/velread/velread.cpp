// velread: loads a velmor driver, shows who it is and prints live readings as
// CSV, so a person can check the driver and the meter before wiring up a
// data-acquisition program.  It calls the driver as a C host does: LoadLibrary,
// GetProcAddress by name, the stdcall entries.  This file holds the options
// and the reading loop; the check and the double-click are in checkview.cpp.
#include "checkwords.h"
#include "console.h"
#include "driverhost.h"
#include "driverload.h"
#include "lastword.h"
#include "meter.h"
#include "paths.h"
#include "texts.h"
#include "velmor.h"
#include "checkview.h"
#include "exitstatus.h"
#include "installcmd.h"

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
    bool have_driver = false;
    int first_channel = 0;
    int last_channel = channel_count - 1;
    long count = 0; // readings per channel; 0: until interrupted
    DWORD interval_ms = 1000;
    bool check = false;
    bool reading_options = false;  // -c, -n or -i given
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

// ---- Options ---------------------------------------------------------------

// What an option made of its value: taken, refused, or the run is over
// (the help or the version was shown).
enum class Taken { yes, refused, finished };

Taken take_channel(Options &options, const std::wstring &value)
{
    if (value.size() == 1 && value[0] >= L'0' && value[0] < L'0' + channel_count)
        options.first_channel = options.last_channel = value[0] - L'0';
    else if (value == L"both") {
        options.first_channel = 0;
        options.last_channel = channel_count - 1;
    } else
        return Taken::refused;
    return Taken::yes;
}

Taken take_count(Options &options, const std::wstring &text)
{
    if (text.empty() || text.size() > 9)
        return Taken::refused;
    long value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9')
            return Taken::refused;
        value = value * 10 + (c - L'0');
    }
    if (value < 1)
        return Taken::refused;
    options.count = value;
    return Taken::yes;
}

// Seconds with up to three decimals, from 0 to one day.
Taken take_interval(Options &options, const std::wstring &text)
{
    const size_t point = text.find(L'.');
    const std::wstring whole = text.substr(0, point);
    std::wstring fraction = point == std::wstring::npos ? L"" : text.substr(point + 1);
    if ((whole.empty() && fraction.empty()) || whole.size() > 5 || fraction.size() > 3)
        return Taken::refused;
    fraction.resize(3, L'0');
    unsigned long value = 0;
    for (wchar_t c : whole + fraction) {
        if (c < L'0' || c > L'9')
            return Taken::refused;
        value = value * 10 + static_cast<unsigned long>(c - L'0');
    }
    if (value > 86400000UL)
        return Taken::refused;
    options.interval_ms = static_cast<DWORD>(value);
    return Taken::yes;
}

Taken take_check(Options &options, const std::wstring &)
{
    options.check = true;
    return Taken::yes;
}

Taken take_language(Options &, const std::wstring &value)
{
    if (value != L"fr" && value != L"en")
        return Taken::refused;
    set_language(value == L"fr" ? Language::french : Language::english);
    return Taken::yes;
}

// --lang is taken before every other option (language_first).
Taken taken_before(Options &, const std::wstring &) { return Taken::yes; }

Taken take_help(Options &, const std::wstring &)
{
    print(version_line() + say(Say::usage) + L"\n" + say(Say::install_usage));
    return Taken::finished;
}

Taken take_version(Options &, const std::wstring &)
{
    print(version_line());
    return Taken::finished;
}

struct Option {
    const wchar_t *short_name;  // "-c", or null
    const wchar_t *long_name;   // "--channel" (its value may follow an '='), or null
    bool takes_value;
    bool reading;               // -c, -n, -i: an option of the reading, which --check does not take
    Say refused;                // said of a value `take` refuses
    Taken (*take)(Options &options, const std::wstring &value);
};

// The help lists them (Say::usage).
const Option option_table[] = {
    {L"-c", L"--channel", true, true, Say::bad_channel, take_channel},
    {L"-n", L"--count", true, true, Say::bad_count, take_count},
    {L"-i", L"--interval", true, true, Say::bad_interval, take_interval},
    {nullptr, L"--check", false, false, Say::count, take_check},
    {nullptr, L"--lang", true, false, Say::bad_language, taken_before},
    {L"-h", L"--help", false, false, Say::count, take_help},
    {L"/?", nullptr, false, false, Say::count, take_help},
    {nullptr, L"--version", false, false, Say::count, take_version},
};

// An argument as an option: its row (null for none), and its value when it
// came after an '=' ("--count=3").
struct Named {
    const Option *option = nullptr;
    std::wstring name;
    std::wstring value;
    bool has_value = false;
};

Named named(const std::wstring &arg)
{
    Named named;
    named.name = arg;
    const size_t equals = arg.find(L'=');
    if (arg.compare(0, 2, L"--") == 0 && equals != std::wstring::npos) {
        named.name = arg.substr(0, equals);
        named.value = arg.substr(equals + 1);
        named.has_value = true;
    }
    for (const Option &option : option_table)
        if ((option.short_name != nullptr && named.name == option.short_name) ||
            (option.long_name != nullptr && named.name == option.long_name))
            named.option = &option;
    // A switch given a value is no option of ours.
    if (named.option != nullptr && named.has_value && !named.option->takes_value)
        named.option = nullptr;
    return named;
}

enum class Parsed { go_on, finished, bad };

Parsed bad_usage(const std::wstring &message)
{
    fail(status_bad_usage, message + L"\n" + say(Say::see_help));
    return Parsed::bad;
}

// The language first, so that every message follows it.
Parsed language_first(int argc, wchar_t **argv)
{
    Options none;
    for (int i = 1; i < argc; ++i) {
        const Named option = named(argv[i]);
        if (option.option == nullptr || option.option->take != taken_before)
            continue;
        if (!option.has_value && i + 1 >= argc)
            continue;  // said in order, with the other options
        const std::wstring value = option.has_value ? option.value : argv[++i];
        if (take_language(none, value) == Taken::refused)
            return bad_usage(say(Say::bad_language, {value}));
    }
    return Parsed::go_on;
}

// A driver: the one argument that is no option.
Parsed take_driver(Options &options, const std::wstring &arg)
{
    if (arg.size() > 1 && arg[0] == L'-')
        return bad_usage(say(Say::unknown_option, {arg}));
    if (options.have_driver)
        return bad_usage(say(Say::one_driver, {options.driver, arg}));
    options.driver = arg;
    options.have_driver = true;
    return Parsed::go_on;
}

Parsed parse_options(int argc, wchar_t **argv, Options &options)
{
    if (language_first(argc, argv) == Parsed::bad)
        return Parsed::bad;
    for (int i = 1; i < argc; ++i) {
        const Named arg = named(argv[i]);
        if (arg.option == nullptr) {
            if (take_driver(options, argv[i]) == Parsed::bad)
                return Parsed::bad;
            continue;
        }
        std::wstring value = arg.value;
        options.reading_options = options.reading_options || arg.option->reading;
        if (arg.option->takes_value && !arg.has_value) {
            if (i + 1 >= argc)
                return bad_usage(say(Say::option_needs_value, {arg.name}));
            value = argv[++i];
        }
        const Taken taken = arg.option->take(options, value);
        if (taken == Taken::refused)
            return bad_usage(say(arg.option->refused, {value}));
        if (taken == Taken::finished)
            return Parsed::finished;
    }
    if (!options.have_driver || options.driver.empty())
        return bad_usage(say(Say::which_driver));
    if (options.check && options.reading_options)
        return bad_usage(say(Say::check_alone));
    return Parsed::go_on;
}

// ---- Reading ---------------------------------------------------------------

// One CSV row; `value` tells whether the reading was a value.
std::wstring reading_row(const Entries &entries, int channel, bool &value)
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const double reading = entries.read(channel);
    value = reading != VELMOR_ABSENT;
    return csv_row(now, channel, reading, entries.unit(channel)) + L"\n";
}

// The CSV and its '#' lines stay as they are in every language: scripts read them.
void print_header(HMODULE module, const Entries &entries)
{
    print(L"# driver: " + module_path(module) + L"\n");
    print(L"# title:  " + from_windows_1252(entries.title()) + L"\n");
    print(L"# detail: " + from_windows_1252(entries.detail()) + L"\n");
    std::wstring units;
    for (std::int32_t channel = 0; channel < channel_count; ++channel)
        units += (channel > 0 ? L", channel " : L"channel ") + std::to_wstring(channel) + L" " +
                 from_windows_1252(entries.unit(channel));
    print(L"# units:  " + units + L"\n");
    print(std::wstring(csv_header) + L"\n");
}

bool stopped(DWORD wait_ms = 0)
{
    return WaitForSingleObject(stop_event, wait_ms) == WAIT_OBJECT_0;
}

// The rounds of readings, until the count or Ctrl+C; gives how many readings
// were values.
long read_rounds(const Entries &entries, const Options &options)
{
    double due_ms = now_ms();
    long values = 0;
    for (long round = 0; options.count == 0 || round < options.count; ++round) {
        if (round > 0 && stopped(next_due(due_ms, options.interval_ms)))
            break;
        for (int channel = options.first_channel; channel <= options.last_channel; ++channel) {
            if (stopped())
                break;
            // Nobody reads any more (velread ... | head): stop reading the meter.
            bool value = false;
            if (!print(reading_row(entries, channel, value)))
                SetEvent(stop_event);
            values += value;
        }
        if (stopped())
            break;
    }
    return values;
}

int run(const Options &options)
{
    HMODULE module;
    Entries entries;
    LoadFailure failure;
    if (!load_driver(options.driver, module, entries, failure))
        return fail(status_not_loaded, load_failure_words(failure));
    if (options.check)
        return show_check(module, entries);
    print_header(module, entries);
    const long values = read_rounds(entries, options);
    FreeLibrary(module);
    if (values == 0)
        return fail(status_no_value_read, say(Say::no_value_read, {options.driver}));
    return status_well;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    set_language(user_language());
    watch_last_word();
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(on_console_event, TRUE);
    if (argc == 1)
        return end_watched(check_beside(stop_event));
    if (asks_install(argc, argv))
        return end_watched(install_command(argc, argv));
    Options options;
    switch (parse_options(argc, argv, options)) {
    case Parsed::finished:
        return end_watched(status_well);
    case Parsed::bad:
        return end_watched(status_bad_usage);
    case Parsed::go_on:
        break;
    }
    return end_watched(run(options));
}
