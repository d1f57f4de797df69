# What make demo and make bench share: their messages, the command line
# NATIVE_DIR WIN32_DIR and the folder of their Wine session.  Sourced by the
# tool after it sets `tool` (its name in messages).
die() {
    echo "$tool: $*" >&2
    exit 1
}

wine_env=$(cd "$(dirname "$0")/.." && pwd)/wine_env.sh

# Sets native, win32, vmeter and run_dir (WIN32_DIR/../TOOL-run) from the
# command line, and checks that the virtual meter and FILES (paths below
# WIN32_DIR) are built.
read_build_folders() {
    [ $# -ge 2 ] || {
        echo "usage: $0 NATIVE_DIR WIN32_DIR (the build folders of make native and make win32)" >&2
        exit 2
    }
    native=$1
    win32=$2
    shift 2
    vmeter=$native/tools/vmeter
    for file in "$vmeter" $(for f in "$@"; do printf '%s\n' "$win32/$f"; done); do
        [ -f "$file" ] || die "$file is missing: build it first (make native win32)"
    done
    run_dir=$(cd "$win32/.." && pwd)/$tool-run
}
