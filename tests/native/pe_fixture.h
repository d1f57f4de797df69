// Small Windows program and library files for the native tests of the
// install: a PE header with a machine, a kind and, for .NET programs, the
// runtime header's flags, then a tag that tells one file from another.
#ifndef PE_FIXTURE_H
#define PE_FIXTURE_H

#include <cstdint>
#include <string>
#include <vector>

struct PeFixture {
    std::uint16_t machine = 0x014C;
    bool library = false;
    bool runtime = false;             // a .NET runtime header
    std::uint32_t runtime_flags = 1;  // IL alone
    std::string tag;                  // bytes after the header
};

inline void put16(std::vector<unsigned char> &bytes, std::size_t at, std::uint32_t value)
{
    bytes[at] = static_cast<unsigned char>(value);
    bytes[at + 1] = static_cast<unsigned char>(value >> 8);
}

inline void put32(std::vector<unsigned char> &bytes, std::size_t at, std::uint32_t value)
{
    put16(bytes, at, value & 0xFFFF);
    put16(bytes, at + 2, value >> 16);
}

// The DOS header, the PE header at 0x40, the optional header (224 bytes for
// 32 bits, 240 for 64), one section mapping 0x2000 to the file's 0x200,
// where a runtime header lies when asked for.
inline std::vector<unsigned char> pe_file(const PeFixture &fixture)
{
    const bool wide = fixture.machine == 0x8664 || fixture.machine == 0xAA64;
    std::vector<unsigned char> bytes(0x200 + 72, 0);
    bytes[0] = 'M';
    bytes[1] = 'Z';
    put32(bytes, 0x3C, 0x40);
    bytes[0x40] = 'P';
    bytes[0x41] = 'E';
    put16(bytes, 0x44, fixture.machine);
    put16(bytes, 0x46, 1);
    const std::uint32_t optional_size = wide ? 240 : 224;
    put16(bytes, 0x54, optional_size);
    put16(bytes, 0x56, 0x0002 | (fixture.library ? 0x2000 : 0));
    const std::size_t optional = 0x58;
    put16(bytes, optional, wide ? 0x20B : 0x10B);
    const std::size_t directories = optional + (wide ? 112 : 96);
    put32(bytes, directories - 4, 16);
    if (fixture.runtime) {
        put32(bytes, directories + 14 * 8, 0x2000);
        put32(bytes, directories + 14 * 8 + 4, 72);
        put32(bytes, 0x200, 72);
        put32(bytes, 0x200 + 16, fixture.runtime_flags);
    }
    const std::size_t section = optional + optional_size;
    put32(bytes, section + 8, 0x1000);
    put32(bytes, section + 12, 0x2000);
    put32(bytes, section + 16, 0x200);
    put32(bytes, section + 20, 0x200);
    bytes.insert(bytes.end(), fixture.tag.begin(), fixture.tag.end());
    return bytes;
}

#endif
