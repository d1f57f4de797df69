#include "checkwords.h"

#include "paths.h"

#include <cstring>

namespace {

// What each cause means in words.
struct CauseWords {
    PortCause cause;
    Say headline;
    Say summary;
    Say search;  // a line of the window's search
    Say to_try;  // Say::count: nothing to try
};

const CauseWords cause_words[] = {
    {PortCause::value, Say::headline_value, Say::summary_value, Say::panel_search_port_answers, Say::count},
    {PortCause::no_port, Say::headline_no_port, Say::summary_no_port, Say::panel_search_port_missing,
     Say::try_no_port},
    {PortCause::in_use, Say::headline_in_use, Say::summary_in_use, Say::panel_search_port_in_use, Say::try_in_use},
    {PortCause::silent, Say::headline_silent, Say::summary_silent, Say::panel_search_port_silent, Say::try_silent},
    {PortCause::no_value, Say::headline_no_value, Say::summary_no_value, Say::panel_search_port_no_value,
     Say::try_no_value},
};

const CauseWords &words_of(PortCause cause)
{
    for (const CauseWords &row : cause_words)
        if (row.cause == cause)
            return row;
    return cause_words[0];
}

// The tools' words for each refusal of a setting file.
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

std::wstring fault_in_words(const PortSetting &setting)
{
    for (const auto &row : fault_words)
        if (row.fault == setting.fault)
            return say(row.words, {std::to_wstring(setting.meant)});
    return std::wstring();
}

// The system errors a port check meets, in the tools' words: several
// errors may mean the same to a person.
const struct {
    Say words;
    std::uint32_t errors[2];  // 0: none
} error_words[] = {
    {Say::port_not_found, {2, 3}},        // ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND
    {Say::port_held, {5, 0}},             // ERROR_ACCESS_DENIED
    {Say::adapter_failed, {31, 0}},       // ERROR_GEN_FAILURE
    {Say::adapter_stuck, {121, 0}},       // ERROR_SEM_TIMEOUT
    {Say::adapter_unplugged, {433, 1167}}, // ERROR_NO_SUCH_DEVICE (a vanished port), ERROR_DEVICE_NOT_CONNECTED
};

// ASCII, as the meter's facts and the driver's entries are named.
std::wstring widened(const char *text)
{
    return std::wstring(text, text + std::strlen(text));
}

// A text that ends as a sentence does, so that another may follow it.
std::wstring as_sentence(const std::wstring &text)
{
    if (!text.empty() && (text.back() == L'.' || text.back() == L'?' || text.back() == L'!'))
        return text;
    return text + L".";
}

// UTF-8, as the adapter's facts hold the system's names; a byte that is
// not UTF-8 shows as '?'.
std::wstring from_utf8(const char *text)
{
    std::wstring wide;
    for (const unsigned char *at = reinterpret_cast<const unsigned char *>(text); *at != 0;) {
        const unsigned lead = *at++;
        const int more = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : -1;
        unsigned code = more == 0 ? lead : more == 1 ? lead & 0x1F : more == 2 ? lead & 0x0F : lead & 0x07;
        bool whole = more >= 0;
        for (int i = 0; i < more && whole; ++i) {
            whole = (*at & 0xC0) == 0x80;
            if (whole)
                code = (code << 6) | (*at++ & 0x3F);
        }
        wide += whole && code <= 0xFFFF ? static_cast<wchar_t>(code) : L'?';
    }
    return wide;
}

// The adapter the setting names, as it is written there.
std::wstring adapter_words(const DriverCheck &check)
{
    const AdapterName &adapter = check.setting.adapter;
    const std::wstring id = from_utf8(adapter.hardware_id);
    return adapter.serial[0] != '\0' ? id + L"\\" + from_utf8(adapter.serial) : id;
}

// "COM9 (serial number A1), COM11": the ports of several adapters, with
// the serial numbers that tell them apart where they have one.
std::wstring several_words(const AdapterMatch &match)
{
    std::wstring list;
    const std::size_t kept = match.count < matches_kept ? match.count : matches_kept;
    for (std::size_t i = 0; i < kept; ++i) {
        const std::wstring port = port_name(match.ports[i]);
        list += (i > 0 ? L", " : L"") +
                (match.serials[i][0] != '\0' ? say(Say::port_with_serial, {port, from_utf8(match.serials[i])}) : port);
    }
    return match.count > kept ? list + L", \x2026" : list;
}

// The verdict when the adapter was not found, once or more than once.
std::wstring adapter_verdict(const DriverCheck &check)
{
    if (check.adapter.found == AdapterFound::several)
        return say(Say::headline_detail,
                   {say(Say::headline_adapter_several),
                    say(Say::detail_adapter_several,
                        {std::to_wstring(check.adapter.count), adapter_words(check), several_words(check.adapter)})});
    return say(Say::headline_detail,
               {say(Say::headline_adapter_absent), say(Say::detail_adapter_absent, {adapter_words(check)})});
}

// The verdict on the port alone.
std::wstring port_verdict(const DriverCheck &check)
{
    if (adapter_unfound(check))
        return adapter_verdict(check);
    const PortCheck &port = check.port_check;
    const std::wstring name = shown_port(check);
    const std::wstring reply = bytes_for_people(port.reply);
    std::wstring detail;
    switch (port.cause) {
    case PortCause::value:
        detail = say(Say::detail_value, {name, reply, readings_words(port.readings)});
        break;
    case PortCause::no_port:
    case PortCause::in_use:
        detail = say(Say::detail_not_opened, {name, port_error_words(port.error)});
        break;
    case PortCause::silent:
        detail = say(Say::detail_silent, {name, std::to_wstring(reply_timeout_ms)});
        break;
    case PortCause::no_value:
        detail = say(Say::detail_no_value, {name, reply});
        break;
    }
    return say(Say::headline_detail, {say(words_of(port.cause).headline), detail});
}

// Why the setting file was refused, and that the driver uses its own port instead.
std::wstring refusal_words(const DriverCheck &check, const std::wstring &file)
{
    const std::wstring instead = L"\n" + say(Say::setting_default_instead, {shown_port(check)});
    if (check.source == PortSource::misnamed) {
        const std::wstring misnamed = file_name(check.setting_path);
        return say(Say::setting_misnamed, {misnamed, check.setting_name, misnamed.substr(misnamed.rfind(L'.'))}) +
               instead;
    }
    if (check.setting.line > 0)
        return say(Say::setting_refused_line, {file, std::to_wstring(check.setting.line), as_typed(check.setting.text),
                                               fault_in_words(check.setting)}) +
               instead;
    return say(Say::setting_refused_file, {file, fault_in_words(check.setting)}) + instead;
}

} // namespace

