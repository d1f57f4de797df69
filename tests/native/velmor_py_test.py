"""The generated ctypes module, loaded where no Windows Python runs: ctypes'
WinDLL and CDLL are stood in for, and the interpreter's width is made 32 or
64 bits.  At each width load() must choose that width's convention and give
every entry it can call the argument and result types of the entry table in
velmor.h (read here from the header's own rows, with a translation of this
test's), and the module must state each entry's failure value.

    velmor_py_test.py DRIVER_DIR
"""
import ctypes
import importlib.util
import re
import sys
import types

driver = sys.argv[1]

# The header's kinds in ctypes, written out here rather than taken from the
# generator.
ARGUMENTS = {
    "none": (),
    "ch": (ctypes.c_int32,),
    "ch_val_i": (ctypes.c_int32, ctypes.c_int32),
    "ch_val_d": (ctypes.c_int32, ctypes.c_double),
    "ch_val_s": (ctypes.c_int32, ctypes.c_float),
    "ch_val_p": (ctypes.c_int32, ctypes.POINTER(ctypes.c_double)),
    "ch_d": (ctypes.c_double,),
    "ch_d_val_d": (ctypes.c_double, ctypes.c_double),
}
RESULTS = {
    "int": ctypes.c_int32,
    "text": ctypes.c_char_p,
    "double": ctypes.c_double,
    "single": ctypes.c_float,
    "pdouble": ctypes.POINTER(ctypes.c_double),
}
FAILURES = {"absent": -777, "address": -777, "hundredths": -77700, "empty": b"", "never": None}

with open(driver + "/velmor.h", encoding="ascii") as header:
    rows = [
        (int(m[0]), m[1], m[2], m[3], int(m[4]), m[5], m[6])
        for m in re.findall(r"X\((\d+), (\w+), (REG|STD), (\w+), (\d+), (\w+), (\w+)\)", header.read())
    ]


class Entry:
    """A stand-in for a ctypes function: it keeps the types load() gives it."""

    def __init__(self):
        self.restype = None
        self.argtypes = None


def library_class(convention, made, missing):
    class Library:
        def __init__(self, path):
            self.path = path
            self.convention = convention
            self.entries = {}
            made.append(self)

        def __getattr__(self, name):
            if name in missing:
                raise AttributeError("function '%s' not found" % name)
            return self.entries.setdefault(name, Entry())

    return Library


def load_at(bits, missing=()):
    """Imports velmor.py with ctypes stood in for at a width of bits, calls
    load() and returns (module, the library it made, or the error it raised)."""
    stand_in = types.ModuleType("ctypes")
    stand_in.__dict__.update(ctypes.__dict__)
    stand_in.sizeof = lambda t: bits // 8 if t is ctypes.c_void_p else ctypes.sizeof(t)
    made = []
    stand_in.WinDLL = library_class("WinDLL", made, set(missing))
    stand_in.CDLL = library_class("CDLL", made, set(missing))
    real = sys.modules["ctypes"]
    sys.modules["ctypes"] = stand_in
    try:
        location = importlib.util.spec_from_file_location("velmor", driver + "/velmor.py")
        module = importlib.util.module_from_spec(location)
        location.loader.exec_module(module)
        try:
            module.load("velmor_1.dll")
            error = None
        except Exception as e:  # whatever it raises, reported below
            error = e
    finally:
        sys.modules["ctypes"] = real
    return module, (made[0] if made else None), error


failures = []

# Both widths: which library class, and which entries it types.
for bits, convention, callable_forms in ((32, "WinDLL", {"STD"}), (64, "CDLL", {"STD", "REG"})):
    module, library, error = load_at(bits)
    if error is not None or library is None:
        failures.append("%d bits: load() failed: %s" % (bits, error))
        continue
    if library.convention != convention:
        failures.append("%d bits: loaded through %s, not %s" % (bits, library.convention, convention))
    for ordinal, name, form, arguments, stack_bytes, result, _ in rows:
        entry = library.entries.get(name)
        if form not in callable_forms:
            if entry is not None and (entry.argtypes is not None or entry.restype is not None):
                failures.append("%d bits: %s is typed, but ctypes cannot call it there" % (bits, name))
            continue
        if entry is None:
            failures.append("%d bits: %s (ordinal %d) is not typed" % (bits, name, ordinal))
            continue
        if tuple(entry.argtypes or ()) != ARGUMENTS[arguments]:
            failures.append("%d bits: %s takes %r, the table says %s" % (bits, name, entry.argtypes, arguments))
        if entry.restype != RESULTS[result]:
            failures.append("%d bits: %s gives %r, the table says %s" % (bits, name, entry.restype, result))
        if form == "STD" and sum(ctypes.sizeof(t) for t in entry.argtypes or ()) != stack_bytes:
            failures.append("%d bits: %s's arguments do not take the %d stack bytes it removes" % (bits, name, stack_bytes))

# What each entry gives when it fails, and the constants that name it.
module, _, _ = load_at(32)
for name, value in (("ABSENT", -777), ("ABSENT_HUNDREDTHS", -77700)):
    if getattr(module, name, None) != value:
        failures.append("%s is %r, not %r" % (name, getattr(module, name, None), value))
for ordinal, name, form, arguments, stack_bytes, result, failure in rows:
    stated = getattr(module, "FAILURES", {}).get(name, "nothing")
    if stated != FAILURES[failure]:
        failures.append("%s fails with %r, the module says %r" % (name, FAILURES[failure], stated))

# An entry the library lacks: an error that names it, at both widths.
for bits in (32, 64):
    _, _, error = load_at(bits, missing={"stdnead"})
    if not isinstance(error, OSError) or "stdnead" not in str(error):
        failures.append("%d bits: a library without stdnead gives %r" % (bits, error))

if len(rows) != len({row[1] for row in rows}) or not rows:
    failures.append("velmor.h: no entry rows read, or a name twice")
for failure in failures:
    print("FAIL", failure)
print("velmor.py: %d entries checked at 32 and 64 bits" % len(rows))
sys.exit(1 if failures else 0)
