#!/bin/sh
# make bench: what a reading through the driver costs under Wine, against the
# time its bytes need on a 9600-baud line and against the same exchange
# written without the driver; processor time per reading and per time-out;
# calls per second of the entries that never touch the port.
#
#   tools/bench.sh NATIVE_DIR WIN32_DIR
#
# Runs bench.exe in a private Wine prefix (WIN32_DIR/../bench-run) whose COM1
# and COM2 lead to virtual meters (tests/wine_env.sh); stops the meters and
# the wineserver at the end, also when interrupted.  About half a minute.
set -eu

die() {
    echo "bench: $*" >&2
    exit 1
}

[ $# = 2 ] || {
    echo "usage: $0 NATIVE_DIR WIN32_DIR (the build folders of make native and make win32)" >&2
    exit 2
}
native=$1
win32=$2
here=$(cd "$(dirname "$0")" && pwd)
wine_env=$here/../tests/wine_env.sh
vmeter=$native/tools/vmeter
bench=$win32/tools/windows/bench.exe
driver=$win32/driver/velmor_1.dll
run_dir=$(cd "$win32/.." && pwd)/bench-run
for file in "$vmeter" "$bench" "$driver"; do
    [ -f "$file" ] || die "$file is missing: build it first (make native win32)"
done

cleanup() {
    "$wine_env" cleanup "$run_dir" >/dev/null 2>&1 || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

echo "Preparing a Wine prefix with virtual meters in $run_dir (about 10 s)..."
if ! output=$("$wine_env" setup "$run_dir" "$vmeter" 2>&1); then
    printf '%s\n' "$output" >&2
    die "the Wine environment could not be set up"
fi

# The prefix's wineserver: under Wine part of each port call is its work.
wineserver_pid=""
for dir in /proc/[0-9]*; do
    case "$(cat "$dir/comm" 2>/dev/null)" in
        wineserver*) ;;
        *) continue ;;
    esac
    if { tr '\0' '\n' <"$dir/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$run_dir/prefix"; then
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
echo "velmor bench, $(date -u '+%Y-%m-%d %H:%M UTC'), $(wine --version 2>/dev/null), ${cpu:-unknown processor}, $(nproc) cores"
echo "velmor_1.dll read through its register-convention ead(0); virtual meter on COM1."
echo "Absolute times on a shared machine are noisy: the ratios are what count."
windows_driver="Z:$(printf '%s' "$driver" | tr / '\\')"
# shellcheck disable=SC2086
"$wine_env" run "$run_dir" "$bench" "$windows_driver" $server_options
