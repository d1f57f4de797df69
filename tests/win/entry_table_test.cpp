// The entry table of velmor.h against the published entry table, written out
// here by hand: every other check of the exports and the binary interface
// takes its names, ordinals and stack bytes from the header's table itself,
// so a wrong row there would be built and verified consistently.  Built and
// run at both widths, like the header it reads.
#define VELMOR_NO_PROTOTYPES
#include "velmor.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

// Without prototypes the short entry names are free for a host's own use:
// this program does not compile when the header declares them anyway.
int detail = 0;

namespace {

// Argument types, one letter each in the order of declaration, and result
// types: i a 32-bit integer, d a double, s a single, t a text (its address),
// p the address of a double.
struct Entry {
    int ordinal;
    const char *name;
    const char *convention;  // REG: the register convention; STD: stdcall
    const char *arguments;
    int stack_bytes;  // removed by the entry in the 32-bit library
    char result;
    const char *failure;  // absent, address, hundredths, empty or never
};

// The published entry table, as it stands there, by ordinal.  stdnsa takes no
// argument and removes nothing, the form the driver chose for it.
const Entry published[] = {
    {1, "stdrsbdouble", "STD", "d", 8, 'd', "absent"},
    {2, "stdnsbdouble", "STD", "d", 8, 't', "empty"},
    {3, "stdsbdouble", "STD", "dd", 16, 'd', "absent"},
    {4, "stdnebdouble", "STD", "d", 8, 't', "empty"},
    {5, "stdebdouble", "STD", "d", 8, 'd', "absent"},
    {6, "stdrsadouble", "STD", "d", 8, 'd', "absent"},
    {7, "stdnsadouble", "STD", "d", 8, 't', "empty"},
    {8, "stdsadouble", "STD", "dd", 16, 'd', "absent"},
    {9, "stdneadouble", "STD", "d", 8, 't', "empty"},
    {10, "stdeadouble", "STD", "d", 8, 'd', "absent"},
    {11, "stdrsas", "STD", "i", 4, 's', "absent"},
    {12, "stdsas", "STD", "is", 8, 's', "absent"},
    {13, "stdeas", "STD", "i", 4, 's', "absent"},
    {14, "stddetail", "STD", "", 0, 't', "never"},
    {15, "stdtitre", "STD", "", 0, 't', "never"},
    {16, "stdrsb", "STD", "i", 4, 'i', "absent"},
    {17, "stdrsad", "STD", "i", 4, 'd', "absent"},
    {18, "stdnsb", "STD", "i", 4, 't', "empty"},
    {19, "stdsb", "STD", "ii", 8, 'i', "absent"},
    {20, "stdneb", "STD", "i", 4, 't', "empty"},
    {21, "stdeb", "STD", "i", 4, 'i', "absent"},
    {22, "stdnsad", "STD", "i", 4, 't', "empty"},
    {23, "stdsad", "STD", "id", 12, 'd', "absent"},
    {24, "stdnsa", "STD", "", 0, 't', "empty"},
    {25, "stdsa", "STD", "ii", 8, 'i', "absent"},
    {26, "stdnead", "STD", "i", 4, 't', "empty"},
    {27, "stdead", "STD", "i", 4, 'd', "absent"},
    {28, "stdnea", "STD", "i", 4, 't', "empty"},
    {29, "stdea", "STD", "i", 4, 'i', "hundredths"},
    {30, "rsbdouble", "REG", "d", 8, 'd', "absent"},
    {31, "nsbdouble", "REG", "d", 8, 't', "empty"},
    {32, "sbdouble", "REG", "dd", 16, 'd', "absent"},
    {33, "nebdouble", "REG", "d", 8, 't', "empty"},
    {34, "ebdouble", "REG", "d", 8, 'd', "absent"},
    {35, "rsadouble", "REG", "d", 8, 'd', "absent"},
    {36, "nsadouble", "REG", "d", 8, 't', "empty"},
    {37, "sadouble", "REG", "dd", 16, 'd', "absent"},
    {38, "neadouble", "REG", "d", 8, 't', "empty"},
    {39, "eadouble", "REG", "d", 8, 'd', "absent"},
    {40, "psad", "REG", "ip", 0, 'p', "address"},
    {41, "pead", "REG", "i", 0, 'p', "address"},
    {42, "detail", "REG", "", 0, 't', "never"},
    {43, "titre", "REG", "", 0, 't', "never"},
    {44, "rsb", "REG", "i", 0, 'i', "absent"},
    {45, "nsb", "REG", "i", 0, 't', "empty"},
    {46, "sb", "REG", "ii", 0, 'i', "absent"},
    {47, "neb", "REG", "i", 0, 't', "empty"},
    {48, "eb", "REG", "i", 0, 'i', "absent"},
    {49, "rsad", "REG", "i", 0, 'd', "absent"},
    {50, "rsa", "REG", "i", 0, 'i', "absent"},
    {51, "nsad", "REG", "i", 0, 't', "empty"},
    {52, "sad", "REG", "id", 8, 'd', "absent"},
    {53, "nsa", "REG", "", 0, 't', "empty"},
    {54, "sa", "REG", "ii", 0, 'i', "absent"},
    {55, "nead", "REG", "i", 0, 't', "empty"},
    {56, "ead", "REG", "i", 0, 'd', "absent"},
    {57, "nea", "REG", "i", 0, 't', "empty"},
    {58, "ea", "REG", "i", 0, 'i', "hundredths"},
};

// A row of the header's table, with its C parameter list and result type as
// the header declares them for this width.
struct HeaderRow {
    int ordinal;
    const char *name;
    const char *convention;
    const char *c_params;
    int stack_bytes;
    const char *c_result;
    const char *failure;
};

#define TABLE_TEXT(...) #__VA_ARGS__
#define TABLE_EXPANDED_TEXT(...) TABLE_TEXT(__VA_ARGS__)
#define TABLE_ROW(ordinal, name, form, args, stack, result, failure)                                   \
    {ordinal, #name, #form, TABLE_EXPANDED_TEXT(VELMOR_PARAMS(form, args)), stack,                   \
     TABLE_EXPANDED_TEXT(VELMOR_RESULT_##result), #failure},
const HeaderRow header[] = {VELMOR_ENTRIES(TABLE_ROW)};
#undef TABLE_ROW

struct TypeLetter {
    const char *c;
    char letter;
};

const TypeLetter type_letters[] = {
    {"int32_t", 'i'}, {"double", 'd'}, {"float", 's'}, {"const char *", 't'}, {"const double *", 'p'},
};

std::string trimmed(const std::string &s)
{
    const auto first = s.find_first_not_of(' ');
    return first == std::string::npos ? "" : s.substr(first, s.find_last_not_of(' ') - first + 1);
}

char letter_of(const std::string &c_type)
{
    for (const TypeLetter &t : type_letters)
        if (trimmed(c_type) == t.c)
            return t.letter;
    return '?';
}

// "(int32_t channel, double value)" gives "id"; "(void)" gives "".
std::string argument_letters(std::string list)
{
    list = trimmed(list);
    list = list.substr(1, list.size() - 2);
    if (trimmed(list) == "void")
        return "";
    std::string letters;
    std::stringstream pieces(list);
    std::string piece;
    while (std::getline(pieces, piece, ',')) {
        piece = trimmed(piece);
        letters += letter_of(piece.substr(0, piece.find_last_of(" *") + 1));
    }
    return letters;
}

std::string described(const Entry &e)
{
    std::ostringstream o;
    o << e.ordinal << " " << e.name << " " << e.convention << " (" << e.arguments << ") " << e.stack_bytes
      << " bytes -> " << e.result << ", fails: " << e.failure;
    return o.str();
}

TEST(EntryTable, IsThePublishedOne)
{
    std::map<int, std::string> want, got;
    for (const Entry &e : published)
        want[e.ordinal] = described(e);
    for (const HeaderRow &row : header) {
        // Both doubles of sadouble and sbdouble: the 32-bit C declaration
        // lists them value first, which changes no letter.
        const std::string arguments = argument_letters(row.c_params);
        const Entry e{row.ordinal, row.name, row.convention, arguments.c_str(), row.stack_bytes,
                      letter_of(row.c_result), row.failure};
        EXPECT_TRUE(got.emplace(row.ordinal, described(e)).second) << "ordinal " << row.ordinal << " twice";
    }
    for (const auto &[ordinal, entry] : want) {
        const auto found = got.find(ordinal);
        if (found == got.end())
            ADD_FAILURE() << "velmor.h lacks entry " << entry;
        else
            EXPECT_EQ(found->second, entry) << "velmor.h (left) differs from the published table (right)";
    }
    for (const auto &[ordinal, entry] : got)
        EXPECT_TRUE(want.count(ordinal)) << "velmor.h has an entry the published table lacks: " << entry;
}

} // namespace
