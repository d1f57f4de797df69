#!/bin/sh
# Builds a Free Pascal compiler for i386-win32 (ppcross386) and the few RTL
# units a console program needs, from Debian's fpc-source with its native
# fpc, into a cache folder.  Done once (a few seconds); later runs only check.
#
#   tools/fpc-win32.sh CACHE_DIR
#
# Afterwards: CACHE_DIR/ppcross386 -n -Twin32 -FuCACHE_DIR/rtl ... compiles
# 32-bit Windows programs; Free Pascal's internal assembler and linker need
# no other tools.
set -eu

[ $# = 1 ] || {
    echo "usage: $0 CACHE_DIR" >&2
    exit 2
}
cache=$1
[ -f "$cache/done" ] && exit 0

die() {
    echo "fpc-win32: $*" >&2
    exit 1
}

command -v fpc >/dev/null || die "fpc is not installed (tools/setup.sh installs it)"
version=$(fpc -iV)
native=$(readlink -f "$(fpc -PB)")  # the native compiler, next to its messages and units
fpcdir=$(dirname "$native")
source=/usr/share/fpcsrc/$version
[ -d "$source/compiler" ] && [ -d "$source/rtl" ] || die "no Free Pascal sources in $source (package fpc-source)"
rtl_units=$fpcdir/units/$(fpc -iTP)-$(fpc -iTO)/rtl
[ -f "$fpcdir/msg/errore.msg" ] || die "no $fpcdir/msg/errore.msg"

rm -rf "$cache"
mkdir -p "$cache/build/msg" "$cache/build/compiler" "$cache/rtl"

# The compiler's message texts are generated from its message file, which
# Debian ships with the native compiler rather than with the sources.
"$native" -n -Fu"$rtl_units" -FU"$cache/build" -o"$cache/build/msg2inc" "$source/compiler/utils/msg2inc.pp" >/dev/null
"$cache/build/msg2inc" "$fpcdir/msg/errore.msg" "$cache/build/msg/msg" msg >/dev/null

c=$source/compiler
"$native" -n -O2 -Xs -di386 -dGDB -dBROWSERLOG \
    -Fu"$rtl_units" -Fu"$c" -Fu"$c/systems" -Fu"$c/i386" -Fu"$c/x86" \
    -Fi"$cache/build/msg" -Fi"$c/i386" -Fi"$c/x86" -Fi"$c" \
    -FU"$cache/build/compiler" -o"$cache/ppcross386" "$c/pp.pas" >"$cache/build/compiler.log" 2>&1 ||
    { cat "$cache/build/compiler.log" >&2; die "building ppcross386 failed"; }

# The units every win32 console program uses: system, its start-up code,
# the resource unit, and objpas for the Delphi and objfpc modes.
r=$source/rtl
cross() {
    "$cache/ppcross386" -n -Twin32 -O2 -FU"$cache/rtl" -Fu"$cache/rtl" \
        -Fi"$r/inc" -Fi"$r/i386" -Fi"$r/x86" -Fi"$r/win" -Fi"$r/objpas" "$@" >>"$cache/build/rtl.log" 2>&1 ||
        { cat "$cache/build/rtl.log" >&2; die "building the win32 RTL failed at $*"; }
}
(
    cd "$r/win32"
    cross -Us -Sg system.pp
    cross "$r/objpas/objpas.pp"
    cross sysinitpas.pp
    cross "$r/inc/fpintres.pp"
)
touch "$cache/done"
