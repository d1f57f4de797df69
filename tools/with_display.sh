#!/bin/sh
# Runs a command with a display of its own: a fresh Xvfb on a display number
# the server picks itself (so parallel runs never share one), gone again
# when the command ends.  Wine needs a display to make windows.
#
#   with_display.sh COMMAND [ARG]...     exits with COMMAND's status
#
# VELMOR_SCREEN sets the screen (default 1280x1024x24).
set -eu
[ $# -ge 1 ] || { echo "usage: $0 COMMAND [ARG]..." >&2; exit 2; }
command -v Xvfb >/dev/null || { echo "with_display: Xvfb is not installed (packaging/setup.sh installs it)" >&2; exit 1; }
# In the emulated machine (tools/vm) the display's socket and keymaps are on
# the guest's own tmpfs, but the lock files Xvfb keeps in /tmp would be the
# host's: there the server takes no lock, and its numbers are the guest's
# alone.  (It starts in about 8 s there, a fraction of a second here.)
lock=""
[ "${VELMOR_IN_VM:-}" = 1 ] && lock=-nolock
number_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 "${VELMOR_SCREEN:-1280x1024x24}" -nolisten tcp $lock 3>"$number_file" >/dev/null 2>&1 &
server=$!
i=0
while [ ! -s "$number_file" ]; do
    i=$((i + 1))
    if [ $i -gt 600 ] || ! kill -0 $server 2>/dev/null; then
        rm -f "$number_file"
        echo "with_display: Xvfb did not start within 60 s" >&2
        exit 1
    fi
    sleep 0.1
done
display=:$(head -n 1 "$number_file")
rm -f "$number_file"
status=0
DISPLAY=$display "$@" || status=$?
kill $server 2>/dev/null || true
wait $server 2>/dev/null || true
exit $status
