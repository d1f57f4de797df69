#!/bin/sh
# The soak: soak.exe reads velmor_1.dll thousands of times under Wine while
# the virtual meter plays a random mix of good replies and faults, in a Wine
# session of its own (tools/wine_env.sh session, in build/soak-run, removed
# again at the end, also on Ctrl+C).  Exits non-zero when any reading was
# wrong.
#
#   tests/soak.sh NATIVE_DIR WIN32_DIR [--readings N] [--seed S]
#
# NATIVE_DIR and WIN32_DIR are the build folders (make soak passes them).
set -eu

die() {
    echo "soak: $*" >&2
    exit 2
}

here=$(cd "$(dirname "$0")" && pwd)
wine_env=$(dirname "$here")/tools/wine_env.sh
if [ "${1:-}" = --in-session ]; then
    shift
    exec "$wine_env" run "$VELMOR_WINE_RUN_DIR" "$@"
fi

[ $# -ge 2 ] || die "usage: $0 NATIVE_DIR WIN32_DIR [--readings N] [--seed S]"
native_dir=$1
win32_dir=$2
shift 2
run_dir=$(dirname "$here")/build/soak-run
vmeter=$native_dir/tools/vmeter
soak=$win32_dir/tests/win/soak.exe
[ -x "$vmeter" ] || die "no virtual meter at $vmeter (make native)"
[ -f "$soak" ] || die "no $soak (make win32)"

cleanup() {
    # Only the folder the session made: it holds noport/.
    if [ -d "$run_dir/noport" ]; then
        rm -rf "$run_dir" "$run_dir.setup.log"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

status=0
"$wine_env" session "$run_dir" "$vmeter" "$0" --in-session "$soak" "$@" || status=$?
exit $status
