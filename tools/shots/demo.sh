#!/bin/bash
# make demo: the reading tool velread loads velmor_1.dll under Wine and reads
# a virtual pH meter on COM1 whose value drifts like a real probe's.
#
#   tools/shots/demo.sh NATIVE_DIR WIN32_DIR
#
# Runs in a Wine session (tools/wine_env.sh session) in WIN32_DIR/../demo-run:
# COM1 and COM2 both lead to virtual meters, so nothing reaches a real serial
# port, and the meters and the wineserver stop at the end, also when
# interrupted.  (bash for /dev/tcp, to steer the meter.)
set -eu

tool=demo
. "$(dirname "$0")/../session-tool.sh"

# One command to the meter's control channel; fails unless it answers ok.
meter() {
    local port answer
    port=$(cat "$VELMOR_WINE_RUN_DIR/meter-com$1.port") || return 1
    exec 3<>"/dev/tcp/127.0.0.1/$port" || return 1
    printf '%s\n' "$2" >&3
    IFS= read -r -t 10 answer <&3 || answer=""
    exec 3>&-
    [ "${answer%% *}" = ok ] || {
        echo "demo: the meter on COM$1 answered '$answer' to '$2'" >&2
        return 1
    }
}

# The part that runs inside the session.
if [ "${1:-}" = --in-session ]; then
    velread=$2
    meter 1 "values walk" || die "cannot steer the virtual meter"
    echo
    echo "\$ velread -n 5 -i 0.5 velmor_1.dll      (5 readings of both channels, 0.5 s apart)"
    cd "$(dirname "$velread")/../../driver"
    "$wine_env" run "$VELMOR_WINE_RUN_DIR" "$velread" -n 5 -i 0.5 velmor_1.dll
    exit
fi

[ $# = 2 ] || read_build_folders
read_build_folders "$1" "$2" lab/velread/velread.exe driver/velmor_1.dll
velread=$win32/lab/velread/velread.exe

if [ "$("$wine_env" route)" = vm ]; then
    echo "Starting a virtual pH meter on COM1 in a private Wine prefix, inside the emulated machine"
    echo "(this host cannot run 32-bit programs; about a minute)..."
else
    echo "Starting a virtual pH meter on COM1 in a private Wine prefix ($run_dir, about 10 s)..."
fi
"$wine_env" session "$run_dir" "$vmeter" "$0" --in-session "$velread" ||
    die "the demo did not run to its end (see the messages above)"
echo
echo "Done: the virtual meters and Wine are stopped.  The reading tool is"
echo "$velread (velread --help for its options)."
