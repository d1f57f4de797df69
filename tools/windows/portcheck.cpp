#include "portcheck.h"

#include "meter.h"
#include "replyfield.h"
#include "ucommw32.h"

#include <windows.h>

namespace {

const CauseText cause_texts[] = {
    {PortCause::value, 0, "all is well", "", false},
    {PortCause::no_port, 3, "no such port",
     "plug in the meter's serial adapter (or check its cable), find its COM number in the Device Manager "
     "under \"Ports (COM & LPT)\", and name it in the setting file beside the driver (port=COM7)", false},
    {PortCause::in_use, 4, "port in use",
     "close the program that holds the port (a terminal, another acquisition program, a second copy of "
     "this one), then check again", false},
    {PortCause::silent, 5, "no answer within the time-out",
     "switch the meter on, check the cable between the meter and the computer, and set the meter's line to ",
     true},
    {PortCause::no_value, 6, "a reply without a number",
     "check that the meter on this port is the pH meter and that it shows a measurement; a reply that "
     "changes from one check to the next points at the line's speed or cable", false},
};

// Errors Windows gives for a port that exists but that another program holds.
bool held_by_another(std::uint32_t error)
{
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_BUSY;
}

} // namespace

const CauseText &cause_text(PortCause cause)
{
    for (const CauseText &row : cause_texts)
        if (row.cause == cause)
            return row;
    return cause_texts[0];
}

std::string line_in_words()
{
    auto count = [](unsigned n, const char *what) {
        return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
    };
    return std::to_string(line_speed) + " baud, " + (line_parity ? "with parity, " : "no parity, ") +
           count(line_data_bits, "data bit") + ", " + count(line_stop_bits, "stop bit");
}

std::string what_to_try(const CauseText &text)
{
    return std::string(text.to_try) + (text.line_follows ? line_in_words() : "");
}

PortCheck check_port(const char *device)
{
    PortCheck check = {PortCause::value, absent_reading, absent_reading, "", 0};
    Port port;
    LinkStatus status = openport(port, device, line_settings, reply_timeout_ms);
    Text line = {"", 0};
    if (status != LinkStatus::no_port)
        status = exchange(port, {reading_command, sizeof reading_command - 1}, line);
    const LinkFailure failure = last_failure(port);
    check.error = failure.call != nullptr ? failure.error : 0;
    if (status == LinkStatus::no_port || status == LinkStatus::port_failed) {
        check.cause = held_by_another(check.error) ? PortCause::in_use : PortCause::no_port;
    } else if (status == LinkStatus::timeout) {
        check.cause = PortCause::silent;
    } else {
        check.reply.assign(line.bytes, line.length);
        check.ph = reading_from_reply(line.bytes, line.length, 0);
        check.millivolts = reading_from_reply(line.bytes, line.length, 1);
        check.cause = check.ph != absent_reading || check.millivolts != absent_reading ? PortCause::value
                                                                                      : PortCause::no_value;
    }
    close_port(port);
    return check;
}

std::string escaped_bytes(const std::string &bytes)
{
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (const char c : bytes) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte == '\\' || byte == '"') {
            text += '\\';
            text += c;
        } else if (byte >= 0x20 && byte < 0x7F) {
            text += c;
        } else {
            text += "\\x";
            text += hex[byte >> 4];
            text += hex[byte & 15];
        }
    }
    return text;
}