std::wstring port_name(unsigned port) { return L"COM" + std::to_wstring(port); }

std::wstring shown_port(const DriverCheck &check)
{
    if (check.port != 0)
        return port_name(check.port);
    if (check.source == PortSource::adapter)
        return adapter_words(check);
    return std::wstring(check.device.begin(), check.device.end());
}

std::wstring bytes_for_people(const std::string &bytes)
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

std::wstring readings_words(const double (&readings)[channel_count])
{
    std::wstring text;
    for (std::int32_t channel = 0; channel < channel_count; ++channel) {
        const std::wstring unit = widened(channels[channel].unit);
        if (!text.empty())
            text += L", ";
        text += readings[channel] != absent_reading
                    ? say(Say::reading_of, {number_for_people(readings[channel], current_language()), unit})
                    : say(Say::no_reading_of, {unit});
    }
    return text;
}

std::wstring line_words()
{
    return say(Say::line_words, {std::to_wstring(line_speed), std::to_wstring(line_data_bits),
                                 say(line_parity ? Say::parity_some : Say::parity_none),
                                 std::to_wstring(line_stop_bits)});
}

std::wstring port_error_words(std::uint32_t error)
{
    for (const auto &row : error_words)
        for (const std::uint32_t known : row.errors)
            if (known != 0 && known == error)
                return say(Say::error_words, {say(row.words), std::to_wstring(error)});
    return system_error_words(error);
}

std::wstring load_failure_words(const LoadFailure &failure)
{
    switch (failure.kind) {
    case LoadFault::other_width: {
        const std::wstring other = std::to_wstring(failure.width);
        const std::wstring where =
            failure.other_velread.empty() ? say(Say::other_velread_where, {other}) : failure.other_velread;
        return say(Say::other_width, {failure.driver, other, std::to_wstring(own_width), where});
    }
    case LoadFault::not_a_library:
        return say(Say::not_a_library, {failure.driver});
    case LoadFault::not_a_driver: {
        std::wstring missing;
        for (const std::string &entry : failure.missing)
            missing += L" " + widened(entry.c_str());
        return say(Say::not_a_driver, {failure.path, missing});
    }
    case LoadFault::cannot_load:
        break;
    }
    std::wstring reason = system_error_words(failure.error);
    // Some system messages name the file as "%1".
    for (size_t at = reason.find(L"%1"); at != std::wstring::npos; at = reason.find(L"%1", at + failure.driver.size()))
        reason.replace(at, 2, failure.driver);
    return say(Say::cannot_load, {failure.driver, reason});
}

