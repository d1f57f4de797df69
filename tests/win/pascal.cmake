# The Pascal host: a Free Pascal program for Windows of the build's width
# (i386-win32 or x86_64-win64) that reaches every entry through the generated
# unit driver/velmor.pas alone.  The cross compiler and its RTL are built once
# per machine (about 10 s a width) into VELMOR_FPC_CACHE, in a folder named for
# Free Pascal's version and the script that builds them, so that every clone
# and build folder shares them; into the build folder where the cache cannot
# be written.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(fpc_cpu x86_64)
    set(fpc_target win64)
    set(fpc_compiler ppcrossx64)
else()
    set(fpc_cpu i386)
    set(fpc_target win32)
    set(fpc_compiler ppcross386)
endif()
set(VELMOR_FPC_CACHE /var/cache/velmor-fpc CACHE PATH "Where the Free Pascal cross compilers are kept")
execute_process(COMMAND fpc -iV OUTPUT_VARIABLE fpc_version OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
file(SHA256 ${PROJECT_SOURCE_DIR}/tools/fpc-cross.sh fpc_script_hash)
string(SUBSTRING "${fpc_script_hash}" 0 12 fpc_script_hash)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/fpc-cross.sh)
set(fpc_name fpc-${fpc_version}-${fpc_cpu}-${fpc_target}-${fpc_script_hash})
execute_process(COMMAND mkdir -p ${VELMOR_FPC_CACHE} OUTPUT_QUIET ERROR_QUIET)
execute_process(COMMAND test -w ${VELMOR_FPC_CACHE} RESULT_VARIABLE fpc_cache_unwritable)
if(fpc_cache_unwritable)
    set(fpc_dir ${CMAKE_BINARY_DIR}/${fpc_name})
else()
    set(fpc_dir ${VELMOR_FPC_CACHE}/${fpc_name})
endif()
set(pascal_host_exe ${CMAKE_CURRENT_BINARY_DIR}/pascal_host.exe)
include(${CMAKE_CURRENT_LIST_DIR}/identity.cmake)
set(identity_inc ${CMAKE_CURRENT_BINARY_DIR}/pascal_host_identity.inc)
file(CONFIGURE OUTPUT ${identity_inc} CONTENT
"{ The expected identity texts, written by the build from tests/win/identity.h. }
const
  Title: ShortString = ${identity_title_pascal};
  Detail: ShortString = ${identity_detail_pascal};
")
add_custom_command(OUTPUT ${fpc_dir}/done
    COMMAND ${PROJECT_SOURCE_DIR}/tools/fpc-cross.sh ${fpc_dir} ${fpc_cpu}
    COMMENT "Building Free Pascal for ${fpc_cpu}-${fpc_target} into ${fpc_dir} (once)")
# The unit's own output goes to the build folder, never next to its source.
add_custom_command(OUTPUT ${pascal_host_exe}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/pascal_host_units
    COMMAND ${fpc_dir}/${fpc_compiler} -n -T${fpc_target} -O2 -Sew -vw -l-
        -Fu${fpc_dir}/rtl -Fu${PROJECT_SOURCE_DIR}/driver -Fi${CMAKE_CURRENT_BINARY_DIR}
        -FU${CMAKE_CURRENT_BINARY_DIR}/pascal_host_units -o${pascal_host_exe}
        ${CMAKE_CURRENT_SOURCE_DIR}/pascal_host.pas
    DEPENDS ${fpc_dir}/done ${CMAKE_CURRENT_SOURCE_DIR}/pascal_host.pas ${identity_inc} ${PROJECT_SOURCE_DIR}/driver/velmor.pas
    COMMENT "Compiling the Pascal host with Free Pascal")
add_custom_target(pascal_host ALL DEPENDS ${pascal_host_exe})

add_test(NAME pascal_host
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/pascal_host.sh ${WINE_RUN_DIR} ${pascal_host_exe} ${dll_dir}/velmor_1.dll)
set_tests_properties(pascal_host PROPERTIES RESOURCE_LOCK meters TIMEOUT 600)
