#!/bin/sh
# The Wine test environment: a private Wine prefix whose COM1 and COM2 lead to
# two virtual meters, for the Windows test programs.
#
#   wine_env.sh session RUN_DIR VMETER COMMAND [ARG]...
#                                        setup, then COMMAND, then cleanup;
#                                        exits with COMMAND's status
#   wine_env.sh run     RUN_DIR PROGRAM [ARG]...   run a program under Wine
#                                        (inside a session's COMMAND); Wine's
#                                        own messages only as VELMOR_WINEDEBUG
#                                        asks (a WINEDEBUG value)
#   wine_env.sh route                    prints native or vm (see below)
#   wine_env.sh setup   RUN_DIR VMETER   fresh prefix, COM mapping, meters up
#   wine_env.sh cleanup RUN_DIR          meters down, wineserver stopped
#   wine_env.sh prefix  RUN_DIR          prints the WINEPREFIX its programs get
#
# Route: a session runs here when this host executes 32-bit programs (Wine's
# own loader is tried once), and otherwise whole inside a small emulated
# machine (tools/vm/run.sh) that shares the host's files: the meters' ptys
# and the Wine programs must live in one kernel.  VELMOR_WINE_ROUTE=native
# or vm forces a route.  Inside the machine VELMOR_IN_VM=1, which the test
# programs read where a timing window must be wider under emulation, and the
# prefix lives on the guest's tmpfs (RUN_DIR/prefix links to it).
#
# RUN_DIR holds: prefix/ (the Wine prefix), noport/ (an empty directory),
# com1 and com2 (the links Wine opens as COM1 and COM2: they point at a
# meter's pty while it runs, at noport/ otherwise), meter-comN.port (a
# meter's control port), meter-comN.pid and meter-comN.log.  Programs get
# VMETER_RUN_DIR, the Windows path of RUN_DIR.  (Not "comN.port": Windows
# takes COM1 with any extension for the device itself.)
#
# Safety: where a COM port is not mapped, or its mapping does not resolve,
# Wine opens the machine's real serial port (/dev/ttyS0 for COM1).  So setup
# maps both ports (tools/vmeter/wine-port.sh, as vmeter --com does) before
# any meter or program runs, nothing runs unless both
# mappings are in place, and a link without a meter points at noport/, which
# Wine fails to open as a port.  (Wine also maps the machine's /dev/ttyS* to
# the next free COM numbers, COM3 and up: programs here use COM1 and COM2,
# and COM12, which setup maps to the link of COM2, so that a driver told to
# use a two-digit port reaches a meter.)
#
# Width: a prefix is 32-bit unless VELMOR_WINEARCH=win64 is set for setup or
# session; RUN_DIR/winearch keeps the choice for run and cleanup.  A 64-bit
# session always runs here, never in the emulated machine, and starts the
# 64-bit loader itself: Debian's wine command tries the 32-bit loader first,
# which fails ("Exec format error") on a host that cannot execute 32-bit code.
set -eu

die() {
    echo "wine_env: $*" >&2
    exit 1
}

usage() {
    echo "usage: $0 session RUN_DIR VMETER COMMAND [ARG]... | run RUN_DIR PROGRAM [ARG]... | route" >&2
    echo "       $0 setup RUN_DIR VMETER | cleanup RUN_DIR | prefix RUN_DIR" >&2
    exit 2
}

# Sets wine_arch and wine, the loader, for a prefix of that width.
wine_arch=win32
wine=wine
use_width() {
    case "$1" in
        win32) wine_arch=win32 wine=wine ;;
        win64)
            wine_arch=win64
            wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
            ;;
        *) die "unknown prefix width '$1' (win32 or win64)" ;;
    esac
}

# The folder's own path, through no symlink: the prefix's ports are mapped to
# links under it, and a session and the programs it runs must name them
# alike however each reached the checkout.
absolute() {
    realpath -m -- "$1"
}

# The prefix's own path: in the emulated machine RUN_DIR/prefix links to the
# guest's tmpfs, and Wine through that link pays a 9p look-up on every file
# access (a new prefix took five minutes instead of one).
prefix_path() {
    if [ -L "$run_dir/prefix" ]; then
        readlink "$run_dir/prefix"
    else
        echo "$run_dir/prefix"
    fi
}

