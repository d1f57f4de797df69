// The x86-64 part of the binary-interface sweep: Microsoft's x64 convention,
// called through abi_call_x64.S with the host's MXCSR.  Checks that RBX, RBP,
// RDI, RSI, R12-R15 and XMM6-XMM15 survive, that the entry leaves RSP where
// the call put it (16-byte aligned at the call), that MXCSR's control part is
// unchanged and no invalid operation, denormal, zero divide or overflow
// flag was raised, and that the x87 is left alone.
#include "abi_machine.h"

#include <cstddef>
#include <cstring>

extern "C" {

struct Xmm {
    std::uint64_t low, high;
};

// Filled in before abi_call, and by abi_call after the entry returned.  The
// offsets are fixed in abi_call_x64.S.
struct AbiCall {
    const void *entry;
    std::uint64_t gpr[4];          // RCX, RDX, R8, R9
    std::uint64_t xmm[4];          // XMM0-XMM3, the low 64 bits (the rest cleared)
    std::uint64_t stack[6];        // the shadow space, then the two slots above it
    std::uint32_t mxcsr;
    std::uint32_t mxcsr_after;
    std::uint64_t preserved[8];    // RBX, RBP, RDI, RSI, R12-R15
    Xmm xmm_preserved[10];         // XMM6-XMM15
    std::uint64_t preserved_after[8];
    Xmm xmm_preserved_after[10];
    std::uint64_t rax_after;
    Xmm xmm0_after;
    std::uint64_t rsp_at_call;
    std::uint64_t rsp_moved;
    std::uint32_t x87_environment[7];  // fnstenv: control, status, tag word, ...
};

}  // extern "C"

static_assert(offsetof(AbiCall, xmm) == 40, "abi_call_x64.S layout");
static_assert(offsetof(AbiCall, stack) == 72, "abi_call_x64.S layout");
static_assert(offsetof(AbiCall, mxcsr) == 120, "abi_call_x64.S layout");
static_assert(offsetof(AbiCall, preserved) == 128, "abi_call_x64.S layout");
static_assert(offsetof(AbiCall, xmm_preserved) == 192, "abi_call_x64.S layout");
static_assert(offsetof(AbiCall, preserved_after) == 352, "abi_call_x64.S layout");
static_assert(offsetof(AbiCall, xmm_preserved_after) == 416, "abi_call_x64.S layout");
static_assert(offsetof(AbiCall, rax_after) == 576, "abi_call_x64.S layout");
static_assert(offsetof(AbiCall, xmm0_after) == 584, "abi_call_x64.S layout");
static_assert(offsetof(AbiCall, rsp_at_call) == 600, "abi_call_x64.S layout");
static_assert(offsetof(AbiCall, x87_environment) == 616, "abi_call_x64.S layout");

const bool twins_are_one_function = true;

