#!/bin/sh
# dosbox_run.sh DIR COMMAND...: runs the DOS commands in DOSBox without a
# window (SDL's dummy drivers), with DIR mounted as C: and current, and writes
# the errorlevel of the n-th command to DIR/STATUSn.TXT (1, 2, ...) and the
# last one's also to DIR/STATUS.TXT. Exits with the last errorlevel, or 125
# when DOSBox ended without writing it. DOSBOX_TIMEOUT (seconds,
# default 300) bounds the run; DOSBOX_CYCLES (default max) sets the speed;
# DOSBOX_WINDOW=1 opens DOSBox's window on $DISPLAY instead (for tests that
# send it keys and mouse moves); DOSBOX_CPUTYPE (auto), DOSBOX_MEMSIZE (16,
# in MiB) and DOSBOX_XMS (true) choose the machine; DOSBOX_CAPTURES names the
# host folder for DOSBox's Ctrl+F5 screenshots. DOSBOX_EXEC=1 replaces this
# shell by DOSBox (its output on ours, no time bound, no errorlevel read
# back), for a caller that waits for DOSBox itself and keeps it bound to its
# own life: the whole-program tests' harness. This script is the one place
# that writes the test machine's configuration.
dir=$1
shift
[ -d "$dir" ] || { echo "dosbox_run.sh: no folder $dir" >&2; exit 125; }
dir=$(cd "$dir" && pwd)
rm -f "$dir"/STATUS*.TXT
{
	echo '@echo off'
	i=0
	for cmd in "$@"; do
		i=$((i + 1))
		echo "$cmd"
		# DOSBox's shell has no %ERRORLEVEL%, and it opens a redirection
		# even for a command an IF skips, so the level goes through a variable.
		n=0
		while [ $n -lt 255 ]; do
			echo "if errorlevel $n if not errorlevel $((n + 1)) set S=$n"
			n=$((n + 1))
		done
		echo 'if errorlevel 255 set S=255'
		echo "echo %S% > STATUS$i.TXT"
	done
	echo 'echo %S% > STATUS.TXT'
} | sed 's/$/\r/' >"$dir/RUN.BAT"
# No sound devices, so that DOSBox needs no audio or MIDI device of the
# host; the pointer is not grabbed, so XTEST motion reaches the emulated
# mouse without a click into the window.
cat >"$dir/DOSBOX.CNF" <<CONF
[sdl]
output=surface
autolock=false
[dosbox]
memsize=${DOSBOX_MEMSIZE:-16}
${DOSBOX_CAPTURES:+captures=$DOSBOX_CAPTURES}
[cpu]
core=dynamic
cputype=${DOSBOX_CPUTYPE:-auto}
cycles=${DOSBOX_CYCLES:-max}
[dos]
xms=${DOSBOX_XMS:-true}
[mixer]
nosound=true
[speaker]
pcspeaker=false
tandy=off
disney=false
[sblaster]
sbtype=none
[gus]
gus=false
[midi]
mpu401=none
mididevice=none
[autoexec]
mount c "$dir"
c:
call RUN.BAT
exit
CONF
if [ -z "${DOSBOX_WINDOW:-}" ]; then
	SDL_VIDEODRIVER=dummy
	export SDL_VIDEODRIVER
fi
if [ -n "${DOSBOX_EXEC:-}" ]; then
	SDL_AUDIODRIVER=dummy exec dosbox -conf "$dir/DOSBOX.CNF"
fi
SDL_AUDIODRIVER=dummy timeout "${DOSBOX_TIMEOUT:-300}" \
	dosbox -conf "$dir/DOSBOX.CNF" >"$dir/DOSBOX.LOG" 2>&1 </dev/null
status=$(tr -dc 0-9 <"$dir/STATUS.TXT" 2>/dev/null)
if [ -z "$status" ]; then
	echo "dosbox_run.sh: DOSBox ended without an errorlevel (see $dir/DOSBOX.LOG)" >&2
	exit 125
fi
exit "$status"
