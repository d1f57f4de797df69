// What the drivers say they are, as the tests expect it: written here once,
// apart from the driver's own copy, so that a changed byte on either side
// shows.  Windows-1252 (0xE8 is the e with grave accent).  The Pascal host
// and velread's test take the same texts from this file (identity.cmake).
#ifndef IDENTITY_H
#define IDENTITY_H

#include <string>

constexpr char title_head[] = "phm\xE8tre LPH330T,";
constexpr char detail_head[] = "DLL pour pHm\xE8tre Radiometer PHM330T, ";
constexpr char detail_tail[] = ", Vantrelle, 26 nov 2007";

// The texts that name `port` as the driver shows it ("com7:").
inline std::string title_naming(const std::string &port)
{
    return title_head + port;
}

inline std::string detail_naming(const std::string &port)
{
    return detail_head + port + detail_tail;
}

// The texts of the deliverable built for COM`number`.
inline std::string title_of(int number)
{
    return title_naming("com" + std::to_string(number) + ":");
}

inline std::string detail_of(int number)
{
    return detail_naming("com" + std::to_string(number) + ":");
}

#endif
