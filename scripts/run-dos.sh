#!/usr/bin/env bash
# Installs what is missing, builds the DOS program and starts it in DOSBox:
# MARLCRES.EXE from the distribution folder build/dos/dist (DATA\ beside it).
# Click into the window to give DOSBox the mouse (Ctrl+F10 releases it); Esc
# quits the walkthrough and DOSBox. Further arguments go to dosbox.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset dos >/dev/null
cmake --build --preset dos --target dist
conf=build/dos/run-dos.conf
cat >"$conf" <<CONF
[render]
scaler=normal3x
[cpu]
core=dynamic
cycles=max
[autoexec]
mount c "$PWD/build/dos/dist"
c:
MARLCRES.EXE
exit
CONF
exec dosbox -conf "$conf" "$@"
