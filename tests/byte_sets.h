// Byte sets the fault rows are written with, shared by the fault table under
// Wine and its native replay.
#ifndef BYTE_SETS_H
#define BYTE_SETS_H

#include <string>

// Every byte value in order, less those in `except`.
inline std::string every_byte_but(const std::string &except)
{
    std::string bytes;
    for (int b = 0; b < 256; ++b)
        if (except.find(static_cast<char>(b)) == std::string::npos)
            bytes += static_cast<char>(b);
    return bytes;
}

#endif
