#!/bin/sh
# realmode_test.sh BINDIR ROOT: timer interrupts that arrive while the program
# sits in a real-mode call still reach its protected-mode handler. MARLTEST.EXE
# presses R after half a second of its clock (two seconds in INT 15h, 86h),
# then Esc: its clock must have gone on through those two seconds, at the
# BIOS clock's pace (the BIOS handler runs each time 65536 timer cycles have
# passed, 11932 of them in each of our 10 ms ticks: 18.2 BIOS ticks a second).
bin=$1
root=$2
run=$bin/realmode_run
rm -rf "$run"
mkdir -p "$run/DATA"
cp "$bin/MARLTEST.EXE" "$run/" || exit 1
cp "$root/data/"* "$run/DATA/"
DOSBOX_TIMEOUT=120 "$root/dos/dosbox_run.sh" "$run" 'set MTQUIT=500' 'set MTKEY=r' 'MARLTEST.EXE > OUT.TXT'
status=$?
out=$(tr -d '\r' <"$run/OUT.TXT" | grep -v '^adding')
echo "$out"
[ $status -eq 0 ] || { echo "FAIL: errorlevel $status"; exit 1; }
line=$(echo "$out" | grep '^bios ticks')
ticks=$(echo "$line" | sed -n 's/^bios ticks \([0-9]*\) in \([0-9]*\) ms$/\1/p')
ms=$(echo "$line" | sed -n 's/^bios ticks \([0-9]*\) in \([0-9]*\) ms$/\2/p')
[ -n "$ticks" ] && [ -n "$ms" ] || { echo "FAIL: no clock report"; exit 1; }
echo "$out" | grep -qx 'stall end' || { echo "FAIL: the real-mode call did not end"; exit 1; }
# 2.4 s at least (half a second, then two, less a tick); and a BIOS tick per
# 65536 timer cycles, give or take one tick of each clock
[ "$ms" -ge 2400 ] || { echo "FAIL: the program's clock stood still in real mode ($ms ms)"; exit 1; }
lo=$(( (ms - 10) / 10 * 11932 / 65536 - 1 ))
hi=$(( (ms + 10) / 10 * 11932 / 65536 + 1 ))
[ "$ticks" -ge "$lo" ] && [ "$ticks" -le "$hi" ] || { echo "FAIL: $ticks BIOS ticks in $ms ms, expected $lo to $hi"; exit 1; }
echo "the clock ran on in real mode: $ms ms, $ticks BIOS ticks"