# Runs a Wine tool in the prefix, quietly: Wine's own messages are off, but
# for those VELMOR_WINEDEBUG asks of the programs run (a WINEDEBUG value,
# e.g. err+all,warn+seh,+loaddll, to see why a program ended oddly).
wine_debug=-all
in_prefix() {
    WINEPREFIX="$(prefix_path)" WINEDEBUG=$wine_debug WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=$wine_arch "$@"
}

# True when COM1, COM2 and COM12 of the prefix lead to our links, both in the
# registry (read at the next wineserver start) and in dosdevices (what the
# running wineserver resolves), and neither link dangles.
mapped() {
    for n in 1 2; do
        "$wine_port" check "$run_dir/prefix" $n "$run_dir/com$n" || return 1
    done
    "$wine_port" check "$run_dir/prefix" 12 "$run_dir/com2"
}

# The pid in meter-comN.pid when it is one of our meters, else nothing.
meter_pid() {
    pid=$(cat "$run_dir/meter-com$1.pid" 2>/dev/null) || return 0
    case "$pid" in '' | *[!0-9]*) return 0 ;; esac
    tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -q -- "--link $run_dir/com$1 " && echo "$pid"
    return 0
}

stop_meters() {
    for n in 1 2; do
        pid=$(meter_pid $n)
        [ -n "$pid" ] || continue
        kill -TERM "$pid" 2>/dev/null || true
        # (Not kill -0: an exited meter may stay a zombie for a while.)
        i=0
        while [ -n "$(meter_pid $n)" ] && [ $i -lt 50 ]; do
            sleep 0.1
            i=$((i + 1))
        done
        if [ -n "$(meter_pid $n)" ]; then
            echo "wine_env: meter for COM$n (pid $pid) did not stop; killing it" >&2
            kill -KILL "$pid" 2>/dev/null || true
        fi
    done
    # A meter that died without its own clean-up leaves its link at a closed
    # pty; make sure no link dangles.
    if [ -d "$run_dir/noport" ]; then
        for n in 1 2; do
            if [ -L "$run_dir/com$n" ] && [ "$(readlink "$run_dir/com$n")" != "$run_dir/noport" ]; then
                ln -sfn "$run_dir/noport" "$run_dir/com$n"
            fi
        done
    fi
    rm -f "$run_dir/meter-com1.port" "$run_dir/meter-com2.port" "$run_dir/meter-com1.pid" "$run_dir/meter-com2.pid"
}

stop_wineserver() {
    if [ -d "$run_dir/prefix" ]; then
        in_prefix wineserver -k 2>/dev/null || true
        in_prefix wineserver -w 2>/dev/null || true
    fi
}

# A new prefix is the same every time for one Wine and one width, and making
# one is slow (wineboot: seconds here, a minute in the emulated machine).  So
# the first session makes it and keeps it as a template, a tar file under
# VELMOR_WINE_TEMPLATES (default /var/cache/velmor-wine) named for Wine's
# version, the width, the route and the user; every session unpacks a
# private copy.
# The ports are mapped afterwards, in the copy.  Where the folder cannot be
# written, every session makes its prefix itself, as before.
template_file() {
    version=$("$wine" --version 2>/dev/null | head -n 1 | tr -c 'A-Za-z0-9.~+_\n-' _)
    where=native
    [ "${VELMOR_IN_VM:-}" = 1 ] && where=vm
    # (A prefix holds its user's folders: one template per user.)
    echo "${VELMOR_WINE_TEMPLATES:-/var/cache/velmor-wine}/prefix-$version-$wine_arch-$where-$(id -un).tar"
}

