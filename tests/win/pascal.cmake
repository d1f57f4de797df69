# The Pascal host: a Free Pascal program for i386-win32 that reaches every
# entry through the generated unit driver/velmor.pas alone.  The cross
# compiler and its RTL are built once into the build folder.  The unit is for
# 32-bit x86 only: nothing to do in a 64-bit build.
if(NOT CMAKE_SIZEOF_VOID_P EQUAL 4)
    return()
endif()
set(fpc_win32 ${CMAKE_BINARY_DIR}/fpc-i386-win32)
set(pascal_host_exe ${CMAKE_CURRENT_BINARY_DIR}/pascal_host.exe)
add_custom_command(OUTPUT ${fpc_win32}/done
    COMMAND ${PROJECT_SOURCE_DIR}/tools/fpc-win32.sh ${fpc_win32}
    DEPENDS ${PROJECT_SOURCE_DIR}/tools/fpc-win32.sh
    COMMENT "Building Free Pascal for i386-win32 (once)")
# The unit's own output goes to the build folder, never next to its source.
add_custom_command(OUTPUT ${pascal_host_exe}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/pascal_host_units
    COMMAND ${fpc_win32}/ppcross386 -n -Twin32 -O2 -Sew -vw -l-
        -Fu${fpc_win32}/rtl -Fu${PROJECT_SOURCE_DIR}/driver
        -FU${CMAKE_CURRENT_BINARY_DIR}/pascal_host_units -o${pascal_host_exe}
        ${CMAKE_CURRENT_SOURCE_DIR}/pascal_host.pas
    DEPENDS ${fpc_win32}/done ${CMAKE_CURRENT_SOURCE_DIR}/pascal_host.pas ${PROJECT_SOURCE_DIR}/driver/velmor.pas
    COMMENT "Compiling the Pascal host with Free Pascal")
add_custom_target(pascal_host ALL DEPENDS ${pascal_host_exe})

add_test(NAME pascal_host
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/pascal_host.sh ${WINE_RUN_DIR} ${pascal_host_exe} ${dll_dir}/velmor_1.dll)
set_tests_properties(pascal_host PROPERTIES RESOURCE_LOCK meters TIMEOUT 600)
