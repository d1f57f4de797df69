// The USB adapter a setting names, found among the system's serial ports
// whatever socket it is plugged into.  The matching is pure and free of
// Windows (tested natively); the list of devices comes through a small table
// of functions (DeviceSystem), like the link's PortSystem: SetupAPI's in the
// Windows builds (setupapi_devices.cpp), a table of devices in the tests.
#ifndef ADAPTER_H
#define ADAPTER_H

#include "portsetting.h"
#include "ucommw32.h"

#include <cstddef>

// One device of the system's serial ports (the Ports class), as the Device
// Manager shows it.  Texts zero-terminated, cut to fit.
struct SerialDevice {
    // Its hardware ids, most specific first, each zero-terminated, the list
    // ended by an empty one (as the system gives them):
    // "USB\VID_1A86&PID_7523&REV_0264\0USB\VID_1A86&PID_7523\0\0".
    char hardware_ids[512];
    char instance_id[256];   // "USB\VID_0403&PID_6001\A50285BI"
    char friendly_name[256]; // UTF-8: "USB-SERIAL CH340 (COM7)"
    char port_name[32];      // PortName under its parameters, "COM7"; empty when it has none
};

// What a look for the adapter found.
enum class AdapterFound {
    one,      // exactly one plugged device matches, with a COM port: `port`
    none,     // none matches: the adapter is not plugged in
    several,  // more than one matches: none is taken
    unlisted, // the system gave no list of its devices: `failure` says why
};

// The most matches a look keeps the port and serial number of.
constexpr std::size_t matches_kept = 8;

struct AdapterMatch {
    AdapterFound found;
    unsigned port;                        // one: its COM port number
    std::size_t count;                    // devices that matched, with a COM port
    unsigned ports[matches_kept];         // the first of them: their COM ports
    char serials[matches_kept][128];      // and their own serial numbers, "" where they have none
    LinkFailure failure;                  // unlisted: the system call that failed and its error
};

// The system's serial ports' devices.
struct DeviceSystem {
    // Calls `each` once for each device of the Ports class that is plugged
    // in, with `visitor`; gives the failed system call and its error when
    // there was no list, {nullptr, 0} when there was one.
    LinkFailure (*list)(void *context, void (*each)(void *visitor, const SerialDevice &device), void *visitor);
};

// SetupAPI's, in the Windows builds: loads setupapi.dll at its first list,
// never before, so a driver that names no adapter never loads it.
extern const DeviceSystem setupapi_devices;

// The device's own serial number, from its instance id, in `serial`; empty
// when it has none (Windows then makes up the instance id's last part from
// the socket: it holds '&').
void device_serial(const SerialDevice &device, char (&serial)[128]);

// True when `device` is the adapter `name` names: one of its hardware ids
// is the name's (in any case), or the name is USB\VID_v&PID_p and one of
// them carries that VID_v and PID_p (a driver of its own bus, FTDIBUS, or an
// interface, &MI_00, of a composite device); and, when the name has a
// serial number, it is the device's (or the device's without its last
// letter, which FTDI's driver adds for the port of the chip).
bool device_matches(const SerialDevice &device, const AdapterName &name);

// Takes `device` into `match` when it matches `name` and has a COM port;
// `match` starts as no_match().
AdapterMatch no_match();
void take_if_matching(AdapterMatch &match, const AdapterName &name, const SerialDevice &device);

// The devices `system` lists, matched against `name`.
AdapterMatch find_adapter(const DeviceSystem &system, void *context, const AdapterName &name);

// The number of the port a device's PortName names ("COM7"); 0 for any
// other (LPT1).
unsigned port_of(const SerialDevice &device);

// The device behind COM`port` among those `system` lists, in `device`;
// false when none is (Wine lists none of its own ports), or there is no list.
bool device_on_port(const DeviceSystem &system, void *context, unsigned port, SerialDevice &device);

// The name a setting takes for `device`: USB\VID_v&PID_p of its hardware
// ids, and its serial number when it has one of its own.  False when no
// hardware id of it carries a VID_ and a PID_ (a port of the PC itself).
bool adapter_of(const SerialDevice &device, AdapterName &name);

// "USB\VID_0403&PID_6001\A50285BI": the name as a setting writes it.
void adapter_text(const AdapterName &name, char (&text)[sizeof(AdapterName)]);

// A port that follows an adapter: the port's namer looks for it among the
// system's serial ports before each opening (never while the port is open)
// and opens the one that matches, or nothing.  What it finds goes to the
// port's reports once per change, in French like the link's: found on
// COMn, not plugged in, several (with their ports and serial numbers), or
// no list.
struct AdapterFollower {
    AdapterName name;
    const DeviceSystem *system;
    void *context;        // the system's
    Port *port;           // the port that follows it
    AdapterMatch last;    // what the last look found
    bool looked;          // a look was made: `last` holds
};

// Makes `port` follow `follower.name` through `system`; the port is then
// opened by describe_port's first exchange, or by openport.
void follow_adapter(Port &port, AdapterFollower &follower, const DeviceSystem &system, void *context);

#endif
