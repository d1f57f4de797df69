// What the Windows test programs share beyond the tools' support
// (driverhost.h, meterctl.h): loading a deliverable from the build, steering
// the virtual meter behind its port under the test framework, timing windows.
#ifndef DRIVER_UNDER_TEST_H
#define DRIVER_UNDER_TEST_H

#include "driverhost.h"
#include "meterctl.h"
#include "velmor.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// Loads velmor_<port>.dll from the build; null when it cannot be loaded.
HMODULE load_driver(int port);

// Sends one control command to the meter on COM<port> and returns its answer
// line ("ok ..." or "error ..."); a broken control channel fails the test.
std::string meter(int port, const std::string &command);
// The same, for commands that must succeed; returns what follows "ok".
std::string meter_ok(int port, const std::string &command);
// Waits until the meter on COM<port> has written out all it queued; a meter
// that cannot be asked fails the test.
void wait_until_sent(int port);
// The meter command that makes a meter answer with these lines in turn (in
// its escape form), through a script file of that name in the run folder.
std::string meter_script(const std::string &name, const std::vector<std::string> &lines);

// The floating-point control of the calling thread, and the values hosts run
// it with: the x87 control word on x86 (C hosts 0x027F; Pascal hosts 0x1372,
// 64-bit precision with invalid operation, zero divide and overflow
// unmasked), MXCSR on x86-64 (C hosts 0x1F80; Delphi 0x1900, the same three
// exceptions unmasked).
#if defined(__x86_64__)
constexpr std::uint32_t c_host = 0x1F80, pascal_host = 0x1900;
constexpr std::uint32_t round_down_host = 0x3F80, round_up_host = 0x5F80, truncating_host = 0x7F80;
#else
constexpr std::uint32_t c_host = 0x027F, pascal_host = 0x1372;
constexpr std::uint32_t round_down_host = 0x067F, round_up_host = 0x0A7F, truncating_host = 0x0E7F;
#endif
// (Without MXCSR's exception flags: those are status, not control.)
std::uint32_t floating_point_control();
void set_floating_point_control(std::uint32_t control);

// Timing windows, all from the time-out and the line (meter.h).  A test
// times a reading on the fine clock around the call: at_least(ms) is the floor
// of a wait of ms, within(ms) the ceiling.  answered_by(ms) bounds a reading
// whose answer is complete ms after the command: late_ms more for a busy
// machine's late wake-ups, so a reading that waited out the time-out after its
// answer never passes.  A reading that waited out the time-out took between
// timed_out_ms() and timed_out_by(): 1.75 time-outs, below the two that a
// time-out started again would take.  Inside the emulated machine (VELMOR_IN_VM=1, see
// tools/wine_env.sh) the guest's clocks drift against Wine's and its
// processors are shared, so windows widen there; on a native host they are as
// written.
bool emulated();
double at_least(double ms);
double within(double ms);
double answered_by(double ms);
double timed_out_ms();
double timed_out_by();

// Private bytes and working set of this process.  (Wine reports private
// usage as 0, so private bytes are the page-file usage.)
struct Memory {
    SIZE_T private_bytes;
    SIZE_T working_set;
};
Memory process_memory();

#endif
