#!/usr/bin/env bash
# Installs what is missing, builds the x86-64 program and starts the walkthrough.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset x64 >/dev/null
cmake --build --preset x64 --target Marlcrest
exec build/x64/src/Marlcrest
