#include "ucommw32.h"

#include <windows.h>

#include <cstring>

char portname[64] = "Com1:";
char portsettings[64] = "baud=1200 parity=e data=7 stop=1";
std::uint16_t porttimeout = 1000;

namespace {

struct PortState {
    HANDLE handle;
    char name[64];
    DCB control;
    char settings[64];
    COMMTIMEOUTS timeouts;
    DWORD errors;
    COMSTAT status;
};

PortState portstate = {INVALID_HANDLE_VALUE, {}, {}, {}, {}, 0, {}};

// A line longer than this cannot be a reply of the meter: at 9600 baud fewer
// than 1000 bytes arrive within the time-out, after a drained queue of 256.
constexpr std::size_t reply_capacity = 2048;
char reply_buffer[reply_capacity];

} // namespace

void openport()
{
    std::memcpy(portstate.name, portname, sizeof portstate.name);
    portstate.name[sizeof portstate.name - 1] = '\0';
    portstate.handle = CreateFileA(portstate.name, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    SetupComm(portstate.handle, 256, 256);
    GetCommState(portstate.handle, &portstate.control);
    // Some builders refuse trailing blanks and would leave the line as it
    // was, so the builder gets the settings without them.
    std::memcpy(portstate.settings, portsettings, sizeof portstate.settings);
    portstate.settings[sizeof portstate.settings - 1] = '\0';
    std::size_t length = std::strlen(portstate.settings);
    while (length > 0 && portstate.settings[length - 1] == ' ')
        portstate.settings[--length] = '\0';
    BuildCommDCBA(portstate.settings, &portstate.control);
    SetCommState(portstate.handle, &portstate.control);
    portstate.timeouts.ReadIntervalTimeout = 0;
    portstate.timeouts.ReadTotalTimeoutMultiplier = 0;
    portstate.timeouts.ReadTotalTimeoutConstant = porttimeout;
    portstate.timeouts.WriteTotalTimeoutMultiplier = 0;
    portstate.timeouts.WriteTotalTimeoutConstant = porttimeout;
    SetCommTimeouts(portstate.handle, &portstate.timeouts);
}

void closeport()
{
    if (portstate.handle != INVALID_HANDLE_VALUE)
        CloseHandle(portstate.handle);
    portstate.handle = INVALID_HANDLE_VALUE;
}

void sendtext(Text text)
{
    DWORD written = 0;
    WriteFile(portstate.handle, text.bytes, static_cast<DWORD>(text.length), &written, nullptr);
}

std::uint16_t bytesready()
{
    // A failed call (the port vanished, or never opened) leaves the status
    // record as an earlier call filled it: a stale count would send each
    // reading into a read that blocks for the whole port time-out.
    if (!ClearCommError(portstate.handle, &portstate.errors, &portstate.status))
        return 0;
    return static_cast<std::uint16_t>(portstate.status.cbInQue);
}

void discardinput()
{
    // Only what waits now: bytes that keep arriving must not hold the
    // reading here.
    std::uint16_t waiting = bytesready();
    char sink[256];
    while (waiting > 0) {
        DWORD wanted = waiting < sizeof sink ? waiting : sizeof sink;
        DWORD got = 0;
        ReadFile(portstate.handle, sink, wanted, &got, nullptr);
        if (got == 0 || got > waiting)
            break;
        waiting = static_cast<std::uint16_t>(waiting - got);
    }
}

Text readreply()
{
    std::size_t collected = 0;
    bool overlong = false;
    const std::uint32_t start = GetTickCount();
    for (;;) {
        if (bytesready() > 0) {
            char byte;
            DWORD got = 0;
            ReadFile(portstate.handle, &byte, 1, &got, nullptr);
            // A line feed that opens a line is the end of the previous one
            // (CR LF), arriving a byte time after its carriage return: too
            // late for discardinput, and kept it would shift every position
            // of this reply.
            if (got == 1 && !(byte == '\n' && collected == 0)) {
                if (byte == '\r')
                    break;
                if (collected < reply_capacity)
                    reply_buffer[collected++] = byte;
                else
                    overlong = true;
            }
        }
        if (!within_timeout(start, GetTickCount(), porttimeout))
            return {"", 0};
    }
    if (overlong)
        return {"", 0};
    return {reply_buffer, collected};
}
