// What a file's own bytes say: the width of a Windows program from its PE
// header (every machine, a library, no header, a header cut short, .NET
// programs for any processor), and the version in a version resource.
#include "pe_fixture.h"
#include "programfile.h"

#include <gtest/gtest.h>

namespace {

std::vector<unsigned char> bytes_of(const std::string &text)
{
    return std::vector<unsigned char>(text.begin(), text.end());
}

std::vector<unsigned char> cut(std::vector<unsigned char> bytes, std::size_t size)
{
    bytes.resize(size);
    return bytes;
}

std::vector<unsigned char> header_at(std::uint32_t offset, std::size_t size)
{
    std::vector<unsigned char> bytes(size, 0);
    bytes[0] = 'M';
    bytes[1] = 'Z';
    put32(bytes, 0x3C, offset);
    return bytes;
}

std::vector<unsigned char> signed_as(const char *signature)
{
    std::vector<unsigned char> bytes = pe_file({});
    bytes[0x40] = static_cast<unsigned char>(signature[0]);
    bytes[0x41] = static_cast<unsigned char>(signature[1]);
    return bytes;
}

// A .NET program whose runtime header lies past the bytes read: taken at its
// machine's word.
std::vector<unsigned char> runtime_beyond()
{
    std::vector<unsigned char> bytes = pe_file({0x014C, false, true, 1, ""});
    put32(bytes, 0x138 + 20, 0x20000);  // the section's file offset
    return bytes;
}

}  // namespace

TEST(ProgramHead, SaysTheWidthOfEveryKindOfFile)
{
    const struct {
        const char *what;
        std::vector<unsigned char> bytes;
        ProgramKind kind;
        std::uint16_t machine;
        int width;
        bool follows_windows;
    } cases[] = {
        {"32-bit program", pe_file({0x014C}), ProgramKind::program, 0x014C, 32, false},
        {"64-bit program", pe_file({0x8664}), ProgramKind::program, 0x8664, 64, false},
        {"32-bit library", pe_file({0x014C, true}), ProgramKind::library, 0x014C, 32, false},
        {"64-bit library", pe_file({0x8664, true}), ProgramKind::library, 0x8664, 64, false},
        {"ARM64 program", pe_file({0xAA64}), ProgramKind::other_machine, 0xAA64, 0, false},
        {"ARM program", pe_file({0x01C4}), ProgramKind::other_machine, 0x01C4, 0, false},
        {"Itanium program", pe_file({0x0200}), ProgramKind::other_machine, 0x0200, 0, false},
        {".NET for any processor", pe_file({0x014C, false, true, 0x1}), ProgramKind::program, 0x014C, 32, true},
        {".NET requiring 32 bits", pe_file({0x014C, false, true, 0x3}), ProgramKind::program, 0x014C, 32, false},
        {".NET preferring 32 bits", pe_file({0x014C, false, true, 0x20003}), ProgramKind::program, 0x014C, 32, false},
        {".NET mixed with native code", pe_file({0x014C, false, true, 0x0}), ProgramKind::program, 0x014C, 32, false},
        {".NET 64-bit", pe_file({0x8664, false, true, 0x1}), ProgramKind::program, 0x8664, 64, false},
        {".NET library for any processor", pe_file({0x014C, true, true, 0x1}), ProgramKind::library, 0x014C, 32, false},
        {".NET runtime header beyond the bytes read", runtime_beyond(), ProgramKind::program, 0x014C, 32, false},
        {"empty file", {}, ProgramKind::not_windows, 0, 0, false},
        {"text file", bytes_of("[fonts]\r\n[extensions]\r\n"), ProgramKind::not_windows, 0, 0, false},
        {"one byte M", bytes_of("M"), ProgramKind::not_windows, 0, 0, false},
        {"MZ alone", bytes_of("MZ"), ProgramKind::truncated, 0, 0, false},
        {"DOS header cut before its PE offset", cut(pe_file({}), 0x3E), ProgramKind::truncated, 0, 0, false},
        {"cut inside the PE header", cut(pe_file({}), 0x50), ProgramKind::truncated, 0, 0, false},
        {"PE offset past the end", header_at(0x1000, 0x100), ProgramKind::truncated, 0, 0, false},
        {"PE offset past all that is read", header_at(0x20000, program_head_bytes), ProgramKind::not_windows, 0, 0,
         false},
        {"PE offset near 4 GB", header_at(0xFFFFFFF0, 0x100), ProgramKind::truncated, 0, 0, false},
        {"16-bit program (NE)", signed_as("NE"), ProgramKind::not_windows, 0, 0, false},
        {"DOS program (no PE)", signed_as("\0\0"), ProgramKind::not_windows, 0, 0, false},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.what);
        const ProgramHead head = read_program_head(row.bytes);
        EXPECT_EQ(head.kind, row.kind);
        EXPECT_EQ(head.machine, row.machine);
        EXPECT_EQ(head.width, row.width);
        EXPECT_EQ(head.follows_windows, row.follows_windows);
    }
}

TEST(ProgramHead, AnyCutOfAProgramIsNeverTakenForAWholeOne)
{
    const std::vector<unsigned char> whole = pe_file({0x8664});
    for (std::size_t size = 0; size < 0x40 + 24; ++size) {
        const ProgramKind kind = read_program_head(cut(whole, size)).kind;
        EXPECT_TRUE(kind == ProgramKind::truncated || kind == ProgramKind::not_windows) << size;
    }
}

namespace {

// A version resource's start: lengths and type, the key, padding, then the
// fixed part with the file version a.b.c.d.
std::vector<unsigned char> version_resource(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                                            std::uint32_t signature = 0xFEEF04BD, std::uint32_t value_bytes = 52)
{
    std::vector<unsigned char> bytes(40 + 52, 0);
    put16(bytes, 0, static_cast<std::uint32_t>(bytes.size()));
    put16(bytes, 2, value_bytes);
    const char key[] = "VS_VERSION_INFO";
    for (std::size_t at = 0; key[at] != '\0'; ++at)
        bytes[6 + 2 * at] = static_cast<unsigned char>(key[at]);
    put32(bytes, 40, signature);
    put32(bytes, 44, 0x10000);
    put32(bytes, 48, a << 16 | b);
    put32(bytes, 52, c << 16 | d);
    return bytes;
}

}  // namespace

TEST(FixedFileVersion, ReadsTheFileVersionOrNothing)
{
    const struct {
        const char *what;
        std::vector<unsigned char> bytes;
        const wchar_t *version;
    } cases[] = {
        {"1.1.0", version_resource(1, 1, 0, 0), L"1.1.0"},
        {"a fourth number", version_resource(2, 10, 3, 7), L"2.10.3.7"},
        {"large numbers", version_resource(65535, 0, 65535, 0), L"65535.0.65535"},
        {"wrong signature", version_resource(1, 1, 0, 0, 0x12345678), L""},
        {"no fixed part", version_resource(1, 1, 0, 0, 0xFEEF04BD, 0), L""},
        {"cut short", cut(version_resource(1, 1, 0, 0), 50), L""},
        {"empty", {}, L""},
    };
    for (const auto &row : cases)
        EXPECT_EQ(fixed_file_version(row.bytes.data(), row.bytes.size()), row.version) << row.what;
}
