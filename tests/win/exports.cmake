# The export and thread-storage directories of both deliverables, read with
# objdump (no Wine).
set(dll_format pei-i386)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(dll_format pei-x86-64)
endif()
foreach(port 1 2)
    add_test(NAME exports_velmor_${port}
             COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DDLL=$<TARGET_FILE:velmor_${port}>
                     -DDEF=${CMAKE_BINARY_DIR}/driver/velmor_${port}.def -DFORMAT=${dll_format}
                     -P ${PROJECT_SOURCE_DIR}/tests/exports/check_exports.cmake)
endforeach()
