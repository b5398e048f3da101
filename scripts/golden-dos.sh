#!/usr/bin/env bash
# Regenerates the DOS golden frames, tests/data/golden-dos/NNNN.png: the poses of
# tests/data/golden/poses.txt rendered by MCAPTURE.EXE in DOSBox. Run it only
# when the picture changes on purpose (and after scripts/golden.sh, whose Linux
# frames they must stay near), look at the new images and commit them with the
# change that made them.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset dos >/dev/null
cmake --build --preset dos
dos/capture_test.sh build/dos/dos . pin >/dev/null
ctest --preset dos -R dosbox_capture_golden
git status --short tests/data/golden-dos
