#!/bin/sh
# The window's layout test (layout_test.cpp) at each screen, scale and
# language a lab's laptop may have: the screen is a fresh Xvfb of that size,
# the scale Wine's LogPixels in the session's prefix, the language the
# locale; the ports as for the window test (panel_ports.sh).  Inside a Wine
# session (tools/wine_env.sh).
#
#   panel_layout.sh RUN_DIR LAYOUT_TEST
set -eu
# The layout is the same program's at both widths, and its bounds are not
# yet proven at the emulated machine's speed: proven at 64 bits, and at 32
# bits where 32-bit programs run.
if [ "${VELMOR_IN_VM:-}" = 1 ]; then
    echo "panel_layout: skipped in the emulated machine; proven at 64 bits and on hosts that run 32-bit programs"
    exit 77
fi
run_dir=$1 program=$2
here=$(cd "$(dirname "$0")/../.." && pwd)
wine_env=$here/tools/wine_env.sh
prefix=$("$wine_env" prefix "$run_dir")
reg() {
    "$wine_env" run "$run_dir" "$prefix/drive_c/windows/system32/reg.exe" "$@" >/dev/null
}
# Wine sees Xvfb's screen as 1024x768 whatever its size: its programs run
# on a desktop of their own of the screen's size instead.
screen_and_scale() {
    reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$2" /f
    reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d layout /f
    reg add 'HKCU\Software\Wine\Explorer\Desktops' /v layout /d "$1" /f
}
# The other tests of the session see the usual screen and scale again.
trap 'reg add "HKCU\Control Panel\Desktop" /v LogPixels /t REG_DWORD /d 96 /f;
      reg delete "HKCU\Software\Wine\Explorer" /v Desktop /f' EXIT
trap 'exit 130' INT TERM HUP
failed=""
for case in 1366x768:96:C 1366x768:120:C 1280x720:96:C 1366x768:96:fr_FR 1366x768:120:fr_FR 1280x720:96:fr_FR; do
    screen=${case%%:*} rest=${case#*:}
    dpi=${rest%%:*} locale=${rest#*:}.UTF-8
    echo "== $screen, $dpi dpi, $locale"
    screen_and_scale "$screen" "$dpi"
    status=0
    VELMOR_SCREEN=${screen}x24 VELPANEL_LAYOUT_DPI=$dpi LANG=$locale LC_ALL=$locale \
        "$here/tests/win/panel_ports.sh" "$run_dir" "$wine_env" run "$run_dir" "$program" || status=$?
    [ $status = 77 ] && exit 77
    [ $status = 0 ] || failed="$failed $case"
done
[ -z "$failed" ] || { echo "panel_layout: failed at$failed" >&2; exit 1; }
