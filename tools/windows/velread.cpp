// velread: loads a velmor driver, shows who it is and prints live readings as
// CSV, so a person can check the driver and the meter before wiring up a
// data-acquisition program.  It calls the driver as a C host does: LoadLibrary,
// GetProcAddress by name, the stdcall entries.
#include "driverhost.h"
#include "meter.h"
#include "portcheck.h"
#include "settingfile.h"
#include "velmor.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#ifndef VELMOR_VERSION
#error "build with -DVELMOR_VERSION=\"x.y.z\" (CMake takes it from the file VERSION)"
#endif

namespace {

// A program loads only libraries of its own width; each width of velread
// comes with the drivers of that width.
constexpr int own_width = sizeof(void *) * 8;
constexpr int other_width = own_width == 32 ? 64 : 32;

std::wstring version_line()
{
    return L"velread " + std::wstring(L"" VELMOR_VERSION) + L", " + std::to_wstring(own_width) +
           L"-bit: loads " + std::to_wstring(own_width) + L"-bit velmor drivers\n";
}

const wchar_t usage_text[] =
    L"Usage: velread [OPTION]... DRIVER\n"
    L"       velread --check DRIVER\n"
    L"Loads a velmor pH-meter driver (velmor_1.dll reads the meter on COM1,\n"
    L"velmor_2.dll the one on COM2, unless a setting file beside the DLL names\n"
    L"another port), shows its title, description and channel units, then reads\n"
    L"the meter and prints one CSV line per reading:\n"
    L"  time,channel,value,unit\n"
    L"with the local time in ISO 8601 form, channel 0 (pH) or 1 (mV).  A reading\n"
    L"that failed (no meter, no answer within a second, a reply without a number)\n"
    L"shows an empty value and the unit \"absent\".  The lines before the CSV\n"
    L"header start with '#'.\n"
    L"\n"
    L"With --check, velread reads no values but tells why readings are absent:\n"
    L"it tries the port the driver uses, with the driver's own serial code and\n"
    L"line settings, and says which of these it found, and what to try:\n"
    L"no such port, port in use, no answer within the time-out, a reply without\n"
    L"a number (with the reply's bytes), or all is well with a reading.  It also\n"
    L"says what the driver made of its setting file (velmor_1.ini beside\n"
    L"velmor_1.dll, e.g. the line port=COM7).\n"
    L"\n"
    L"Started without arguments (a double-click on velread.exe), it reads the\n"
    L"velmor_1.dll and velmor_2.dll beside it for a few seconds, says what it\n"
    L"found, and waits for Enter.\n"
    L"\n"
    L"DRIVER is a file name or path; a name that is no file in the current folder\n"
    L"is looked for where Windows looks for DLLs (next to velread.exe first).\n"
    L"\n"
    L"Options:\n"
    L"  -c, --channel 0|1|both  which channels to read (default: both)\n"
    L"  -n, --count N           read each channel N times, then stop\n"
    L"                          (default: until Ctrl+C)\n"
    L"  -i, --interval SECONDS  time from one round of readings to the next\n"
    L"                          (default 1; decimals allowed, e.g. 0.5)\n"
    L"      --check             tell why readings are absent (see above)\n"
    L"  -h, --help              show this help\n"
    L"      --version           show the version and width of this velread\n"
    L"\n"
    L"Examples:\n"
    L"  velread velmor_1.dll\n"
    L"  velread -n 10 -i 0.5 -c 0 C:\\drivers\\velmor_2.dll > readings.csv\n"
    L"  velread --check velmor_1.dll\n"
    L"\n"
    L"Exit status:\n"
    L"  0  at least one reading was a value (with --check: all is well)\n"
    L"  1  the driver cannot be loaded or lacks an entry\n"
    L"  2  bad option\n"
    L"  3  no reading was a value (with --check: no such port)\n"
    L"  4  with --check: port in use\n"
    L"  5  with --check: no answer within the time-out\n"
    L"  6  with --check: a reply without a number\n"
    L"Without arguments: 0 when a driver beside it read the meter; 1 when none\n"
    L"could be loaded; else --check's status for the last driver.\n";

struct Options {
    std::wstring driver;
    int first_channel = 0;
    int last_channel = 1;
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

// A console takes the text as it is, whatever its code page; a pipe or a file
// gets UTF-8, which every current terminal and spreadsheet reads.  False when
// the text could not be written (a closed pipe, a full disk).
bool write_text(DWORD which, const std::wstring &text)
{
    const HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return false;
    if (text.empty())
        return true;
    DWORD written = 0;
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode))
        return WriteConsoleW(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
               written == text.size();
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &bytes[0], size, nullptr, nullptr);
    return WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

bool print(const std::wstring &text) { return write_text(STD_OUTPUT_HANDLE, text); }

int fail(int status, const std::wstring &message)
{
    write_text(STD_ERROR_HANDLE, L"velread: " + message + L"\n");
    return status;
}

int bad_usage(const std::wstring &message)
{
    return fail(2, message + L"\n(velread --help shows the options)");
}

// The driver's texts are Windows-1252, whatever code page this machine uses.
std::wstring from_windows_1252(const char *text)
{
    const int size = MultiByteToWideChar(1252, 0, text, -1, nullptr, 0);
    if (size <= 1)
        return std::wstring();
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(1252, 0, text, -1, &wide[0], size);
    wide.resize(static_cast<size_t>(size - 1));
    return wide;
}

std::wstring widen_ascii(const char *text)
{
    std::wstring wide;
    for (; *text != 0; ++text)
        wide += static_cast<wchar_t>(static_cast<unsigned char>(*text));
    return wide;
}

std::wstring system_message(DWORD error)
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
    if (message.empty())
        return L"error " + std::to_wstring(error);
    return message + L" (error " + std::to_wstring(error) + L")";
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

// 0: go on; 1: help shown, stop with success; 2: bad usage, stop.
int parse_options(int argc, wchar_t **argv, Options &options)
{
    bool have_driver = false;
    for (int i = 1; i < argc; ++i) {
        std::wstring arg = argv[i];
        if (arg == L"-h" || arg == L"--help" || arg == L"/?") {
            print(version_line() + usage_text);
            return 1;
        }
        if (arg == L"--version") {
            print(version_line());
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
        const bool channel = name == L"-c" || name == L"--channel";
        const bool count = name == L"-n" || name == L"--count";
        const bool interval = name == L"-i" || name == L"--interval";
        if (channel || count || interval) {
            options.reading_options = true;
            if (!has_value) {
                if (i + 1 >= argc) {
                    bad_usage(L"option " + name + L" needs a value");
                    return 2;
                }
                value = argv[++i];
            }
            if (channel) {
                if (value == L"0" || value == L"1") {
                    options.first_channel = options.last_channel = value[0] - L'0';
                } else if (value == L"both") {
                    options.first_channel = 0;
                    options.last_channel = 1;
                } else {
                    bad_usage(L"channel '" + value + L"': give 0 (pH), 1 (mV) or both");
                    return 2;
                }
            } else if (count && !parse_count(value, options.count)) {
                bad_usage(L"count '" + value + L"': give a whole number from 1 to 999999999");
                return 2;
            } else if (interval && !parse_interval(value, options.interval_ms)) {
                bad_usage(L"interval '" + value + L"': give seconds, e.g. 1 or 0.5 (at most 86400)");
                return 2;
            }
        } else if (arg.size() > 1 && arg[0] == L'-') {
            bad_usage(L"unknown option '" + arg + L"'");
            return 2;
        } else if (have_driver) {
            bad_usage(L"one driver at a time: '" + options.driver + L"' and '" + arg + L"'");
            return 2;
        } else {
            options.driver = arg;
            have_driver = true;
        }
    }
    if (!have_driver || options.driver.empty()) {
        bad_usage(L"which driver? e.g. velread velmor_1.dll");
        return 2;
    }
    if (options.check && options.reading_options) {
        bad_usage(L"--check reads once and takes no -c, -n or -i");
        return 2;
    }
    return 0;
}

// A file that exists as given is loaded from exactly there; a bare name goes
// through the system's DLL search.
std::wstring name_to_load(const std::wstring &driver)
{
    const DWORD attributes = GetFileAttributesW(driver.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        wchar_t full[MAX_PATH * 4];
        const DWORD length = GetFullPathNameW(driver.c_str(), sizeof full / sizeof full[0], full, nullptr);
        if (length > 0 && length < sizeof full / sizeof full[0])
            return full;
    }
    return driver;
}

// The width a Windows library was built for, read from its headers: 32, 64,
// or 0 when it is no Windows library for a PC's processor.  The file is
// found as LoadLibrary finds it, and mapped as data, which works at any
// width.
int library_width(const std::wstring &name)
{
    const HMODULE image = LoadLibraryExW(name.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (image == nullptr)
        return 0;
    // The handle of a data file is its view's address with a low bit set.
    const auto *base = reinterpret_cast<const unsigned char *>(reinterpret_cast<ULONG_PTR>(image) & ~ULONG_PTR(3));
    MEMORY_BASIC_INFORMATION view;
    int width = 0;
    if (VirtualQuery(base, &view, sizeof view) == sizeof view && view.RegionSize >= sizeof(IMAGE_DOS_HEADER)) {
        const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
        const ULONG_PTR at = static_cast<ULONG_PTR>(static_cast<DWORD>(dos->e_lfanew));
        if (dos->e_magic == IMAGE_DOS_SIGNATURE && at + sizeof(DWORD) + sizeof(IMAGE_FILE_HEADER) <= view.RegionSize) {
            const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + at);
            if (nt->Signature == IMAGE_NT_SIGNATURE) {
                if (nt->FileHeader.Machine == IMAGE_FILE_MACHINE_I386)
                    width = 32;
                else if (nt->FileHeader.Machine == IMAGE_FILE_MACHINE_AMD64)
                    width = 64;
            }
        }
    }
    FreeLibrary(image);
    return width;
}

std::wstring folder_of(const std::wstring &path)
{
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

// Why a driver could not be loaded, in words a user can act on.  A driver of
// the other width gets where the velread of that width is: in the zip, the
// folder beside this one.
std::wstring load_failure(const std::wstring &driver, const std::wstring &name, DWORD error)
{
    const int width = error == ERROR_BAD_EXE_FORMAT ? library_width(name) : 0;
    if (width == other_width) {
        const std::wstring other = std::to_wstring(other_width) + L"-bit";
        wchar_t own[MAX_PATH * 4];
        const DWORD length = GetModuleFileNameW(nullptr, own, sizeof own / sizeof own[0]);
        std::wstring where = L"the velread.exe in the " + other + L" folder of the velmor zip";
        if (length > 0 && length < sizeof own / sizeof own[0]) {
            const std::wstring twin = folder_of(folder_of(own)) + L"\\" + other + L"\\velread.exe";
            const DWORD attributes = GetFileAttributesW(twin.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
                where = twin;
        }
        return L"'" + driver + L"' is a " + other + L" driver, and this velread is " + std::to_wstring(own_width) +
               L"-bit: a program loads only drivers of its own width.\nCheck it with " + where +
               L", or give this velread the " + std::to_wstring(own_width) + L"-bit driver.";
    }
    if (error == ERROR_BAD_EXE_FORMAT && width == 0)
        return L"'" + driver + L"' is not a Windows library for this PC (error 193): take velmor_1.dll or "
               L"velmor_2.dll from the velmor zip.";
    std::wstring reason = system_message(error);
    // Some system messages name the file as "%1".
    for (size_t at = reason.find(L"%1"); at != std::wstring::npos; at = reason.find(L"%1", at + driver.size()))
        reason.replace(at, 2, driver);
    return L"cannot load the driver '" + driver + L"': " + reason;
}

std::wstring module_path(HMODULE module)
{
    wchar_t path[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameW(module, path, sizeof path / sizeof path[0]);
    return std::wstring(path, length < sizeof path / sizeof path[0] ? length : 0);
}

struct Entries {
    stdead_fn read;
    stdnead_fn unit;
    stdtitre_fn title;
    stddetail_fn detail;
};

std::wstring number_text(double value)
{
    char number[32];
    std::snprintf(number, sizeof number, "%.10g", value);
    return widen_ascii(number);
}

// One CSV row; `value` tells whether the reading was a value.
std::wstring reading_row(const Entries &entries, int channel, bool &value)
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const std::wstring time = iso_time(now);
    const double reading = entries.read(channel);
    std::wstring row = time + L"," + std::to_wstring(channel) + L",";
    value = reading != VELMOR_ABSENT;
    if (!value)
        return row + L",absent\n";
    return row + number_text(reading) + L"," + from_windows_1252(entries.unit(channel)) + L"\n";
}

// What the driver made of its setting file, as a '#' line.
std::wstring setting_line(const SettingFile &file, const std::wstring &port)
{
    const std::wstring path = file.path;
    const PortSetting &setting = file.setting;
    if (path.empty())
        return L"# setting: the driver's own folder is unknown; it uses its own port " + port + L"\n";
    if (!file.exists)
        return L"# setting: none (no " + path + L"); the driver uses its own port " + port + L"\n";
    if (setting.fault == SettingFault::none && setting.port != 0)
        return L"# setting: " + path + L" names COM" + std::to_wstring(setting.port) + L"\n";
    if (setting.fault == SettingFault::none)
        return L"# setting: " + path + L" names no port; the driver uses its own port " + port + L"\n";
    std::wstring line = L"# setting refused: " + path;
    if (setting.line > 0)
        line += L" line " + std::to_wstring(setting.line);
    line += L": " + widen_ascii(setting_fault_english(setting.fault));
    if (setting.line > 0)
        line += L" ('" + widen_ascii(escaped_bytes(setting.text).c_str()) + L"')";
    return line + L".\n#   The driver uses its own port " + port + L"; mend the file, then load the driver again.\n";
}

// --check: the port the driver uses, tried with the driver's own link, once
// the driver has let go of it.  The driver shows its port at the end of its
// title ("com1:"), which is also the name it opens unless its setting file
// names a port.
int check_driver(HMODULE module, const Entries &entries)
{
    const std::string title = entries.title();
    const std::size_t comma = title.rfind(',');
    const std::string label = comma == std::string::npos ? title : title.substr(comma + 1);
    const std::wstring port = widen_ascii(label.c_str());
    static SettingFile file;
    read_setting_file(module, file);
    print(setting_line(file, port));
    char device[16] = {};
    if (file.setting.port != 0)
        port_device_name(file.setting.port, device);
    else
        std::snprintf(device, sizeof device, "%s", label.c_str());
    FreeLibrary(module);

    print(L"# checking " + port + L" (" + widen_ascii(line_in_words().c_str()) + L", time-out " +
          std::to_wstring(reply_timeout_ms) + L" ms)\n");
    const PortCheck check = check_port(device);
    const CauseText &text = cause_text(check.cause);
    std::wstring said = widen_ascii(text.headline) + L": ";
    const std::wstring reply = L"\"" + widen_ascii(escaped_bytes(check.reply).c_str()) + L"\"";
    switch (check.cause) {
    case PortCause::value:
        said += port + L" answered " + reply + L": ";
        said += check.ph != absent_reading ? number_text(check.ph) + L" pH" : L"no pH";
        said += check.millivolts != absent_reading ? L", " + number_text(check.millivolts) + L" mV" : L", no mV";
        break;
    case PortCause::no_port:
    case PortCause::in_use:
        said += port + L" cannot be opened; Windows says: " + system_message(check.error);
        break;
    case PortCause::silent:
        said += port + L" opened, but no reply line came within " + std::to_wstring(reply_timeout_ms) + L" ms";
        break;
    case PortCause::no_value:
        said += port + L" answered " + reply + L", with no pH or mV where the driver reads them";
        break;
    }
    print(said + L"\n");
    const std::string to_try = what_to_try(text);
    if (!to_try.empty())
        print(L"what to try: " + widen_ascii(to_try.c_str()) + L"\n");
    if (check.cause == PortCause::no_port && file.path[0] != L'\0')
        print(L"the setting file: " + std::wstring(file.path) + L"\n");
    return text.exit_status;
}

// Loads a driver and finds the entries velread calls; on failure, why, in
// words for the user (module is then null).
std::wstring load_entries(const std::wstring &driver, HMODULE &module, Entries &entries)
{
    const std::wstring name = name_to_load(driver);
    module = LoadLibraryW(name.c_str());
    if (module == nullptr) {
        const DWORD error = GetLastError();
        return load_failure(driver, name, error);
    }
    entries.read = VELMOR_ENTRY(module, stdead);
    entries.unit = VELMOR_ENTRY(module, stdnead);
    entries.title = VELMOR_ENTRY(module, stdtitre);
    entries.detail = VELMOR_ENTRY(module, stddetail);
    std::wstring missing;
    if (entries.read == nullptr)
        missing += L" stdead";
    if (entries.unit == nullptr)
        missing += L" stdnead";
    if (entries.title == nullptr)
        missing += L" stdtitre";
    if (entries.detail == nullptr)
        missing += L" stddetail";
    if (!missing.empty()) {
        const std::wstring path = module_path(module);
        FreeLibrary(module);
        module = nullptr;
        return L"'" + path + L"' is not a velmor driver: it has no entry" + missing;
    }
    return std::wstring();
}

int run(const Options &options)
{
    HMODULE module;
    Entries entries;
    const std::wstring failure = load_entries(options.driver, module, entries);
    if (module == nullptr)
        return fail(1, failure);

    print(L"# driver: " + module_path(module) + L"\n");
    print(L"# title:  " + from_windows_1252(entries.title()) + L"\n");
    print(L"# detail: " + from_windows_1252(entries.detail()) + L"\n");
    print(L"# units:  channel 0 " + from_windows_1252(entries.unit(0)) + L", channel 1 " +
          from_windows_1252(entries.unit(1)) + L"\n");
    if (options.check)
        return check_driver(module, entries);
    print(L"time,channel,value,unit\n");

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
        return fail(3, L"no reading was a value; velread --check " + options.driver + L" tells why");
    return 0;
}

// Started without arguments, as by a double-click: the drivers beside this
// velread are loaded and read for a few seconds, what was found is said in
// plain words (with the check's cause when a driver read nothing), and the
// window stays open until Enter.  0 when a driver read the meter, 1 when
// none could be loaded, else the check's status for the last driver.
int check_beside()
{
    wchar_t own[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameW(nullptr, own, sizeof own / sizeof own[0]);
    const std::wstring folder = length > 0 && length < sizeof own / sizeof own[0] ? folder_of(own) : L".";
    print(version_line() + L"Checking the velmor drivers in " + folder + L"\n");
    const int rounds = 3;
    int status = 1;
    bool found = false;
    for (const wchar_t *file : {L"velmor_1.dll", L"velmor_2.dll"}) {
        const std::wstring path = folder + L"\\" + file;
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
            continue;
        found = true;
        print(std::wstring(L"\n") + file + L":\n");
        HMODULE module;
        Entries entries;
        const std::wstring failure = load_entries(path, module, entries);
        if (module == nullptr) {
            print(L"  " + failure + L"\n");
            continue;
        }
        print(L"  " + from_windows_1252(entries.title()) + L"\n  reading the meter for " + std::to_wstring(rounds) +
              L" seconds:");
        int values = 0;
        for (int round = 0; round < rounds; ++round) {
            if (round > 0 && WaitForSingleObject(stop_event, 1000) == WAIT_OBJECT_0)
                break;
            for (int channel = 0; channel <= 1; ++channel) {
                const double value = entries.read(channel);
                if (value == VELMOR_ABSENT) {
                    print(L" (none)");
                    continue;
                }
                char number[32];
                std::snprintf(number, sizeof number, "%.10g", value);
                print(L" " + widen_ascii(number) + L" " + from_windows_1252(entries.unit(channel)));
                ++values;
            }
            print(round + 1 < rounds ? L";" : L"\n");
        }
        if (values > 0) {
            FreeLibrary(module);
            print(L"  The meter answers: this driver works.\n");
            status = 0;
        } else {
            print(L"  No reading through this driver.  If your meter is meant to be read here,\n"
                  L"  this is why (velread --check " + std::wstring(file) + L" says the same):\n");
            const int cause = check_driver(module, entries);
            if (status != 0)
                status = cause;
        }
    }
    if (!found)
        print(L"\nNo velmor_1.dll or velmor_2.dll in this folder.  Put velread.exe next to\n"
              L"the drivers of the same width (the 32-bit or 64-bit folder of the velmor zip)\n"
              L"and start it there.\n");
    print(L"\nPress Enter to close this window.\n");
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    char key = 0;
    DWORD got = 0;
    while (key != '\n' && ReadFile(input, &key, 1, &got, nullptr) && got == 1) {
    }
    return status;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(on_console_event, TRUE);
    if (argc == 1)
        return check_beside();
    Options options;
    const int parsed = parse_options(argc, argv, options);
    if (parsed != 0)
        return parsed == 1 ? 0 : 2;
    return run(options);
}
