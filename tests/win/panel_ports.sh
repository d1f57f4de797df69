#!/bin/sh
# The window test's ports, inside a Wine session (tools/wine_env.sh): COM1
# to COM16 all mapped, COM3 to COM16 (but COM12, the session's own) to links
# that lead nowhere (extra_ports.sh), and a third virtual meter on COM7, as
# a PC with a USB adapter among many ports.  Then COMMAND runs with a
# display of its own.
# Every link is left at the session's empty directory on the way out, so no
# port of the prefix ever reaches the machine's real serial ports.
#
#   panel_ports.sh RUN_DIR COMMAND [ARG]...
set -eu
run_dir=$1
shift
# The session's own virtual meter program.
vmeter=$(readlink "/proc/$(cat "$run_dir/meter-com1.pid")/exe") ||
    { echo "panel_ports: no meter runs for COM1 in $run_dir (run inside tools/wine_env.sh session)" >&2; exit 1; }
here=$(cd "$(dirname "$0")/../.." && pwd)
prefix=$("$here/tools/wine_env.sh" prefix "$run_dir")

meter_pid=""
finish() {
    [ -n "$meter_pid" ] && kill -TERM "$meter_pid" 2>/dev/null && wait "$meter_pid" 2>/dev/null
    ln -sfn "$run_dir/noport" "$run_dir/com7"
    rm -f "$run_dir/meter-com7.port"
}
trap finish EXIT
trap 'exit 130' INT TERM HUP

"$here/tests/win/extra_ports.sh" "$run_dir"
rm -f "$run_dir/meter-com7.port"
"$vmeter" --link "$run_dir/com7" --noport-dir "$run_dir/noport" --control 0 \
    --control-file "$run_dir/meter-com7.port" </dev/null >"$run_dir/meter-com7.log" 2>&1 &
meter_pid=$!
i=0
while [ ! -s "$run_dir/meter-com7.port" ]; do
    i=$((i + 1))
    [ $i -le 100 ] || { echo "panel_ports: the meter for COM7 did not start" >&2; exit 1; }
    sleep 0.1
done
# The desktop the session's first Wine programs started had no display, and
# a window made while it lives gets none ("no driver could be loaded"):
# Wine ends it a few seconds after its last program, so wait for that.
desktop_alive() {
    for pid in $(pgrep -f '^C:.windows.system32.explorer.exe /desktop'); do
        [ "$(tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | sed -n 's/^WINEPREFIX=//p')" = "$prefix" ] && return 0
    done
    return 1
}
i=0
while desktop_alive; do
    i=$((i + 1))
    [ $i -le 300 ] || { echo "panel_ports: the session's desktop did not end within 30 s" >&2; exit 1; }
    sleep 0.1
done
"$here/tools/with_display.sh" "$@"
