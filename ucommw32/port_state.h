// The link's way into a port's state: only the link's own files include it
// (ucommw32.cpp, turns.cpp); everyone else goes through the port's calls.
#ifndef UCOMMW32_PORT_STATE_H
#define UCOMMW32_PORT_STATE_H

#include "ucommw32.h"

struct PortAccess {
    static PortState &state(Port &port) { return port.state; }
    static const PortState &state(const Port &port) { return port.state; }
};

#endif