std::wstring setting_words(const DriverCheck &check, FileNamed named)
{
    const std::wstring own = shown_port(check);
    const std::wstring file = named == FileNamed::by_path ? check.setting_path : file_name(check.setting_path);
    switch (check.source) {
    case PortSource::folder_unknown:
        return say(Say::setting_folder_unknown, {own});
    case PortSource::own_port:
        return say(Say::setting_none, {file, own});
    case PortSource::setting_file:
        return say(check.setting.port == 0 ? Say::setting_names_none : Say::setting_names, {file, own});
    case PortSource::refused:
    case PortSource::misnamed:
        return refusal_words(check, file);
    case PortSource::adapter:
        if (check.port != 0)
            return say(Say::setting_adapter, {file, adapter_words(check), own});
        return say(Say::setting_adapter_unfound, {file, adapter_words(check)});
    }
    return std::wstring();
}

std::wstring verdict_words(const DriverCheck &check)
{
    if (!setting_refused(check))
        return port_verdict(check);
    // "All is well" would hide the refusal: the port's answer comes second.
    if (check.port_check.cause == PortCause::value)
        return say(Say::headline_detail,
                   {say(Say::headline_refused),
                    say(Say::detail_refused_value, {file_name(check.setting_path), shown_port(check),
                                                    readings_words(check.port_check.readings)})});
    return say(Say::verdict_and, {say(Say::headline_refused), port_verdict(check)});
}

std::wstring to_try_words(const DriverCheck &check, Reader reader)
{
    if (setting_refused(check))
        return say(Say::try_refused);
    if (adapter_unfound(check))
        return check.adapter.found == AdapterFound::several
                   ? say(Say::try_adapter_several, {from_utf8(check.setting.adapter.hardware_id)})
                   : say(Say::try_adapter_absent, {from_utf8(check.setting.adapter.hardware_id)});
    const Say to_try = words_of(check.port_check.cause).to_try;
    if (to_try == Say::count)
        return std::wstring();
    // The window's own search finds the port; the console points to it.
    if (to_try == Say::try_no_port)
        return say(reader == Reader::window ? Say::try_no_port_in_window : Say::try_no_port,
                   {label_words(Say::panel_find), label_words(Say::panel_use_port)});
    return say(to_try, {line_words()});
}

std::wstring summary_words(const DriverCheck &check) { return summary_words(check, check.port_check); }

std::wstring summary_words(const DriverCheck &check, const PortCheck &port)
{
    if (adapter_unfound(check) && &port == &check.port_check)
        return check.adapter.found == AdapterFound::several
                   ? say(Say::summary_adapter_several,
                         {check.driver_name, shown_port(check), several_words(check.adapter)})
                   : say(Say::summary_adapter_absent, {check.driver_name, shown_port(check)});
    const std::wstring summary =
        say(words_of(port.cause).summary, {check.driver_name, shown_port(check), readings_words(port.readings)});
    if (!setting_refused(check))
        return summary;
    return say(Say::summary_refused, {as_sentence(summary), file_name(check.setting_path)});
}

std::wstring searched_port_name(unsigned port, const std::wstring &system_name, const SerialDevice *device,
                                const char *adapter)
{
    std::wstring name = device != nullptr && device->friendly_name[0] != '\0' ? from_utf8(device->friendly_name)
                        : !system_name.empty()                           ? system_name
                                                                         : port_name(port);
    if (adapter != nullptr)
        name = say(Say::searched_adapter, {name, from_utf8(adapter)});
    return name;
}

std::wstring searched_port_words(const std::wstring &name, const PortCheck &port)
{
    return say(words_of(port.cause).search, {name, readings_words(port.readings)});
}

std::wstring ports_here_words(const std::vector<unsigned> &ports)
{
    if (ports.empty())
        return say(Say::no_ports_here);
    std::wstring list;
    for (unsigned port : ports)
        list += (list.empty() ? L"" : L", ") + port_name(port);
    return say(Say::ports_here, {list, label_words(Say::panel_find)});
}

std::wstring device_words(const DriverCheck &check)
{
    if (!check.device_known)
        return std::wstring();
    const SerialDevice &device = check.port_device;
    const std::wstring name = device.friendly_name[0] != '\0' ? from_utf8(device.friendly_name) : L"?";
    return say(Say::device_behind, {port_name(check.port), name, from_utf8(device.hardware_ids)});
}
