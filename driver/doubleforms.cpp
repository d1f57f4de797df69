// The entries whose arguments are all doubles, in both conventions.
//
// Their arguments are taken here as raw 64-bit words, never as doubles: the
// compiler moves doubles through the x87, and loading a signalling NaN there
// raises an exception in a host that unmasks it, before any test on the value
// could run.  With no integer argument the register convention passes and
// removes the arguments exactly as stdcall does (the first declared at the
// higher address, which is stdcall's last parameter), so both sets are
// defined as stdcall over 64-bit words.
//
// On x86-64 the doubles arrive in XMM registers, channel first; moving one out
// as bits (movq) is no arithmetic and raises nothing.  There the register set
// is all: the export list gives the stdcall names the same functions.
#define VELMOR_OMIT_DOUBLE_FORMS
#include "velmor.h"

#include "rounding.h"
#include "x87.h"

#include <cstring>

namespace {

// A double argument as it arrives: as a double on x86-64, as its bits on x86.
#if defined(__x86_64__)
using DoubleArgument = double;
#else
using DoubleArgument = std::uint64_t;
#endif

// A channel given as a double: rounded in the caller's current rounding mode,
// its low 32 bits.  NaN, the infinities and magnitudes from 2^63 are no
// channel at all; they read as channel -1 (nothing sent, a line awaited, the
// absent value), like any other channel that does not exist.
std::int32_t channel_from_bits(DoubleArgument channel)
{
    std::uint64_t bits;
    std::memcpy(&bits, &channel, sizeof bits);
    std::int64_t rounded;
    if (!round_to_integer(bits, current_rounding_mode(), &rounded))
        return -1;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(rounded));
}

} // namespace

extern "C" {

// Register convention.
double VELMOR_STD eadouble(DoubleArgument channel) { return ead(channel_from_bits(channel)); }
const char *VELMOR_STD neadouble(DoubleArgument channel) { return nead(channel_from_bits(channel)); }
#if defined(__x86_64__)
double sadouble(DoubleArgument channel, DoubleArgument) { return sad(channel_from_bits(channel), 0.0); }
#else
double VELMOR_STD sadouble(DoubleArgument, DoubleArgument channel) { return sad(channel_from_bits(channel), 0.0); }
#endif
const char *VELMOR_STD nsadouble(DoubleArgument channel) { return nsad(channel_from_bits(channel)); }
double VELMOR_STD rsadouble(DoubleArgument channel) { return rsad(channel_from_bits(channel)); }
double VELMOR_STD ebdouble(DoubleArgument channel) { return eb(channel_from_bits(channel)); }
const char *VELMOR_STD nebdouble(DoubleArgument channel) { return neb(channel_from_bits(channel)); }
#if defined(__x86_64__)
double sbdouble(DoubleArgument channel, DoubleArgument value)
#else
double VELMOR_STD sbdouble(DoubleArgument value, DoubleArgument channel)
#endif
{
    return sb(channel_from_bits(channel), channel_from_bits(value));
}
const char *VELMOR_STD nsbdouble(DoubleArgument channel) { return nsb(channel_from_bits(channel)); }
double VELMOR_STD rsbdouble(DoubleArgument channel) { return rsb(channel_from_bits(channel)); }

// Stdcall.
#if !defined(__x86_64__)
double VELMOR_STD stdeadouble(DoubleArgument channel) { return ead(channel_from_bits(channel)); }
const char *VELMOR_STD stdneadouble(DoubleArgument channel) { return nead(channel_from_bits(channel)); }
double VELMOR_STD stdsadouble(DoubleArgument channel, DoubleArgument) { return sad(channel_from_bits(channel), 0.0); }
const char *VELMOR_STD stdnsadouble(DoubleArgument channel) { return nsad(channel_from_bits(channel)); }
double VELMOR_STD stdrsadouble(DoubleArgument channel) { return rsad(channel_from_bits(channel)); }
double VELMOR_STD stdebdouble(DoubleArgument channel) { return eb(channel_from_bits(channel)); }
const char *VELMOR_STD stdnebdouble(DoubleArgument channel) { return neb(channel_from_bits(channel)); }
double VELMOR_STD stdsbdouble(DoubleArgument channel, DoubleArgument value)
{
    return sb(channel_from_bits(channel), channel_from_bits(value));
}
const char *VELMOR_STD stdnsbdouble(DoubleArgument channel) { return nsb(channel_from_bits(channel)); }
double VELMOR_STD stdrsbdouble(DoubleArgument channel) { return rsb(channel_from_bits(channel)); }
#endif

} // extern "C"
