#!/usr/bin/env bash
# The whole program under a real X server (Xvfb), driven with xdotool: it opens
# the hall, walks forward while W is held, turns with the mouse only while
# mouse-look is on, toggles it with the back-quote, ends with status 0 on Esc,
# and with status 1 and the loader's message where there is no hall.
# usage: marlcrest_x11_test.sh MARLCREST CAPTURE REPO_ROOT
set -uo pipefail
prog=$1 capture=$2 root=$3

tmp=$(mktemp -d /tmp/marlcrest-x11-XXXXXX)
xpid= mpid=
cleanup() {
	[ -n "$mpid" ] && kill "$mpid" 2>/dev/null
	[ -n "$xpid" ] && kill "$xpid" 2>/dev/null
	rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; [ -f "$tmp/err" ] && sed 's/^/  stderr: /' "$tmp/err"; exit 1; }

# A server on the first free display; it writes the number it took. Servers
# started at the same moment can race for a number, so a loser is replaced.
for _ in 1 2 3; do
	rm -f "$tmp/display"
	Xvfb -displayfd 3 -screen 0 960x600x24 -nolisten tcp 3>"$tmp/display" 2>/dev/null &
	xpid=$!
	for _ in $(seq 100); do [ -s "$tmp/display" ] || ! kill -0 "$xpid" 2>/dev/null && break; sleep 0.1; done
	export DISPLAY=:$(cat "$tmp/display" 2>/dev/null)
	xdotool getdisplaygeometry >/dev/null 2>&1 && break
	kill "$xpid" 2>/dev/null
	xpid=
done
[ -n "$xpid" ] || fail "Xvfb did not start"
unset DOSEMU_SCALE DOSEMU_DOUBLESIZE DOSEMU_FULLSCREEN

# Frame-rate reports written so far: the frame loop writes one a second.
reports() { grep -o 'framerate: ' "$tmp/out" 2>/dev/null | wc -l; }
# Window content as PNG; the server draws with no window manager, so the
# window is exactly the 960 x 600 frame.
shot() { xwd -silent -id "$wid" | convert xwd:- -alpha off "png24:$tmp/$1.png"; }
differ() { compare -metric AE "$tmp/$1.png" "$tmp/$2.png" null: 2>&1 | cut -d' ' -f1; }
# A shot of a view that has stopped changing: frames can come slowly on a
# loaded machine, so wait for two equal shots in a row (at most about 15 s).
steady() {
	shot "$1"
	for _ in $(seq 50); do
		sleep 0.3
		shot steady-next
		[ "$(differ "$1" steady-next)" = 0 ] && return
		mv "$tmp/steady-next.png" "$tmp/$1.png"
	done
	fail "the view did not settle ($1)"
}
# Lets the program take in what was just sent: the frame-rate report comes
# once a second from the frame loop, so by the second report after now at least
# one whole pass of the loop has read the keyboard and the mouse since.
settle() {
	local n
	n=$(reports)
	for _ in $(seq 150); do
		[ "$(reports)" -ge $((n + 2)) ] && return
		sleep 0.2
	done
	fail "the frame loop stopped reporting"
}

# Started where there is no hall: status 1 and the loader's one message.
mkdir "$tmp/empty"
(cd "$tmp/empty" && "$prog" >"$tmp/out" 2>"$tmp/err")
st=$?
[ "$st" -eq 1 ] || fail "without a hall the status is $st, not 1"
printf 'failed to open scene file: data/hall.obj: No such file or directory\n' >"$tmp/want"
cmp -s "$tmp/err" "$tmp/want" || fail "without a hall the error output is not the loader's one message"

