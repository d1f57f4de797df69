# What hosts are given besides the Pascal unit: the header's table held to the
# published one, and the C example of docs/host-authors.md, compiled as a
# host author would (every warning an error) and run with a library, without
# one, and with a library that is not the driver.
windows_test_program(entry_table_test entry_table_test.cpp)
wine_test(entry_table entry_table_test)

set(page ${PROJECT_SOURCE_DIR}/docs/host-authors.md)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${page})
file(READ ${page} text)
string(FIND "${text}" "```c\n" begin)
if(begin EQUAL -1)
    message(FATAL_ERROR "${page}: no C example")
endif()
math(EXPR begin "${begin} + 5")
string(SUBSTRING "${text}" ${begin} -1 text)
string(FIND "${text}" "```" end)
string(SUBSTRING "${text}" 0 ${end} example)
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/readph.c CONTENT "${example}" @ONLY)
add_executable(readph ${CMAKE_CURRENT_BINARY_DIR}/readph.c)
target_include_directories(readph PRIVATE ${PROJECT_SOURCE_DIR}/driver)
target_compile_options(readph PRIVATE -Wall -Wextra -Werror)
target_link_options(readph PRIVATE -static -static-libgcc)
add_dependencies(readph velmor_1)

# The default meter reading is pH 7.02 (tools/vmeter).
wine_test(readph_reads readph ${dll_dir}/velmor_1.dll)
wine_test(readph_without_library readph ${dll_dir}/no_such_velmor.dll)
wine_test(readph_other_library readph kernel32.dll)
set_tests_properties(readph_reads PROPERTIES PASS_REGULAR_EXPRESSION "7\\.02 pH")
set_tests_properties(readph_without_library PROPERTIES
    PASS_REGULAR_EXPRESSION "cannot load Z:.*no_such_velmor\\.dll \\(error 126\\): put the DLL")
set_tests_properties(readph_other_library PROPERTIES
    PASS_REGULAR_EXPRESSION "kernel32\\.dll lacks stdead or stdnead")
