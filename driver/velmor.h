/*
 * velmor.h - the entries of velmor_1.dll and velmor_2.dll, for C and C++ hosts.
 *
 * The driver reads a bench pH meter on a serial port: channel 0 is pH,
 * channel 1 is the electrode potential in millivolts.  Every entry exists in
 * the calling forms listed in VELMOR_ENTRIES below.  The last column of the
 * table says how each entry fails:
 *   absent      VELMOR_ABSENT, -777 (as an integer, double or single)
 *   address     pead and psad: the address of a double holding -777.0
 *   hundredths  ea and stdea: VELMOR_ABSENT_HUNDREDTHS, -77700, for a failed
 *               pH reading (channel 0 is counted in hundredths), and
 *               VELMOR_ABSENT for every other channel
 *   empty       the empty text (the address of a zero byte, never a null
 *               pointer)
 *   never       titre, detail and their stdcall forms cannot fail
 * Texts and the doubles behind pointer results belong to the library: never
 * free or write them.  A text stays valid while the library is loaded; the
 * double behind pead / psad until the next call of the same entry.
 *
 * Hosts load the library with LoadLibrary and find entries by their
 * undecorated names (or ordinals) with GetProcAddress: the libraries come
 * without an import library, and at 32 bits the linker would look for
 * decorated names (stdead@4) that they do not export.  For each entry this
 * header gives a pointer type <name>_fn, and struct velmor_entries holds one
 * pointer per entry, named like it:
 *
 *   #define VELMOR_NO_PROTOTYPES
 *   #include "velmor.h"
 *
 *   struct velmor_entries meter;
 *   HMODULE library = LoadLibraryA("velmor_1.dll");
 *   if (library == NULL) ... the library or a DLL it needs is missing
 *   meter.stdead = (stdead_fn)(void (*)(void))GetProcAddress(library, "stdead");
 *   if (meter.stdead == NULL) ... not this library, or an older one
 *   double ph = meter.stdead(0);
 *
 * (The cast through void (*)(void) tells the compiler that the change of
 * function type is meant.)  With VELMOR_NO_PROTOTYPES defined before it is
 * included, the header declares none of the 58 entry names, which are short
 * (sa, detail, ...) and may be names of the host's own: only the table, the
 * types, the pointer types and the struct.  Without it, it also declares
 * each entry as a function, which the library's own sources need.
 *
 * Calling forms of the 32-bit libraries:
 *   REG  register convention: 32-bit integer and address arguments in EAX,
 *        EDX, ECX in order of declaration; floating-point arguments on the
 *        stack, pushed in order of declaration (the first at the higher
 *        address), removed by the callee.  Integer and address results in
 *        EAX, floating-point results in ST(0).  GCC and Clang express it as
 *        regparm(3) + stdcall.  Because stdcall pushes the last parameter
 *        first, the two-argument double entries of this form (sadouble,
 *        sbdouble) are declared with the value first and the channel second:
 *        that puts the channel at the higher address, where the convention
 *        wants it.  MSVC cannot declare this convention, so under MSVC only
 *        the STD entries are declared.
 *   STD  stdcall: arguments pushed last to first, removed by the callee.
 *
 * stdnsa takes no argument and removes nothing from the stack, like its
 * register twin nsa: declare it without an argument.  Declared with a
 * channel, the call leaves 4 bytes on the host's stack, which hosts that
 * check the stack refuse (VBA's Declare raises "Bad DLL calling convention",
 * Python ctypes' WinDLL raises ValueError).
 *
 * The 64-bit libraries (x86-64, the same file names in their own folder) have
 * the same entries, ordinals, texts and readings, and one calling
 * convention, Microsoft's x64 convention, for REG and STD alike:
 *   - integer and address arguments in RCX, RDX, R8, R9 and double and single
 *     arguments in XMM0-XMM3, each by its position in the declaration (a
 *     channel first, then its value: sadouble and sbdouble too);
 *   - results in RAX (EAX for a 32-bit integer), doubles and singles in XMM0;
 *   - the caller reserves 32 bytes of shadow space above the return address
 *     and removes everything it pushed: the stack bytes column is 32-bit only;
 *   - RBX, RBP, RDI, RSI, R12-R15 and XMM6-XMM15 are preserved.
 * A register entry and its stdcall twin of the same signature (ea and stdea,
 * sadouble and stdsadouble, ...) are one function exported under both names.
 * Delphi's 64-bit compiler, VBA's Declare PtrSafe and Python's ctypes (CDLL
 * and WinDLL alike) all call this way.  No entry changes MXCSR or raises a
 * floating-point exception a host has unmasked there; roundings follow
 * MXCSR's rounding mode.
 *
 * The table is the single list of the entries: the export lists of the
 * libraries and the interface tests are generated from it.
 */
#ifndef VELMOR_H
#define VELMOR_H

#include <stdint.h>

