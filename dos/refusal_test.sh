#!/bin/sh
# refusal_test.sh BINDIR ROOT: on a machine it cannot use, MARLCRES.EXE says
# why and ends with errorlevel 2, before it changes anything: no XMS driver,
# too little extended memory. (DOSBox's 386 still toggles the 486's
# alignment-check flag, so the processor check cannot be shown here.) Then, on the same DOSBox set-up with
# nothing missing, the tools after it still run.
bin=$1
root=$2
failures=0
# DOSBox settings; the message expected
while IFS=';' read -r settings message; do
	[ -n "$settings" ] || continue
	run=$bin/refusal_run
	rm -rf "$run"
	mkdir -p "$run"
	cp "$bin/MARLCRES.EXE" "$bin/PITRATE.COM" "$run/" || exit 1
	env $settings DOSBOX_TIMEOUT=120 "$root/dos/dosbox_run.sh" "$run" \
		'MARLCRES.EXE > OUT.TXT' 'PITRATE.COM > PIT.TXT'
	got=$(tr -dc 0-9 <"$run/STATUS1.TXT" 2>/dev/null)
	out=$(tr -d '\r' <"$run/OUT.TXT" 2>/dev/null)
	if [ "$got" != 2 ] || [ "$out" != "$message" ] || ! grep -q divisor "$run/PIT.TXT"; then
		echo "FAIL with $settings: errorlevel ${got:-none}, said \"$out\", expected \"$message\""
		failures=$((failures + 1))
	else
		echo "$settings: \"$out\", errorlevel 2"
	fi
done <<'TABLE'
DOSBOX_XMS=false;MARLCRES: no XMS driver (HIMEM.SYS) is loaded.
DOSBOX_MEMSIZE=1;MARLCRES: not enough free extended memory.
TABLE
[ $failures -eq 0 ]
