#include "programfile.h"

namespace {

// Where each field lies, in bytes: from the file's start, the PE header's
// (the "PE\0\0" signature) and the optional header's.
constexpr std::size_t pe_offset_at = 0x3C;
constexpr std::size_t machine_at = 4;
constexpr std::size_t section_count_at = 6;
constexpr std::size_t optional_size_at = 20;
constexpr std::size_t characteristics_at = 22;
constexpr std::size_t optional_at = 24;
constexpr std::uint16_t characteristic_library = 0x2000;
constexpr std::uint16_t magic_pe32 = 0x10B;
// In a 32-bit optional header: how many data directories, and the .NET
// runtime's (the 15th).
constexpr std::size_t directory_count_at = 92;
constexpr std::size_t runtime_directory_at = 96 + 14 * 8;
constexpr std::size_t section_bytes = 40;
// The .NET runtime header's flags: IL alone, and a 32-bit process required
// (also set with "prefer 32-bit").
constexpr std::size_t runtime_flags_at = 16;
constexpr std::uint32_t runtime_il_only = 0x1;
constexpr std::uint32_t runtime_32_bit_required = 0x2;

struct Bytes {
    const std::vector<unsigned char> &head;

    bool has(std::size_t at, std::size_t count) const { return at <= head.size() && count <= head.size() - at; }
    std::uint16_t u16(std::size_t at) const { return static_cast<std::uint16_t>(head[at] | head[at + 1] << 8); }
    std::uint32_t u32(std::size_t at) const
    {
        return static_cast<std::uint32_t>(u16(at)) | static_cast<std::uint32_t>(u16(at + 2)) << 16;
    }
};

// A header that the bytes read do not reach: the file was cut short when it
// is shorter than what was read at most; otherwise the header is said to
// lie where none does.
ProgramKind beyond(const Bytes &bytes)
{
    return bytes.head.size() < program_head_bytes ? ProgramKind::truncated : ProgramKind::not_windows;
}

// The file offset of a relative virtual address, through the section table;
// false when no section holds it.
bool file_offset(const Bytes &bytes, std::size_t pe, std::uint32_t address, std::size_t &offset)
{
    const std::size_t table = pe + optional_at + bytes.u16(pe + optional_size_at);
    const std::size_t count = bytes.u16(pe + section_count_at);
    for (std::size_t section = 0; section < count; ++section) {
        const std::size_t at = table + section * section_bytes;
        if (!bytes.has(at, section_bytes))
            return false;
        const std::uint32_t virtual_size = bytes.u32(at + 8), start = bytes.u32(at + 12);
        const std::uint32_t raw_size = bytes.u32(at + 16), raw_at = bytes.u32(at + 20);
        const std::uint32_t size = virtual_size > raw_size ? virtual_size : raw_size;
        if (address >= start && address - start < size) {
            const std::uint64_t found = static_cast<std::uint64_t>(raw_at) + (address - start);
            if (found > bytes.head.size())
                return false;
            offset = static_cast<std::size_t>(found);
            return true;
        }
    }
    return false;
}

// A 32-bit header of IL alone that does not require 32 bits: .NET runs it
// at the width of Windows.  A runtime header the bytes read do not reach is
// taken at the machine's word.
bool runs_at_windows_width(const Bytes &bytes, std::size_t pe)
{
    const std::size_t optional = pe + optional_at;
    if (!bytes.has(optional, runtime_directory_at + 8) || bytes.u16(optional) != magic_pe32 ||
        bytes.u32(optional + directory_count_at) <= 14)
        return false;
    const std::uint32_t address = bytes.u32(optional + runtime_directory_at);
    std::size_t at = 0;
    if (address == 0 || !file_offset(bytes, pe, address, at) || !bytes.has(at, runtime_flags_at + 4))
        return false;
    const std::uint32_t flags = bytes.u32(at + runtime_flags_at);
    return (flags & runtime_il_only) && !(flags & runtime_32_bit_required);
}

}  // namespace

ProgramHead read_program_head(const std::vector<unsigned char> &head)
{
    const Bytes bytes{head};
    ProgramHead found{ProgramKind::not_windows, 0, 0, false};
    if (!bytes.has(0, 2) || head[0] != 'M' || head[1] != 'Z')
        return found;
    if (!bytes.has(pe_offset_at, 4)) {
        found.kind = ProgramKind::truncated;
        return found;
    }
    const std::size_t pe = bytes.u32(pe_offset_at);
    if (!bytes.has(pe, optional_at)) {
        found.kind = beyond(bytes);
        return found;
    }
    if (head[pe] != 'P' || head[pe + 1] != 'E' || head[pe + 2] != 0 || head[pe + 3] != 0)
        return found;
    found.machine = bytes.u16(pe + machine_at);
    found.width = found.machine == machine_i386 ? 32 : found.machine == machine_x86_64 ? 64 : 0;
    if (found.width == 0)
        found.kind = ProgramKind::other_machine;
    else if (bytes.u16(pe + characteristics_at) & characteristic_library)
        found.kind = ProgramKind::library;
    else
        found.kind = ProgramKind::program;
    found.follows_windows = found.kind == ProgramKind::program && found.width == 32 && runs_at_windows_width(bytes, pe);
    return found;
}

std::wstring fixed_file_version(const unsigned char *resource, std::size_t size_bytes)
{
    // VS_VERSION_INFO: its length, its value's length and type (three
    // words), its key L"VS_VERSION_INFO" (32 bytes with the zero), padding
    // to four bytes, then the fixed part: a signature, the layout's
    // version, then the file version, most significant half first.
    constexpr std::size_t fixed_at = 40;
    constexpr std::uint32_t signature = 0xFEEF04BD;
    const std::vector<unsigned char> bytes_held(resource, resource + size_bytes);
    const Bytes bytes{bytes_held};
    if (!bytes.has(fixed_at, 16) || bytes.u16(2) < 52 || bytes.u32(fixed_at) != signature)
        return std::wstring();
    const std::uint32_t high = bytes.u32(fixed_at + 8), low = bytes.u32(fixed_at + 12);
    std::wstring version =
        std::to_wstring(high >> 16) + L"." + std::to_wstring(high & 0xFFFF) + L"." + std::to_wstring(low >> 16);
    if ((low & 0xFFFF) != 0)
        version += L"." + std::to_wstring(low & 0xFFFF);
    return version;
}
