#!/bin/sh
# The window test's ports, inside a Wine session (tools/wine_env.sh): COM1
# to COM16 all mapped, COM3 to COM16 (but COM12, the session's own) to links
# that lead nowhere, and a third virtual meter on COM7, as a PC with a USB
# adapter among many ports.  Then COMMAND runs with a display of its own.
# Every link is left at the session's empty directory on the way out, so no
# port of the prefix ever reaches the machine's real serial ports.
#
#   panel_ports.sh RUN_DIR COMMAND [ARG]...
set -eu
# Inside the emulated machine there is no display to be had (the guest
# reaches the host's files over 9p, which refuses Xvfb's socket) and its
# speed is not a PC's: the window's bounds are proven at 64 bits, and at 32
# bits on a host that runs 32-bit programs itself.
if [ "${VELMOR_IN_VM:-}" = 1 ]; then
    echo "panel_ports: skipped in the emulated machine (no display there); run on a host that runs 32-bit programs"
    exit 77
fi
run_dir=$1
shift
# The session's own virtual meter program.
vmeter=$(readlink "/proc/$(cat "$run_dir/meter-com1.pid")/exe") ||
    { echo "panel_ports: no meter runs for COM1 in $run_dir (run inside tools/wine_env.sh session)" >&2; exit 1; }
here=$(cd "$(dirname "$0")/../.." && pwd)
wine_port=$here/tools/vmeter/wine-port.sh
prefix=$("$here/tools/wine_env.sh" prefix "$run_dir")
wine=wine
[ "$(cat "$run_dir/winearch")" = win64 ] && wine=$(command -v wine64 || echo /usr/lib/wine/wine64)

meter_pid=""
finish() {
    [ -n "$meter_pid" ] && kill -TERM "$meter_pid" 2>/dev/null && wait "$meter_pid" 2>/dev/null
    ln -sfn "$run_dir/noport" "$run_dir/com7"
    rm -f "$run_dir/meter-com7.port"
}
trap finish EXIT
trap 'exit 130' INT TERM HUP

for n in 3 4 5 6 7 8 9 10 11 13 14 15 16; do
    [ -L "$run_dir/com$n" ] || ln -s "$run_dir/noport" "$run_dir/com$n"
    WINEPREFIX=$prefix VMETER_WINE=$wine "$wine_port" map "$prefix" $n "$run_dir/com$n" >/dev/null ||
        { echo "panel_ports: cannot map COM$n" >&2; exit 1; }
done
# The system lists the ports its mount manager made when the wineserver
# started: start it again to have all sixteen.  It then also gives the
# machine's own serial ports the next free numbers (COM17 and up): those
# are pointed at the empty directory, so the search never writes to them.
# (Once a session: each start would give the machine's ports new numbers.)
if [ ! -e "$run_dir/ports-listed" ]; then
WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
WINEPREFIX=$prefix wineserver -w 2>/dev/null || true
# (Quiet, as the session starts it: a vanished port makes it dump its objects.)
WINEPREFIX=$prefix wineserver -p600 >/dev/null 2>&1 </dev/null
WINEPREFIX=$prefix WINEDEBUG=-all "$wine" cmd /c exit >/dev/null 2>&1 </dev/null
# The mount manager adds the machine's ports a moment later.
machine_ports=$(ls /dev/ttyS* 2>/dev/null | wc -l)
i=0
while [ "$(find "$prefix/dosdevices" -lname '/dev/*' | wc -l)" -lt "$machine_ports" ] && [ $i -lt 100 ]; do
    sleep 0.1
    i=$((i + 1))
done
touch "$run_dir/ports-listed"
fi
for device in "$prefix"/dosdevices/com*; do
    case "$(readlink "$device")" in
        /dev/*)
            n=${device##*/com}
            ln -sfn "$run_dir/noport" "$run_dir/com$n"
            WINEPREFIX=$prefix VMETER_WINE=$wine "$wine_port" map "$prefix" "$n" "$run_dir/com$n" >/dev/null ||
                { echo "panel_ports: cannot keep COM$n from the machine's own port" >&2; exit 1; }
            ;;
    esac
done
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
