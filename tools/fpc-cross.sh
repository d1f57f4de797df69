#!/bin/sh
# Builds a Free Pascal cross compiler for 32- or 64-bit Windows and the few
# RTL units a console program needs, from Debian's fpc-source with its native
# fpc, into a cache folder.  Done once per width; later runs only check.  The
# folder appears whole or not at all (built beside it, then renamed), so
# several builds may share one, e.g. every clone of a machine.
#
#   tools/fpc-cross.sh CACHE_DIR i386|x86_64
#
# Afterwards CACHE_DIR/ppcross386 -n -Twin32 -FuCACHE_DIR/rtl ... (i386) or
# CACHE_DIR/ppcrossx64 -n -Twin64 -FuCACHE_DIR/rtl ... (x86_64) compiles
# Windows programs; Free Pascal's internal assembler and linker need no other
# tools.
set -eu

usage() {
    echo "usage: $0 CACHE_DIR i386|x86_64" >&2
    exit 2
}
[ $# = 2 ] || usage
cache=$1
# What differs between the widths: the compiler's name and processor folder,
# the target, the RTL folder and the unit that starts a program.
case $2 in
    i386) compiler=ppcross386 cpu=i386 target=win32 startup=sysinitpas.pp ;;
    x86_64) compiler=ppcrossx64 cpu=x86_64 target=win64 startup=sysinit.pp ;;
    *) usage ;;
esac
[ -f "$cache/done" ] && exit 0

die() {
    echo "fpc-cross: $*" >&2
    exit 1
}

command -v fpc >/dev/null || die "fpc is not installed (packaging/setup.sh installs it)"
version=$(fpc -iV)
native=$(readlink -f "$(fpc -PB)")  # the native compiler, next to its messages and units
fpcdir=$(dirname "$native")
source=/usr/share/fpcsrc/$version
[ -d "$source/compiler" ] && [ -d "$source/rtl" ] || die "no Free Pascal sources in $source (package fpc-source)"
rtl_units=$fpcdir/units/$(fpc -iTP)-$(fpc -iTO)/rtl
[ -f "$fpcdir/msg/errore.msg" ] || die "no $fpcdir/msg/errore.msg"

# Built in a folder of its own beside the cache, then renamed into place.
mkdir -p "$(dirname "$cache")"
work=$(mktemp -d "$cache.new.XXXXXX")
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/build/msg" "$work/build/compiler" "$work/rtl"

# The compiler's message texts are generated from its message file, which
# Debian ships with the native compiler rather than with the sources.
"$native" -n -Fu"$rtl_units" -FU"$work/build" -o"$work/build/msg2inc" "$source/compiler/utils/msg2inc.pp" >/dev/null
"$work/build/msg2inc" "$fpcdir/msg/errore.msg" "$work/build/msg/msg" msg >/dev/null

c=$source/compiler
"$native" -n -O2 -Xs -d$cpu -dGDB -dBROWSERLOG \
    -Fu"$rtl_units" -Fu"$c" -Fu"$c/systems" -Fu"$c/$cpu" -Fu"$c/x86" \
    -Fi"$work/build/msg" -Fi"$c/$cpu" -Fi"$c/x86" -Fi"$c" \
    -FU"$work/build/compiler" -o"$work/$compiler" "$c/pp.pas" >"$work/build/compiler.log" 2>&1 ||
    { cat "$work/build/compiler.log" >&2; die "building $compiler failed"; }

# The units every console program uses: system, its start-up code, the
# resource unit, and objpas for the Delphi and objfpc modes.
r=$source/rtl
cross() {
    "$work/$compiler" -n -T$target -O2 -FU"$work/rtl" -Fu"$work/rtl" \
        -Fi"$r/inc" -Fi"$r/$cpu" -Fi"$r/x86" -Fi"$r/win" -Fi"$r/objpas" "$@" >>"$work/build/rtl.log" 2>&1 ||
        { cat "$work/build/rtl.log" >&2; die "building the $target RTL failed at $*"; }
}
(
    cd "$r/$target"
    cross -Us -Sg system.pp
    cross "$r/objpas/objpas.pp"
    cross $startup
    cross "$r/inc/fpintres.pp"
)
touch "$work/done"
# Another build may have finished the same folder meanwhile: keep theirs,
# which may be in use.  A folder without done is a half-built one.
if [ ! -f "$cache/done" ]; then
    rm -rf "$cache"
    mv -T "$work" "$cache" 2>/dev/null || [ -f "$cache/done" ] || die "cannot move $work to $cache"
fi
