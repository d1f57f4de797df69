#!/bin/bash
# Screenshots of the technician's window in each state, for a person to look
# at (docs/velpanel.md): the summary, live with its chart, one channel
# missing and absent with their reasons, the port held by another program,
# the search's result (a USB adapter planted behind COM7, tools/planted),
# the port written, the adapter written; then, opened afresh, the longest
# verdicts (velmor_1.ini.txt beside the driver, velmor_2.ini refused).  Run
# inside a 64-bit
# Wine session, in French and in English:
#
#   VELMOR_SCREEN=1366x768x24 VELMOR_WINEARCH=win64 tools/wine_env.sh session $PWD/build/win64/wine-run \
#       $PWD/build/native/tools/vmeter tests/win/panel_ports.sh $PWD/build/win64/wine-run \
#       tools/shots/velpanel_shots.sh $PWD/build/win64 OUT_DIR
#
# xdotool presses the window's keys as a person would (installed here when
# missing, as root); ImageMagick's import takes the pictures.
set -eu
build=$1 out=$2
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
shots=velpanel_shots
. "$here/shots_desktop.sh"
plant() {
    "$here/../wine_env.sh" run "$run_dir" "$build/tools/planted/plant.exe" "$@"
}
plant 'VID_1A86&PID_7523' '5&1A2B3C&0&1' COM7
trap 'leave_desktop; plant --unplug "VID_1A86&PID_7523"' EXIT
meter() {
    exec 3<>"/dev/tcp/127.0.0.1/$(cat "$run_dir/meter-com$1.port")"
    printf '%s\n' "$2" >&3
    IFS= read -r -t 10 _ <&3 || true
    exec 3>&-
}
for language in fr en; do
    locale=C.UTF-8
    [ $language = fr ] && locale=fr_FR.UTF-8
    folder=$run_dir/shots-$language
    rm -rf "$folder" && mkdir -p "$folder"
    cp "$build/lab/velpanel/velpanel.exe" "$build/driver/velmor_1.dll" "$build/driver/velmor_2.dll" "$folder/"
    meter 1 reset; meter 2 noport; meter 7 reset; meter 1 "values sine"
    LANG=$locale LC_ALL=$locale "$here/../wine_env.sh" run "$run_dir" "$folder/velpanel.exe" &
    panel=$!
    # (The first start of a session's language takes Wine a few seconds more.)
    sleep 12
    import -window root "$out/$language-1-summary.png"
    sleep 40
    import -window root "$out/$language-2-live-chart.png"
    meter 1 "reply RD  0456 mV pH ----"
    sleep 4
    import -window root "$out/$language-3-one-missing.png"
    meter 1 "silent on"
    sleep 6
    import -window root "$out/$language-4-absent.png"
    meter 1 held
    sleep 5
    import -window root "$out/$language-5-port-held.png"
    meter 1 noport
    window=$(xdotool search --class velpanel | head -n 1 || true)
    [ -n "$window" ] && xdotool windowfocus "$window" 2>/dev/null || true
    # Alt+F (Chercher / Find), then Alt+U (Utiliser / Use).
    xdotool key alt+$([ $language = fr ] && echo c || echo f)
    sleep 5
    import -window root "$out/$language-6-search.png"
    xdotool key alt+u
    sleep 5
    import -window root "$out/$language-7-setting-written.png"
    # Alt+D (Utiliser cet adaptateur) / Alt+A (Use this adapter).
    xdotool key alt+$([ $language = fr ] && echo d || echo a)
    sleep 5
    import -window root "$out/$language-8-adapter-written.png"
    xdotool key alt+F4 2>/dev/null || true
    wait $panel 2>/dev/null || true
    # The longest verdicts on opening: velmor_1's setting file as Notepad
    # names it, with the offer to rename it, and velmor_2's refused.
    rm -f "$folder/velmor_1.ini"
    printf 'port=COM1\r\n' >"$folder/velmor_1.ini.txt"
    printf '; the left bench\r\nport=COM07\r\n' >"$folder/velmor_2.ini"
    meter 1 reset; meter 2 reset
    LANG=$locale LC_ALL=$locale "$here/../wine_env.sh" run "$run_dir" "$folder/velpanel.exe" &
    panel=$!
    sleep 12
    import -window root "$out/$language-9-long-verdicts.png"
    window=$(xdotool search --class velpanel | head -n 1 || true)
    [ -n "$window" ] && xdotool windowfocus "$window" 2>/dev/null || true
    xdotool key alt+F4 2>/dev/null || true
    wait $panel 2>/dev/null || true
done
echo "velpanel_shots: pictures in $out"
