// "Find the meter": the COM ports that exist on this PC, each asked once
// with the meter's own command, all at the same time, so that the search
// takes one time-out however many ports there are.  Started by a click only.
#ifndef SEARCH_H
#define SEARCH_H

#include "adapter.h"
#include "portcheck.h"

#include <windows.h>

#include <string>
#include <vector>

struct FoundPort {
    unsigned number;             // COM<number>
    std::wstring friendly;       // the system's name for it, when it has one
    PortCheck check;
    bool device_known = false;   // the system lists the device behind it
    SerialDevice device{};
    bool is_adapter = false;     // that device is a USB adapter a setting can name
    AdapterName adapter{};
};

// Posted to the window when every port has answered or timed out; lParam a
// Search * whose ports hold the results (the window keeps it).
constexpr UINT WM_SEARCHED = WM_APP + 20;

struct Search {
    HWND window = nullptr;
    std::vector<FoundPort> ports;
    double elapsed_ms = 0;
    HANDLE thread = nullptr;
};

// The port as the search's list names it: its device, and the adapter a
// setting can name.
std::wstring found_port_name(const FoundPort &port);

// The COM ports this PC has, in number order, with their friendly names.
std::vector<FoundPort> com_ports();

// Asks every port of `search` on threads of their own; WM_SEARCHED follows.
void start_search(Search &search);

// Waits for a search's end and lets go of its thread.
void end_search(Search &search);

#endif
