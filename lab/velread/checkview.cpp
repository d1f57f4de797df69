// The check of a driver on the console: --check for one driver, and the
// double-click for the drivers beside velread.
#include "console.h"
#include "drivercheck.h"
#include "meter.h"
#include "velread.h"

namespace {

constexpr int reading_rounds = 3;

// The check's own lines after the setting: the port tried, the verdict and
// what to try.
void show_verdict(const DriverCheck &check, Language language, const std::wstring &indent)
{
    print(indent + say(Say::verdict_label, language, {verdict_words(check, language)}) + L"\n");
    const std::wstring to_try = to_try_words(check, language);
    if (!to_try.empty())
        print(indent + say(Say::to_try_label, language, {to_try}) + L"\n");
}

// Whether status `got` tells more good news than `best` so far: a driver
// that read the meter, then one that read it despite a refused setting,
// then the last driver checked.
bool fares_better(int got, int best)
{
    return got == 0 || (got == 7 && best != 0) || (best != 0 && best != 7);
}

// Reads both channels through the driver for a few seconds, a second apart:
// one line of what each round gave.  Gives how many readings were values,
// and the last value of each channel.
int read_through(const Entries &entries, Language language, HANDLE stop, double (&last)[channel_count])
{
    std::wstring line = L"  " + say(Say::reading_for, language, {std::to_wstring(reading_rounds)}) + L" ";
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
        line += (round > 0 ? say(Say::between_rounds, language) : L"") + readings_words(readings, language);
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

} // namespace

std::wstring version_line(Language language)
{
    return say(Say::version_line, language, {L"" VELMOR_VERSION, std::to_wstring(own_width)}) + L"\n";
}

int show_check(HMODULE module, const Entries &entries, Language language)
{
    DriverCheck check = describe_driver(module, entries);
    FreeLibrary(module);
    print(version_line(language));
    print(say(Say::check_driver, language, {check.driver_path}) + L"\n");
    print(say(Say::check_title, language, {check.title}) + L"\n");
    print(say(Say::check_detail, language, {check.detail}) + L"\n");
    print(setting_words(check, language) + L"\n");
    print(say(Say::checking_port, language,
              {check.port != 0 ? port_name(check.port) : std::wstring(check.device.begin(), check.device.end()),
               line_words(language), std::to_wstring(reply_timeout_ms)}) +
          L"\n");
    try_port(check);
    show_verdict(check, language, L"");
    print(say(Say::summary_label, language, {summary_words(check, language)}) + L"\n");
    return check.exit_status;
}

int check_beside(Language language, HANDLE stop)
{
    const std::wstring own = module_path(nullptr);
    const std::wstring folder = own.empty() ? L"." : folder_of(own);
    print(version_line(language) + say(Say::checking_folder, language, {folder}) + L"\n");
    int status = 1;
    bool found = false;
    bool reached = false;
    std::wstring summary;
    for (const wchar_t *file : driver_files) {
        const std::wstring path = folder + L"\\" + file;
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
            continue;
        found = true;
        print(std::wstring(L"\n") + file + L":\n");
        HMODULE module;
        Entries entries;
        const std::wstring failure = load_driver(path, language, module, entries);
        if (module == nullptr) {
            print(L"  " + failure + L"\n");
            std::wstring name = file;
            summary += L"  " + say(Say::summary_not_loaded, language, {name.substr(0, name.rfind(L'.'))}) + L"\n";
            continue;
        }
        DriverCheck check = describe_driver(module, entries);
        print(L"  " + check.title + L"\n");
        print(indented(setting_words(check, language), L"  ") + L"\n");
        double last[channel_count];
        const int values = read_through(entries, language, stop, last);
        FreeLibrary(module);
        if (values > 0) {
            take_readings(check, last);
            // A refused setting file is the verdict, though the driver's own
            // port answers: "this driver works" would hide it.
            if (check.exit_status == 0)
                print(std::wstring(L"  ") + say(Say::driver_works, language) + L"\n");
            else
                show_verdict(check, language, L"  ");
            reached = true;
        } else {
            print(L"  " + say(Say::no_reading_through, language, {file}) + L"\n");
            try_port(check);
            show_verdict(check, language, L"  ");
        }
        summary += L"  " + summary_words(check, language) + L"\n";
        if (fares_better(check.exit_status, status))
            status = check.exit_status;
    }
    if (!found)
        print(std::wstring(L"\n") + say(Say::no_driver_here, language) + L"\n");
    else {
        print(std::wstring(L"\n") + say(Say::summary_heading, language) + L"\n" + summary);
        if (!reached)
            print(ports_here_words(com_ports_here(), language) + L"\n");
    }
    print(std::wstring(L"\n") + say(Say::press_enter, language) + L"\n");
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    char key = 0;
    DWORD got = 0;
    while (key != '\n' && ReadFile(input, &key, 1, &got, nullptr) && got == 1) {
    }
    return status;
}
