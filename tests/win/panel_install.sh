#!/bin/sh
# The window's install test's ports and display (panel_ports.sh), and a
# folder Windows refuses to write in, holding a stand-in program: an
# immutable one (root writes in any other), named to the test by
# VELPANEL_REFUSED; none where the file system cannot make one.
#
#   panel_install.sh RUN_DIR STAND_IN.exe COMMAND [ARG]...
set -eu
# Its waits are not yet proven at the emulated machine's speed: proven at
# 64 bits, and at 32 bits where 32-bit programs run.
if [ "${VELMOR_IN_VM:-}" = 1 ]; then
    echo "panel_install: skipped in the emulated machine; proven at 64 bits and on hosts that run 32-bit programs"
    exit 77
fi
run_dir=$1 stand_in=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
refused=$run_dir/panel-install-refused
chattr -i "$refused" 2>/dev/null || true
rm -rf "$refused" && mkdir -p "$refused" && cp "$stand_in" "$refused/acq.exe"
VELPANEL_REFUSED=""
if chattr +i "$refused" 2>/dev/null; then
    VELPANEL_REFUSED="Z:$(printf '%s' "$refused" | tr / '\\')"
fi
export VELPANEL_REFUSED
status=0
"$here/panel_ports.sh" "$run_dir" "$@" || status=$?
chattr -i "$refused" 2>/dev/null || true
rm -rf "$refused"
exit $status
