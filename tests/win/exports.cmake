# The export directory of both deliverables, read with objdump (no Wine).
foreach(port 1 2)
    add_test(NAME exports_velmor_${port}
             COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DDLL=$<TARGET_FILE:velmor_${port}>
                     -DDEF=${CMAKE_BINARY_DIR}/driver/velmor_${port}.def
                     -P ${PROJECT_SOURCE_DIR}/tests/exports/check_exports.cmake)
endforeach()
