#!/usr/bin/env bash
# The DOS zip: MARLCRES.EXE as built, DATA\ with every file of data/ under its
# name in capitals, README.TXT in DOS form (CR LF, 80 columns), nothing else.
# usage: doszip_test.sh ZIP MARLCRES.EXE SOURCE_DIR
set -euo pipefail
zip=$1 exe=$2 src=$3

tmp=$(mktemp -d /tmp/marlcrest-doszip-XXXXXX)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

(cd "$tmp" && cmake -E tar xf "$zip") || fail "the zip does not unpack"
[ "$(cd "$tmp" && ls | tr '\n' ' ')" = "DATA MARLCRES.EXE README.TXT " ] \
	|| fail "the zip holds $(cd "$tmp" && ls | tr '\n' ' ')"
cmp -s "$exe" "$tmp/MARLCRES.EXE" || fail "MARLCRES.EXE is not the one built"

want=$(cd "$src/data" && ls | tr '[:lower:]' '[:upper:]' | sort | tr '\n' ' ')
got=$(cd "$tmp/DATA" && ls | sort | tr '\n' ' ')
[ "$want" = "$got" ] || fail "DATA holds $got, not $want"
for f in "$src"/data/*; do
	name=$(basename "$f" | tr '[:lower:]' '[:upper:]')
	cmp -s "$f" "$tmp/DATA/$name" || fail "DATA\\$name differs from data/"
done

readme=$tmp/README.TXT
lines=$(wc -l <"$readme")
[ "$lines" -gt 0 ] && [ "$(grep -c $'\r$' "$readme")" = "$lines" ] || fail "README.TXT has lines without CR LF"
[ -z "$(tr -d '\r' <"$readme" | awk 'length > 80')" ] || fail "README.TXT has lines over 80 columns"
echo ok
