#include "livewords.h"

#include "checkwords.h"
#include "driverhost.h"
#include "paths.h"
#include "meter.h"

namespace {

bool any_value(const LiveRound &round)
{
    for (const double value : round.value)
        if (value != absent_reading)
            return true;
    return false;
}

// Why `channel` gave nothing while another channel gave a value, from what
// the port said when tried once after the round.
std::wstring missing_words(int channel, const LiveRound &round, Language language)
{
    const PortCheck &tried = round.tried_after;
    const std::wstring unit = from_windows_1252(channels[channel].unit);
    const std::wstring none = say(Say::no_reading_of, language, {unit});
    if (tried.cause != PortCause::value)
        return say(Say::panel_channel_absent_because, language, {none, summary_words(round.check, tried)});
    if (tried.readings[channel] == absent_reading)
        return say(Say::panel_channel_not_in_reply, language, {none, unit});
    return say(Say::panel_channel_lost, language, {none});
}

// `text`, and on a line of its own what to try, where there is something.
std::wstring with_what_to_try(std::wstring text, const DriverCheck &check, Language language)
{
    const std::wstring to_try = to_try_words(check, Reader::window);
    if (!to_try.empty())
        text += L"\n" + say(Say::to_try_label, language, {to_try});
    return text;
}

} // namespace

std::wstring driver_name(int index)
{
    return driver_name_of_file(driver_files[index]);
}

std::wstring summary_text(const DriverSummary &s, int index, Language language)
{
    const std::wstring name = driver_name(index);
    if (!s.done)
        return say(Say::panel_checking, language, {name});
    if (!s.present)
        return say(Say::panel_not_here, language, {driver_files[index]});
    if (!s.loaded)
        return say(Say::headline_detail, language, {name, load_failure_words(s.load_failure)});
    // The setting file lies beside the window's own program: its name is enough.
    return with_what_to_try(summary_words(s.check) + L"\n" + setting_words(s.check, FileNamed::by_name), s.check,
                            language);
}

std::wstring value_text(int channel, double value, Language language)
{
    if (value == absent_reading)
        return L"—";
    return number_for_people(value, language) + L" " + from_windows_1252(channels[channel].unit);
}

std::wstring round_text(const LiveRound &round, int driver, bool left_port, Language language)
{
    const DriverCheck &check = round.check;
    if (any_value(round)) {
        std::wstring state = say(Say::panel_live_reading, language, {driver_name(driver), shown_port(check)});
        for (int channel = 0; channel < channel_count; ++channel)
            if (round.value[channel] == absent_reading)
                state += L"\n" + missing_words(channel, round, language);
        return state;
    }
    // Most likely the acquisition program.  The window leaves it the port
    // rather than try it each second and take it the moment that program
    // lets go, to start again say, which it would then find in use.
    if (left_port)
        return say(Say::panel_port_held, language, {shown_port(check), label_words(Say::panel_go)});
    // Why, as velread --check says it, and what to try.
    return with_what_to_try(say(Say::panel_absent_because, language, {summary_words(check)}), check, language);
}

std::wstring proof_text(const LiveRound &round, int driver, const WrittenSetting &written, const std::wstring &ini,
                        Language language)
{
    const DriverCheck &check = round.check;
    if (written.kind == WrittenKind::adapter) {
        // ASCII: each character is its byte.
        const std::wstring adapter(written.adapter.begin(), written.adapter.end());
        if (any_value(round) && check.source == PortSource::adapter)
            return say(Say::panel_adapter_written, language,
                       {ini, adapter, driver_name(driver), port_name(check.port), readings_words(check.port_check.readings)});
        return say(Say::panel_adapter_written_no_reading, language, {ini, adapter, driver_name(driver), verdict_words(check)});
    }
    const std::wstring port = port_name(written.port);
    if (any_value(round) && check.port == written.port)
        return say(Say::panel_setting_written, language,
                   {ini, port, driver_name(driver), readings_words(check.port_check.readings)});
    return say(Say::panel_setting_written_no_reading, language, {ini, port, driver_name(driver), verdict_words(check)});
}
