#!/bin/sh
# The soak: soak.exe reads velmor_1.dll thousands of times under Wine while
# the virtual meter plays a random mix of good replies and faults, in a
# private Wine prefix of its own (build/soak-run), removed again at the end,
# also on Ctrl+C.  Exits non-zero when any reading was wrong.
#
#   tests/soak.sh NATIVE_DIR WIN32_DIR [--readings N] [--seed S]
#
# NATIVE_DIR and WIN32_DIR are the build folders (make soak passes them).
set -eu

die() {
    echo "soak: $*" >&2
    exit 2
}

[ $# -ge 2 ] || die "usage: $0 NATIVE_DIR WIN32_DIR [--readings N] [--seed S]"
native_dir=$1
win32_dir=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
run_dir=$root/build/soak-run
vmeter=$native_dir/tools/vmeter
soak=$win32_dir/tests/win/soak.exe
[ -x "$vmeter" ] || die "no virtual meter at $vmeter (make native)"
[ -f "$soak" ] || die "no $soak (make win32)"

cleanup() {
    "$here/wine_env.sh" cleanup "$run_dir" >/dev/null 2>&1 || true
    # Only the folder the environment script made: it holds noport/.
    if [ -d "$run_dir/noport" ]; then
        rm -rf "$run_dir"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

"$here/wine_env.sh" setup "$run_dir" "$vmeter"
status=0
"$here/wine_env.sh" run "$run_dir" "$soak" "$@" || status=$?
exit $status
