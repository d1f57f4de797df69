#!/bin/sh
# The window's install test's ports and display (panel_ports.sh), and a
# folder Windows refuses to write in, holding a stand-in program: an
# immutable one (root writes in any other), named to the test by
# VELPANEL_REFUSED; none where the file system cannot make one.
#
#   panel_install.sh RUN_DIR STAND_IN.exe COMMAND [ARG]...
set -eu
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
