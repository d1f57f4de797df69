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

// One reading exchange, all within porttimeout milliseconds of the call.
// With a command: first drops the stale input that waits (and the rest of a
// line it ends inside, see discardinput), then sends the command.  Then
// collects the reply line (readreply).  Without a command (the empty text),
// nothing is dropped or sent and the next line is collected.  The bytes stay
// valid until the next exchange.
Text exchange(Text command);

// One caller at a time: the port's queues, its records and the reply belong
// to one exchange.  claimport() is false while another thread's exchange is
// in progress; it never waits.  releaseport() ends the claim.
bool claimport();
void releaseport();

// Gives the port back; for an unload while the process goes on.
void closeport();

// True while a wait that began at tick `start` has lasted no more than
// `timeout` milliseconds at tick `now`; the tick counter wraps at 2^32.
inline bool withintimeout(std::uint32_t start, std::uint32_t now, std::uint16_t timeout)
{
    return static_cast<std::uint32_t>(now - start) <= timeout;
}

#endif