/* X(ordinal, name, form, arguments, stack bytes removed, result, failure);
 * the stack bytes are those of the 32-bit libraries. */
#define VELMOR_ENTRIES(X)                                   \
    X(1, stdrsbdouble, STD, ch_d, 8, double, absent)        \
    X(2, stdnsbdouble, STD, ch_d, 8, text, empty)           \
    X(3, stdsbdouble, STD, ch_d_val_d, 16, double, absent)  \
    X(4, stdnebdouble, STD, ch_d, 8, text, empty)           \
    X(5, stdebdouble, STD, ch_d, 8, double, absent)         \
    X(6, stdrsadouble, STD, ch_d, 8, double, absent)        \
    X(7, stdnsadouble, STD, ch_d, 8, text, empty)           \
    X(8, stdsadouble, STD, ch_d_val_d, 16, double, absent)  \
    X(9, stdneadouble, STD, ch_d, 8, text, empty)           \
    X(10, stdeadouble, STD, ch_d, 8, double, absent)        \
    X(11, stdrsas, STD, ch, 4, single, absent)              \
    X(12, stdsas, STD, ch_val_s, 8, single, absent)         \
    X(13, stdeas, STD, ch, 4, single, absent)               \
    X(14, stddetail, STD, none, 0, text, never)             \
    X(15, stdtitre, STD, none, 0, text, never)              \
    X(16, stdrsb, STD, ch, 4, int, absent)                  \
    X(17, stdrsad, STD, ch, 4, double, absent)              \
    X(18, stdnsb, STD, ch, 4, text, empty)                  \
    X(19, stdsb, STD, ch_val_i, 8, int, absent)             \
    X(20, stdneb, STD, ch, 4, text, empty)                  \
    X(21, stdeb, STD, ch, 4, int, absent)                   \
    X(22, stdnsad, STD, ch, 4, text, empty)                 \
    X(23, stdsad, STD, ch_val_d, 12, double, absent)        \
    X(24, stdnsa, STD, none, 0, text, empty)                \
    X(25, stdsa, STD, ch_val_i, 8, int, absent)             \
    X(26, stdnead, STD, ch, 4, text, empty)                 \
    X(27, stdead, STD, ch, 4, double, absent)               \
    X(28, stdnea, STD, ch, 4, text, empty)                  \
    X(29, stdea, STD, ch, 4, int, hundredths)               \
    X(30, rsbdouble, REG, ch_d, 8, double, absent)          \
    X(31, nsbdouble, REG, ch_d, 8, text, empty)             \
    X(32, sbdouble, REG, ch_d_val_d, 16, double, absent)    \
    X(33, nebdouble, REG, ch_d, 8, text, empty)             \
    X(34, ebdouble, REG, ch_d, 8, double, absent)           \
    X(35, rsadouble, REG, ch_d, 8, double, absent)          \
    X(36, nsadouble, REG, ch_d, 8, text, empty)             \
    X(37, sadouble, REG, ch_d_val_d, 16, double, absent)    \
    X(38, neadouble, REG, ch_d, 8, text, empty)             \
    X(39, eadouble, REG, ch_d, 8, double, absent)           \
    X(40, psad, REG, ch_val_p, 0, pdouble, address)          \
    X(41, pead, REG, ch, 0, pdouble, address)                \
    X(42, detail, REG, none, 0, text, never)                \
    X(43, titre, REG, none, 0, text, never)                 \
    X(44, rsb, REG, ch, 0, int, absent)                     \
    X(45, nsb, REG, ch, 0, text, empty)                     \
    X(46, sb, REG, ch_val_i, 0, int, absent)                \
    X(47, neb, REG, ch, 0, text, empty)                     \
    X(48, eb, REG, ch, 0, int, absent)                      \
    X(49, rsad, REG, ch, 0, double, absent)                 \
    X(50, rsa, REG, ch, 0, int, absent)                     \
    X(51, nsad, REG, ch, 0, text, empty)                    \
    X(52, sad, REG, ch_val_d, 8, double, absent)            \
    X(53, nsa, REG, none, 0, text, empty)                   \
    X(54, sa, REG, ch_val_i, 0, int, absent)                \
    X(55, nead, REG, ch, 0, text, empty)                    \
    X(56, ead, REG, ch, 0, double, absent)                  \
    X(57, nea, REG, ch, 0, text, empty)                     \
    X(58, ea, REG, ch, 0, int, hundredths)

#define VELMOR_ABSENT (-777)
#define VELMOR_ABSENT_HUNDREDTHS (-77700)

/* Result types. */
#define VELMOR_RESULT_int int32_t
#define VELMOR_RESULT_text const char *
#define VELMOR_RESULT_double double
#define VELMOR_RESULT_single float
#define VELMOR_RESULT_pdouble const double *

