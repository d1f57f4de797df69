# The install for a program.  Its Win32 side at the suite's width: the
# deliverables' width and version, an install proven by the installed
# velread's check, a file in use, an interruption at any rename played
# through the file-system table, the request for rights (the real call's
# arguments captured, a refusal, a grant waited for).
windows_test_program(install_system_test install_system_test.cpp)
target_link_libraries(install_system_test PRIVATE installsystem shell32)
target_compile_definitions(install_system_test PRIVATE VELREAD_EXE="Z:$<TARGET_FILE:velread>"
    VELPANEL_EXE="Z:$<TARGET_FILE:velpanel>" VELMOR_VERSION_TEXT="${VELMOR_VERSION}")
add_dependencies(install_system_test velread velpanel)
wine_test(install_system_test install_system_test)
set_tests_properties(install_system_test PROPERTIES ENVIRONMENT "LANG=C.UTF-8;LC_ALL=C.UTF-8")

# velread --install from the zip of make dist: the drivers of each program's
# width beside it, read through at the suite's width; the setting file kept,
# versions, a held driver, a refused folder (the cases are in the script).
add_test(NAME velread_install COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/install_test.sh
    ${WINE_ENV} ${WINE_RUN_DIR} ${PROJECT_SOURCE_DIR}/dist/velmor-${VELMOR_VERSION}.zip
    ${CMAKE_CURRENT_BINARY_DIR}/install-zip ${VELMOR_WIDTH})
set_tests_properties(velread_install PROPERTIES RESOURCE_LOCK meters TIMEOUT 600)
