#include "scripted_line.h"

#include <algorithm>

void ScriptedLine::advance(std::int64_t to)
{
    if (to < now)
        to = now;
    // In time order: a device that goes loses what landed before it went,
    // and what lands while it is gone never reaches the link.
    for (;;) {
        auto landing = std::min_element(landings.begin(), landings.end(),
                                        [](const Landing &a, const Landing &b) { return a.at < b.at; });
        auto change = std::min_element(changes.begin(), changes.end(),
                                       [](const DeviceChange &a, const DeviceChange &b) { return a.at < b.at; });
        const bool land = landing != landings.end() && landing->at <= to;
        const bool switch_device = change != changes.end() && change->at <= to;
        if (!land && !switch_device)
            break;
        if (switch_device && (!land || change->at <= landing->at)) {
            now = std::max(now, change->at);
            if (present != change->present) {
                present = change->present;
                queue.clear();
                if (present)
                    ++device;
            }
            changes.erase(change);
        } else {
            now = std::max(now, landing->at);
            if (present)
                queue += landing->bytes;
            landings.erase(landing);
        }
    }
    now = to;
}

std::vector<Landing> ScriptedLine::paced(const std::string &bytes, std::int64_t from)
{
    std::vector<Landing> line;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        line.push_back({from + static_cast<std::int64_t>((i + 1) * byte_us), bytes.substr(i, 1)});
    return line;
}

namespace {

ScriptedLine &line_of(PortDevice &device)
{
    return *static_cast<ScriptedLine *>(device.context);
}

// Whether the port's handle still reaches a device: not after the device
// went, even when another came back in its place.
bool reaches(PortDevice &device)
{
    const ScriptedLine &line = line_of(device);
    return device.handle != nullptr && line.present
           && reinterpret_cast<std::uintptr_t>(device.handle) == line.device;
}

const LinkFailure success = {nullptr, 0};
// Windows' errors, as the link would see them.
constexpr std::uint32_t file_not_found = 2, access_denied = 5, invalid_handle = 6, bad_parameter = 87;

void call(ScriptedLine &line)
{
    line.advance(line.now + line.call_cost);
}

LinkFailure open_device(PortDevice &device, const char *)
{
    ScriptedLine &line = line_of(device);
    call(line);
    ++line.calls.open;
    if (!line.present)
        return {"CreateFileA", file_not_found};
    device.handle = reinterpret_cast<void *>(line.device);
    return success;
}

LinkFailure set_line(PortDevice &device, const char *, std::uint16_t timeout, std::int64_t &byte_time)
{
    ScriptedLine &line = line_of(device);
    call(line);
    device.line_timeout = timeout;
    device.read_wait = 0;
    byte_time = 10416;
    if (!reaches(device))
        return {"SetupComm", invalid_handle};
    if (line.refuses_line)
        return {"SetCommState", bad_parameter};
    return success;
}

LinkFailure count(PortDevice &device, std::size_t &waiting)
{
    ScriptedLine &line = line_of(device);
    call(line);
    ++line.calls.count;
    waiting = 0;
    if (!reaches(device))
        return {"ClearCommError", access_denied};
    waiting = line.queue.size();
    return success;
}

std::size_t take(ScriptedLine &line, char *bytes, std::size_t size)
{
    const std::size_t got = std::min(size, line.queue.size());
    line.queue.copy(bytes, got);
    line.queue.erase(0, got);
    return got;
}

LinkFailure read(PortDevice &device, char *bytes, std::size_t size, std::size_t &got)
{
    ScriptedLine &line = line_of(device);
    call(line);
    ++line.calls.read;
    got = 0;
    if (!reaches(device))
        return {"ReadFile", access_denied};
    got = take(line, bytes, size);
    return success;
}

// Ends with the first byte that lands within `ms`, `wake_late` after it;
// else at the end of `ms`, as late, without the bytes that landed in the
// last `blind` microseconds of it.
LinkFailure wait(PortDevice &device, std::uint32_t ms, char *byte, std::size_t &got)
{
    ScriptedLine &line = line_of(device);
    call(line);
    ++line.calls.wait;
    got = 0;
    if (ms != device.read_wait) {
        ++line.calls.timeouts_set;
        device.read_wait = ms;
    }
    const std::int64_t end = line.now + ms * 1000;
    if (!reaches(device)) {
        line.advance(end);
        return {"ReadFile", access_denied};
    }
    if (line.queue.empty()) {
        std::int64_t first = end + 1;
        for (const Landing &landing : line.landings)
            first = std::min(first, landing.at);
        for (const DeviceChange &change : line.changes)
            if (change.at < first)
                first = end + 1;  // the device goes first: nothing comes
        if (first <= end - line.blind) {
            line.advance(first);
        } else {
            line.advance(end + line.wake_late);
            return success;
        }
    }
    got = take(line, byte, 1);
    line.advance(line.now + line.wake_late);
    return success;
}

LinkFailure write(PortDevice &device, Text text, std::size_t &written)
{
    ScriptedLine &line = line_of(device);
    call(line);
    ++line.calls.write;
    written = 0;
    if (!reaches(device))
        return {"WriteFile", access_denied};
    line.received.append(text.bytes, text.length);
    written = text.length;
    if (!line.answers.empty()) {
        for (const Landing &landing : line.answers.front())
            line.landings.push_back({line.now + landing.at, landing.bytes});
        line.answers.pop_front();
    }
    return success;
}

void sleep(PortDevice &device, std::uint32_t us, bool)
{
    ScriptedLine &line = line_of(device);
    ++line.calls.sleep;
    line.advance(line.now + us + line.sleep_late);
}

std::uint32_t clock(PortDevice &device)
{
    const ScriptedLine &line = line_of(device);
    return static_cast<std::uint32_t>(line.now) + line.clock_base;
}

void close(PortDevice &device, bool)
{
    device.handle = nullptr;
}

void tell(PortDevice &device, const char *who, const char *what)
{
    line_of(device).told.push_back(std::string(who) + " : " + what);
}

} // namespace

const PortSystem scripted_port_system = {open_device, set_line, count, read, wait, write, sleep, clock, close, tell};
