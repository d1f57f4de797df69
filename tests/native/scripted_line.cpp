#include "scripted_line.h"

#include <algorithm>

void ScriptedLine::advance(std::int64_t to_us)
{
    if (to_us < now_us)
        to_us = now_us;
    // In time order: a device that goes loses what landed before it went,
    // and what lands while it is gone never reaches the link.
    for (;;) {
        auto landing = std::min_element(landings.begin(), landings.end(),
                                        [](const Landing &a, const Landing &b) { return a.at_us < b.at_us; });
        auto change = std::min_element(changes.begin(), changes.end(),
                                       [](const DeviceChange &a, const DeviceChange &b) { return a.at_us < b.at_us; });
        const bool land = landing != landings.end() && landing->at_us <= to_us;
        const bool switch_device = change != changes.end() && change->at_us <= to_us;
        if (!land && !switch_device)
            break;
        if (switch_device && (!land || change->at_us <= landing->at_us)) {
            now_us = std::max(now_us, change->at_us);
            if (present != change->present) {
                present = change->present;
                queue.clear();
                if (present)
                    ++device;
            }
            changes.erase(change);
        } else {
            now_us = std::max(now_us, landing->at_us);
            if (present)
                queue += landing->bytes;
            landings.erase(landing);
        }
    }
    now_us = to_us;
}

std::vector<Landing> ScriptedLine::paced(const std::string &bytes, std::int64_t from_us)
{
    std::vector<Landing> line;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        line.push_back({from_us + static_cast<std::int64_t>((i + 1) * byte_us), bytes.substr(i, 1)});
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
    line.advance(line.now_us + line.call_cost_us);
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

LinkFailure set_line(PortDevice &device, const char *, std::uint16_t timeout_ms, std::int64_t &byte_time_tenth_us)
{
    ScriptedLine &line = line_of(device);
    call(line);
    device.line_timeout_ms = timeout_ms;
    device.read_wait_ms = 0;
    byte_time_tenth_us = 10416;
    if (!reaches(device))
        return {"SetupComm", invalid_handle};
    if (line.refuses_line)
        return {"SetCommState", bad_parameter};
    return success;
}

LinkFailure count(PortDevice &device, std::size_t &waiting_bytes)
{
    ScriptedLine &line = line_of(device);
    call(line);
    ++line.calls.count;
    waiting_bytes = 0;
    if (!reaches(device))
        return {"ClearCommError", access_denied};
    waiting_bytes = line.queue.size();
    return success;
}

std::size_t take(ScriptedLine &line, char *bytes, std::size_t size_bytes)
{
    const std::size_t got_bytes = std::min(size_bytes, line.queue.size());
    line.queue.copy(bytes, got_bytes);
    line.queue.erase(0, got_bytes);
    return got_bytes;
}

LinkFailure read(PortDevice &device, char *bytes, std::size_t size_bytes, std::size_t &got_bytes)
{
    ScriptedLine &line = line_of(device);
    call(line);
    ++line.calls.read;
    got_bytes = 0;
    if (!reaches(device))
        return {"ReadFile", access_denied};
    got_bytes = take(line, bytes, size_bytes);
    return success;
}

// Ends with the first byte that lands within `wait_ms`, `wake_late_us`
// after it; else at the end of `wait_ms`, as late, without the bytes that
// landed in the last `blind_us` of it.
LinkFailure wait(PortDevice &device, std::uint32_t wait_ms, char *byte, std::size_t &got_bytes)
{
    ScriptedLine &line = line_of(device);
    call(line);
    ++line.calls.wait;
    got_bytes = 0;
    if (wait_ms != device.read_wait_ms) {
        ++line.calls.timeouts_set;
        device.read_wait_ms = wait_ms;
    }
    const std::int64_t end_us = line.now_us + wait_ms * 1000;
    if (!reaches(device)) {
        line.advance(end_us);
        return {"ReadFile", access_denied};
    }
    if (line.queue.empty()) {
        std::int64_t first_us = end_us + 1;
        for (const Landing &landing : line.landings)
            first_us = std::min(first_us, landing.at_us);
        for (const DeviceChange &change : line.changes)
            if (change.at_us < first_us)
                first_us = end_us + 1;  // the device goes first: nothing comes
        if (first_us <= end_us - line.blind_us) {
            line.advance(first_us);
        } else {
            line.advance(end_us + line.wake_late_us);
            return success;
        }
    }
    got_bytes = take(line, byte, 1);
    line.advance(line.now_us + line.wake_late_us);
    return success;
}

LinkFailure write(PortDevice &device, Text text, std::size_t &written_bytes)
{
    ScriptedLine &line = line_of(device);
    call(line);
    ++line.calls.write;
    written_bytes = 0;
    if (!reaches(device))
        return {"WriteFile", access_denied};
    line.received.append(text.bytes, text.length);
    written_bytes = text.length;
    if (!line.answers.empty()) {
        for (const Landing &landing : line.answers.front())
            line.landings.push_back({line.now_us + landing.at_us, landing.bytes});
        line.answers.pop_front();
    }
    return success;
}

void sleep(PortDevice &device, std::uint32_t sleep_us, bool)
{
    ScriptedLine &line = line_of(device);
    ++line.calls.sleep;
    line.advance(line.now_us + sleep_us + line.sleep_late_us);
}

std::uint32_t scripted_clock_us(PortDevice &device)
{
    const ScriptedLine &line = line_of(device);
    return static_cast<std::uint32_t>(line.now_us) + line.clock_base_us;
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

const PortSystem scripted_port_system = {
    open_device, set_line, count, read, wait, write, sleep, scripted_clock_us, close, tell,
};
