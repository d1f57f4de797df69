#!/bin/sh
# make bench: what a reading through the driver costs under Wine, against the
# time its bytes need on a 9600-baud line and against the same exchange
# written without the driver; processor time per reading and per time-out;
# calls per second of the entries that never touch the port; paced readings
# through a copy of the driver with port=COM1 and one with adapter= naming a
# USB device planted on COM1, in turns.
#
#   tools/bench/bench.sh NATIVE_DIR WIN32_DIR
#
# Runs bench.exe in a Wine session (tools/wine_env.sh session) in
# WIN32_DIR/../bench-run, whose COM1 and COM2 lead to virtual meters; the
# session stops the meters and the wineserver at the end, also when
# interrupted.  Five runs in a row, about three minutes natively.
set -eu

tool=bench
. "$(dirname "$0")/../session-tool.sh"

# The part that runs inside the session.
if [ "${1:-}" = --in-session ]; then
    bench=$2
    driver=$3
    run_dir=$VELMOR_WINE_RUN_DIR
    prefix=$("$wine_env" prefix "$run_dir")
    # The prefix's wineserver: under Wine part of each port call is its work.
    wineserver_pid=""
    for dir in /proc/[0-9]*; do
        case "$(cat "$dir/comm" 2>/dev/null)" in
            wineserver*) ;;
            *) continue ;;
        esac
        if { tr '\0' '\n' <"$dir/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$prefix"; then
            wineserver_pid=${dir#/proc/}
            break
        fi
    done
    server_options=""
    if [ -n "$wineserver_pid" ]; then
        server_options="--wineserver $wineserver_pid --clock-ticks $(getconf CLK_TCK)"
    else
        echo "bench: the prefix's wineserver was not found; its processor time is not shown" >&2
    fi

    cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
    # The loader of the session's width: Debian's wine command tries the
    # 32-bit one first, which says nothing where 32-bit programs cannot run.
    loader=wine
    [ "$(cat "$run_dir/winearch")" = win64 ] && loader=$(command -v wine64 || echo /usr/lib/wine/wine64)
    echo "velmor bench, $(date -u '+%Y-%m-%d %H:%M UTC'), $("$loader" --version 2>/dev/null), ${cpu:-unknown processor}, $(nproc) cores"
    if [ "${VELMOR_IN_VM:-}" = 1 ]; then
        echo "EMULATED MACHINE: Wine ran inside QEMU (TCG), as on a host that cannot run 32-bit programs."
        echo "These times are those of the emulation, not of the driver on real hardware."
    fi
    echo "velmor_1.dll read through its register-convention ead(0); virtual meter on COM1."
    echo "Absolute times on a shared machine are noisy: the ratios are what count."
    windows_driver="Z:$(printf '%s' "$driver" | tr / '\\')"
    # shellcheck disable=SC2086
    exec "$wine_env" run "$run_dir" "$bench" "$windows_driver" $server_options
fi

[ $# = 2 ] || read_build_folders
read_build_folders "$1" "$2" tools/bench/bench.exe driver/velmor_1.dll
bench=$win32/tools/bench/bench.exe
driver=$win32/driver/velmor_1.dll

echo "Preparing a Wine prefix with virtual meters in $run_dir (about 10 s; a minute or more on the emulated machine)..."
exec "$wine_env" session "$run_dir" "$vmeter" "$0" --in-session "$bench" "$driver"
