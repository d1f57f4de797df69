// The binary interface of every entry, checked at the machine level through
// an assembly thunk that calls like a host: where each entry takes its
// arguments, which registers it keeps, what it does to the floating-point
// state and how exact its result is, for C hosts and for Pascal hosts (which
// unmask invalid operation, zero divide and overflow).  On x86 (abi_x86.cpp)
// that is the register convention and stdcall with the x87; on x86-64
// (abi_x64.cpp) Microsoft's x64 convention with SSE and MXCSR.  The sweep
// walks the entry table of velmor.h itself, so an entry added there is
// checked here, for both widths, without a second list.
#include "abi_machine.h"
#include "identity.h"
#include "meter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

std::uint64_t bits_of(double x)
{
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

std::uint32_t bits_of(float x)
{
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

std::string hex(std::uint64_t x, int digits)
{
    char text[24];
    std::snprintf(text, sizeof text, "%0*llX", digits, static_cast<unsigned long long>(x));
    return text;
}

void require_equal(Outcome &outcome, const std::string &what, std::uint64_t got, std::uint64_t want, int digits)
{
    if (got != want)
        outcome.broken.push_back(what + ": " + hex(got, digits) + ", expected " + hex(want, digits));
}

namespace {

// The entry table as data.

#define ABI_ROW(ordinal, name, form, arguments, stack, result, failure) \
    {#name, ordinal, Form::form, Arguments::arguments, stack, Result::result_##result},
const Row rows[] = {VELMOR_ENTRIES(ABI_ROW)};
#undef ABI_ROW

const Row &row_named(const std::string &name)
{
    for (const Row &row : rows)
        if (name == row.name)
            return row;
    ADD_FAILURE() << "no entry " << name << " in velmor.h";
    return rows[0];
}

bool starts_with(const std::string &s, const std::string &prefix)
{
    return s.compare(0, prefix.size(), prefix) == 0;
}

bool ends_with(const std::string &s, const std::string &suffix)
{
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The register-convention entry that a row's form stands for: the stdcall,
// double-argument, single and pointer forms all call one and add nothing.
// eadouble and stdeas stand for ead, nebdouble for neb, psad for sad.
std::string role_of(const Row &row)
{
    std::string name = row.name;
    if (starts_with(name, "std"))
        name.erase(0, 3);
    if (ends_with(name, "double")) {
        name.erase(name.size() - 6);
        if (name.find('a') != std::string::npos)  // analog: the double form
            name += 'd';
    } else if (row.result == Result::result_single) {
        name.back() = 'd';
    } else if (row.result == Result::result_pdouble) {
        name.erase(0, 1);
    }
    return name;
}

bool takes_channel(const Row &row)
{
    return row.arguments != Arguments::none;
}

// The meter behind each port, with readings that tell the channels and the
// ports apart.

struct MeterLine {
    const char *reply;
    double ph;
    std::int32_t ph_hundredths;
    double mv;
};

MeterLine meter_line(int port)
{
    if (port == 1)
        return {default_reply, default_ph, 702, default_millivolts};
    return {"RD  0456 mV pH 9.21", 9.21, 921, 456.0};
}

// What one call must give: the result in each kind, read from the entry's
// role, and whether it reads the meter.
struct Expected {
    bool reads = false;
    std::int32_t integer = VELMOR_ABSENT;
    double real = VELMOR_ABSENT;
    std::string text;
};

Expected expected_for(const Row &row, std::int32_t channel, int port)
{
    const std::string role = role_of(row);
    const MeterLine line = meter_line(port);
    const bool known = channel == 0 || channel == 1;
    Expected e;
    if (role == "ead" || role == "ea") {
        e.reads = known;
        if (known) {
            e.real = channel == 0 ? line.ph : line.mv;
            e.integer = channel == 0 ? line.ph_hundredths : static_cast<std::int32_t>(line.mv);
        }
    } else if (role == "nead" || role == "nea") {
        e.text = !known ? "" : channel == 1 ? "mV" : role == "nea" ? "pH*100" : "pH";
    } else if (role == "titre") {
        e.text = title_of(port);
    } else if (role == "detail") {
        e.text = detail_of(port);
    }
    return e;
}

const std::uint64_t signalling_nan = 0x7FF4000000000000ull;
const std::uint64_t quiet_nan = 0x7FF8000000000000ull;
const std::uint32_t signalling_nan_single = 0x7FA00000u;

Values channel_values(std::int32_t channel, std::int32_t decoy)
{
    Values v;
    v.channel = channel;
    v.channel_bits = bits_of(static_cast<double>(channel));
    v.value_bits = signalling_nan;
    v.single_bits = signalling_nan_single;
    v.decoy = decoy;
    return v;
}

// An exception during a call, inside the entry or in the thunk's checks after
// it, is recorded, and abi_call returns through abi_call_abandon: the test
// reports the fault instead of dying of it.
bool calling;
DWORD raised_exception;
std::uintptr_t raised_at;

bool is_floating_point_exception(DWORD code)
{
    return (code >= EXCEPTION_FLT_DENORMAL_OPERAND && code <= EXCEPTION_FLT_UNDERFLOW) ||
           code == 0xC00002B4 /* multiple faults */ || code == 0xC00002B5 /* multiple traps */;
}

LONG CALLBACK abandon_on_fault(EXCEPTION_POINTERS *info)
{
    const DWORD code = info->ExceptionRecord->ExceptionCode;
    if (!calling || !(is_floating_point_exception(code) || code == EXCEPTION_ACCESS_VIOLATION))
        return EXCEPTION_CONTINUE_SEARCH;
    calling = false;
    raised_exception = code;
    raised_at = reinterpret_cast<std::uintptr_t>(info->ExceptionRecord->ExceptionAddress);
#if defined(__x86_64__)
    info->ContextRecord->Rip = reinterpret_cast<DWORD64>(&abi_call_abandon);
#else
    info->ContextRecord->Eip = reinterpret_cast<DWORD>(&abi_call_abandon);
#endif
    return EXCEPTION_CONTINUE_EXECUTION;
}

// "velmor_1.dll+0x1697", to find the instruction in a disassembly.
std::string describe_address(std::uintptr_t address)
{
    HMODULE module = nullptr;
    char path[MAX_PATH] = "";
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(address), &module) ||
        !GetModuleFileNameA(module, path, sizeof path))
        return "";
    const char *name = std::strrchr(path, '\\') ? std::strrchr(path, '\\') + 1 : path;
    return std::string(" (") + name + "+0x" + hex(address - reinterpret_cast<std::uintptr_t>(module), 1) + ")";
}

// What every entry owes its caller whatever it computes.
void check_convention(const Outcome &outcome)
{
    ASSERT_EQ(outcome.raised, 0u) << "exception " << hex(outcome.raised, 8) << " raised at "
                                  << hex(outcome.raised_at, 2 * sizeof(void *)) << describe_address(outcome.raised_at);
    for (const std::string &rule : outcome.broken)
        ADD_FAILURE() << rule;
}

void check_text(const char *text, const std::string &expected)
{
    ASSERT_NE(text, nullptr) << "a text result is never a null address";
    EXPECT_EQ(std::string(text), expected);
}

// The result in the row's kind, exact to the bit: a double result is exactly
// a double, a single exactly a single (the width's part has checked that the
// register held no more).
void check_result(const Row &row, const Outcome &outcome, const Expected &expected)
{
    switch (row.result) {
    case Result::result_int:
        EXPECT_EQ(static_cast<std::int32_t>(outcome.integer), expected.integer);
        break;
    case Result::result_text:
        check_text(reinterpret_cast<const char *>(static_cast<std::uintptr_t>(outcome.integer)), expected.text);
        break;
    case Result::result_pdouble: {
        const double *p = reinterpret_cast<const double *>(static_cast<std::uintptr_t>(outcome.integer));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(hex(bits_of(*p), 16), hex(bits_of(expected.real), 16));
        break;
    }
    case Result::result_double:
        ASSERT_TRUE(outcome.has_real) << "no floating-point result";
        EXPECT_EQ(hex(outcome.real_bits, 16), hex(bits_of(expected.real), 16));
        break;
    case Result::result_single: {
        ASSERT_TRUE(outcome.has_real) << "no floating-point result";
        double x;
        std::memcpy(&x, &outcome.real_bits, sizeof x);
        EXPECT_EQ(hex(bits_of(static_cast<float>(x)), 8), hex(bits_of(static_cast<float>(expected.real)), 8));
        break;
    }
    }
}

std::string meter_count(int port)
{
    return meter_ok(port, "commands");
}

const void *entry_address(HMODULE module, const Row &row)
{
    return reinterpret_cast<const void *>(GetProcAddress(module, row.name));
}

// One deliverable, loaded with its meter answering the readings of its port.
class Abi : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        port = GetParam();
        meter_ok(port, "reset");
        meter_ok(port, std::string("reply ") + meter_line(port).reply);
        module = load_driver(port);
        ASSERT_NE(module, nullptr);
    }
    void TearDown() override
    {
        if (module)
            FreeLibrary(module);
        meter_ok(port, "reset");
    }

    // Calls the entry and checks the convention, the result, and that the
    // port saw exactly the readings the entry owes it.
    void check_call(const Row &row, std::uint32_t control, const Values &values, const Expected &expected)
    {
        const void *entry = entry_address(module, row);
        ASSERT_NE(entry, nullptr) << "not exported by name";
        meter_ok(port, "clear");
        const Outcome outcome = call_entry(entry, row, control, values);
        check_convention(outcome);
        if (outcome.raised == 0)
            check_result(row, outcome, expected);
        EXPECT_EQ(meter_count(port), expected.reads ? "1" : "0") << "reading commands sent";
    }

    int port = 0;
    HMODULE module = nullptr;
};

TEST_P(Abi, EveryEntryKeepsItsConventionForCAndPascalHosts)
{
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.name) + " (role " + role_of(row) + ")");
        const void *by_name = entry_address(module, row);
        ASSERT_NE(by_name, nullptr) << "not exported by name";
        EXPECT_EQ(reinterpret_cast<const void *>(GetProcAddress(module, MAKEINTRESOURCEA(row.ordinal))), by_name)
            << "ordinal " << row.ordinal;
        for (std::uint32_t control_word : {c_host, pascal_host}) {
            // Each channel in its place and the other one everywhere else:
            // an entry that reads the wrong place reads the other channel.
            for (std::int32_t channel : {0, 1}) {
                if (!takes_channel(row) && channel == 1)
                    continue;
                SCOPED_TRACE("control word " + hex(control_word, 4) + ", channel " + std::to_string(channel));
                check_call(row, control_word, channel_values(channel, 1 - channel), expected_for(row, channel, port));
            }
        }
    }
}

