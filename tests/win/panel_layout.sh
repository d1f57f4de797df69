#!/bin/sh
# The window's layout test (layout_test.cpp) at each screen, scale and
# language a lab's laptop may have: the screen is a fresh Xvfb of that size,
# the scale Wine's LogPixels in the session's prefix, the language the
# locale; the ports as for the window test (panel_ports.sh).  Inside a Wine
# session (tools/wine_env.sh).
#
#   panel_layout.sh RUN_DIR LAYOUT_TEST
set -eu
run_dir=$1 program=$2
here=$(cd "$(dirname "$0")/../.." && pwd)
wine_env=$here/tools/wine_env.sh
prefix=$("$wine_env" prefix "$run_dir")
log_pixels() {
    "$wine_env" run "$run_dir" "$prefix/drive_c/windows/system32/reg.exe" add \
        'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null
}
# The other tests of the session see the usual scale again.
trap 'log_pixels 96' EXIT
trap 'exit 130' INT TERM HUP
failed=""
for case in 1366x768:96:C 1366x768:120:C 1280x720:96:C 1366x768:96:fr_FR 1366x768:120:fr_FR 1280x720:96:fr_FR; do
    screen=${case%%:*} rest=${case#*:}
    dpi=${rest%%:*} locale=${rest#*:}.UTF-8
    echo "== $screen, $dpi dpi, $locale"
    log_pixels "$dpi"
    status=0
    VELMOR_SCREEN=${screen}x24 VELPANEL_LAYOUT_DPI=$dpi LANG=$locale LC_ALL=$locale \
        "$here/tests/win/panel_ports.sh" "$run_dir" "$wine_env" run "$run_dir" "$program" || status=$?
    [ $status = 77 ] && exit 77
    [ $status = 0 ] || failed="$failed $case"
done
[ -z "$failed" ] || { echo "panel_layout: failed at$failed" >&2; exit 1; }
