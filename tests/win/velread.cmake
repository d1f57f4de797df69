
# The reading tool under Wine: its output through a pipe is UTF-8 with the title's accent
# right, one CSV row a reading; errors give a message and their exit status.
set(wine_env ${PROJECT_SOURCE_DIR}/tools/wine_env.sh)
set(wine_run_dir ${CMAKE_BINARY_DIR}/wine-run)
set(time_pattern "[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9][.][0-9][0-9][0-9][+-][0-9][0-9]:[0-9][0-9]")
include(${PROJECT_SOURCE_DIR}/tests/win/identity.cmake)
add_test(NAME velread_reads COMMAND ${wine_env} run ${wine_run_dir} $<TARGET_FILE:velread>
    --count 2 --interval 0 Z:${CMAKE_BINARY_DIR}/driver/velmor_1.dll)
set_tests_properties(velread_reads PROPERTIES RESOURCE_LOCK meters TIMEOUT 120
    PASS_REGULAR_EXPRESSION "# title:  ${identity_title_utf8}\n# detail: ${identity_detail_utf8}\n# units:  channel 0 pH, channel 1 mV\ntime,channel,value,unit\n${time_pattern},0,([0-9.]+,pH|,absent)\n${time_pattern},1,([0-9.]+,mV|,absent)\n${time_pattern},0,")
add_test(NAME velread_errors COMMAND sh -c [=[
    wine_env=$0 run_dir=$1 program=$2
    out=$("$wine_env" run "$run_dir" "$program" --help 2>&1) && printf "%s\n" "$out" | grep -q '^Usage: velread' ||
        { echo "--help: $out"; exit 1; }
    err=$("$wine_env" run "$run_dir" "$program" no-such-driver.dll 2>&1 >/dev/null); status=$?
    [ $status = 1 ] && printf "%s\n" "$err" | grep -q "^velread: cannot load the driver 'no-such-driver.dll'" ||
        { echo "missing driver: status $status, '$err'"; exit 1; }
    err=$("$wine_env" run "$run_dir" "$program" 'C:\windows\system32\kernel32.dll' 2>&1 >/dev/null); status=$?
    [ $status = 1 ] && printf "%s\n" "$err" | grep -q "is not a velmor driver: it has no entry stdead" ||
        { echo "not a driver: status $status, '$err'"; exit 1; }
    # A file that is no library at all: said so, with no "%1" left in the words.
    err=$("$wine_env" run "$run_dir" "$program" 'C:\windows\win.ini' 2>&1 >/dev/null); status=$?
    [ $status = 1 ] && printf "%s\n" "$err" | grep -q "is not a Windows library for this PC (error 193)" &&
        ! printf "%s\n" "$err" | grep -q "%1" ||
        { echo "not a library: status $status, '$err'"; exit 1; }
    for bad in "--count 0 velmor_1.dll" "--interval x velmor_1.dll" "--channel 2 velmor_1.dll" "--bogus velmor_1.dll" "--count 1" \
        "--check --count 1 velmor_1.dll"; do
        # shellcheck disable=SC2086
        err=$("$wine_env" run "$run_dir" "$program" $bad 2>&1 >/dev/null); status=$?
        [ $status = 2 ] && printf "%s\n" "$err" | grep -q "^velread: " ||
            { echo "bad usage '$bad': status $status, '$err'"; exit 1; }
    done
    # Started without arguments where no driver lies beside it.
    out=$(echo | "$wine_env" run "$run_dir" "$program" 2>&1); status=$?
    [ $status = 1 ] && printf "%s\n" "$out" | grep -q "^No velmor_1.dll or velmor_2.dll in this folder" ||
        { echo "no driver beside it: status $status, '$out'"; exit 1; }
    echo "velread errors: all as expected"
]=] ${wine_env} ${wine_run_dir} $<TARGET_FILE:velread>)
# The English words these tests expect: Wine takes the language from the locale.
set_tests_properties(velread_errors PROPERTIES TIMEOUT 300 ENVIRONMENT "LANG=C.UTF-8;LC_ALL=C.UTF-8")

# velread tells why readings are absent, in both languages: every cause,
# refused and misnamed setting files, the double-click's summary (the table
# of rows is in the script).
add_test(NAME velread_check COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/velread_check.sh
    ${wine_env} ${wine_run_dir} $<TARGET_FILE:velread> ${CMAKE_BINARY_DIR}/driver/velmor_1.dll ${VELMOR_WIDTH})
set_tests_properties(velread_check PROPERTIES RESOURCE_LOCK meters TIMEOUT 600)

