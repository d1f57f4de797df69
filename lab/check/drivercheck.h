// The check of one driver, without console or window: which port it uses
// and why (its own, its setting file's, or its own because the setting file
// was refused or misnamed), and what that port does when asked for a
// reading; facts only (checkfacts.h), which the texts put into words
// (lab/texts/checkwords.h).  The reading tool's --check and double-click
// print it, the window shows it.
#ifndef DRIVERCHECK_H
#define DRIVERCHECK_H

#include "checkfacts.h"
#include "driverload.h"

#include <windows.h>

#include <string>
#include <vector>

// What the loaded driver says of itself and of its setting file; the port
// is not tried yet (the driver holds it while it is loaded).
DriverCheck describe_driver(HMODULE module, const Entries &entries);

// Tries the port once with the driver's own link; the driver must be
// unloaded first, so that the port is free.
void try_port(DriverCheck &check);

// The driver itself read values (the double-click reads through it): the
// port is known to answer, and these are its readings.
void take_readings(DriverCheck &check, const double (&readings)[channel_count]);

// Loads the driver at `path`, describes it, unloads it and tries its port.
// False when it cannot be loaded: `failure` says why.
bool check_driver_file(const std::wstring &path, DriverCheck &check, LoadFailure &failure);

// The COM ports that exist on this PC, by number, each once.
std::vector<unsigned> com_ports_here();

// The Device Manager's name of each port ("USB Serial Port (COM7)"), in the
// order of `ports`; empty where the system has none (Wine has none).  A file
// of its own, so that only a program that shows the names imports SetupAPI.
std::vector<std::wstring> port_friendly_names(const std::vector<unsigned> &ports);

#endif
