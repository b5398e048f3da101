#!/usr/bin/env bash
# Regenerates the golden frames of the hall (tests/data/golden/NNNN.png) from
# tests/data/golden/poses.txt with the x86-64 capture tool. Run it only when a
# change to the picture is intended, look at the new images, and commit them
# together with that change.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset x64 >/dev/null
cmake --build --preset x64 --target marlcrest-capture
build/x64/tools/marlcrest-capture -o tests/data/golden/ -p tests/data/golden/poses.txt >/dev/null
ls tests/data/golden/*.png
