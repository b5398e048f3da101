#!/usr/bin/env bash
# The renderer as an installed library: installs the tree's "dev" component
# into a temporary prefix, checks that every public header compiles on its
# own, builds the example out of tree through pkg-config and through
# find_package, and demands of both the in-tree example's frames, byte for byte.
# usage: rurid_install_test.sh BUILD_DIR SOURCE_DIR IN_TREE_SPIN CXX
set -euo pipefail
build=$1 src=$2 spin=$3 cxx=$4

tmp=$(mktemp -d /tmp/rurid-install-XXXXXX)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
prefix=$tmp/prefix

cmake --install "$build" --prefix "$prefix" --component dev >/dev/null
pcdir=$(dirname "$(find "$prefix" -name rurid.pc)")
export PKG_CONFIG_PATH=$pcdir

for h in "$prefix"/include/rurid/*.h; do
	echo "#include <$(basename "$h")>" |
		"$cxx" -std=c++17 -fsyntax-only -Wall -Wextra -Werror $(pkg-config --cflags rurid) -x c++ - \
		|| fail "$(basename "$h") does not compile on its own"
done

# pkg-config: one compiler command, as a user without CMake would write it.
"$cxx" -std=c++17 -o "$tmp/spin-pc" "$src/examples/spin.cpp" $(pkg-config --cflags --libs rurid-assets libpng) \
	|| fail "the example does not build through pkg-config"
# find_package: the example's own CMake project.
cmake -S "$src/examples" -B "$tmp/cmake" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$prefix" \
	>"$tmp/cmake.log" 2>&1 || { cat "$tmp/cmake.log"; fail "the example's CMake project does not configure"; }
cmake --build "$tmp/cmake" >>"$tmp/cmake.log" 2>&1 || { cat "$tmp/cmake.log"; fail "the example does not build through find_package"; }
grep -q "$src/src" "$tmp/cmake/build.ninja" && fail "the find_package build reads the source tree"

mkdir "$tmp/want" "$tmp/pc" "$tmp/cm"
(cd "$tmp/want" && "$spin" 4 f) || fail "the in-tree example failed"
(cd "$tmp/pc" && "$tmp/spin-pc" 4 f) || fail "the pkg-config example failed"
(cd "$tmp/cm" && "$tmp/cmake/spin" 4 f) || fail "the find_package example failed"
# the frames show the three solids shaded, not an empty or flat picture
colours=$(convert "$tmp/want/f0003.png" -format %k info:)
[ "$colours" -gt 40 ] || fail "the example's frame has only $colours colours"
for f in f0000.png f0003.png; do
	cmp -s "$tmp/want/$f" "$tmp/pc/$f" || fail "pkg-config build: $f differs from the in-tree build's"
	cmp -s "$tmp/want/$f" "$tmp/cm/$f" || fail "find_package build: $f differs from the in-tree build's"
done
echo ok
