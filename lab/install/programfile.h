// What a Windows program or library says of itself in its own bytes: the
// processor it was built for, read from its PE header, and its version, read
// from its version resource.  Pure: the bytes come from whoever read the
// file, so the native tests give it small fixtures.
#ifndef PROGRAMFILE_H
#define PROGRAMFILE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class ProgramKind {
    program,        // a Windows program (.exe) for a PC's processor
    library,        // a Windows library (.dll) for a PC's processor
    other_machine,  // a Windows program or library for another processor (ARM...)
    not_windows,    // no Windows program at all (no PE header)
    truncated,      // the file ends before its header does
};

struct ProgramHead {
    ProgramKind kind;
    std::uint16_t machine;  // the header's machine field (0x014C i386, 0x8664 x86-64); 0 without a header
    int width;              // 32 or 64 for a PC's processor, else 0
    bool follows_windows;   // a .NET program built for any processor: it runs at the width of Windows
};

constexpr std::uint16_t machine_i386 = 0x014C;
constexpr std::uint16_t machine_x86_64 = 0x8664;

// How much of a file's start read_program_head needs at most.  No linker
// puts the PE header further in; a header said to lie beyond is no header.
constexpr std::size_t program_head_bytes = 65536;

// What the first bytes of a file (up to program_head_bytes of it; fewer when
// the file is shorter) say it is.
ProgramHead read_program_head(const std::vector<unsigned char> &head);

// The version in a version resource's fixed part (the bytes of the resource
// VS_VERSION_INFO): "1.1.0", or "1.1.0.7" when the fourth number is not 0;
// empty when the bytes hold none.
std::wstring fixed_file_version(const unsigned char *resource, std::size_t size_bytes);

#endif
