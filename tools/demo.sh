#!/bin/bash
# make demo: the reading tool velread loads velmor_1.dll under Wine and reads
# a virtual pH meter on COM1 whose value drifts like a real probe's.
#
#   tools/demo.sh NATIVE_DIR WIN32_DIR
#
# Uses a private Wine prefix in WIN32_DIR/../demo-run (tests/wine_env.sh: COM1
# and COM2 both lead to virtual meters, so nothing reaches a real serial
# port) and stops the meters and the wineserver at the end, also when
# interrupted.  (bash for /dev/tcp, to steer the meter.)
set -eu

die() {
    echo "demo: $*" >&2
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
velread=$win32/tools/windows/velread.exe
driver_dir=$win32/driver
run_dir=$(cd "$win32/.." && pwd)/demo-run
for file in "$vmeter" "$velread" "$driver_dir/velmor_1.dll"; do
    [ -f "$file" ] || die "$file is missing: build it first (make native win32)"
done

cleanup() {
    "$wine_env" cleanup "$run_dir" >/dev/null 2>&1 || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# One command to the meter's control channel; prints its answer line.
meter() {
    local port answer
    port=$(cat "$run_dir/meter-com$1.port") || return 1
    exec 3<>"/dev/tcp/127.0.0.1/$port" || return 1
    printf '%s\n' "$2" >&3
    IFS= read -r -t 10 answer <&3 || answer=""
    exec 3>&-
    [ "${answer%% *}" = ok ] || {
        echo "demo: the meter on COM$1 answered '$answer' to '$2'" >&2
        return 1
    }
}

echo "Starting a virtual pH meter on COM1 in a private Wine prefix ($run_dir, about 10 s)..."
if ! output=$("$wine_env" setup "$run_dir" "$vmeter" 2>&1); then
    printf '%s\n' "$output" >&2
    die "the Wine environment could not be set up"
fi
meter 1 "values walk" || die "cannot steer the virtual meter"

echo
echo "\$ velread -n 5 -i 0.5 velmor_1.dll      (5 readings of both channels, 0.5 s apart)"
cd "$driver_dir"
"$wine_env" run "$run_dir" "$velread" -n 5 -i 0.5 velmor_1.dll
cleanup
trap - EXIT
echo
echo "Done: the virtual meters and Wine are stopped.  The reading tool is"
echo "$velread (velread --help for its options)."
