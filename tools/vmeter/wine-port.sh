#!/bin/sh
# Maps COM<N> of a Wine prefix to LINK, the path a virtual meter serves its
# port through.  The one place that knows how Wine finds a COM port; vmeter
# --com and tools/wine_env.sh both map through it.
#
#   wine-port.sh map PREFIX N LINK     map it; prints "mapped ..." when it
#                                      wrote the registry, the reason when it
#                                      fails (exit 1)
#   wine-port.sh check PREFIX N LINK   exit 0 only when COMN leads to LINK,
#                                      both in the saved registry and in
#                                      dosdevices, and LINK resolves
#
# VMETER_WINE names the Wine loader (default: wine); a 64-bit prefix needs
# the 64-bit one where the 32-bit loader cannot run.
#
# How Wine 8 finds a COM port (found by experiment, Debian's wine 8.0):
#  - mountmgr creates the symlinks PREFIX/dosdevices/comN when the prefix's
#    wineserver starts, from HKLM\Software\Wine\Ports (value "COMN" = unix
#    path), and maps the real /dev/ttyS* to the next free COM numbers.  It
#    never re-reads that key while the wineserver runs, and it does not check
#    whether the path exists.
#  - Each open of COMN resolves PREFIX/dosdevices/comN through the file system
#    at open time; only when that path does not resolve (missing, dangling)
#    does Wine substitute /dev/ttyS<N-1>.
# So a new mapping is made live by writing the registry value (for the next
# wineserver start) and the dosdevices link itself (for the running one),
# without restarting anything.
set -eu

[ $# = 4 ] && { [ "$1" = map ] || [ "$1" = check ]; } || {
    echo "usage: $0 map|check PREFIX N LINK" >&2
    exit 2
}
mode=$1
prefix=$2
port=COM$3
dosdevice=$prefix/dosdevices/com$3
link=$4
key='HKLM\Software\Wine\Ports'

# The registry file is the server's last save.
registered() {
    grep -qxF "\"$port\"=\"$link\"" "$prefix/system.reg" 2>/dev/null
}

if [ "$mode" = check ]; then
    registered && [ "$(readlink "$dosdevice" 2>/dev/null)" = "$link" ] && [ -L "$link" ] && [ -e "$link" ]
    exit
fi

# A value missing from the saved registry may still be live in the server;
# writing it again does no harm.
if ! registered; then
    if ! WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
        "${VMETER_WINE:-wine}" reg add "$key" /v "$port" /t REG_SZ /d "$link" /f </dev/null >/dev/null 2>&1; then
        printf '%s\\%s\n' "cannot set $key" "$port in $prefix (is wine installed?)"
        exit 1
    fi
    printf '%s\n' "mapped $port of $prefix to $link in the registry"
fi

# Replaced in one rename, so that the port never resolves to nothing.
if [ "$(readlink "$dosdevice" 2>/dev/null)" != "$link" ]; then
    if ! ln -sfn "$link" "$dosdevice.new" || ! mv -Tf "$dosdevice.new" "$dosdevice"; then
        rm -f "$dosdevice.new"
        printf '%s\n' "cannot point $dosdevice at $link"
        exit 1
    fi
fi
