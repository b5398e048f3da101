#!/usr/bin/env bash
# Installs the Debian packages that building and testing Marlcrest needs,
# skipping the ones already present, and unpacks musl's i386 C library (the
# DOS program's run time) into build/musl-i386.
set -euo pipefail
cd "$(dirname "$0")/.."

pkgs=(cmake ninja-build pkg-config g++ g++-multilib clang libclang-rt-14-dev
	libgtest-dev libbenchmark-dev
	libsdl1.2-compat-dev libsdl1.2-compat-dev:i386
	libpng-dev libpng-dev:i386 zlib1g-dev:i386
	libx11-dev libx11-dev:i386
	xvfb xauth xfonts-base xdotool x11-apps imagemagick
	dosbox nasm binutils
	dpkg-dev lintian)

missing=()
for p in "${pkgs[@]}"; do
	dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

sudo=
[ "$(id -u)" -ne 0 ] && sudo=sudo
if [ ${#missing[@]} -gt 0 ]; then
	if ! dpkg --print-foreign-architectures | grep -qx i386; then
		$sudo dpkg --add-architecture i386
	fi
	echo "installing: ${missing[*]}"
	$sudo apt-get update -q
	DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# musl's static i386 library and headers: downloaded, not installed, and
# unpacked where the DOS tree (dos/CMakeLists.txt) looks for them.
musl=build/musl-i386
if [ ! -f "$musl/usr/lib/i386-linux-musl/libc.a" ]; then
	echo "unpacking musl's i386 C library into $musl"
	rm -rf "$musl" "$musl.debs"
	mkdir -p "$musl.debs"
	if ! (cd "$musl.debs" && apt-get download -q musl:i386 musl-dev:i386 2>/dev/null); then
		if ! dpkg --print-foreign-architectures | grep -qx i386; then
			$sudo dpkg --add-architecture i386
		fi
		$sudo apt-get update -q
		(cd "$musl.debs" && apt-get download -q musl:i386 musl-dev:i386)
	fi
	for deb in "$musl.debs"/*.deb; do
		dpkg-deb -x "$deb" "$musl"
	done
	rm -rf "$musl.debs"
fi
