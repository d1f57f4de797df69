// What the binary-interface sweep shares between the two widths, and what each
// width's own part provides.  The shared part (abi_test.cpp) holds the entry
// table as data, what each call must give and the tests; the width's part
// (abi_x86.cpp with abi_call.S, abi_x64.cpp with abi_call_x64.S) places the
// arguments where its calling convention wants them, calls through its
// assembly thunk, checks the rules of the convention and decodes the result.
#ifndef ABI_MACHINE_H
#define ABI_MACHINE_H

#include "driver_under_test.h"

#include <cstdint>
#include <string>
#include <vector>

enum class Form { REG, STD };
enum class Arguments { none, ch, ch_val_i, ch_val_d, ch_val_s, ch_val_p, ch_d, ch_d_val_d };
enum class Result { result_int, result_text, result_double, result_single, result_pdouble };

// One row of VELMOR_ENTRIES.
struct Row {
    const char *name;
    int ordinal;
    Form form;
    Arguments arguments;
    std::uint32_t stack_bytes;  // removed by the entry, on x86
    Result result;
};

// What goes into the argument places of a call.  Doubles travel as bits:
// copying a signalling NaN through the x87 would quieten it.
struct Values {
    std::int32_t channel = 0;
    std::uint64_t channel_bits = 0;  // the channel of the double forms
    std::int32_t value = 5;
    std::uint64_t value_bits = 0;    // the double value; psad points to it
    const void *value_address = nullptr;  // where psad points instead, when set
    std::uint32_t single_bits = 0;   // the value of stdsas
    std::int32_t decoy = 0;          // in every place the entry must not read
};

// What one call did.
struct Outcome {
    DWORD raised = 0;                // the exception the call raised, or 0
    std::uintptr_t raised_at = 0;    // and the address of the instruction that raised it
    std::vector<std::string> broken; // the rules of the convention the call broke
    std::uint64_t integer = 0;       // EAX or RAX after the call
    bool has_real = false;           // a floating-point result came back
    std::uint64_t real_bits = 0;     // it, as a double (a single widened exactly)
};

// The width's part: calls `entry` as the row's form wants, in a thread whose
// floating-point control (the x87 control word, or MXCSR) is `control`.
Outcome call_entry(const void *entry, const Row &row, std::uint32_t control, const Values &values);

// Whether a stdcall entry and its register twin of the same signature are one
// function: on x86-64, where both forms are one convention.
extern const bool twins_are_one_function;

// The shared part, for the width's part.

// The width's thunk and the place inside it where a faulting call resumes.
extern "C" void abi_call(void *call);
extern "C" void abi_call_abandon(void);
// Runs abi_call on a call record.  An exception inside the entry or in the
// thunk's checks after it (a floating-point exception, an access violation)
// is caught, and the thunk returns through abi_call_abandon with nothing
// recorded; the outcome then holds the exception.
void call_guarded(void *call, Outcome &outcome);
// Adds a broken rule to the outcome when `got` differs from `want`.
void require_equal(Outcome &outcome, const std::string &what, std::uint64_t got, std::uint64_t want, int digits);

std::uint64_t bits_of(double x);
std::uint32_t bits_of(float x);
std::string hex(std::uint64_t x, int digits);

#endif
