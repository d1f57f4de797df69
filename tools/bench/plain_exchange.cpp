// The exchange bench sets the driver against, written as plainly as Win32
// allows, and what single calls on the open port cost under this Wine.
#include "bench.h"

#include <algorithm>
#include <cstring>

// The port opened and set as the driver does it.
HANDLE open_port()
{
    const HANDLE port = CreateFileA("COM1", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (port == INVALID_HANDLE_VALUE)
        give_up("cannot open COM1 for the bare exchange (error " + std::to_string(GetLastError()) + ")");
    SetupComm(port, 256, 256);
    DCB control;
    std::memset(&control, 0, sizeof control);
    control.DCBlength = sizeof control;
    GetCommState(port, &control);
    // The builder refuses the settings' trailing blank.
    BuildCommDCBA(std::string(line_settings, sizeof line_settings - 2).c_str(), &control);
    SetCommState(port, &control);
    COMMTIMEOUTS timeouts = {0, 0, reply_timeout_ms, 0, reply_timeout_ms};
    SetCommTimeouts(port, &timeouts);
    return port;
}

namespace {

// One WriteFile of the command, then ReadFile up to the CR, chunk bytes a
// call: 1 when the length of the reply is not known, which is the plain way;
// the whole length of the meter's reply shows what one ReadFile costs.
// (Wine 8 has no ReadFile that returns with whatever has come: time-outs of
// MAXDWORD, MAXDWORD, constant wait for the whole count.)
bool bare_exchange(HANDLE port, DWORD chunk)
{
    DWORD written = 0;
    WriteFile(port, reading_command, sizeof reading_command - 1, &written, nullptr);
    char line[256];
    size_t length = 0;
    const DWORD start = GetTickCount();
    while (GetTickCount() - start <= reply_timeout_ms) {
        DWORD got = 0;
        const DWORD wanted = std::min<DWORD>(chunk, static_cast<DWORD>(sizeof line - length));
        if (!ReadFile(port, line + length, wanted, &got, nullptr))
            return false;
        length += got;
        if (length > 0 && line[length - 1] == '\r')
            return length == sizeof meter_reply && std::memcmp(line, meter_reply, length - 1) == 0;
        if (length == sizeof line)
            return false;
    }
    return false;
}

} // namespace

Series time_bare(HANDLE port, DWORD chunk, int count, const CpuClock &clock)
{
    for (int i = 0; i < 5; ++i)
        bare_exchange(port, chunk);
    Series series;
    const CpuMark start = cpu_mark(clock);
    for (int i = 0; i < count; ++i) {
        const double t0 = now_ms();
        const bool ok = bare_exchange(port, chunk);
        series.ms.push_back(now_ms() - t0);
        if (!ok)
            ++series.wrong;
    }
    close_cpu(series, clock, start);
    return series;
}

CallCosts time_calls(HANDLE port)
{
    CallCosts costs;
    DWORD errors = 0;
    COMSTAT status;
    const int n = 20000;
    double t0 = now_ms();
    for (int i = 0; i < n; ++i)
        ClearCommError(port, &errors, &status);
    costs.clear_comm_error_us = (now_ms() - t0) * 1000 / n;

    volatile DWORD sink = 0;
    t0 = now_ms();
    for (int i = 0; i < 100 * n; ++i)
        sink = sink + GetTickCount();
    costs.tick_count_us = (now_ms() - t0) * 1000 / (100 * n);

    // One byte at a time from a reply that waits whole in the queue.
    double read_ms = 0, write_ms = 0;
    int reads = 0;
    const int rounds = 100;
    for (int round = 0; round < rounds; ++round) {
        DWORD written = 0;
        t0 = now_ms();
        WriteFile(port, reading_command, sizeof reading_command - 1, &written, nullptr);
        write_ms += now_ms() - t0;
        const DWORD start = GetTickCount();
        do
            ClearCommError(port, &errors, &status);
        while (status.cbInQue < sizeof meter_reply && GetTickCount() - start < reply_timeout_ms);
        const DWORD waiting = status.cbInQue;
        for (DWORD i = 0; i < waiting; ++i) {
            char byte;
            DWORD got = 0;
            t0 = now_ms();
            ReadFile(port, &byte, 1, &got, nullptr);
            read_ms += now_ms() - t0;
            ++reads;
        }
    }
    costs.read_one_byte_us = reads > 0 ? read_ms * 1000 / reads : 0;
    costs.write_command_us = write_ms * 1000 / rounds;
    return costs;
}

// Each ReadFile takes one byte and blocks until it comes.
Phases time_phases(HANDLE port, int count)
{
    Phases phases;
    for (int i = 0; i < count + 5; ++i) {
        DWORD got = 0;
        const double t0 = now_ms();
        WriteFile(port, reading_command, sizeof reading_command - 1, &got, nullptr);
        const double t1 = now_ms();
        double t2 = 0;
        char byte = 0;
        const DWORD start = GetTickCount();
        while (byte != '\r' && GetTickCount() - start <= reply_timeout_ms) {
            got = 0;
            ReadFile(port, &byte, 1, &got, nullptr);
            if (got == 1 && t2 == 0)
                t2 = now_ms();
        }
        const double t3 = now_ms();
        if (i < 5 || t2 == 0)
            continue;
        phases.write_ms.push_back(t1 - t0);
        phases.first_byte_ms.push_back(t2 - t1);
        phases.rest_ms.push_back(t3 - t2);
    }
    return phases;
}