# The zip of make dist as a lab unpacks it (make test writes it first): its
# velread of this width reads the meter through the driver beside it, run
# from that folder as the guides say; given the driver of the other width it
# says so, names the other velread, and fails.
add_test(NAME velread_from_zip COMMAND sh -c [=[
    wine_env=$0 run_dir=$1 zip=$2 unpacked=$3 width=$4
    [ -f "$zip" ] || { echo "no $zip: make dist writes it"; exit 1; }
    rm -rf "$unpacked" && python3 -m zipfile -e "$zip" "$unpacked" || exit 1
    top=$(echo "$unpacked"/velmor-*)
    other=$([ "$width" = 32 ] && echo 64 || echo 32)
    cd "$top/$width-bit" || exit 1
    # printf, not echo: dash's echo reads the backslashes of Windows paths.
    out=$("$wine_env" run "$run_dir" velread.exe --version) && printf '%s\n' "$out" | grep -q "^velread .*, $width-bit" ||
        { echo "--version: $out"; exit 1; }
    out=$("$wine_env" run "$run_dir" velread.exe --count 2 --interval 0 velmor_1.dll) &&
        [ "$(printf '%s\n' "$out" | grep -c ',0,[0-9.]*,pH$')" = 2 ] ||
        { echo "reading through the zip's driver: $out"; exit 1; }
    err=$("$wine_env" run "$run_dir" velread.exe "..\\$other-bit\\velmor_1.dll" 2>&1 >/dev/null); status=$?
    [ $status = 1 ] && printf '%s\n' "$err" | grep -q "is a $other-bit driver, and this velread is $width-bit" &&
        printf '%s\n' "$err" | grep -q "Check it with Z:.*\\\\$other-bit\\\\velread\.exe" ||
        { echo "driver of the other width: status $status, '$err'"; exit 1; }
    # A double-click: no arguments, both drivers beside it read, Enter awaited.
    out=$(echo | "$wine_env" run "$run_dir" velread.exe) &&
        [ "$(printf '%s\n' "$out" | grep -c '^  The meter answers: this driver works')" = 2 ] &&
        printf '%s\n' "$out" | grep -q "Reading the meter for 3 seconds: 7.02 pH, 123 mV; 7.02 pH" &&
        printf '%s\n' "$out" | grep -qx "  velmor_2 (COM2): the meter answers, 7.02 pH, 123 mV" &&
        printf '%s\n' "$out" | grep -q '^Press Enter to close this window' ||
        { printf 'without arguments: %s\n' "$out"; exit 1; }
    echo "the zip's $width-bit velread: reads through its driver, refuses the $other-bit one plainly, checks both drivers when double-clicked"
]=] ${wine_env} ${wine_run_dir} ${PROJECT_SOURCE_DIR}/dist/velmor-${VELMOR_VERSION}.zip
    ${CMAKE_CURRENT_BINARY_DIR}/from-zip ${VELMOR_WIDTH})
set_tests_properties(velread_from_zip PROPERTIES RESOURCE_LOCK meters TIMEOUT 300
    ENVIRONMENT "LANG=C.UTF-8;LC_ALL=C.UTF-8")


# Whatever stops velread, it says what happened on its error output, in the
# person's language: a driver that faults in its title entry, and one that
# ends the program there (as a driver calling ExitProcess does), which left
# velread silent with status 1.
add_library(faulty_driver SHARED faulty_driver.c)
set_target_properties(faulty_driver PROPERTIES PREFIX "")
# (Undecorated stdcall names at 32 bits, as the real drivers export them.)
target_link_options(faulty_driver PRIVATE -static-libgcc -Wl,--kill-at)
add_test(NAME velread_last_word COMMAND sh -c [=[
    wine_env=$0 run_dir=$1 program=$2 driver=$3
    failed=0
    # what the driver does | language | exit status | the line velread leaves (a grep pattern)
    while IFS='|' read -r does language want line; do
        err=$(FAULTY_DRIVER=$does "$wine_env" run "$run_dir" "$program" --lang "$language" --count 1 "Z:$driver" 2>&1 >/dev/null)
        got=$?
        if [ "$got" != "$want" ] || ! printf '%s\n' "$err" | grep -q -- "$line"; then
            printf -- '--- %s, --lang %s: status %s (expected %s), error output:\n%s\n--- expected a line: %s\n' \
                "$does" "$language" "$got" "$want" "$err" "$line"
            failed=1
        fi
    done <<'ROWS'
fault|en|5|^velread: stopped by a fault: exception 0xC0000005 at 0x[0-9A-F]* in Z:.*faulty_driver\.dll; please report
fault|fr|5|^velread: arrêté par une faute : exception 0xC0000005 à l'adresse 0x[0-9A-F]* dans Z:.*faulty_driver\.dll ; signalez
exit|en|1|^velread: ended before its work was done, without saying why: something it called, such as the driver, ended it
exit|fr|1|^velread: arrêté avant la fin de son travail, sans dire pourquoi : quelque chose qu'il appelait, le pilote par exemple, y a mis fin
ROWS
    [ $failed = 0 ] && echo "velread says what stopped it: a fault, an end brought by the driver, in both languages"
    exit $failed
]=] ${wine_env} ${wine_run_dir} $<TARGET_FILE:velread> $<TARGET_FILE:faulty_driver>)
set_tests_properties(velread_last_word PROPERTIES TIMEOUT 300 ENVIRONMENT "LANG=C.UTF-8;LC_ALL=C.UTF-8")

# A C++ error nobody caught, as velread's watch sees it in a program of its own.
windows_tool(lastword_probe lastword_probe.cpp ${PROJECT_SOURCE_DIR}/lab/velread/lastword.cpp
    ${PROJECT_SOURCE_DIR}/lab/velread/console.cpp)
target_include_directories(lastword_probe PRIVATE ${PROJECT_SOURCE_DIR}/lab/velread)
target_link_libraries(lastword_probe PRIVATE drivercheck texts)
add_test(NAME velread_last_word_uncaught COMMAND sh -c [=[
    err=$("$0" run "$1" "$2" 2>&1 >/dev/null); status=$?
    [ $status != 0 ] && printf '%s\n' "$err" | grep -q "^velread: stopped by an error nothing caught: planted by the test; please report" &&
        ! printf '%s\n' "$err" | grep -q "fault" ||
        { printf 'status %s, error output:\n%s\n' "$status" "$err"; exit 1; }
    echo "an error nobody caught: said, with its own words"
]=] ${wine_env} ${wine_run_dir} $<TARGET_FILE:lastword_probe>)
