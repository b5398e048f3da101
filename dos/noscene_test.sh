#!/bin/sh
# noscene_test.sh BINDIR ROOT: MARLCRES.EXE without DATA\HALL.OBJ ends with
# errorlevel 1 after switching to graphics; the extender's exit puts text mode
# back and writes the loader's message again, so it stays on the screen.
bin=$1
root=$2
run=$bin/noscene_run
rm -rf "$run"
mkdir -p "$run"
cp "$bin/MARLCRES.EXE" "$bin/SCREEN.COM" "$run/" || exit 1
DOSBOX_TIMEOUT=120 "$root/dos/dosbox_run.sh" "$run" 'MARLCRES.EXE > OUT.TXT' 'SCREEN.COM > SCREEN.TXT'
screen=$(tr -d '\r' <"$run/SCREEN.TXT" 2>/dev/null)
got=$(tr -dc 0-9 <"$run/STATUS1.TXT" 2>/dev/null)
message='failed to open scene file: data/hall.obj: No such file or directory'
if [ "$got" != 1 ] || ! echo "$screen" | grep -qx 'mode 3' || ! echo "$screen" | grep -qxF "$message"; then
	echo "FAIL: errorlevel ${got:-none}, screen:"
	echo "$screen" | grep -v '^$'
	exit 1
fi
echo "errorlevel 1, text mode, \"$message\" on the screen"
