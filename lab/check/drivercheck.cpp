#include "drivercheck.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "settingfile.h"

namespace {

// What each cause means for the reading tool and in words.
struct CauseWords {
    PortCause cause;
    int exit_status;
    Say headline;
    Say summary;
    Say to_try;  // Say::count: nothing to try
};

const CauseWords cause_words[] = {
    {PortCause::value, 0, Say::headline_value, Say::summary_value, Say::count},
    {PortCause::no_port, 3, Say::headline_no_port, Say::summary_no_port, Say::try_no_port},
    {PortCause::in_use, 4, Say::headline_in_use, Say::summary_in_use, Say::try_in_use},
    {PortCause::silent, 5, Say::headline_silent, Say::summary_silent, Say::try_silent},
    {PortCause::no_value, 6, Say::headline_no_value, Say::summary_no_value, Say::try_no_value},
};

// A refused or misnamed setting file outweighs any cause: mending it comes first.
constexpr int refused_status = 7;

const CauseWords &words_of(PortCause cause)
{
    for (const CauseWords &row : cause_words)
        if (row.cause == cause)
            return row;
    return cause_words[0];
}

// The tool's words for each refusal of a setting file.
const struct {
    SettingFault fault;
    Say words;
} fault_words[] = {
    {SettingFault::unreadable, Say::fault_unreadable},   {SettingFault::too_large, Say::fault_too_large},
    {SettingFault::utf16, Say::fault_utf16},             {SettingFault::no_equals, Say::fault_no_equals},
    {SettingFault::unknown_key, Say::fault_unknown_key}, {SettingFault::bad_port, Say::fault_bad_port},
    {SettingFault::repeated, Say::fault_repeated},       {SettingFault::leading_zero, Say::fault_leading_zero},
    {SettingFault::device_path, Say::fault_device_path}, {SettingFault::bad_adapter, Say::fault_bad_adapter},
    {SettingFault::socket_instance, Say::fault_socket_instance}, {SettingFault::two_sources, Say::fault_two_sources},
};

std::wstring fault_in_words(const PortSetting &setting, Language language)
{
    for (const auto &row : fault_words)
        if (row.fault == setting.fault)
            return say(row.words, language, {std::to_wstring(setting.meant)});
    return std::wstring();
}

// The system errors a port check meets, in the tool's words.
const struct {
    DWORD error;
    Say words;
} error_words[] = {
    {ERROR_FILE_NOT_FOUND, Say::error_2},  {ERROR_PATH_NOT_FOUND, Say::error_3}, {ERROR_ACCESS_DENIED, Say::error_5},
    {ERROR_GEN_FAILURE, Say::error_31},    {ERROR_SEM_TIMEOUT, Say::error_121},  {433, Say::error_433},
    {ERROR_DEVICE_NOT_CONNECTED, Say::error_1167},
};

// A refused line as the technician typed it: UTF-8 when it is valid UTF-8,
// else the ANSI code page of Western Europe; a control byte shows as '?'.
std::wstring as_typed(const char *text)
{
    const int length = static_cast<int>(std::strlen(text));
    std::wstring wide;
    if (length > 0) {
        UINT code_page = CP_UTF8;
        int size = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, text, length, nullptr, 0);
        if (size <= 0) {
            code_page = 1252;
            size = MultiByteToWideChar(code_page, 0, text, length, nullptr, 0);
        }
        wide.resize(static_cast<size_t>(size > 0 ? size : 0));
        if (size > 0)
            MultiByteToWideChar(code_page, 0, text, length, &wide[0], size);
    }
    for (wchar_t &c : wide)
        if (c < 0x20 || c == 0x7F)
            c = L'?';
    return wide;
}

// The reply's bytes as a reader can see them: printable ASCII as it is, a
// backslash doubled, a quote as \", every other byte as \xHH.
std::wstring escaped_reply(const std::string &bytes)
{
    static const wchar_t hex[] = L"0123456789abcdef";
    std::wstring text;
    for (const char c : bytes) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte == '\\' || byte == '"') {
            text += L'\\';
            text += static_cast<wchar_t>(byte);
        } else if (byte >= 0x20 && byte < 0x7F) {
            text += static_cast<wchar_t>(byte);
        } else {
            text += L"\\x";
            text += hex[byte >> 4];
            text += hex[byte & 15];
        }
    }
    return text;
}

// The port a title's label names ("...,com12:" gives 12); 0 for none.
unsigned port_in_title(const std::string &title)
{
    const std::size_t comma = title.rfind(',');
    const std::string label = comma == std::string::npos ? title : title.substr(comma + 1);
    unsigned port = 0;
    if (label.size() < 4 || (label.compare(0, 3, "com") != 0 && label.compare(0, 3, "COM") != 0))
        return 0;
    for (std::size_t at = 3; at < label.size() && label[at] != ':'; ++at) {
        if (label[at] < '0' || label[at] > '9' || port > highest_port)
            return 0;
        port = port * 10 + static_cast<unsigned>(label[at] - '0');
    }
    return port <= highest_port ? port : 0;
}

