// The check of a driver on the console: --check for one driver, and the
// double-click for the drivers beside velread.
#include "checkwords.h"
#include "console.h"
#include "drivercheck.h"
#include "meter.h"
#include "paths.h"
#include "checkview.h"
#include "exitstatus.h"

namespace {

constexpr int reading_rounds = 3;

// What the port did, as an exit status; a refused setting file outweighs it.
const struct {
    PortCause cause;
    int status;
} cause_statuses[] = {
    {PortCause::value, status_well},     {PortCause::no_port, status_no_port},
    {PortCause::in_use, status_in_use},  {PortCause::silent, status_silent},
    {PortCause::no_value, status_no_value},
};

// The check's own lines after the setting: the port tried, the verdict and
// what to try.
void show_verdict(const DriverCheck &check, const std::wstring &indent)
{
    print(indent + say(Say::verdict_label, {verdict_words(check)}) + L"\n");
    const std::wstring to_try = to_try_words(check, Reader::console);
    if (!to_try.empty())
        print(indent + say(Say::to_try_label, {to_try}) + L"\n");
}

// Whether status `got` tells more good news than `best` so far: a driver
// that read the meter, then one that read it despite a refused setting,
// then the last driver checked.
bool fares_better(int got, int best)
{
    return got == status_well || (got == status_refused && best != status_well) ||
           (best != status_well && best != status_refused);
}

// Reads both channels through the driver for a few seconds, a second apart:
// one line of what each round gave.  Gives how many readings were values,
// and the last value of each channel.
int read_through(const Entries &entries, HANDLE stop, double (&last)[channel_count])
{
    std::wstring line = L"  " + say(Say::reading_for, {std::to_wstring(reading_rounds)}) + L" ";
    int values = 0;
    for (double &reading : last)
        reading = absent_reading;
    for (int round = 0; round < reading_rounds; ++round) {
        if (round > 0 && WaitForSingleObject(stop, 1000) == WAIT_OBJECT_0)
            break;
        double readings[channel_count];
        for (std::int32_t channel = 0; channel < channel_count; ++channel) {
            const double value = entries.read(channel);
            readings[channel] = value;
            if (value == absent_reading)
                continue;
            last[channel] = value;
            ++values;
        }
        line += (round > 0 ? say(Say::between_rounds) : L"") + readings_words(readings);
    }
    print(line + L"\n");
    return values;
}

// Every line of `text` after `indent`.
std::wstring indented(const std::wstring &text, const std::wstring &indent)
{
    std::wstring out = indent;
    for (const wchar_t c : text)
        out += c == L'\n' ? L"\n" + indent : std::wstring(1, c);
    return out;
}

// What one driver beside velread came to, for the summary at the end.
struct Beside {
    std::wstring summary;  // its summary line
    bool loaded;
    int status;            // when loaded, its check's
    bool reached;          // it read the meter
};

// One driver beside velread: loaded, read through for a few seconds, and
// when it read nothing, its port checked.
Beside read_beside(const std::wstring &path, HANDLE stop)
{
    const std::wstring file = file_name(path);
    print(L"\n" + file + L":\n");
    HMODULE module;
    Entries entries;
    LoadFailure failure;
    if (!load_driver(path, module, entries, failure)) {
        print(L"  " + load_failure_words(failure) + L"\n");
        return {say(Say::summary_not_loaded, {driver_name_of_file(path)}), false, status_not_loaded, false};
    }
    DriverCheck check = describe_driver(module, entries);
    print(L"  " + check.title + L"\n");
    print(indented(setting_words(check, FileNamed::by_path), L"  ") + L"\n");
    double last[channel_count];
    const int values = read_through(entries, stop, last);
    FreeLibrary(module);
    if (values > 0) {
        take_readings(check, last);
        // A refused setting file is the verdict, though the driver's own
        // port answers: "this driver works" would hide it.
        if (!setting_refused(check))
            print(L"  " + std::wstring(say(Say::driver_works)) + L"\n");
        else
            show_verdict(check, L"  ");
    } else {
        print(L"  " + say(Say::no_reading_through, {file}) + L"\n");
        try_port(check);
        show_verdict(check, L"  ");
    }
    return {summary_words(check), true, check_status(check), values > 0};
}

// The console window stays open until the technician has read it.
void wait_for_enter()
{
    print(L"\n" + std::wstring(say(Say::press_enter)) + L"\n");
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    char key = 0;
    DWORD got = 0;
    while (key != '\n' && ReadFile(input, &key, 1, &got, nullptr) && got == 1) {
    }
}

} // namespace

std::wstring version_line()
{
    return say(Say::version_line, {L"" VELMOR_VERSION, std::to_wstring(own_width)}) + L"\n";
}

int check_status(const DriverCheck &check)
{
    if (setting_refused(check))
        return status_refused;
    if (adapter_unfound(check))
        return check.adapter.found == AdapterFound::several ? status_adapter_several : status_adapter_absent;
    for (const auto &row : cause_statuses)
        if (row.cause == check.port_check.cause)
            return row.status;
    return status_well;
}

int show_check(HMODULE module, const Entries &entries)
{
    DriverCheck check = describe_driver(module, entries);
    FreeLibrary(module);
    print(version_line());
    print(say(Say::check_driver, {check.driver_path}) + L"\n");
    print(say(Say::check_title, {check.title}) + L"\n");
    print(say(Say::check_detail, {check.detail}) + L"\n");
    print(setting_words(check, FileNamed::by_path) + L"\n");
    print(say(Say::checking_port, {shown_port(check), line_words(), std::to_wstring(reply_timeout_ms)}) + L"\n");
    try_port(check);
    const std::wstring device = device_words(check);
    if (!device.empty())
        print(device + L"\n");
    show_verdict(check, L"");
    print(say(Say::summary_label, {summary_words(check)}) + L"\n");
    return check_status(check);
}

int check_beside(HANDLE stop)
{
    const std::wstring folder = program_folder();
    print(version_line() + say(Say::checking_folder, {folder}) + L"\n");
    int status = status_not_loaded;
    bool found = false;
    bool reached = false;
    std::wstring summary;
    for (const wchar_t *file : driver_files) {
        const std::wstring path = folder + L"\\" + file;
        if (!is_file(path))
            continue;
        found = true;
        const Beside beside = read_beside(path, stop);
        summary += L"  " + beside.summary + L"\n";
        reached = reached || beside.reached;
        if (beside.loaded && fares_better(beside.status, status))
            status = beside.status;
    }
    if (!found)
        print(L"\n" + std::wstring(say(Say::no_driver_here)) + L"\n");
    else {
        print(L"\n" + std::wstring(say(Say::summary_heading)) + L"\n" + summary);
        if (!reached)
            print(ports_here_words(com_ports_here()) + L"\n");
    }
    wait_for_enter();
    return status;
}
