# The identity texts of identity.h, for the tests that are not C++: those of
# the deliverable on COM1 as Pascal literals (identity_title_pascal,
# identity_detail_pascal) and in UTF-8, as velread prints them
# (identity_title_utf8, identity_detail_utf8).
# Read at configure time: a change to identity.h configures again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/identity.h)
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/identity.h identity_lines REGEX "^constexpr char [a-z_]+\\[\\] = ")
foreach(line IN LISTS identity_lines)
    string(REGEX REPLACE "^constexpr char ([a-z_]+)\\[\\] = \"(.*)\";$" "\\1" name "${line}")
    string(REGEX REPLACE "^constexpr char ([a-z_]+)\\[\\] = \"(.*)\";$" "\\2" text "${line}")
    string(REPLACE "\\xE8" "'#$E8'" pascal_${name} "${text}")
    string(REPLACE "\\xE8" "è" utf8_${name} "${text}")
endforeach()
set(identity_title_utf8 "${utf8_title_head}com1:")
set(identity_detail_utf8 "${utf8_detail_head}com1:${utf8_detail_tail}")
set(identity_title_pascal "'${pascal_title_head}com1:'")
set(identity_detail_pascal "'${pascal_detail_head}com1:${pascal_detail_tail}'")
