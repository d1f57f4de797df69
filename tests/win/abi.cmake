# The binary interface of every entry, through an assembly thunk that calls
# like a host: one sweep over the entry table, and each width's own thunk and
# convention checks.  The thunks are GNU as source, built by the cross compiler.
enable_language(ASM)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    windows_test_program(abi_test abi_test.cpp abi_x64.cpp abi_call_x64.S)
else()
    windows_test_program(abi_test abi_test.cpp abi_x86.cpp abi_call.S)
endif()
wine_test(abi_test abi_test)
