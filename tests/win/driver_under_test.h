// What the Windows test programs share: loading a deliverable and steering
// the virtual meter behind its port.
#ifndef DRIVER_UNDER_TEST_H
#define DRIVER_UNDER_TEST_H

#include "velmor.h"

#include <windows.h>

#include <string>

// Loads velmor_<port>.dll from the build; null when it cannot be loaded.
HMODULE load_driver(int port);

#define VELMOR_ENTRY(module, name) reinterpret_cast<name##_fn>(GetProcAddress((module), #name))

// Sends one control command to the meter on COM<port> and returns its answer
// line ("ok ..." or "error ..."); a broken control channel fails the test.
std::string meter(int port, const std::string &command);
// The same, for commands that must succeed; returns what follows "ok".
std::string meter_ok(int port, const std::string &command);

// Milliseconds on a monotonic clock.
double now_ms();

// Timing windows.  Inside the emulated machine (VELMOR_IN_VM=1, see
// tests/wine_env.sh) the guest's clocks drift against Wine's tick count and
// its processors are shared, so windows widen there; on a native host they
// are as written.  A reading that waited out the one-second time-out took at
// least timed_out_ms(); within(ms) is the upper bound of a wait of ms.
bool emulated();
double timed_out_ms();
double within(double ms);

// Private bytes and working set of this process.  (Wine reports private
// usage as 0, so private bytes are the page-file usage.)
struct Memory {
    SIZE_T private_bytes;
    SIZE_T working_set;
};
Memory process_memory();

#endif
