// The x86 part of the binary-interface sweep: the register convention and
// stdcall, called through abi_call.S, with the x87 under the host's control
// word.  Checks how many stack bytes each entry removes, that EBX, ESI, EDI
// and EBP survive, what it leaves on the x87 and in its status word, and that
// ST(0) holds exactly a double or a single.
#include "abi_machine.h"

#include <cstddef>
#include <cstring>

extern "C" {

// Filled in before abi_call, and by abi_call after the entry returned.  The
// offsets are fixed in abi_call.S.
struct AbiCall {
    const void *entry;
    std::uint32_t eax, edx, ecx;
    std::uint32_t ebx, esi, edi, ebp;
    const std::uint32_t *args;  // args[0] lies nearest the return address
    std::uint32_t arg_count;
    std::uint16_t control_word;
    std::uint16_t unused;

    std::uint32_t stack_removed;
    std::uint32_t eax_after;
    std::uint32_t ebx_after, esi_after, edi_after, ebp_after;
    std::uint32_t environment[7];  // fnstenv: control, status, tag word, ...
    unsigned char st0[12];         // ST(0) as 80 bits, when has_st0
    std::uint32_t has_st0;
};

}  // extern "C"

static_assert(offsetof(AbiCall, args) == 32, "abi_call.S layout");
static_assert(offsetof(AbiCall, control_word) == 40, "abi_call.S layout");
static_assert(offsetof(AbiCall, stack_removed) == 44, "abi_call.S layout");
static_assert(offsetof(AbiCall, ebp_after) == 64, "abi_call.S layout");
static_assert(offsetof(AbiCall, environment) == 68, "abi_call.S layout");
static_assert(offsetof(AbiCall, st0) == 96, "abi_call.S layout");
static_assert(offsetof(AbiCall, has_st0) == 108, "abi_call.S layout");
static_assert(sizeof(long double) >= 10, "long double is the x87 format");

const bool twins_are_one_function = false;

namespace {

void push_double(std::vector<std::uint32_t> &words, std::uint64_t bits)
{
    words.push_back(static_cast<std::uint32_t>(bits));
    words.push_back(static_cast<std::uint32_t>(bits >> 32));
}

// The call as the row's form wants it: registers and stack words in the
// places of the convention, the decoy channel in every other register and in
// the words above the arguments, where an entry that looks in the wrong place
// would find it.
std::vector<std::uint32_t> place_arguments(const Row &row, const Values &v, AbiCall &call)
{
    const std::uint32_t decoy = static_cast<std::uint32_t>(v.decoy);
    call.eax = call.edx = call.ecx = decoy;
    std::vector<std::uint32_t> words;
    const bool reg = row.form == Form::REG;
    switch (row.arguments) {
    case Arguments::none:
        break;
    case Arguments::ch:
        if (reg)
            call.eax = v.channel;
        else
            words.push_back(v.channel);
        break;
    case Arguments::ch_val_i:
        if (reg) {
            call.eax = v.channel;
            call.edx = v.value;
        } else {
            words.push_back(v.channel);
            words.push_back(v.value);
        }
        break;
    case Arguments::ch_val_d:
        if (reg)
            call.eax = v.channel;
        else
            words.push_back(v.channel);
        push_double(words, v.value_bits);
        break;
    case Arguments::ch_val_s:
        words.push_back(v.channel);
        words.push_back(v.single_bits);
        break;
    case Arguments::ch_val_p:
        call.eax = v.channel;
        call.edx = static_cast<std::uint32_t>(
            reinterpret_cast<std::uintptr_t>(v.value_address ? v.value_address : &v.value_bits));
        break;
    case Arguments::ch_d:
        push_double(words, v.channel_bits);
        break;
    case Arguments::ch_d_val_d:
        // The register form takes the channel first, so it lies higher.
        push_double(words, reg ? v.value_bits : v.channel_bits);
        push_double(words, reg ? v.channel_bits : v.value_bits);
        break;
    }
    words.push_back(decoy);
    push_double(words, bits_of(static_cast<double>(v.decoy)));
    return words;
}

// The canaries of the preserved registers: values no entry computes.
const std::uint32_t canary_ebx = 0xB0B1B2B3, canary_esi = 0x51525354;
const std::uint32_t canary_edi = 0xD1D2D3D4, canary_ebp = 0xEBE0E1E2;

int x87_depth(const AbiCall &call)
{
    const unsigned tags = call.environment[2] & 0xFFFF;
    int depth = 0;
    for (int i = 0; i < 8; ++i)
        if (((tags >> (2 * i)) & 3) != 3)
            ++depth;
    return depth;
}

bool returns_on_x87(const Row &row)
{
    return row.result == Result::result_double || row.result == Result::result_single;
}

long double st0_of(const AbiCall &call)
{
    long double x = 0;
    std::memcpy(&x, call.st0, 10);
    return x;
}

// What every entry owes its caller whatever it computes, and its result as
// the row's kind, which ST(0) must hold exactly.
void check_and_decode(const Row &row, const AbiCall &call, Outcome &outcome)
{
    require_equal(outcome, "stack bytes removed", call.stack_removed, row.stack_bytes, 1);
    require_equal(outcome, "EBX", call.ebx_after, canary_ebx, 8);
    require_equal(outcome, "ESI", call.esi_after, canary_esi, 8);
    require_equal(outcome, "EDI", call.edi_after, canary_edi, 8);
    require_equal(outcome, "EBP", call.ebp_after, canary_ebp, 8);
    require_equal(outcome, "values left on the x87 stack", x87_depth(call), returns_on_x87(row) ? 1 : 0, 1);
    require_equal(outcome, "control word", call.environment[0] & 0xFFFF, call.control_word, 4);
    const unsigned invalid = 0x01, zero_divide = 0x04, overflow = 0x08, summary = 0x80;
    require_equal(outcome, "status word " + hex(call.environment[1] & 0xFFFF, 4) + ", exception flags",
                  call.environment[1] & (invalid | zero_divide | overflow | summary), 0, 2);
    outcome.integer = call.eax_after;
    if (!returns_on_x87(row) || !call.has_st0)
        return;
    const long double x = st0_of(call);
    const double d = static_cast<double>(x);
    const float f = static_cast<float>(x);
    if (row.result == Result::result_double && static_cast<long double>(d) != x)
        outcome.broken.push_back("ST(0) holds more than a double");
    if (row.result == Result::result_single && static_cast<long double>(f) != x)
        outcome.broken.push_back("ST(0) holds more than a single");
    outcome.has_real = true;
    outcome.real_bits = bits_of(row.result == Result::result_single ? static_cast<double>(f) : d);
}

}  // namespace

Outcome call_entry(const void *entry, const Row &row, std::uint32_t control, const Values &values)
{
    AbiCall call = {};
    call.entry = entry;
    call.ebx = canary_ebx;
    call.esi = canary_esi;
    call.edi = canary_edi;
    call.ebp = canary_ebp;
    call.control_word = static_cast<std::uint16_t>(control);
    const std::vector<std::uint32_t> words = place_arguments(row, values, call);
    call.args = words.data();
    call.arg_count = static_cast<std::uint32_t>(words.size());
    Outcome outcome;
    call_guarded(&call, outcome);
    if (outcome.raised == 0)
        check_and_decode(row, call, outcome);
    else  // abi_call_abandon records the x87 environment at the fault
        require_equal(outcome, "values left on the x87 stack at the fault", x87_depth(call), 0, 1);
    return outcome;
}
