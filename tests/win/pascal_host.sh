#!/bin/bash
# Runs the Pascal host against velmor_1.dll under Wine, with the meter behind
# COM1 playing a reading the host is told, and checks that the host's
# readings reached the meter: one command each, none from the other calls.
#
#   pascal_host.sh RUN_DIR HOST_EXE DLL
#
# RUN_DIR is the Wine test environment of tools/wine_env.sh.  (bash for
# /dev/tcp, to steer the meter.)
set -eu

[ $# = 3 ] || {
    echo "usage: $0 RUN_DIR HOST_EXE DLL" >&2
    exit 2
}
run_dir=$1
host=$2
dll=$3
wine_env=$(cd "$(dirname "$0")/../.." && pwd)/tools/wine_env.sh

# pH 4.56 and 456 mV would not tell the channels apart; 4.56 and 321 do.
ph_hundredths=456
millivolts=321

# One command to the COM1 meter; prints what follows "ok".
meter() {
    local port answer
    port=$(cat "$run_dir/meter-com1.port")
    exec 3<>"/dev/tcp/127.0.0.1/$port"
    printf '%s\n' "$1" >&3
    read -r -t 10 answer <&3 || answer=""
    exec 3>&-
    case "$answer" in
        ok*) printf '%s\n' "${answer#ok}" | sed 's/^ //' ;;
        *)
            echo "pascal_host: the meter answered '$answer' to '$1'" >&2
            return 1
            ;;
    esac
}

meter reset >/dev/null
meter "reply RD  0$millivolts mV pH ${ph_hundredths:0:1}.${ph_hundredths:1}" >/dev/null
meter clear >/dev/null

status=0
output=$("$wine_env" run "$run_dir" "$host" "$dll" "$ph_hundredths" "$millivolts" 2>&1) || status=$?
printf '%s\n' "$output"
commands=$(meter commands)
meter reset >/dev/null

[ $status = 0 ] || exit 1
readings=$(printf '%s\n' "$output" | tr -d '\r' | sed -n 's/^meter readings: //p')
if [ "$readings" != "$commands" ]; then
    echo "FAIL the host made $readings readings, the meter received $commands commands" >&2
    exit 1
fi
