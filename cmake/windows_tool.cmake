# A program for Windows, run there or under Wine, linked statically so it
# needs nothing but the system's DLLs.
function(windows_tool name)
    add_executable(${name} ${ARGN})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/driver)
    target_compile_options(${name} PRIVATE -O2 -Wall -Wextra)
    target_link_options(${name} PRIVATE -static -static-libgcc -static-libstdc++ -Wl,--no-insert-timestamp)
endfunction()

