// The entries whose arguments are all doubles, in both conventions.
//
// Their arguments are taken here as raw 64-bit words, never as doubles: the
// compiler moves doubles through the x87, and loading a signalling NaN there
// raises an exception in a host that unmasks it, before any test on the value
// could run.  With no integer argument the register convention passes and
// removes the arguments exactly as stdcall does (the first declared at the
// higher address, which is stdcall's last parameter), so both sets are
// defined as stdcall over 64-bit words.
#define VELMOR_OMIT_DOUBLE_FORMS
#include "velmor.h"

#include "rounding.h"
#include "x87.h"

namespace {

using DoubleBits = std::uint64_t;

// A channel given as a double: rounded in the caller's current rounding mode,
// its low 32 bits.  NaN, the infinities and magnitudes from 2^63 are no
// channel at all; they read as channel -1 (nothing sent, a line awaited, the
// absent value), like any other channel that does not exist.
std::int32_t channel_from_bits(DoubleBits channel)
{
    std::int64_t rounded;
    if (!round_to_integer(channel, current_rounding_mode(), &rounded))
        return -1;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(rounded));
}

} // namespace

extern "C" {

// Register convention.
double VELMOR_STD eadouble(DoubleBits channel) { return ead(channel_from_bits(channel)); }
const char *VELMOR_STD neadouble(DoubleBits channel) { return nead(channel_from_bits(channel)); }
double VELMOR_STD sadouble(DoubleBits, DoubleBits channel) { return sad(channel_from_bits(channel), 0.0); }
const char *VELMOR_STD nsadouble(DoubleBits channel) { return nsad(channel_from_bits(channel)); }
double VELMOR_STD rsadouble(DoubleBits channel) { return rsad(channel_from_bits(channel)); }
double VELMOR_STD ebdouble(DoubleBits channel) { return eb(channel_from_bits(channel)); }
const char *VELMOR_STD nebdouble(DoubleBits channel) { return neb(channel_from_bits(channel)); }
double VELMOR_STD sbdouble(DoubleBits value, DoubleBits channel)
{
    return sb(channel_from_bits(channel), channel_from_bits(value));
}
const char *VELMOR_STD nsbdouble(DoubleBits channel) { return nsb(channel_from_bits(channel)); }
double VELMOR_STD rsbdouble(DoubleBits channel) { return rsb(channel_from_bits(channel)); }

// Stdcall.
double VELMOR_STD stdeadouble(DoubleBits channel) { return ead(channel_from_bits(channel)); }
const char *VELMOR_STD stdneadouble(DoubleBits channel) { return nead(channel_from_bits(channel)); }
double VELMOR_STD stdsadouble(DoubleBits channel, DoubleBits) { return sad(channel_from_bits(channel), 0.0); }
const char *VELMOR_STD stdnsadouble(DoubleBits channel) { return nsad(channel_from_bits(channel)); }
double VELMOR_STD stdrsadouble(DoubleBits channel) { return rsad(channel_from_bits(channel)); }
double VELMOR_STD stdebdouble(DoubleBits channel) { return eb(channel_from_bits(channel)); }
const char *VELMOR_STD stdnebdouble(DoubleBits channel) { return neb(channel_from_bits(channel)); }
double VELMOR_STD stdsbdouble(DoubleBits channel, DoubleBits value)
{
    return sb(channel_from_bits(channel), channel_from_bits(value));
}
const char *VELMOR_STD stdnsbdouble(DoubleBits channel) { return nsb(channel_from_bits(channel)); }
double VELMOR_STD stdrsbdouble(DoubleBits channel) { return rsb(channel_from_bits(channel)); }

} // extern "C"
