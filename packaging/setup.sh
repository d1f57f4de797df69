#!/bin/sh
# Installs what the build and the tests need on Debian 12, as root.
# Quiet and quick when everything is already there.
set -e

missing=""
have_package() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
for package in g++ cmake make clang libclang-rt-14-dev googletest \
               g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix wine wine32:i386 \
               g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix wine64 \
               fp-compiler fpc-source python3 locales xvfb imagemagick; do
    have_package "$package" || missing="$missing $package"
done
# The reading tool's tests run it in French too, and Wine takes its language
# from LANG: a fresh Debian 12 has only C.UTF-8, so the French locale is made.
french_locale() {
    locale -a 2>/dev/null | grep -qix 'fr_FR.utf-\{0,1\}8' && return 0
    if [ "$(id -u)" != 0 ]; then
        echo "setup: no French locale; as root: localedef -i fr_FR -f UTF-8 fr_FR.UTF-8" >&2
        return 1
    fi
    echo "setup: making the French locale fr_FR.UTF-8" >&2
    localedef -i fr_FR -f UTF-8 fr_FR.UTF-8
}
if [ -z "$missing" ]; then
    french_locale
    exit
fi

if [ "$(id -u)" != 0 ]; then
    echo "setup: missing packages:$missing" >&2
    echo "setup: run 'make' as root once, or install them with apt-get" >&2
    exit 1
fi
echo "setup: installing$missing (about a minute)" >&2
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends $missing >/dev/null
french_locale
