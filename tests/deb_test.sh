#!/usr/bin/env bash
# The Debian packages the build makes: builds them with CPack, checks the
# walkthrough's contents (its data exactly the tree's), dependencies and
# lintian's verdict, then unpacks it into a temporary root and starts it
# there through its launcher, from an unrelated folder, under a private X
# server: the hall must load, the frame loop report, and Esc end it with 0.
# usage: deb_test.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
build=$1 src=$2

tmp=$(mktemp -d /tmp/marlcrest-deb-XXXXXX)
xpid= mpid=
cleanup() {
	[ -n "$mpid" ] && kill "$mpid" 2>/dev/null
	[ -n "$xpid" ] && kill "$xpid" 2>/dev/null
	rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; [ -f "$tmp/err" ] && sed 's/^/  stderr: /' "$tmp/err"; exit 1; }

(cd "$build" && cpack -B "$tmp/pkg") >"$tmp/cpack.log" 2>&1 || { cat "$tmp/cpack.log"; fail "cpack failed"; }
deb=$(ls "$tmp"/pkg/marlcrest_*.deb 2>/dev/null)
dev=$(ls "$tmp"/pkg/librurid-dev_*.deb 2>/dev/null)
[ -f "$deb" ] && [ -f "$dev" ] || fail "cpack did not write both packages"

# Contents: what a user starts and reads, and the library's pieces.
dpkg-deb -c "$deb" | awk '{print substr($6, 2)}' >"$tmp/files"
dpkg-deb -c "$dev" | awk '{print substr($6, 2)}' >"$tmp/devfiles"
for f in /usr/bin/marlcrest /usr/bin/marlcrest-capture /usr/libexec/marlcrest/Marlcrest \
	/usr/share/applications/marlcrest.desktop /usr/share/icons/hicolor/48x48/apps/marlcrest.png \
	/usr/share/icons/hicolor/128x128/apps/marlcrest.png /usr/share/man/man6/marlcrest.6.gz \
	/usr/share/man/man1/marlcrest-capture.1.gz /usr/share/doc/marlcrest/copyright; do
	grep -qx "$f" "$tmp/files" || fail "marlcrest lacks $f"
done
for f in include/rurid/rurid.h include/rurid/mglgen.h include/rurid/scene.h 'lib/.*/librurid\.a' \
	'lib/.*/librurid-assets\.a' 'lib/.*/pkgconfig/rurid\.pc' 'lib/.*/cmake/rurid/rurid-config\.cmake'; do
	grep -qx "/usr/$f" "$tmp/devfiles" || fail "librurid-dev lacks /usr/$f"
done
grep -q '^/usr/include/\|\.a$' "$tmp/files" && fail "marlcrest carries library files"

# Dependencies: the libraries the program and the capture tool link.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 'libsdl1\.2' libpng16-16 libstdc++6; do
	grep -q "$lib" <<<"$depends" || fail "marlcrest does not depend on $lib: $depends"
done

if command -v lintian >/dev/null; then
	lintian --fail-on error,warning "$deb" "$dev" >"$tmp/lintian.log" 2>&1 \
		|| { cat "$tmp/lintian.log"; fail "lintian finds errors or warnings"; }
fi

root=$tmp/root
dpkg-deb -x "$deb" "$root" || fail "the package does not unpack"
diff -r "$src/data" "$root/usr/share/marlcrest/data" >/dev/null || fail "the packaged data differs from data/"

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

mkdir "$tmp/elsewhere"
cd "$tmp/elsewhere"
"$root/usr/bin/marlcrest" >"$tmp/out" 2>"$tmp/err" &
mpid=$!
# the first frame-rate report comes after a second of frames drawn
for _ in $(seq 600); do
	grep -q 'framerate: ' "$tmp/out" && break
	kill -0 "$mpid" 2>/dev/null || fail "the launched program ended during its start-up"
	sleep 0.2
done
grep -q 'framerate: ' "$tmp/out" || fail "no frame-rate report"
grep -q '^adding mesh' "$tmp/out" || fail "the hall was not loaded"
wid=$(timeout 20 xdotool search --sync --onlyvisible --name '^Marlcrest$' | head -n 1)
[ -n "$wid" ] || fail "no Marlcrest window"
xdotool windowfocus --sync "$wid"
xdotool key Escape
for _ in $(seq 300); do kill -0 "$mpid" 2>/dev/null || break; sleep 0.1; done
wait "$mpid"
st=$?
mpid=
[ "$st" -eq 0 ] || fail "after Esc the status is $st, not 0"
echo ok
