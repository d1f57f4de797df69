// A USB serial adapter planted in a Wine prefix's registry, where SetupAPI
// lists it among the Ports class, and a copy of a driver with its setting
// file: what the adapter's test and the benchmark set up alike.  For a
// private prefix only: on a real PC these keys would be a made-up device.
#ifndef PLANTED_H
#define PLANTED_H

#include <string>

// A device of the Ports class, as a USB serial driver makes it: its key
// under Enum\USB\<product>\<instance>, its class, hardware ids and name, and
// its port under "Device Parameters".
struct PlantedDevice {
    const char *product;  // "VID_1A86&PID_7523"
    const char *instance; // its serial number, or the socket's made-up name
    const char *port;     // PortName: "COM9"
};

// "" when planted, else which key or value could not be written.
std::string plant_device(const PlantedDevice &device);
// Every device of that product gone: the adapters unplugged.
void unplug_product(const char *product);

// `driver` (velmor_1.dll) copied into `folder` (made when missing), with
// `setting` beside it as its setting file (velmor_1.ini); the copy's path,
// or "" when the copy or the setting file could not be written.
std::string copy_driver(const std::string &driver, const std::string &folder, const std::string &setting);

#endif
