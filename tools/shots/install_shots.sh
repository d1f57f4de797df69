#!/bin/bash
# Screenshots of the window's install for a program, for a person to look
# at (docs/velpanel.md): the window with its button, the open dialog, the
# folder dialog, the consent for another version, the result with the
# installed drivers' check.  A release laid out as the zip's in the prefix's
# C: (this build's files at 64 bits, small stand-ins at 32), a stand-in
# acquisition program in C:\Acq with an older velmor_1.dll beside it.  Run
# inside a 64-bit Wine session, on a laptop's screen:
#
#   VELMOR_SCREEN=1366x768x24 VELMOR_WINEARCH=win64 tools/wine_env.sh session $PWD/build/win64/wine-run \
#       $PWD/build/native/tools/vmeter tests/win/panel_ports.sh $PWD/build/win64/wine-run \
#       tools/shots/install_shots.sh $PWD/build/win64 OUT_DIR
#
# xdotool presses the keys as a person would (installed here when missing,
# as root); ImageMagick's import takes the pictures.
set -eu
build=$1 out=$2
here=$(cd "$(dirname "$0")" && pwd)
version=$(cat "$here/../../VERSION")
mkdir -p "$out"
shots=install_shots
. "$here/shots_desktop.sh"
trap leave_desktop EXIT
# A file as small as a PE header of that machine (0x14C, 0x8664); a library with "dll".
small_program() {
    python3 - "$1" "$2" "$3" <<'PY'
import struct, sys
path, machine, kind = sys.argv[1], int(sys.argv[2], 16), sys.argv[3]
data = bytearray(0x40 + 24 + 0xE0)
data[0:2] = b"MZ"
struct.pack_into("<I", data, 0x3C, 0x40)
data[0x40:0x44] = b"PE\0\0"
struct.pack_into("<HHIIIHH", data, 0x44, machine, 0, 0, 0, 0, 0xE0, 0x2102 if kind == "dll" else 0x0102)
open(path, "wb").write(data)
PY
}
older() {  # a copy of a driver whose version resource says 1.0.0
    python3 - "$1" "$2" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
at = data.find(struct.pack("<I", 0xFEEF04BD))
struct.pack_into("<II", data, at + 8, 1 << 16, 0)
open(sys.argv[2], "wb").write(data)
PY
}
shoot() {
    sleep "$1"
    import -window root "$out/$language-$2.png"
}
release=$drive_c/velmor-$version
for language in fr en; do
    locale=C.UTF-8 yes=y
    [ $language = fr ] && locale=fr_FR.UTF-8 yes=o
    rm -rf "$release" "$drive_c/Acq" && mkdir -p "$release/64-bit" "$release/32-bit" "$drive_c/Acq"
    cp "$build/lab/velpanel/velpanel.exe" "$build/lab/velread/velread.exe" "$build/driver/velmor_1.dll" \
        "$build/driver/velmor_2.dll" "$release/64-bit/"
    for file in velmor_1.dll velmor_2.dll velpanel.exe velread.exe; do
        small_program "$release/32-bit/$file" 14C "${file##*.}"
    done
    small_program "$drive_c/Acq/acq.exe" 8664 exe
    older "$build/driver/velmor_1.dll" "$drive_c/Acq/velmor_1.dll"
    printf 'port=COM1\r\n' >"$drive_c/Acq/velmor_1.ini"
    LANG=$locale LC_ALL=$locale "$here/../wine_env.sh" run "$run_dir" "$release/64-bit/velpanel.exe" &
    panel=$!
    shoot 14 1-window
    window=$(xdotool search --class velpanel | head -n 1 || true)
    [ -n "$window" ] && xdotool windowfocus "$window" 2>/dev/null || true
    xdotool key alt+i
    sleep 4
    xdotool type --delay 20 'C:\Acq\acq.exe'
    shoot 1 2-program
    xdotool key Return
    shoot 4 3-folder
    xdotool key Return
    shoot 4 4-consent
    xdotool key $yes
    shoot 20 5-result
    xdotool key Return
    sleep 1
    xdotool key alt+F4 2>/dev/null || true
    wait $panel 2>/dev/null || true
done
echo "install_shots: pictures in $out"