// psad reads the double its second argument points to (EDX, RDX): a bad
// address there faults inside the entry, as in any entry that takes a value,
// and before the entry has put anything on the x87: a host that survives the
// fault must not be left a register in use (a Pascal host would later stop on
// a stack fault in unrelated code).  The width's part checks the x87 stack at
// the fault.
TEST_P(Abi, PsadReadsTheValueThroughItsPointer)
{
    const Row &row = row_named("psad");
    Values v = channel_values(0, 0);
    v.value_address = reinterpret_cast<const void *>(16);
    const Outcome outcome = call_entry(entry_address(module, row), row, c_host, v);
    EXPECT_EQ(outcome.raised, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
    EXPECT_NE(describe_address(outcome.raised_at).find("velmor_"), std::string::npos)
        << "fault at " << hex(outcome.raised_at, 2 * sizeof(void *));
    for (const std::string &rule : outcome.broken)
        ADD_FAILURE() << rule;
}

// The stdcall form of an entry with a register twin of the same signature
// (stdea and ea, stdsadouble and sadouble) is that twin itself where both
// forms are one convention, and a function of its own where they differ.
TEST_P(Abi, StdcallTwinsOfRegisterEntries)
{
    int twins = 0;
    for (const Row &row : rows) {
        const std::string name = row.name;
        if (row.form != Form::STD)
            continue;
        for (const Row &twin : rows) {
            if (twin.form != Form::REG || "std" + std::string(twin.name) != name ||
                twin.arguments != row.arguments || twin.result != row.result)
                continue;
            ++twins;
            const bool same = entry_address(module, row) == entry_address(module, twin);
            EXPECT_EQ(same, twins_are_one_function) << name << " and " << twin.name;
        }
    }
    EXPECT_EQ(twins, 26);
}

// NaN, the infinities and numbers beyond any integer, where a double-argument
// entry takes a channel or a value: never an exception in a host that
// unmasks them, the absent result, and no reading of channel 0 or 1.
TEST_P(Abi, NonNumbersAndHugeNumbersRaiseNothing)
{
    const std::uint64_t awkward[] = {quiet_nan, signalling_nan, bits_of(std::numeric_limits<double>::infinity()),
                                     bits_of(-std::numeric_limits<double>::infinity()), bits_of(1e30)};
    const std::uint32_t awkward_single[] = {0x7FC00000u, signalling_nan_single, 0x7F800000u, 0xFF800000u,
                                            bits_of(1e30f)};
    for (const Row &row : rows) {
        const bool double_channel = row.arguments == Arguments::ch_d || row.arguments == Arguments::ch_d_val_d;
        const bool double_value = row.arguments == Arguments::ch_d_val_d || row.arguments == Arguments::ch_val_d ||
                                  row.arguments == Arguments::ch_val_s || row.arguments == Arguments::ch_val_p;
        // Such a channel reads as none: nothing is sent, and the reading
        // entries wait out the whole time-out.  Once for each is enough.
        const bool slow = role_of(row) == "ead";
        for (std::size_t i = 0; i < sizeof awkward / sizeof awkward[0]; ++i) {
            if (double_channel && (!slow || awkward[i] == signalling_nan)) {
                SCOPED_TRACE(std::string(row.name) + " with the channel " + hex(awkward[i], 16));
                // The decoy is channel 0: a register read would send a command.
                Values v = channel_values(0, 0);
                v.channel_bits = awkward[i];
                v.value_bits = 0;
                check_call(row, pascal_host, v, Expected{});
            }
            if (double_value) {
                SCOPED_TRACE(std::string(row.name) + " with the value " + hex(awkward[i], 16));
                Values v = channel_values(0, 1);
                v.value_bits = awkward[i];
                v.single_bits = awkward_single[i];
                check_call(row, pascal_host, v, Expected{});
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothDeliverables, Abi, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return "velmor_" + std::to_string(info.param);
                         });

// Roundings follow the host's rounding mode: to nearest with ties to even in
// the usual state, down when the host has chosen so.  The reading itself is
// the double nearest the reply's digits in every mode.
struct RoundingCase {
    std::uint32_t control_word;
    const char *reply;
    const char *entry;
    double channel;
    Expected expected;
};

Expected reads_integer(std::int32_t n)
{
    Expected e;
    e.reads = true;
    e.integer = n;
    return e;
}

Expected reads_real(double x)
{
    Expected e;
    e.reads = true;
    e.real = x;
    return e;
}

Expected names(const char *text)
{
    Expected e;
    e.text = text;
    return e;
}

float single_below(double x)
{
    const float nearest = static_cast<float>(x);
    return nearest > x ? std::nextafter(nearest, -std::numeric_limits<float>::infinity()) : nearest;
}

TEST(AbiRounding, FollowsTheHostsRoundingMode)
{
    // 7.03 lies below its nearest single, so rounding down shows.
    ASSERT_GT(static_cast<double>(static_cast<float>(7.03)), 7.03);
    const RoundingCase cases[] = {
        {c_host, "mV: 2.5", "ea", 1, reads_integer(2)},
        {c_host, "abcd7.5", "ea", 1, reads_integer(8)},
        {c_host, "mV: 2.7", "ea", 1, reads_integer(3)},
        {round_down_host, "mV: 2.7", "ea", 1, reads_integer(2)},
        {round_down_host, "abcd7.5", "ea", 1, reads_integer(7)},
        {pascal_host, "abcd7.5", "stdea", 1, reads_integer(8)},
        // pH x 100 is the reply's hundredths in every mode: the nearest
        // double of 7.02 lies below it, that of 7.03 above it.
        {round_down_host, "pH 7.02 ", "ea", 0, reads_integer(702)},
        {round_down_host, "pH 7.02 ", "stdea", 0, reads_integer(702)},
        {truncating_host, "pH 7.02 ", "ea", 0, reads_integer(702)},
        {truncating_host, "pH 7.02 ", "stdea", 0, reads_integer(702)},
        {round_up_host, "pH 7.03 ", "ea", 0, reads_integer(703)},
        {round_up_host, "pH 7.03 ", "stdea", 0, reads_integer(703)},
        {round_up_host, "abcd7.5", "ea", 1, reads_integer(8)},
        {truncating_host, "abcd7.5", "stdea", 1, reads_integer(7)},
        {c_host, "pH 7.03 ", "stdeas", 0, reads_real(static_cast<float>(7.03))},
        {round_down_host, "pH 7.03 ", "stdeas", 0, reads_real(single_below(7.03))},
        {round_down_host, "pH 7.02 ", "stdeas", 0, reads_real(single_below(7.02))},
        {round_down_host, "pH 7.03 ", "ead", 0, reads_real(7.03)},
        {pascal_host, "pH 7.03 ", "ead", 0, reads_real(7.03)},
        // The channel of the double forms: ties to even, or down.
        {c_host, "pH 7.02 ", "eadouble", 0.5, reads_real(7.02)},
        {c_host, "", "neadouble", 0.4, names("pH")},
        {c_host, "", "neadouble", 0.6, names("mV")},
        {c_host, "", "neadouble", 1.5, names("")},
        {c_host, "", "neadouble", -0.5, names("pH")},
        {c_host, "", "stdneadouble", 1.4, names("mV")},
        {c_host, "", "stdneadouble", 2.5, names("")},
        {round_down_host, "", "neadouble", 0.9, names("pH")},
        {round_down_host, "", "stdneadouble", 1.9, names("mV")},
        {round_down_host, "", "neadouble", -0.1, names("")},
    };
    meter_ok(1, "reset");
    HMODULE module = load_driver(1);
    ASSERT_NE(module, nullptr);
    for (const RoundingCase &c : cases) {
        const Row &row = row_named(c.entry);
        SCOPED_TRACE(std::string(c.entry) + " of '" + c.reply + "' under " + hex(c.control_word, 4));
        meter_ok(1, std::string("reply ") + c.reply);
        meter_ok(1, "clear");
        const std::int32_t channel = static_cast<std::int32_t>(c.channel);
        Values v = channel_values(channel, channel == 0 ? 1 : 0);
        v.channel_bits = bits_of(c.channel);
        const Outcome outcome = call_entry(entry_address(module, row), row, c.control_word, v);
        check_convention(outcome);
        if (outcome.raised == 0)
            check_result(row, outcome, c.expected);
        EXPECT_EQ(meter_count(1), c.expected.reads ? "1" : "0");
    }
    FreeLibrary(module);
    meter_ok(1, "reset");
}

TEST(AbiRounding, HalfAChannelAboveOneAsksForChannelTwo)
{
    meter_ok(1, "reset");
    HMODULE module = load_driver(1);
    ASSERT_NE(module, nullptr);
    const Row &row = row_named("eadouble");
    Values v = channel_values(0, 1);
    v.channel_bits = bits_of(1.5);
    meter_ok(1, "clear");
    const double start = now_ms();
    const Outcome outcome = call_entry(entry_address(module, row), row, c_host, v);
    EXPECT_GE(now_ms() - start, timed_out_ms()) << "a line is still awaited";
    check_convention(outcome);
    check_result(row, outcome, Expected{});
    EXPECT_EQ(meter_ok(1, "received"), "") << "nothing is sent for channel 2";
    FreeLibrary(module);
    meter_ok(1, "reset");
}

}  // namespace

void call_guarded(void *call, Outcome &outcome)
{
    static const PVOID handler = AddVectoredExceptionHandler(1, abandon_on_fault);
    (void)handler;
    raised_exception = 0;
    raised_at = 0;
    calling = true;
    abi_call(call);
    calling = false;
    outcome.raised = raised_exception;
    outcome.raised_at = raised_at;
}
