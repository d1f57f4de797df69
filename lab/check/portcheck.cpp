#include "portcheck.h"

#include "meter.h"
#include "replyfield.h"
#include "ucommw32.h"

#include <windows.h>

namespace {

// Errors Windows gives for a port that exists but that another program holds.
bool held_by_another(std::uint32_t error)
{
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_BUSY;
}

} // namespace

PortCheck check_port(const char *device)
{
    PortCheck check = {PortCause::no_value, {}, "", 0};
    for (double &reading : check.readings)
        reading = absent_reading;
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
        for (std::int32_t channel = 0; channel < channel_count; ++channel) {
            check.readings[channel] = reading_from_reply(line.bytes, line.length, channel);
            if (check.readings[channel] != absent_reading)
                check.cause = PortCause::value;
        }
    }
    close_port(port);
    return check;
}
