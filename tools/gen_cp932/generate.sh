#!/bin/sh
# Rebuilds the code page 932 tables of the POSIX build from the Windows C
# runtime and the system's code page services, as Wine implements them:
# builds gen_cp932.c with the i686 mingw-w64 compiler and runs it under
# Wine in a private prefix, for
#   src/convert/cp932_table.cc        wctomb of every UCS-2 unit
#   src/convert/cp932_pair_table.h    MultiByteToWideChar of every pair, with
#                                     the terminal cells of each character
#                                     from the C library (gen_cells.c)
#
# Needs (Debian): dpkg --add-architecture i386 && apt-get update &&
#                 apt-get install -y g++-mingw-w64-i686 wine wine32 gcc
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
cc -std=c99 -O2 -Wall -Wextra -o "$work/gen_cells" "$here/gen_cells.c"
# Write to scratch files first so that a failed run leaves the committed
# tables alone.
wine "$work/gen_cp932.exe" > "$work/cp932_table.cc"
wine "$work/gen_cp932.exe" decode > "$work/pairs.txt"
"$work/gen_cells" < "$work/pairs.txt" > "$work/cp932_pair_table.h"
mv "$work/cp932_table.cc" "$root/src/convert/cp932_table.cc"
mv "$work/cp932_pair_table.h" "$root/src/convert/cp932_pair_table.h"
echo "wrote $root/src/convert/cp932_table.cc and $root/src/convert/cp932_pair_table.h"
