# The technician's window (velpanel), driven as a person would under Wine,
# with a display of its own and sixteen mapped ports (panel_ports.sh).
windows_test_program(panel_test panel_test.cpp panel_window.cpp)
target_include_directories(panel_test PRIVATE ${PROJECT_SOURCE_DIR}/lab/velpanel)
target_link_libraries(panel_test PRIVATE planted)
target_compile_definitions(panel_test PRIVATE
    VELPANEL_EXE="Z:$<TARGET_FILE:velpanel>")
add_dependencies(panel_test velpanel)
add_test(NAME velpanel_window COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/panel_ports.sh ${WINE_RUN_DIR}
    ${WINE_ENV} run ${WINE_RUN_DIR} $<TARGET_FILE:panel_test>)
# The English words the test expects: Wine takes the language from the locale.
set_tests_properties(velpanel_window PROPERTIES RESOURCE_LOCK meters TIMEOUT 600 SKIP_RETURN_CODE 77
    ENVIRONMENT "LANG=C.UTF-8;LC_ALL=C.UTF-8")

# The window's layout at the screens, scales and languages of a lab's
# laptops, each run on a screen of that size (panel_layout.sh).
# Fonts are measured inside velpanel's process, by a hook in a DLL of the
# test's own (layout_probe.cpp).
add_library(layout_probe SHARED layout_probe.cpp)
# --kill-at: the hook is found by its bare name at 32 bits too, where a
# stdcall export would otherwise carry its "@12".
target_link_options(layout_probe PRIVATE -static -static-libgcc -static-libstdc++ -Wl,--kill-at)
set_target_properties(layout_probe PROPERTIES PREFIX "")
windows_test_program(layout_test layout_test.cpp panel_window.cpp)
target_include_directories(layout_test PRIVATE ${PROJECT_SOURCE_DIR}/lab/velpanel)
target_compile_definitions(layout_test PRIVATE
    VELPANEL_EXE="Z:$<TARGET_FILE:velpanel>" LAYOUT_PROBE_DLL="Z:$<TARGET_FILE:layout_probe>")
add_dependencies(layout_test velpanel layout_probe)
add_test(NAME velpanel_layout COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/panel_layout.sh ${WINE_RUN_DIR}
    $<TARGET_FILE:layout_test>)
set_tests_properties(velpanel_layout PROPERTIES RESOURCE_LOCK meters TIMEOUT 900 SKIP_RETURN_CODE 77)

# The window's install for a program: the technician's path through its
# dialogs, from a release laid out as the zip's, and a folder Windows
# refuses (panel_install.sh).
windows_test_program(panel_install_test panel_install_test.cpp panel_window.cpp)
target_include_directories(panel_install_test PRIVATE ${PROJECT_SOURCE_DIR}/lab/velpanel)
target_compile_definitions(panel_install_test PRIVATE VELPANEL_EXE="Z:$<TARGET_FILE:velpanel>"
    VELREAD_EXE="Z:$<TARGET_FILE:velread>" VELMOR_VERSION_TEXT="${VELMOR_VERSION}")
add_dependencies(panel_install_test velpanel velread)
add_test(NAME velpanel_install COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/panel_install.sh ${WINE_RUN_DIR}
    $<TARGET_FILE:velread> ${WINE_ENV} run ${WINE_RUN_DIR} $<TARGET_FILE:panel_install_test>)
set_tests_properties(velpanel_install PROPERTIES RESOURCE_LOCK meters TIMEOUT 900 SKIP_RETURN_CODE 77
    ENVIRONMENT "LANG=C.UTF-8;LC_ALL=C.UTF-8")
