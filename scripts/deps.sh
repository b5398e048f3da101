#!/usr/bin/env bash
# Installs the Debian packages that building and testing Marlcrest needs,
# skipping the ones already present.
set -euo pipefail

pkgs=(cmake ninja-build pkg-config g++ g++-multilib clang libclang-rt-14-dev
	libgtest-dev libbenchmark-dev
	libsdl1.2-compat-dev libsdl1.2-compat-dev:i386
	libpng-dev libpng-dev:i386 zlib1g-dev:i386
	libx11-dev libx11-dev:i386
	xvfb xauth xfonts-base xdotool x11-apps imagemagick)

missing=()
for p in "${pkgs[@]}"; do
	dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=
[ "$(id -u)" -ne 0 ] && sudo=sudo
if ! dpkg --print-foreign-architectures | grep -qx i386; then
	$sudo dpkg --add-architecture i386
fi
echo "installing: ${missing[*]}"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