namespace {

// Above a 32-bit argument its register holds this: the convention leaves
// those bits undefined, and an entry that used them would see a huge number.
const std::uint64_t upper_decoy = 0x5A5A5A5Aull << 32;

std::uint64_t in_register(std::int32_t x)
{
    return upper_decoy | static_cast<std::uint32_t>(x);
}

// The call as the row's form wants it: each argument in the register of its
// position, the decoy channel in every other argument register, in the shadow
// space and in the stack slots of a fifth and sixth argument, where an entry
// that looks in the wrong place would find it.
void place_arguments(const Row &row, const Values &v, AbiCall &call)
{
    const std::uint64_t decoy = in_register(v.decoy);
    const std::uint64_t decoy_double = bits_of(static_cast<double>(v.decoy));
    for (std::uint64_t &r : call.gpr)
        r = decoy;
    for (std::uint64_t &x : call.xmm)
        x = decoy_double;
    for (std::size_t i = 0; i < 6; ++i)
        call.stack[i] = i % 2 ? decoy_double : decoy;
    switch (row.arguments) {
    case Arguments::none:
        break;
    case Arguments::ch:
        call.gpr[0] = in_register(v.channel);
        break;
    case Arguments::ch_val_i:
        call.gpr[0] = in_register(v.channel);
        call.gpr[1] = in_register(v.value);
        break;
    case Arguments::ch_val_d:
        call.gpr[0] = in_register(v.channel);
        call.xmm[1] = v.value_bits;
        break;
    case Arguments::ch_val_s:
        call.gpr[0] = in_register(v.channel);
        call.xmm[1] = upper_decoy | v.single_bits;
        break;
    case Arguments::ch_val_p:
        call.gpr[0] = in_register(v.channel);
        call.gpr[1] = reinterpret_cast<std::uintptr_t>(v.value_address ? v.value_address : &v.value_bits);
        break;
    case Arguments::ch_d:
        call.xmm[0] = v.channel_bits;
        break;
    case Arguments::ch_d_val_d:
        call.xmm[0] = v.channel_bits;
        call.xmm[1] = v.value_bits;
        break;
    }
}

// The canaries of the preserved registers: values no entry computes; XMM6
// holds a signalling NaN, which saving and restoring must not disturb.
std::uint64_t canary(int i)
{
    return 0xC0DE000000000000ull | (static_cast<std::uint64_t>(i) << 40) | 0xA5A5A5A5ull;
}

Xmm xmm_canary(int i)
{
    return {i == 6 ? 0x7FF4000000000006ull : canary(0x10 + i), canary(0x20 + i)};
}

const char *const preserved_names[] = {"RBX", "RBP", "RDI", "RSI", "R12", "R13", "R14", "R15"};

std::uint16_t x87_control_word()
{
    std::uint16_t word;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return word;
}

// What every entry owes its caller whatever it computes, and its result.
void check_and_decode(const Row &row, const AbiCall &call, std::uint16_t x87_word, Outcome &outcome)
{
    require_equal(outcome, "RSP at the call, modulo 16", call.rsp_at_call % 16, 0, 1);
    require_equal(outcome, "stack bytes removed", call.rsp_moved, 0, 1);
    for (int i = 0; i < 8; ++i)
        require_equal(outcome, preserved_names[i], call.preserved_after[i], call.preserved[i], 16);
    for (int i = 0; i < 10; ++i) {
        const std::string name = "XMM" + std::to_string(6 + i);
        require_equal(outcome, name + " low", call.xmm_preserved_after[i].low, call.xmm_preserved[i].low, 16);
        require_equal(outcome, name + " high", call.xmm_preserved_after[i].high, call.xmm_preserved[i].high, 16);
    }
    const std::uint32_t flags = 0x3F;
    require_equal(outcome, "MXCSR control", call.mxcsr_after & ~flags, call.mxcsr & ~flags, 8);
    const std::uint32_t invalid = 0x01, denormal = 0x02, zero_divide = 0x04, overflow = 0x08;
    require_equal(outcome, "MXCSR " + hex(call.mxcsr_after, 8) + ", exception flags",
                  call.mxcsr_after & (invalid | denormal | zero_divide | overflow), 0, 2);
    require_equal(outcome, "x87 control word", call.x87_environment[0] & 0xFFFF, x87_word, 4);
    require_equal(outcome, "x87 tag word (the x87 stack must stay empty)", call.x87_environment[2] & 0xFFFF, 0xFFFF,
                  4);
    const unsigned x87_exceptions = 0x01 | 0x04 | 0x08 | 0x80;  // invalid, zero divide, overflow, summary
    require_equal(outcome, "x87 status word " + hex(call.x87_environment[1] & 0xFFFF, 4) + ", exception flags",
                  call.x87_environment[1] & x87_exceptions, 0, 2);
    outcome.integer = call.rax_after;
    if (row.result == Result::result_double) {
        outcome.has_real = true;
        outcome.real_bits = call.xmm0_after.low;
    } else if (row.result == Result::result_single) {
        float f;
        const std::uint32_t single_bits = static_cast<std::uint32_t>(call.xmm0_after.low);
        std::memcpy(&f, &single_bits, sizeof f);
        outcome.has_real = true;
        outcome.real_bits = bits_of(static_cast<double>(f));
    }
}

}  // namespace

Outcome call_entry(const void *entry, const Row &row, std::uint32_t control, const Values &values)
{
    AbiCall call = {};
    call.entry = entry;
    call.mxcsr = control;
    for (int i = 0; i < 8; ++i)
        call.preserved[i] = canary(i);
    for (int i = 0; i < 10; ++i)
        call.xmm_preserved[i] = xmm_canary(6 + i);
    place_arguments(row, values, call);
    const std::uint16_t x87_word = x87_control_word();
    Outcome outcome;
    call_guarded(&call, outcome);
    if (outcome.raised == 0)
        check_and_decode(row, call, x87_word, outcome);
    return outcome;
}
