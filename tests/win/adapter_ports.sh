#!/bin/sh
# The adapter test's ports, inside a Wine session (tools/wine_env.sh): COM3
# to COM16 mapped (extra_ports.sh), and two more virtual meters, on COM9 and
# COM11, the sockets a USB adapter moves between.  Then COMMAND runs.  The
# links of COM9 and COM11 are left at the session's empty directory on the
# way out.
#
#   adapter_ports.sh RUN_DIR COMMAND [ARG]...
set -eu
run_dir=$1
shift
# The session's own virtual meter program.
vmeter=$(readlink "/proc/$(cat "$run_dir/meter-com1.pid")/exe") ||
    { echo "adapter_ports: no meter runs for COM1 in $run_dir (run inside tools/wine_env.sh session)" >&2; exit 1; }
here=$(cd "$(dirname "$0")/../.." && pwd)

meter_pids=""
finish() {
    for pid in $meter_pids; do
        kill -TERM "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    done
    for n in 9 11; do
        ln -sfn "$run_dir/noport" "$run_dir/com$n"
        rm -f "$run_dir/meter-com$n.port"
    done
}
trap finish EXIT
trap 'exit 130' INT TERM HUP

"$here/tests/win/extra_ports.sh" "$run_dir"
for n in 9 11; do
    rm -f "$run_dir/meter-com$n.port"
    "$vmeter" --link "$run_dir/com$n" --noport-dir "$run_dir/noport" --verbose --control 0 \
        --control-file "$run_dir/meter-com$n.port" </dev/null >"$run_dir/meter-com$n.log" 2>&1 &
    meter_pids="$meter_pids $!"
done
for n in 9 11; do
    i=0
    while [ ! -s "$run_dir/meter-com$n.port" ]; do
        i=$((i + 1))
        [ $i -le 100 ] || { echo "adapter_ports: the meter for COM$n did not start" >&2; exit 1; }
        sleep 0.1
    done
done
"$@"
