#!/bin/sh
# exit_test.sh BINDIR ROOT KEY STATUS MESSAGE: MARLTEST.EXE in DOSBox, ended by
# KEY (MTKEY; 27 is Esc) after a second of its clock, must end with STATUS and
# leave the machine as it found it: text mode with MESSAGE on the screen (none
# for ""), the timer back at the BIOS rate and the BIOS clock running (PITRATE
# waits for its ticks), the interrupt controllers' masks as before, the
# interrupt vectors back (PITRATE and SCREEN run after it) and the extended
# memory free (a second run starts).
bin=$1
root=$2
key=$3
want=$4
message=$5
run=$bin/exit_run_$key
rm -rf "$run"
mkdir -p "$run/DATA"
cp "$bin/MARLTEST.EXE" "$bin/PITRATE.COM" "$bin/SCREEN.COM" "$run/" || exit 1
cp "$root/data/"* "$run/DATA/"
if [ "$key" = 27 ]; then setkey='set MTKEY='; else setkey="set MTKEY=$key"; fi
DOSBOX_TIMEOUT=120 "$root/dos/dosbox_run.sh" "$run" 'PITRATE.COM > PIT0.TXT' \
	'set MTQUIT=1000' "$setkey" 'MARLTEST.EXE > OUT1.TXT' 'SCREEN.COM > SCREEN.TXT' \
	'PITRATE.COM > PIT.TXT' 'set MTKEY=' 'MARLTEST.EXE > OUT2.TXT'
# a DOS text file without its CRs
txt() {
	tr -d '\r' <"$run/$1" 2>/dev/null
}
fail() {
	echo "FAIL: $*"
	for f in PIT0.TXT OUT1.TXT SCREEN.TXT PIT.TXT OUT2.TXT; do
		echo "--- $f"
		txt $f | grep -v '^adding' | grep -v '^$'
	done
	exit 1
}
got=$(tr -dc 0-9 <"$run/STATUS4.TXT" 2>/dev/null)
[ "$got" = "$want" ] || fail "errorlevel ${got:-none}, expected $want"
txt SCREEN.TXT | grep -qx 'mode 3' || fail "not back in text mode"
if [ -n "$message" ]; then
	txt SCREEN.TXT | grep -qx "$message" || fail "no \"$message\" on the screen"
fi
divisor=$(txt PIT.TXT | sed -n 's/.* divisor \([0-9]*\).*/\1/p')
# the largest count seen comes a few counts short of the divisor (65535 or 65536)
[ -n "$divisor" ] && [ "$divisor" -gt 65000 ] || fail "timer divisor ${divisor:-unknown}, expected the BIOS rate"
masks0=$(txt PIT0.TXT | sed -n 's/.* masks \(.*\)$/\1/p')
masks=$(txt PIT.TXT | sed -n 's/.* masks \(.*\)$/\1/p')
[ -n "$masks0" ] && [ "$masks" = "$masks0" ] || fail "interrupt masks ${masks:-unknown}, were ${masks0:-unknown}"
got=$(tr -dc 0-9 <"$run/STATUS8.TXT" 2>/dev/null)
[ "$got" = 0 ] || fail "the second run ended with errorlevel ${got:-none}"
txt OUT2.TXT | grep -qx ready || fail "the second run showed no frame"
echo "key $key: errorlevel $want, text mode, timer, masks ($masks) and vectors back, memory free"
