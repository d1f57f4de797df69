# The binary interface of every entry, through an assembly thunk that calls
# like a host.  The thunk is GNU as source, built by the cross compiler.
enable_language(ASM)
windows_test_program(abi_test abi_test.cpp abi_call.S)
wine_test(abi_test abi_test)
