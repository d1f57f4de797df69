# source_library(NAME SOURCES file... [WINDOWS file...] [USES library...]
#                [INCLUDES folder...])
#
# A library of sources, not objects: each program that links it compiles
# them with its own flags (a fuzzer instruments them, the deliverables build
# them as they build the rest of themselves).  SOURCES and WINDOWS name files
# of the calling folder, WINDOWS those only the cross build compiles; the
# calling folder is on the include path, with INCLUDES beside it.
function(source_library name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;WINDOWS;USES;INCLUDES")
    add_library(${name} INTERFACE)
    set(sources ${arg_SOURCES})
    if(WIN32)
        list(APPEND sources ${arg_WINDOWS})
    endif()
    list(TRANSFORM sources PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
    target_sources(${name} INTERFACE ${sources})
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR} ${arg_INCLUDES})
    if(arg_USES)
        target_link_libraries(${name} INTERFACE ${arg_USES})
    endif()
endfunction()
