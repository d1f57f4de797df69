# The version has one owner, the file VERSION at the top of the tree; the zip's
# name, the guides, velread --version and the version resources take it from
# there.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/VERSION)
file(STRINGS ${PROJECT_SOURCE_DIR}/VERSION VELMOR_VERSION LIMIT_COUNT 1)
if(NOT VELMOR_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
    message(FATAL_ERROR "VERSION holds '${VELMOR_VERSION}', not a version like 1.1.0")
endif()
set(version_major ${CMAKE_MATCH_1})
set(version_minor ${CMAKE_MATCH_2})
set(version_patch ${CMAKE_MATCH_3})

# 32 or 64: what the descriptions name, so a user can tell the twins apart.
math(EXPR VELMOR_WIDTH "${CMAKE_SIZEOF_VOID_P} * 8")

# Gives a Windows program or library its version resource.  The resource is
# compiled apart from the target's own sources, so none of their compiler
# options reach windres; it carries no time stamp.
function(velmor_version_resource target description)
    get_target_property(type ${target} TYPE)
    get_target_property(base_name ${target} OUTPUT_NAME)
    if(NOT base_name)
        set(base_name ${target})
    endif()
    if(type STREQUAL "SHARED_LIBRARY")
        set(file_type VFT_DLL)
        set(file_name ${base_name}.dll)
    else()
        set(file_type VFT_APP)
        set(file_name ${base_name}.exe)
    endif()
    set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
    set(object ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.o)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${source} @ONLY)
    add_custom_command(OUTPUT ${object}
        COMMAND ${CMAKE_RC_COMPILER} -O coff -i ${source} -o ${object}
        DEPENDS ${source} VERBATIM)
    set_source_files_properties(${object} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
    target_sources(${target} PRIVATE ${object})
endfunction()
