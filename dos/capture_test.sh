#!/bin/sh
# capture_test.sh BINDIR ROOT [pin]: renders the golden poses
# (tests/data/golden/poses.txt) with MCAPTURE.EXE in DOSBox and judges the
# frames with dos-golden: equal to tests/data/golden-dos, near the Linux
# goldens. With "pin", writes the frames as the DOS goldens instead.
bin=$1
root=$2
mode=${3:-check}
run=$bin/capture_run
rm -rf "$run"
mkdir -p "$run/DATA" "$run/OUT"
cp "$bin/MCAPTURE.EXE" "$run/" || exit 1
cp "$root/data/"* "$run/DATA/"
cp "$root/tests/data/golden/poses.txt" "$run/POSES.TXT"
"$root/dos/dosbox_run.sh" "$run" 'MCAPTURE.EXE POSES.TXT OUT > CAPTURE.TXT'
status=$?
cat "$run/CAPTURE.TXT" 2>/dev/null
if [ $status -ne 0 ]; then
	echo "MCAPTURE.EXE ended with errorlevel $status" >&2
	exit 1
fi
n=$(grep -cvE '^[[:space:]]*(#|$)' "$root/tests/data/golden/poses.txt")
if [ "$mode" = pin ]; then
	mkdir -p "$root/tests/data/golden-dos"
	exec "$bin/dos-golden" pin "$run/OUT" "$root/tests/data/golden-dos" "$n"
fi
exec "$bin/dos-golden" check "$run/OUT" "$root/tests/data/golden-dos" "$root/tests/data/golden" "$n"