/* Parameter lists, in the order a C declaration needs for each form. */
#define VELMOR_PARAMS_none (void)
#define VELMOR_PARAMS_ch (int32_t channel)
#define VELMOR_PARAMS_ch_val_i (int32_t channel, int32_t value)
#define VELMOR_PARAMS_ch_val_d (int32_t channel, double value)
#define VELMOR_PARAMS_ch_val_s (int32_t channel, float value)
#define VELMOR_PARAMS_ch_val_p (int32_t channel, const double *value)
#define VELMOR_PARAMS_ch_d (double channel)
#define VELMOR_PARAMS_STD_ch_d_val_d (double channel, double value)
#if defined(_WIN64)
#define VELMOR_PARAMS_REG_ch_d_val_d (double channel, double value)
#else
#define VELMOR_PARAMS_REG_ch_d_val_d (double value, double channel)
#endif
#define VELMOR_PARAMS(form, args) VELMOR_PARAMS_SELECT_##args(form)
#define VELMOR_PARAMS_SELECT_none(form) VELMOR_PARAMS_none
#define VELMOR_PARAMS_SELECT_ch(form) VELMOR_PARAMS_ch
#define VELMOR_PARAMS_SELECT_ch_val_i(form) VELMOR_PARAMS_ch_val_i
#define VELMOR_PARAMS_SELECT_ch_val_d(form) VELMOR_PARAMS_ch_val_d
#define VELMOR_PARAMS_SELECT_ch_val_s(form) VELMOR_PARAMS_ch_val_s
#define VELMOR_PARAMS_SELECT_ch_val_p(form) VELMOR_PARAMS_ch_val_p
#define VELMOR_PARAMS_SELECT_ch_d(form) VELMOR_PARAMS_ch_d
#define VELMOR_PARAMS_SELECT_ch_d_val_d(form) VELMOR_PARAMS_##form##_ch_d_val_d

#if defined(_WIN64)
/* One convention on x86-64. */
#define VELMOR_STD
#define VELMOR_REG
#else
#define VELMOR_STD __stdcall
#if defined(__GNUC__)
#define VELMOR_REG __attribute__((regparm(3), stdcall))
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The pointer types, and the prototypes unless VELMOR_NO_PROTOTYPES. */
#if defined(VELMOR_NO_PROTOTYPES)
#define VELMOR_PROTOTYPE(declaration)
#else
#define VELMOR_PROTOTYPE(declaration) declaration
#endif
#define VELMOR_DECLARE_STD(name, args, result)                                  \
    VELMOR_ARGS_##args(VELMOR_PROTOTYPE(                                        \
        VELMOR_RESULT_##result VELMOR_STD name VELMOR_PARAMS(STD, args);))     \
    typedef VELMOR_RESULT_##result(VELMOR_STD *name##_fn) VELMOR_PARAMS(STD, args);
#define VELMOR_MEMBER_STD(name) name##_fn name;
#if defined(VELMOR_REG)
#define VELMOR_DECLARE_REG(name, args, result)                                  \
    VELMOR_ARGS_##args(VELMOR_PROTOTYPE(                                        \
        VELMOR_RESULT_##result VELMOR_REG name VELMOR_PARAMS(REG, args);))     \
    typedef VELMOR_RESULT_##result(VELMOR_REG *name##_fn) VELMOR_PARAMS(REG, args);
#define VELMOR_MEMBER_REG(name) name##_fn name;
#else
#define VELMOR_DECLARE_REG(name, args, result)
#define VELMOR_MEMBER_REG(name)
#endif
#define VELMOR_DECLARE(ordinal, name, form, args, stack, result, failure)       \
    VELMOR_DECLARE_##form(name, args, result)
#define VELMOR_ARGS_none(declaration) declaration
#define VELMOR_ARGS_ch(declaration) declaration
#define VELMOR_ARGS_ch_val_i(declaration) declaration
#define VELMOR_ARGS_ch_val_d(declaration) declaration
#define VELMOR_ARGS_ch_val_s(declaration) declaration
#define VELMOR_ARGS_ch_val_p(declaration) declaration
/* The library's own definition of the all-double entries takes their
 * arguments as raw 64-bit words and defines VELMOR_OMIT_DOUBLE_FORMS: no
 * prototypes for them there. */
#if defined(VELMOR_OMIT_DOUBLE_FORMS)
#define VELMOR_ARGS_ch_d(declaration)
#define VELMOR_ARGS_ch_d_val_d(declaration)
#else
#define VELMOR_ARGS_ch_d(declaration) declaration
#define VELMOR_ARGS_ch_d_val_d(declaration) declaration
#endif

VELMOR_ENTRIES(VELMOR_DECLARE)

/* One pointer per entry, for a host that finds them with GetProcAddress
 * (under MSVC at 32 bits, the stdcall entries only). */
#define VELMOR_MEMBER(ordinal, name, form, args, stack, result, failure) VELMOR_MEMBER_##form(name)
struct velmor_entries {
    VELMOR_ENTRIES(VELMOR_MEMBER)
};
#undef VELMOR_MEMBER

#ifdef __cplusplus
}
#endif

#endif
