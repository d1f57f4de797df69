#!/bin/sh
# COM3 to COM16 of a Wine session's prefix (tools/wine_env.sh), all but COM12
# (the session's own) mapped to links RUN_DIR/comN that lead nowhere until a
# test starts a virtual meter on one: a PC with USB adapters among many
# ports.  The window's test and the adapter's test share them.
#
#   extra_ports.sh RUN_DIR
#
# Safety: the machine's own serial ports, which Wine gives the next free
# numbers once the wineserver starts again, are pointed at the session's
# empty directory, so no test ever writes to them.
set -eu
run_dir=$1
here=$(cd "$(dirname "$0")/../.." && pwd)
wine_port=$here/tools/vmeter/wine-port.sh
prefix=$("$here/tools/wine_env.sh" prefix "$run_dir")
wine=wine
[ "$(cat "$run_dir/winearch")" = win64 ] && wine=$(command -v wine64 || echo /usr/lib/wine/wine64)

for n in 3 4 5 6 7 8 9 10 11 13 14 15 16; do
    [ -L "$run_dir/com$n" ] || ln -s "$run_dir/noport" "$run_dir/com$n"
    WINEPREFIX=$prefix VMETER_WINE=$wine "$wine_port" map "$prefix" $n "$run_dir/com$n" >/dev/null ||
        { echo "extra_ports: cannot map COM$n" >&2; exit 1; }
done
# The system lists the ports its mount manager made when the wineserver
# started, and opens a port with its line settings only when it was mapped
# then: start it again to have all sixteen.  It then also gives the
# machine's own serial ports the next free numbers (COM17 and up): those
# are pointed at the empty directory, so no test writes to them.  (Once a
# session: each start would give the machine's ports new numbers.)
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
                { echo "extra_ports: cannot keep COM$n from the machine's own port" >&2; exit 1; }
            ;;
    esac
done
