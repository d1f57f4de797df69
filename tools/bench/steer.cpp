// What every part of the bench calls: giving up with a message, and a
// command to the virtual meter on COM1.
#include "bench.h"
#include "meterctl.h"

#include <cstdio>
#include <cstdlib>

void give_up(const std::string &message)
{
    std::fprintf(stderr, "bench: %s\n", message.c_str());
    std::exit(1);
}

void meter(const std::string &command)
{
    meter_required("bench", 1, command);
}
