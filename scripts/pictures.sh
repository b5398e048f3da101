#!/usr/bin/env bash
# Regenerates the pictures made from the hall with the x86-64 capture tool and
# ImageMagick: the README's still picture docs/hall.png (the start, enlarged
# twice), its animated walk docs/walk.gif (the poses of docs/walk.path, about
# 4 seconds) and the package's icons
# packaging/marlcrest-{48,128}.png (the fountain in the starting view).
# Run it after a change to the picture, look at the results and commit them.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset x64 >/dev/null
cmake --build --preset x64 --target marlcrest-capture
capture=build/x64/tools/marlcrest-capture
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

"$capture" -o "$tmp/walk" -p docs/walk.path >/dev/null
convert -delay 7 -loop 0 "$tmp"/walk*.png -layers Optimize docs/walk.gif
size=$(stat -c %s docs/walk.gif)
[ "$size" -lt 2000000 ] || { echo "docs/walk.gif is $size bytes, above 2 MB"; exit 1; }

"$capture" -s 2 -o docs/hall.png 0 0 0 0 >/dev/null
"$capture" -o "$tmp/start.png" 0 0 0 0 >/dev/null
for px in 48 128; do
	convert "$tmp/start.png" -crop 150x150+85+35 +repage -resize ${px}x$px -strip "png24:packaging/marlcrest-$px.png"
done
ls -l docs/hall.png docs/walk.gif packaging/marlcrest-*.png