std::wstring file_name(const std::wstring &path)
{
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

bool is_file(const std::wstring &path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The setting file saved under a name Windows shows as the right one: Notepad
// adds ".txt" to a file saved as a text document, and hides the ending.
std::wstring misnamed_setting(const std::wstring &path)
{
    const std::wstring stem = path.substr(0, path.size() - 4);  // without ".ini"
    for (const wchar_t *ending : {L".ini.txt", L".txt", L".ini.ini"})
        if (is_file(stem + ending))
            return stem + ending;
    return std::wstring();
}

bool setting_refused(const DriverCheck &check)
{
    return check.source == PortSource::refused || check.source == PortSource::misnamed;
}

} // namespace

std::wstring port_name(unsigned port) { return L"COM" + std::to_wstring(port); }

DriverCheck describe_driver(HMODULE module, const Entries &entries)
{
    DriverCheck check{};
    check.driver_path = module_path(module);
    check.driver_name = file_name(check.driver_path);
    const size_t dot = check.driver_name.rfind(L'.');
    if (dot != std::wstring::npos)
        check.driver_name.resize(dot);
    const std::string title = entries.title();
    check.title = from_windows_1252(title.c_str());
    check.detail = from_windows_1252(entries.detail());
    check.port = port_in_title(title);

    SettingFile file;
    read_setting_file(module, file);
    check.setting = file.setting;
    check.setting_path = file.path;
    check.setting_name = file_name(check.setting_path);
    if (check.setting_path.empty())
        check.source = PortSource::folder_unknown;
    else if (file.exists && file.setting.fault != SettingFault::none)
        check.source = PortSource::refused;
    else if (file.exists)
        check.source = PortSource::setting_file;
    else {
        const std::wstring misnamed = misnamed_setting(check.setting_path);
        check.source = misnamed.empty() ? PortSource::own_port : PortSource::misnamed;
        if (!misnamed.empty())
            check.setting_path = misnamed;
    }
    if (file.setting.port != 0)
        check.port = file.setting.port;
    if (check.port != 0) {
        char device[16];
        port_device_name(check.port, device);
        check.device = device;
    } else {
        // A title that names no port: open what it names, as the driver did.
        const std::size_t comma = title.rfind(',');
        check.device = comma == std::string::npos ? title : title.substr(comma + 1);
    }
    return check;
}

void try_port(DriverCheck &check)
{
    check.port_check = check_port(check.device.c_str());
    check.port_tried = true;
    check.exit_status = setting_refused(check) ? refused_status : words_of(check.port_check.cause).exit_status;
}

void take_readings(DriverCheck &check, const double (&readings)[channel_count])
{
    check.port_check.cause = PortCause::value;
    std::copy(std::begin(readings), std::end(readings), check.port_check.readings);
    check.port_tried = true;
    check.exit_status = setting_refused(check) ? refused_status : words_of(PortCause::value).exit_status;
}

bool check_driver_file(const std::wstring &path, Language language, DriverCheck &check, std::wstring &failure)
{
    HMODULE module;
    Entries entries;
    failure = load_driver(path, language, module, entries);
    if (module == nullptr)
        return false;
    check = describe_driver(module, entries);
    FreeLibrary(module);
    try_port(check);
    return true;
}

std::wstring line_words(Language language)
{
    return say(Say::line_words, language,
               {std::to_wstring(line_speed), std::to_wstring(line_data_bits),
                say(line_parity ? Say::parity_some : Say::parity_none, language), std::to_wstring(line_stop_bits)});
}

std::wstring readings_words(const double (&readings)[channel_count], Language language)
{
    std::wstring text;
    for (std::int32_t channel = 0; channel < channel_count; ++channel) {
        const std::wstring unit = from_windows_1252(channels[channel].unit);
        if (!text.empty())
            text += L", ";
        text += readings[channel] != absent_reading
                    ? say(Say::reading_of, language, {number_for_people(readings[channel], language), unit})
                    : say(Say::no_reading_of, language, {unit});
    }
    return text;
}

std::wstring port_error_words(DWORD error, Language language)
{
    for (const auto &row : error_words)
        if (row.error == error)
            return say(Say::error_words, language, {say(row.words, language), std::to_wstring(error)});
    return system_error_words(error, language);
}

namespace {

std::wstring shown_port(const DriverCheck &check)
{
    if (check.port != 0)
        return port_name(check.port);
    return std::wstring(check.device.begin(), check.device.end());
}

// The verdict on the port alone.
std::wstring port_verdict(const DriverCheck &check, Language language)
{
    const PortCheck &port = check.port_check;
    const std::wstring name = shown_port(check);
    const std::wstring reply = escaped_reply(port.reply);
    std::wstring detail;
    switch (port.cause) {
    case PortCause::value:
        detail = say(Say::detail_value, language, {name, reply, readings_words(port.readings, language)});
        break;
    case PortCause::no_port:
    case PortCause::in_use:
        detail = say(Say::detail_not_opened, language, {name, port_error_words(port.error, language)});
        break;
    case PortCause::silent:
        detail = say(Say::detail_silent, language, {name, std::to_wstring(reply_timeout_ms)});
        break;
    case PortCause::no_value:
        detail = say(Say::detail_no_value, language, {name, reply});
        break;
    }
    return say(Say::headline_detail, language, {say(words_of(port.cause).headline, language), detail});
}

} // namespace

std::wstring setting_words(const DriverCheck &check, Language language)
{
    const std::wstring own = shown_port(check);
    const std::wstring instead = L"\n" + say(Say::setting_default_instead, language, {own});
    switch (check.source) {
    case PortSource::folder_unknown:
        return say(Say::setting_folder_unknown, language, {own});
    case PortSource::own_port:
        return say(Say::setting_none, language, {check.setting_path, own});
    case PortSource::setting_file:
        if (check.setting.port == 0)
            return say(Say::setting_names_none, language, {check.setting_path, own});
        return say(Say::setting_names, language, {check.setting_path, own});
    case PortSource::refused:
        if (check.setting.line > 0)
            return say(Say::setting_refused_line, language,
                       {check.setting_path, std::to_wstring(check.setting.line), as_typed(check.setting.text),
                        fault_in_words(check.setting, language)}) +
                   instead;
        return say(Say::setting_refused_file, language, {check.setting_path, fault_in_words(check.setting, language)}) +
               instead;
    case PortSource::misnamed: {
        const std::wstring misnamed = file_name(check.setting_path);
        return say(Say::setting_trap, language, {misnamed, check.setting_name, misnamed.substr(misnamed.rfind(L'.'))}) +
               instead;
    }
    }
    return std::wstring();
}

std::wstring verdict_words(const DriverCheck &check, Language language)
{
    if (!setting_refused(check))
        return port_verdict(check, language);
    // "All is well" would hide the refusal: the port's answer comes second.
    if (check.port_check.cause == PortCause::value)
        return say(Say::headline_detail, language,
                   {say(Say::headline_refused, language),
                    say(Say::detail_refused_value, language,
                        {file_name(check.setting_path), shown_port(check),
                         readings_words(check.port_check.readings, language)})});
    return say(Say::verdict_and, language, {say(Say::headline_refused, language), port_verdict(check, language)});
}

std::wstring to_try_words(const DriverCheck &check, Language language)
{
    if (setting_refused(check))
        return say(Say::try_refused, language);
    const CauseWords &words = words_of(check.port_check.cause);
    if (words.to_try == Say::count)
        return std::wstring();
    return say(words.to_try, language, {line_words(language)});
}

std::wstring summary_words(const DriverCheck &check, Language language)
{
    const PortCheck &port = check.port_check;
    const std::wstring summary = say(words_of(port.cause).summary, language,
                                     {check.driver_name, shown_port(check), readings_words(port.readings, language)});
    if (!setting_refused(check))
        return summary;
    return say(Say::summary_refused, language, {summary, file_name(check.setting_path)});
}

std::vector<unsigned> com_ports_here()
{
    std::vector<unsigned> ports;
    const auto add = [&ports](const wchar_t *name) {
        if (_wcsnicmp(name, L"COM", 3) != 0 || name[3] == L'\0')
            return;
        unsigned number = 0;
        for (const wchar_t *digit = name + 3; *digit != L'\0'; ++digit) {
            if (*digit < L'0' || *digit > L'9' || number > highest_port)
                return;
            number = number * 10 + static_cast<unsigned>(*digit - L'0');
        }
        if (number >= 1 && number <= highest_port && std::find(ports.begin(), ports.end(), number) == ports.end())
            ports.push_back(number);
    };
    // Every device name the system knows, COM ports among them.
    std::vector<wchar_t> names(65536);
    const DWORD length = QueryDosDeviceW(nullptr, names.data(), static_cast<DWORD>(names.size()));
    for (DWORD at = 0; at < length && names[at] != L'\0'; at += static_cast<DWORD>(std::wcslen(&names[at])) + 1)
        add(&names[at]);
    // The serial ports the drivers of this PC announce.
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) == ERROR_SUCCESS) {
        for (DWORD index = 0;; ++index) {
            wchar_t value_name[256], data[64];
            DWORD name_size = sizeof value_name / sizeof value_name[0], data_size = sizeof data - sizeof data[0], type = 0;
            if (RegEnumValueW(key, index, value_name, &name_size, nullptr, &type, reinterpret_cast<BYTE *>(data),
                              &data_size) != ERROR_SUCCESS)
                break;
            data[data_size / sizeof data[0]] = L'\0';
            if (type == REG_SZ)
                add(data);
        }
        RegCloseKey(key);
    }
    std::sort(ports.begin(), ports.end());
    return ports;
}

std::wstring ports_here_words(const std::vector<unsigned> &ports, Language language)
{
    if (ports.empty())
        return say(Say::no_ports_here, language);
    std::wstring list;
    for (unsigned port : ports)
        list += (list.empty() ? L"" : L", ") + port_name(port);
    return say(Say::ports_here, language, {list});
}
