# Checks the directories of a deliverable, from objdump -p: its exports are
# exactly the names and ordinals of the entry table (the .def file),
# undecorated, with no time stamp (builds are reproducible); it has a version
# resource, also without a time stamp; its format (pei-i386 or pei-x86-64)
# and imports from KERNEL32.dll and msvcrt.dll only;
# and it has no thread-storage directory, which only the C run-time's
# start-up code brings (that code resets the x87 of every thread the host
# creates, as the thread attaches; Wine restores a new thread's initial x87
# state after the attach notifications, so a test program under Wine cannot
# see it happen).
#
#   cmake -DOBJDUMP=... -DDLL=velmor_1.dll -DDEF=velmor_1.def -DFORMAT=pei-i386 -P check_exports.cmake
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "objdump -p ${DLL} failed")
endif()

set(failures "")
if(NOT dump MATCHES "file format ${FORMAT}\n")
    string(APPEND failures "not of the format ${FORMAT}\n")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
foreach(import IN LISTS imports)
    if(NOT import MATCHES "^DLL Name: (KERNEL32|msvcrt)\\.dll$")
        string(APPEND failures "imports from a library Windows may lack: ${import}\n")
    endif()
endforeach()
if(NOT dump MATCHES "\nTime/Date stamp[ \t]+0\n")
    string(APPEND failures "the export directory has a time stamp\n")
endif()
if(NOT dump MATCHES "\nTime/Date[ \t]+Thu Jan  1 00:00:00 1970\n")
    string(APPEND failures "the file header has a time stamp\n")
endif()
# The version resource Windows shows in the file's properties, without a time
# stamp of its own.
if(NOT dump MATCHES "\nThe .rsrc Resource Directory section:\n")
    string(APPEND failures "no version resource\n")
endif()
string(REGEX MATCHALL "Time: [0-9a-f]+" resource_times "${dump}")
list(REMOVE_ITEM resource_times "Time: 00000000")
if(resource_times)
    string(APPEND failures "the resource directory has a time stamp\n")
endif()
if(NOT dump MATCHES "\nEntry 9 0+ 0+ Thread Storage Directory")
    string(APPEND failures "a thread-storage directory: the C run-time's start-up code is linked in\n")
endif()
string(REGEX MATCH "\nOrdinal Base[ \t]+([0-9]+)" base_line "${dump}")
set(base ${CMAKE_MATCH_1})

# "[  41] detail": the ordinal less the base, and the name.
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n(.*)" table "${dump}")
string(REGEX REPLACE "\n\n.*" "" table "${CMAKE_MATCH_1}")
string(REGEX MATCHALL "[^\n]+" rows "${table}")
set(exported "")
foreach(row IN LISTS rows)
    if(NOT row MATCHES "^[ \t]*\\[ *([0-9]+)\\] (.+)$")
        string(APPEND failures "unexpected export row '${row}'\n")
        continue()
    endif()
    math(EXPR ordinal "${CMAKE_MATCH_1} + ${base}")
    list(APPEND exported "${CMAKE_MATCH_2} @${ordinal}")
endforeach()

# "    stdea = ea @29" exports ea's function as stdea.
file(STRINGS ${DEF} def_lines REGEX "^    [a-z]+( = [a-z]+)? @[0-9]+$")
set(wanted "")
foreach(line IN LISTS def_lines)
    string(STRIP "${line}" line)
    string(REGEX REPLACE " = [a-z]+" "" line "${line}")
    list(APPEND wanted "${line}")
endforeach()
list(SORT exported)
list(SORT wanted)
if(NOT exported STREQUAL wanted)
    string(REPLACE ";" "\n  " exported_text "${exported}")
    string(REPLACE ";" "\n  " wanted_text "${wanted}")
    string(APPEND failures "exported names and ordinals differ from the entry table:\n"
           "exported:\n  ${exported_text}\nwanted:\n  ${wanted_text}\n")
endif()
list(LENGTH exported count)
if(NOT count EQUAL 58)
    string(APPEND failures "${count} names exported, not 58\n")
endif()

if(failures)
    message(FATAL_ERROR "${DLL}:\n${failures}")
endif()
message(STATUS "${DLL}: 58 undecorated names with their ordinals, no time stamp, no thread storage")
