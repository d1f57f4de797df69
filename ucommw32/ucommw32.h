// The library's single serial port: its settings, and the operations that
// open it, write to it and collect one reply line from it.
#ifndef UCOMMW32_H
#define UCOMMW32_H

#include <cstddef>
#include <cstdint>

// An 8-bit text that knows its length and may hold zero bytes.
struct Text {
    const char *bytes;
    std::size_t length;
};

// Settings.  Start-up overwrites portname and portsettings before openport.
extern char portname[64];                  // zero-terminated
extern char portsettings[64];              // zero-terminated, for the device-control block builder
extern std::uint16_t porttimeout;          // milliseconds

void openport();
void sendtext(Text text);
std::uint16_t bytesready();
// The next line up to its carriage return, without it; the empty text when no
// carriage return came within porttimeout milliseconds of the call.  A line
// feed that opens the line is the end of the line before it and is dropped.
// The bytes stay valid until the next call.
Text readreply();

// Reads and drops whatever already waits in the input queue, so that a late
// reply or a second line cannot lead the next reply.
void discardinput();
// Gives the port back; for an unload while the process goes on.
void closeport();

// True while a wait that began at tick `start` has lasted no more than
// `timeout` milliseconds at tick `now`; the tick counter wraps at 2^32.
inline bool within_timeout(std::uint32_t start, std::uint32_t now, std::uint16_t timeout)
{
    return static_cast<std::uint32_t>(now - start) <= timeout;
}

#endif