new_prefix() {
    prefix=$(prefix_path)
    template=$(template_file)
    mkdir -p "$prefix"
    if [ -s "$template" ] && tar -C "$prefix" -xf "$template" 2>"$run_dir/template.log"; then
        return
    fi
    rm -rf "${prefix:?}"/* "$prefix"/.[!.]* 2>/dev/null || true
    # wine32 alone (Debian's wine 8) runs only 32-bit prefixes.
    # (Under emulation on a busy machine a new prefix can take minutes.)
    if ! in_prefix timeout 900 "$wine" wineboot -i >"$run_dir/wineboot.log" 2>&1; then
        cat "$run_dir/wineboot.log" >&2
        die "wineboot could not create the prefix $run_dir/prefix"
    fi
    # The registry reaches its files when the wineserver stops.
    stop_wineserver
    if mkdir -p "$(dirname "$template")" 2>/dev/null &&
        partial=$(mktemp "$template.XXXXXX" 2>/dev/null); then
        if tar -C "$prefix" -cf "$partial" . 2>>"$run_dir/template.log"; then
            chmod 644 "$partial"
            mv -f "$partial" "$template"
        else
            rm -f "$partial"
        fi
    fi
}

setup() {
    vmeter=$(absolute "$1")
    [ -x "$vmeter" ] && [ -f "$vmeter" ] || die "virtual meter '$1' is not an executable file (build it first: make native)"
    for tool in "$wine" wineserver; do
        command -v "$tool" >/dev/null || die "$tool is not installed (packaging/setup.sh installs it)"
    done
    if [ -e "$run_dir" ]; then
        # Only ever remove a folder this script made (or an empty one).
        if [ ! -d "$run_dir/noport" ] && [ -n "$(ls -A "$run_dir" 2>/dev/null)" ]; then
            die "$run_dir exists and is not a run folder of this script; not removing it"
        fi
        stop_meters
        stop_wineserver
        rm -rf "$run_dir"
    fi
    mkdir -p "$run_dir/noport"
    echo "$wine_arch" >"$run_dir/winearch"
    if [ "${VELMOR_IN_VM:-}" = 1 ]; then
        # 9p is too slow for a prefix (minutes) and cannot hold the
        # wineserver's socket: the prefix goes on the guest's tmpfs.
        ln -s "$(mktemp -d "${TMPDIR:-/tmp}/wine-prefix.XXXXXX")" "$run_dir/prefix"
    fi
    ln -s "$run_dir/noport" "$run_dir/com1"
    ln -s "$run_dir/noport" "$run_dir/com2"

    new_prefix
    for n in 1 2; do
        VMETER_WINE=$wine in_prefix "$wine_port" map "$(prefix_path)" $n "$run_dir/com$n" ||
            die "cannot map COM$n in the registry of $run_dir/prefix"
    done
    VMETER_WINE=$wine in_prefix "$wine_port" map "$(prefix_path)" 12 "$run_dir/com2" ||
        die "cannot map COM12 in the registry of $run_dir/prefix"
    # mountmgr reads the mapping only when the wineserver starts: stop it (the
    # registry is saved on the way out) and start it again to check.  Started
    # here, it stays up for the whole run (no start-up cost per test, gone
    # after 10 idle minutes), and its output goes nowhere rather than into
    # whichever test happened to start it: it opens ports as a session leader,
    # so a pty becomes its terminal, and each time a meter's port vanishes the
    # hang-up makes it dump all its objects, megabytes of them.
    stop_wineserver
    in_prefix wineserver -p600 >/dev/null 2>&1 </dev/null || die "cannot start the wineserver of $run_dir/prefix"
    in_prefix "$wine" cmd /c exit >/dev/null 2>&1 || die "wine cannot run a program in $run_dir/prefix"
    mapped || die "COM1/COM2/COM12 of $run_dir/prefix did not take the mapping to $run_dir/com1 and com2"

    for n in 1 2; do
        line=""
        [ $n = 1 ] && line="--initial-speed 1200 --initial-stop-bits 2"
        # shellcheck disable=SC2086
        setsid "$vmeter" --link "$run_dir/com$n" --noport-dir "$run_dir/noport" $line --verbose \
            --control 0 --control-file "$run_dir/meter-com$n.port" --pid-file "$run_dir/meter-com$n.pid" \
            </dev/null >"$run_dir/meter-com$n.log" 2>&1 &
    done
    i=0
    while [ ! -s "$run_dir/meter-com1.port" ] || [ ! -s "$run_dir/meter-com2.port" ]; do
        i=$((i + 1))
        if [ $i -gt 100 ]; then
            cat "$run_dir/meter-com1.log" "$run_dir/meter-com2.log" >&2
            stop_meters
            die "the meters did not start within 10 s"
        fi
        sleep 0.1
    done
    for n in 1 2; do
        case "$(readlink "$run_dir/com$n")" in
            /dev/pts/*) ;;
            *) die "the meter for COM$n does not serve $run_dir/com$n" ;;
        esac
    done
    echo "wine_env: prefix $run_dir/prefix, COM1 -> $(readlink "$run_dir/com1") (control $(cat "$run_dir/meter-com1.port")), COM2 -> $(readlink "$run_dir/com2") (control $(cat "$run_dir/meter-com2.port"))"
}

run() {
    [ -d "$run_dir/prefix" ] || die "no Wine prefix in $run_dir; run the programs inside '$0 session $run_dir VMETER COMMAND' (make test does)"
    mapped || die "COM1/COM2/COM12 of $run_dir/prefix do not lead to live links in $run_dir (its session ended, or the checkout moved); not running anything: run the tests through make test, which sets a session up afresh"
    for n in 1 2; do
        [ -n "$(meter_pid $n)" ] || die "the meter for COM$n is not running (see $run_dir/meter-com$n.log; run setup again)"
    done
    program=$1
    shift
    [ -f "$program" ] || die "no program $program"
    windows_dir="Z:$(printf '%s' "$run_dir" | tr / '\\')"
    wine_debug=${VELMOR_WINEDEBUG:--all}
    VMETER_RUN_DIR="$windows_dir" in_prefix "$wine" "$program" "$@"
}

cleanup() {
    stop_meters
    stop_wineserver
}

# native when this host runs 32-bit programs (or is the emulated machine).
route() {
    if [ "${VELMOR_IN_VM:-}" = 1 ]; then
        echo native
        return
    fi
    case "${VELMOR_WINE_ROUTE:-}" in
        native | vm)
            echo "$VELMOR_WINE_ROUTE"
            return
            ;;
        '') ;;
        *) die "VELMOR_WINE_ROUTE is '$VELMOR_WINE_ROUTE'; use native, vm or leave it unset" ;;
    esac
    if command -v wine >/dev/null && wine --version >/dev/null 2>&1; then
        echo native
    else
        echo vm
    fi
}

session() {
    if [ "$wine_arch" = win32 ] && [ "$(route)" = vm ]; then
        exec "$here/vm/run.sh" "$here/wine_env.sh" session "$run_dir" "$@"
    fi
    vmeter=$1
    shift
    trap cleanup EXIT
    trap 'exit 130' INT TERM HUP
    mkdir -p "$(dirname "$run_dir")"
    # A subshell, outside any || so that errexit holds in it: setup leaves
    # through die, and its message must still be shown.
    set +e
    (setup "$vmeter") >"$run_dir.setup.log" 2>&1
    setup_status=$?
    set -e
    if [ $setup_status != 0 ]; then
        cat "$run_dir.setup.log" >&2
        exit 1
    fi
    status=0
    VELMOR_WINE_RUN_DIR=$run_dir "$@" || status=$?
    exit $status
}

here=$(cd "$(dirname "$0")" && pwd)
# How a COM port of a prefix is mapped to a meter's link, and checked.
wine_port=$here/vmeter/wine-port.sh
[ "${1:-}" = route ] && [ $# = 1 ] && { route; exit 0; }
[ $# -ge 2 ] || usage
command=$1
run_dir=$(absolute "$2")
run_dir=${run_dir%/}
shift 2
if [ "$command" = setup ] || [ "$command" = session ]; then
    use_width "${VELMOR_WINEARCH:-win32}"
elif [ -f "$run_dir/winearch" ]; then
    use_width "$(cat "$run_dir/winearch")"
fi
case "$command" in
    session)
        [ $# -ge 2 ] || usage
        session "$@"
        ;;
    setup)
        [ $# = 1 ] || usage
        setup "$1"
        ;;
    run)
        [ $# -ge 1 ] || usage
        run "$@"
        ;;
    cleanup)
        [ $# = 0 ] || usage
        cleanup
        ;;
    prefix)
        [ $# = 0 ] || usage
        prefix_path
        ;;
    *) usage ;;
esac
