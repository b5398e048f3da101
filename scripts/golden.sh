#!/usr/bin/env bash
# Regenerates the golden images, tests/data/golden/*.png: the hall at the poses
# of tests/data/golden/poses.txt (the capture tool's images) and the frames the
# renderer's tests pin. The x86-64 build's tests that compare with them write
# what they draw instead; then every golden test, the portable pixel loop's
# included, runs against the new images. Run it only when a change to the
# picture is intended, look at the new images, and commit them together with
# that change; the other builds' tests must then draw the same.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset x64 >/dev/null
cmake --build --preset x64
MARLCREST_GOLDEN_UPDATE=1 ctest --preset x64 -R Golden -E '^scalar[.]' >/dev/null
ctest --preset x64 -R Golden
git status --short tests/data/golden 2>/dev/null || ls tests/data/golden/*.png
