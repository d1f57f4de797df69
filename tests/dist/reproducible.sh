#!/bin/sh
# Builds the zip again in a clone of the last commit that lies in another
# folder, and compares the two byte for byte (make dist-reproducible).
#
#   tests/dist/reproducible.sh dist/velmor-VERSION.zip
set -eu
[ $# = 1 ] && [ -f "$1" ] || { echo "usage: $0 dist/velmor-VERSION.zip (make dist writes it)" >&2; exit 2; }
zip=$(realpath "$1")
cd "$(dirname "$0")/../.."
if ! git diff --quiet HEAD --; then
    echo "reproducible: this checkout differs from its last commit, which the clone builds;" >&2
    echo "reproducible: commit or stash the changes first" >&2
    exit 2
fi

work=$(mktemp -d /tmp/velmor-reproducible.XXXXXX)
trap 'rm -rf "$work"' EXIT
other="$work/a-second-checkout"
git clone --quiet --shared --no-checkout . "$other"
git -C "$other" checkout --quiet "$(git rev-parse HEAD)"
echo "reproducible: building the zip in $other"
make -C "$other" --no-print-directory dist JOBS="${JOBS:-$(nproc)}" >"$work/build.log" 2>&1 ||
    { tail -20 "$work/build.log" >&2; echo "reproducible: make dist failed in the clone" >&2; exit 1; }
other_zip="$other/dist/$(basename "$zip")"
if cmp -s "$zip" "$other_zip"; then
    echo "reproducible: $(basename "$zip") from $(pwd) and from $other: the same bytes"
    exit 0
fi
echo "reproducible: the zips differ:" >&2
python3 - "$zip" "$other_zip" <<'PY' >&2
import sys, zipfile
first, second = (zipfile.ZipFile(path) for path in sys.argv[1:])
names = sorted({i.filename for i in first.infolist()} | {i.filename for i in second.infolist()})
differing = []
for name in names:
    try:
        same = first.read(name) == second.read(name)
    except KeyError:
        same = False
    if not same:
        differing.append(name)
for name in differing:
    print("  " + name)
if not differing:
    print("  the same files; the zip's own fields differ")
PY
exit 1
