#!/bin/bash
# A picture of velread's double-click in a console window, as a technician
# sees it: a virtual screen, a Wine session with the virtual meters (COM1
# answers, COM2 has no meter), both drivers and velread.exe of WIDTH bits in
# one folder, wineconsole started there in French (fr, the default) or
# English (en).  With `adapter`, velmor_1.ini names a USB adapter
# (adapter=USB\VID_1A86&PID_7523), planted in the prefix's registry on COM1
# as Windows lists a plugged CH340, and the picture is of
# `velread --check velmor_1.dll` typed at a command prompt: the device
# behind the port and the port the adapter resolved to.
#
#   tools/shots/doubleclick_shot.sh 32|64 OUT.png [fr|en] [adapter]
#
# Needs Xvfb and imagemagick (apt-get install xvfb imagemagick), and the
# build of that width (make win32 or make win64).
set -eu
width=$1 out=$(realpath -m "$2") language=${3:-fr} adapter=${4:-}
locale=fr_FR.UTF-8
[ "$language" = en ] && locale=C.UTF-8
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build/win$width
arch=win32
[ "$width" = 64 ] && arch=win64
[ -f "$build/lab/velread/velread.exe" ] || { echo "no $build/lab/velread/velread.exe: make win$width first" >&2; exit 1; }
display=:$((70 + width))
Xvfb "$display" -screen 0 1024x768x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null' EXIT
export DISPLAY=$display OUT=$out BUILD=$build ROOT=$root LOCALE=$locale ADAPTER=$adapter
VELMOR_WINEARCH=$arch "$root/tools/wine_env.sh" session "$build/wine-run-shot" "$root/build/native/tools/vmeter" bash -c '
    run_dir=$BUILD/wine-run-shot folder=$BUILD/wine-run-shot/velmor
    rm -rf "$folder" && mkdir -p "$folder"
    cp "$BUILD/driver/velmor_1.dll" "$BUILD/driver/velmor_2.dll" "$BUILD/lab/velread/velread.exe" "$folder/"
    exec 3<>"/dev/tcp/127.0.0.1/$(cat "$run_dir/meter-com2.port")" && printf "noport\n" >&3 && read -r -t 10 answer <&3
    exec 3>&-
    loader=wine
    [ -f "$run_dir/winearch" ] && [ "$(cat "$run_dir/winearch")" = win64 ] && loader=$(command -v wine64 || echo /usr/lib/wine/wine64)
    export WINEPREFIX=$("$ROOT/tools/wine_env.sh" prefix "$run_dir") WINEDEBUG=-all
    command="velread.exe"
    if [ "$ADAPTER" = adapter ]; then
        "$loader" "$BUILD/tools/planted/plant.exe" "VID_1A86&PID_7523" "5&2A3B4C5D&0&2" COM1
        printf "%s\r\n" "; the black adapter of bench 3" "adapter=USB\VID_1A86&PID_7523" >"$folder/velmor_1.ini"
        command="cmd /k velread.exe --check velmor_1.dll"
    fi
    cd "$folder"
    LANG=$LOCALE LC_ALL=$LOCALE timeout 60 "$loader" wineconsole $command &
    console=$!
    # Three seconds of readings a driver, a check of the port without a meter.
    sleep 20
    import -window root "$OUT"
    kill $console 2>/dev/null || true
    wait $console 2>/dev/null || true
'
echo "the double-click of the $width-bit velread: $out"
