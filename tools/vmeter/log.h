// The meter's log on standard error, one line an event, named after the
// port the meter serves, so that the lines of several meters can be told
// apart in one test's output.
#ifndef VMETER_LOG_H
#define VMETER_LOG_H

#include <string>

struct Meter;

void log_line(const Meter &meter, const std::string &text);

#endif
