// Byte sets and fillers the fault rows are written with, shared by the fault table under
// Wine and its native replay.
#ifndef BYTE_SETS_H
#define BYTE_SETS_H

#include <cstddef>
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

// Looks like replies and holds no carriage return: a driver that took part
// of it as a line would read 999 or 9.99.
inline std::string filler(std::size_t size)
{
    std::string text;
    while (text.size() < size)
        text += "RD  0999 mV pH 9.99 ";
    text.resize(size);
    return text;
}

#endif