# Started from the repository root: the hall opens at the starting pose. The
# screen is the window's size, so the window covers it wherever SDL first puts
# it, and the pointer waits at the window's centre: every position SDL reports
# before the first re-centring is the centre, and turns nothing.
cd "$root"
xdotool mousemove 480 300
"$prog" >"$tmp/out" 2>"$tmp/err" &
mpid=$!
wid=$(timeout 20 xdotool search --sync --onlyvisible --name '^Marlcrest$' | head -n 1)
[ -n "$wid" ] || fail "no Marlcrest window"
eval "$(xdotool getwindowgeometry --shell "$wid")"
wx=$X wy=$Y
[ "$WIDTH" = 960 ] && [ "$HEIGHT" = 600 ] || fail "the window is ${WIDTH}x$HEIGHT, not 960x600"
xdotool windowfocus --sync "$wid"
# the set-up and the first frames can be slow to come: wait for the frame
# loop's first report, then for the picture of the hall
for _ in $(seq 300); do
	[ "$(reports)" -ge 1 ] && break
	kill -0 "$mpid" 2>/dev/null || fail "Marlcrest ended during its start-up"
	sleep 0.2
done
[ "$(reports)" -ge 1 ] || fail "no frame-rate report"
for _ in $(seq 50); do
	shot start
	[ "$(convert "$tmp/start.png" -format %k info:)" -gt 16 ] && break
	sleep 0.3
done
steady start
"$capture" -s 3 -o "$tmp/start-want.png" 0 0 0 0 >/dev/null || fail "capture failed"
[ "$(differ start start-want)" = 0 ] || fail "the first view is not the hall from the start"

# Holding W walks forward: the view changes, and it resembles a pose ahead of
# the start more than the start or a pose behind it.
# W is held for 0.3 s and then until the view starts to change, so that a
# slow frame cannot see both the press and the release.
xdotool keydown w
sleep 0.3
for _ in $(seq 50); do
	shot moving
	[ "$(differ moving start)" != 0 ] && break
	sleep 0.1
done
xdotool keyup w
steady walked
"$capture" -s 3 -o "$tmp/pose" -p <(printf '0 %s 0 0\n' 1 0 -0.5 -1 -1.5 -2 -3 -4 -6 -9) >/dev/null \
	|| fail "capture failed"
best= bestd=
for i in 0 1 2 3 4 5 6 7 8 9; do
	d=$(differ walked "pose000$i")
	if [ -z "$bestd" ] || [ "$d" -lt "$bestd" ]; then best=$i bestd=$d; fi
done
[ "$(differ walked start)" != 0 ] || fail "holding W did not change the view"
[ "$best" -ge 2 ] || fail "after holding W the view is nearest pose $best, not one ahead"

# Mouse-look off: the pointer turns nothing and is left where it was put.
xdotool key grave
settle
xdotool mousemove --window "$wid" 100 100
settle
steady still
[ "$(differ still walked)" = 0 ] || fail "with mouse-look off the pointer turned the view"
eval "$(xdotool getmouselocation --shell)"
[ $((X - wx)) = 100 ] && [ $((Y - wy)) = 100 ] || fail "with mouse-look off the pointer moved to $X,$Y"

# Mouse-look on again: motion turns the view and the pointer is re-centred.
xdotool key grave
settle
xdotool mousemove --window "$wid" 300 250
for _ in $(seq 50); do
	shot turned
	[ "$(differ turned walked)" != 0 ] && break
	sleep 0.3
done
[ "$(differ turned walked)" != 0 ] || fail "with mouse-look on the pointer did not turn the view"
for _ in $(seq 50); do
	eval "$(xdotool getmouselocation --shell)"
	[ $((X - wx)) = 480 ] && [ $((Y - wy)) = 300 ] && break
	sleep 0.1
done
[ $((X - wx)) = 480 ] && [ $((Y - wy)) = 300 ] || fail "with mouse-look on the pointer was not re-centred ($X,$Y)"

# Esc ends the program with status 0.
xdotool key Escape
for _ in $(seq 100); do kill -0 "$mpid" 2>/dev/null || break; sleep 0.1; done
wait "$mpid"
st=$?
mpid=
[ "$st" -eq 0 ] || fail "after Esc the status is $st, not 0"
echo "ok"
