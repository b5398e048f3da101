#!/usr/bin/env bash
# Runs the DOS program on the simulated PC under Xvfb: its window opens, it shows
# the hall, holding W walks, and Esc ends it with status 0; without a display it
# says so and ends with status 1.
# Usage: marlcres_test.sh <marlcres binary>   (run from the repository root)
set -uo pipefail
prog=$1
work=$(mktemp -d)
xvfb_pid=
prog_pid=
cleanup() {
	[ -n "$prog_pid" ] && kill "$prog_pid" 2>/dev/null
	[ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
	rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; [ -f "$work/out" ] && cat "$work/out"; exit 1; }

# Without a display the PC has no screen: a clear message and status 1.
env -u DISPLAY "$prog" >"$work/out" 2>&1
status=$?
[ "$status" -eq 1 ] || fail "status $status without a display"
grep -q '^simulated PC: cannot open its screen' "$work/out" || fail "no message without a display"

# A server on the first free display; it writes the number it took. Servers
# started at the same moment can race for a number, so a loser is replaced.
for _ in 1 2 3; do
	rm -f "$work/display"
	Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
	xvfb_pid=$!
	for _ in $(seq 100); do [ -s "$work/display" ] || ! kill -0 "$xvfb_pid" 2>/dev/null && break; sleep 0.1; done
	export DISPLAY=:$(cat "$work/display" 2>/dev/null)
	xdotool getdisplaygeometry >/dev/null 2>&1 && break
	kill "$xvfb_pid" 2>/dev/null
	xvfb_pid=
done
[ -n "$xvfb_pid" ] || fail "Xvfb did not start"

"$prog" >"$work/out" 2>&1 &
prog_pid=$!

wid=
for _ in $(seq 100); do
	wid=$(xdotool search --onlyvisible --name 'simulated PC' 2>/dev/null | head -n 1)
	[ -n "$wid" ] && break
	kill -0 "$prog_pid" 2>/dev/null || fail "marlcres ended before its window opened"
	sleep 0.2
done
[ -n "$wid" ] || fail "no window"
xdotool windowfocus --sync "$wid" 2>/dev/null || true

shot() { import -window "$wid" "$work/$1.png" || fail "cannot capture the window"; }
colours() { convert "$work/$1.png" -format %k info:; }
same() { [ "$(compare -metric AE "$work/$1.png" "$work/$2.png" null: 2>&1 | cut -d' ' -f1)" = 0 ]; }
# A shot of a view that has stopped changing: on a loaded machine the first
# frames, the palette and the copy into video memory can take seconds to
# reach the window, so wait for two equal shots in a row (at most about 20 s).
steady() {
	shot "$1"
	for _ in $(seq 50); do
		sleep 0.4
		shot steady-next
		same "$1" steady-next && return
		mv "$work/steady-next.png" "$work/$1.png"
	done
	fail "the view did not settle ($1)"
}
shot a
size=$(identify -format '%wx%h' "$work/a.png")
[ "$size" = 960x600 ] || fail "window is $size, not 960x600"

for _ in $(seq 100); do		# the hall loads, then frames arrive
	[ "$(colours a)" -gt 8 ] && break
	sleep 0.2
	shot a
done
[ "$(colours a)" -gt 8 ] || fail "the hall is not shown ($(colours a) colours)"
steady a
# With no input the view stays: a drifting camera would never settle.
sleep 0.5
shot still
same a still || fail "the view changes with no input"
# W is held until the view changes, so that a slow frame cannot see both the
# press and the release.
xdotool keydown w
sleep 0.3
for _ in $(seq 60); do
	shot b
	same a b || break
	sleep 0.2
done
xdotool keyup w
same a b && fail "holding W did not change the view"

xdotool key Escape
for _ in $(seq 100); do kill -0 "$prog_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$prog_pid" 2>/dev/null && fail "Esc did not end marlcres"
wait "$prog_pid"
status=$?
prog_pid=
[ "$status" -eq 0 ] || fail "exit status $status after Esc"
echo "ok"
