#!/bin/bash
# velread --install under Wine, from the zip as a lab unpacks it.  Two
# stand-ins for acquisition programs, a 32-bit and a 64-bit one (the zip's
# velread.exe of each width, renamed), each in a folder of its own: the
# suite's velread installs for each the drivers of its width (the machine of
# every copied file checked), and for the one of the suite's own width the
# installed velread reads the meter through the installed driver.  Then: a
# setting file there is left byte for byte; the same version is not written
# again; an older driver goes only with --replace, both versions named; a
# driver held by a running program leaves every file as it was, the driver
# renamed before it put back; a folder Windows refuses (made immutable) is
# said to need rights; what is no program, and velread run from outside the
# zip, get their statuses and words.
#
#   install_test.sh WINE_ENV RUN_DIR ZIP UNPACKED WIDTH   (inside a Wine session)
wine_env=$1 run_dir=$2 zip=$3 unpacked=$4 width=$5
other=$([ "$width" = 32 ] && echo 64 || echo 32)
export LANG=C.UTF-8 LC_ALL=C.UTF-8

[ -f "$zip" ] || { echo "no $zip: make dist writes it"; exit 1; }
rm -rf "$unpacked" && python3 -m zipfile -e "$zip" "$unpacked" || exit 1
top=$(echo "$unpacked"/velmor-*)
version=${top##*/velmor-}
velread=$top/$width-bit/velread.exe
files="velmor_1.dll velmor_2.dll velpanel.exe velread.exe"

failed=0
complain() {
    printf -- '--- %s\n' "$1"
    [ -n "${2:-}" ] && printf '%s\n' "$2"
    failed=1
}

# velread --install ARGS...: sets out (both outputs) and status.
run_install() {
    out=$("$wine_env" run "$run_dir" "$velread" --install "$@" 2>&1)
    status=$?
}

expect() {  # expect STATUS WORDS... : the last install's status, and lines holding each of WORDS
    local want=$1 words
    shift
    [ "$status" = "$want" ] || { complain "status $status, expected $want" "$out"; return 1; }
    for words in "$@"; do
        printf '%s\n' "$out" | grep -qF -- "$words" || { complain "no line holding: $words" "$out"; return 1; }
    done
}

# The width a Windows file was built for, from its PE header's machine.
machine() {
    python3 - "$1" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read(4096)
at = struct.unpack_from("<I", data, 0x3C)[0]
machine = struct.unpack_from("<H", data, at + 4)[0] if data[at:at + 4] == b"PE\0\0" else 0
print({0x14C: 32, 0x8664: 64}.get(machine, "none"))
PY
}

# A copy of a driver whose version resource says 1.0.0: an older driver.
older() {
    python3 - "$1" "$2" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
at = data.find(struct.pack("<I", 0xFEEF04BD))
assert at > 0, "no version resource"
struct.pack_into("<II", data, at + 8, 1 << 16, 0)
open(sys.argv[2], "wb").write(data)
PY
}

leftovers() {
    ls "$1" | grep -E '\.(installing|previous)$'
}

# 1. Each program gets the drivers of its own width; the setting file there stays.
for w in 32 64; do
    prog=$run_dir/install/prog-$w
    rm -rf "$prog" && mkdir -p "$prog" && cp "$top/$w-bit/velread.exe" "$prog/acq.exe" || exit 1
    printf 'port=COM1\r\n; the lab\342\200\231s meter\r\n' >"$prog/velmor_1.ini"
    cp "$prog/velmor_1.ini" "$run_dir/install/ini-before"
    run_install "Z:$prog/acq.exe"
    expect 0 "acq.exe: a $w-bit program: the $w-bit drivers." "version $version, $w-bit" \
        "velmor_1.dll: copied" "velmor_1.ini: the setting file, left as it is" || continue
    for file in $files; do
        [ "$(machine "$prog/$file")" = "$w" ] && cmp -s "$prog/$file" "$top/$w-bit/$file" ||
            complain "$w-bit program: $file is $(machine "$prog/$file")-bit or not the zip's"
    done
    cmp -s "$prog/velmor_1.ini" "$run_dir/install/ini-before" || complain "$w-bit program: velmor_1.ini changed"
    if [ "$w" = "$width" ]; then
        # The proof in the install's own words, then a host of that width reading through the driver.
        expect 0 "velmor_1.dll (velread --check, status 0): In short: velmor_1 (COM1): the meter answers" \
            "velmor_2.dll (velread --check, status 0): In short: velmor_2 (COM2): the meter answers"
        read=$(cd "$prog" && "$wine_env" run "$run_dir" "$prog/velread.exe" --count 2 --interval 0 velmor_1.dll)
        [ "$(printf '%s\n' "$read" | grep -c ',0,[0-9.]*,pH$')" = 2 ] ||
            complain "the installed $w-bit velread reading the installed driver" "$read"
    else
        # Checked where this host runs both widths; said when it cannot be.
        expect 0 "velmor_1.dll"
        printf '%s\n' "$out" | grep -qE "velmor_1.dll (\(velread --check, status 0\)|could not be checked)" ||
            complain "the $w-bit check neither ran nor was said not to" "$out"
    fi
done

prog=$run_dir/install/prog-$width
inode() { stat -c %i "$prog/$1"; }

# 2. The same version again: nothing written (a rename would change the file's inode).
before=$(for file in $files; do inode $file; done)
run_install "Z:$prog/acq.exe"
expect 0 "velmor_1.dll: the same version was there already, left as it is"
[ "$(for file in $files; do inode $file; done)" = "$before" ] || complain "the same version was written again"

# 3. An older driver: kept without --replace, both versions named; replaced with it.
older "$top/$width-bit/velmor_1.dll" "$prog/velmor_1.dll"
cp "$prog/velmor_1.dll" "$run_dir/install/old-driver"
run_install "Z:$prog/acq.exe"
expect 16 "velmor_1.dll, version 1.0.0, is in" "this zip brings version $version." "Nothing changed." \
    "run the same command with --replace"
cmp -s "$prog/velmor_1.dll" "$run_dir/install/old-driver" || complain "the older driver changed without --replace"
out=$("$wine_env" run "$run_dir" "$velread" --install "Z:$prog/acq.exe" --lang fr 2>&1)
status=$?
expect 16 "velmor_1.dll, version 1.0.0, est dans" "ce zip apporte la version $version." "Rien n'a changé." \
    "avec --replace"
run_install "Z:$prog/acq.exe" --replace
expect 0 "velmor_1.dll: version 1.0.0 replaced"
cmp -s "$prog/velmor_1.dll" "$top/$width-bit/velmor_1.dll" || complain "--replace left the older driver"

# 4. velmor_2.dll held by a running program (a velread reading through it),
# both drivers older: velmor_1.dll is renamed first, then velmor_2.dll cannot
# be; velmor_1.dll must be put back.  The reader stops when its output's
# reader goes away.
older "$top/$width-bit/velmor_1.dll" "$prog/velmor_1.dll"
older "$top/$width-bit/velmor_2.dll" "$prog/velmor_2.dll"
cp "$prog/velmor_2.dll" "$run_dir/install/old-driver-2"
rm -f "$run_dir/install/stop" "$run_dir/install/held"
(cd "$prog" && "$wine_env" run "$run_dir" "$prog/velread.exe" --interval 0.2 velmor_2.dll |
    while IFS= read -r line; do
        echo "$line" >>"$run_dir/install/held"
        [ -e "$run_dir/install/stop" ] && break
    done) &
holder=$!
for _ in $(seq 600); do
    grep -q ',0,' "$run_dir/install/held" 2>/dev/null && break
    sleep 0.1
done
grep -q ',0,' "$run_dir/install/held" || complain "the holder never read through velmor_2.dll"
run_install "Z:$prog/acq.exe" --replace
expect 17 "velmor_2.dll is in use by a running program: close the acquisition program, then install again." \
    "Nothing changed."
touch "$run_dir/install/stop"
wait $holder
cmp -s "$prog/velmor_1.dll" "$run_dir/install/old-driver" ||
    complain "velmor_1.dll, renamed before the held velmor_2.dll, was not put back"
cmp -s "$prog/velmor_2.dll" "$run_dir/install/old-driver-2" || complain "the held velmor_2.dll changed"
[ -z "$(leftovers "$prog")" ] || complain "files left behind: $(leftovers "$prog")"

# 5. A folder Windows refuses to write in: an immutable one (root writes in
# any other).  Only where the file system can make one.
refused=$run_dir/install/refused
trap 'chattr -i "$refused" 2>/dev/null' EXIT
rm -rf "$refused" && mkdir -p "$refused" && cp "$top/$width-bit/velread.exe" "$refused/acq.exe"
if chattr +i "$refused" 2>/dev/null; then
    run_install "Z:$refused/acq.exe"
    chattr -i "$refused"
    expect 18 "Windows does not allow writing in" "needs administrator rights. Nothing changed." \
        "Open the command prompt as administrator"
    [ "$(ls "$refused")" = acq.exe ] || complain "the refused folder holds: $(ls "$refused")"
else
    echo "(no folder refused here: this file system makes none immutable)"
fi

# 6. What is no program, another folder, velread outside the zip, bad usage.
mkdir -p "$prog/drivers"
run_install "Z:$prog/acq.exe" "Z:$prog/drivers"
expect 0 "Installed in Z:" && [ -f "$prog/drivers/velmor_2.dll" ] || complain "FOLDER: nothing in it"
run_install 'C:\windows\win.ini'
expect 11 "is not a Windows program"
run_install "Z:$top/$width-bit/velmor_1.dll"
expect 11 "is a library (.dll), not a program"
run_install "Z:$prog/no-such.exe"
expect 10 "no-such.exe: no such file"
out=$("$wine_env" run "$run_dir" "$prog/velread.exe" --install "Z:$prog/acq.exe" 2>&1)
status=$?
expect 13 "the drivers to install are not beside this program"
for bad in "" "a.exe b c" "a.exe --count 1" "a.exe --check"; do
    # shellcheck disable=SC2086
    run_install $bad
    expect 2 "velread: "
done

rm -rf "$run_dir/install"
[ $failed = 0 ] && echo "velread --install: both widths, setting kept, versions, held driver, rights, refusals"
exit $failed
