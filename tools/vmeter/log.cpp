#include "log.h"

#include "vmeter.h"

#include <cstdio>

void log_line(const Meter &meter, const std::string &text)
{
    std::string name = meter.options.com ? "COM" + std::to_string(meter.options.com) : meter.options.link;
    std::fprintf(stderr, "vmeter[%s]: %s\n", name.c_str(), text.c_str());
    std::fflush(stderr);
}
