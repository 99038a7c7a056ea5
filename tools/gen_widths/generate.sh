#!/bin/sh
# Rebuilds src/convert/width_table.h, the terminal cells of every code
# point, from the C library's wcwidth in the C.UTF-8 locale.
# Needs (Debian): gcc and the C library's C.UTF-8 locale (libc-bin).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cc -std=c99 -O2 -Wall -Wextra -o "$work/gen_widths" "$here/gen_widths.c"
# A scratch file first, so that a failed run leaves the committed table alone.
"$work/gen_widths" > "$work/width_table.h"
mv "$work/width_table.h" "$root/src/convert/width_table.h"
echo "wrote $root/src/convert/width_table.h"
