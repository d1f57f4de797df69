#!/bin/bash
# A picture of velread's double-click in a console window, in French, as a
# technician sees it: a virtual screen, a Wine session with the virtual
# meters (COM1 answers, COM2 has no meter), both drivers and velread.exe of
# WIDTH bits in one folder, wineconsole started there with LANG=fr_FR.UTF-8.
#
#   tools/shots/doubleclick_shot.sh 32|64 OUT.png
#
# Needs Xvfb and imagemagick (apt-get install xvfb imagemagick), and the
# build of that width (make win32 or make win64).
set -eu
width=$1 out=$(realpath -m "$2")
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build/win$width
arch=win32
[ "$width" = 64 ] && arch=win64
[ -f "$build/lab/velread/velread.exe" ] || { echo "no $build/lab/velread/velread.exe: make win$width first" >&2; exit 1; }
display=:$((70 + width))
Xvfb "$display" -screen 0 1024x768x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null' EXIT
export DISPLAY=$display OUT=$out BUILD=$build ROOT=$root
VELMOR_WINEARCH=$arch "$root/tools/wine_env.sh" session "$build/wine-run-shot" "$root/build/native/tools/vmeter" bash -c '
    run_dir=$BUILD/wine-run-shot folder=$BUILD/wine-run-shot/velmor
    rm -rf "$folder" && mkdir -p "$folder"
    cp "$BUILD/driver/velmor_1.dll" "$BUILD/driver/velmor_2.dll" "$BUILD/lab/velread/velread.exe" "$folder/"
    exec 3<>"/dev/tcp/127.0.0.1/$(cat "$run_dir/meter-com2.port")" && printf "noport\n" >&3 && read -r -t 10 answer <&3
    exec 3>&-
    loader=wine
    [ -f "$run_dir/winearch" ] && [ "$(cat "$run_dir/winearch")" = win64 ] && loader=$(command -v wine64 || echo /usr/lib/wine/wine64)
    cd "$folder"
    LANG=fr_FR.UTF-8 LC_ALL=fr_FR.UTF-8 WINEPREFIX=$("$ROOT/tools/wine_env.sh" prefix "$run_dir") WINEDEBUG=-all \
        timeout 60 "$loader" wineconsole velread.exe &
    console=$!
    # Three seconds of readings a driver, a check of the port without a meter.
    sleep 20
    import -window root "$OUT"
    kill $console 2>/dev/null || true
    wait $console 2>/dev/null || true
'
echo "the double-click of the $width-bit velread: $out"
