#!/usr/bin/env bash
# Installs what is missing, builds the x86-64, i386, sanitized, thread-sanitized
# and fuzzing trees and the DOS program's tree, and runs every test of each.
# Ends with the totals.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh || exit 1

jobs=$(nproc)
passed=0
failed=0
status=0

# one tree: its configure, build and test presets (CMakePresets.json) share its name
run_tree() {
	local name=$1
	local dir=build/$name
	echo "=== $name"
	if ! cmake --preset "$name" >"$dir.configure.log" 2>&1; then
		cat "$dir.configure.log"; status=1; failed=$((failed + 1)); return
	fi
	if ! cmake --build --preset "$name" -j "$jobs"; then
		status=1; failed=$((failed + 1)); return
	fi
	local log=$dir.ctest.log
	ctest --preset "$name" -j "$jobs" 2>&1 | tee "$log"
	local line
	line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
	if [ -z "$line" ]; then
		grep -q 'No tests were found' "$log" && return
		status=1; failed=$((failed + 1)); return
	fi
	local total fails
	total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
	fails=$(sed -E 's/.* ([0-9]+) tests failed.*/\1/' <<<"$line")
	passed=$((passed + total - fails))
	failed=$((failed + fails))
	[ "$fails" -eq 0 ] || status=1
}

mkdir -p build
run_tree x64
run_tree i386
run_tree asan
run_tree tsan
run_tree fuzz
run_tree dos

echo
echo "total: $passed passed, $failed failed"
exit $status
