"""The generated ctypes module, read where it cannot load the library: it
imports, declares every stdcall entry and no register one, and each entry's
argument types take on the stack what the entry removes."""
import ctypes
import importlib.util
import sys

spec = importlib.util.spec_from_file_location("velmor", sys.argv[1] + "/velmor.py")
velmor = importlib.util.module_from_spec(spec)
spec.loader.exec_module(velmor)

failures = []
stdcall = set(velmor.STDCALL_ENTRIES)
register = set(velmor.REGISTER_ENTRIES)
if len(stdcall) + len(register) != 58 or stdcall & register:
    failures.append("expected 58 distinct entries, got %d stdcall and %d register" % (len(stdcall), len(register)))
if any(not name.startswith("std") for name in stdcall) or any(name.startswith("std") for name in register):
    failures.append("stdcall entries are the std... names, and only they")
for name, (result, arguments, stack_bytes) in velmor.STDCALL_ENTRIES.items():
    # Every argument of this library takes 4 or 8 bytes: no padding to round up.
    taken = sum(ctypes.sizeof(argument) for argument in arguments)
    if taken != stack_bytes:
        failures.append("%s: the argument types take %d stack bytes, the entry removes %d" % (name, taken, stack_bytes))
if velmor.ABSENT != -777:
    failures.append("ABSENT is %r" % velmor.ABSENT)

for failure in failures:
    print("FAIL", failure)
print("velmor.py: %d stdcall and %d register entries checked" % (len(stdcall), len(register)))
sys.exit(1 if failures else 0)
