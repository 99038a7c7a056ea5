#!/bin/sh
# Rebuilds src/platform/cp932_table.cc from the Windows C runtime's Japanese
# locale: builds gen_cp932.c with the i686 mingw-w64 compiler and runs it
# under Wine in a private prefix.
#
# Needs (Debian): dpkg --add-architecture i386 && apt-get update &&
#                 apt-get install -y g++-mingw-w64-i686 wine wine32
# The first run creates the Wine prefix, which can take a minute.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

: "${WINEPREFIX:=${TMPDIR:-/tmp}/wineprefix-cp932}"
export WINEPREFIX
export WINEDEBUG=-all

i686-w64-mingw32-gcc -std=c99 -O2 -Wall -Wextra -static \
    -o "$work/gen_cp932.exe" "$here/gen_cp932.c"
# Write to a scratch file first so that a failed run leaves the committed
# table alone.
wine "$work/gen_cp932.exe" > "$work/cp932_table.cc"
mv "$work/cp932_table.cc" "$root/src/platform/cp932_table.cc"
echo "wrote $root/src/platform/cp932_table.cc"
