# The tools' sentences in French and English (texts.h): pure, so the native
# build tests the table and the Windows tools compile the same source.  A
# library of sources, like the driver's parsing: each program builds it with
# its own flags.
add_library(texts INTERFACE)
target_sources(texts INTERFACE ${CMAKE_CURRENT_LIST_DIR}/texts.cpp)
target_include_directories(texts INTERFACE ${CMAKE_CURRENT_LIST_DIR})
