# The soak (make soak, through tests/soak.sh): built with the rest, run by
# hand, no CTest.  SSE arithmetic makes n / 100.0 the double nearest n / 100,
# as the driver's own parsing does; the x87 would round twice.
add_executable(soak soak.cpp)
target_link_libraries(soak PRIVATE testsupport)
target_compile_options(soak PRIVATE -msse2 -mfpmath=sse)
target_link_options(soak PRIVATE -static -static-libgcc -static-libstdc++)
add_dependencies(soak velmor_1 velmor_2)
