#!/usr/bin/env bash
# Installs what is missing, builds the x86-64 program and starts the walkthrough.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build/x64 -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/x64 --target Marlcrest
exec build/x64/src/Marlcrest
