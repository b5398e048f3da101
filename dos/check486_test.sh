#!/bin/sh
# check486_test.sh CHECK486 OBJDUMP NASM WORKDIR: the 486 check fails on an
# object holding each instruction a 486 lacks (and names it), and passes
# one with the 486's own newer instructions.
check=$1
objdump=$2
nasm=$3
work=$4
mkdir -p "$work"
failures=0

# assembles the instruction into a function f and runs the check on it
run() {
	printf 'bits 32\ncpu any\nglobal f\nsection .text\nf:\n\t%s\n\tret\n' "$1" >"$work/t.asm"
	"$nasm" -f elf32 -o "$work/t.o" "$work/t.asm" || { echo "nasm refused: $1"; exit 2; }
	"$check" "$objdump" "$work/t.o" 2>"$work/t.err"
}

# instruction; the mnemonic the check must name
while IFS=';' read -r insn name; do
	[ -n "$insn" ] || continue
	if run "$insn"; then
		echo "FAIL: accepted $insn"
		failures=$((failures + 1))
	elif ! grep -q "<f>: $name" "$work/t.err"; then
		echo "FAIL: $insn refused without naming it:"
		cat "$work/t.err"
		failures=$((failures + 1))
	fi
done <<'TABLE'
cmove eax, ebx;cmove
fcmovb st0, st1;fcmovb
fcomi st0, st1;fcomi
fucomip st0, st1;fucomip
endbr32;endbr32
nop dword [eax + eax];nopl
nop word [eax];nopw
rdtsc;rdtsc
cmpxchg8b [eax];cmpxchg8b
sysenter;sysenter
addss xmm0, xmm1;addss
movq mm0, mm1;movq
emms;emms
pxor xmm0, xmm0;pxor
ldmxcsr [eax];ldmxcsr
fisttp dword [eax];fisttp
popcnt eax, ebx;popcnt
lfence;lfence
TABLE

# what a 486 does have, up to its own additions
for insn in 'bswap eax' 'xadd [eax], ebx' 'cmpxchg [eax], ebx' 'invd' 'fsqrt' 'fcomp st1' \
	'imul eax, ebx, 3' 'movzx eax, byte [ebx]' 'bsf eax, ebx' 'rep movsd' 'nop' 'ud2'; do
	if ! run "$insn"; then
		echo "FAIL: refused $insn:"
		cat "$work/t.err"
		failures=$((failures + 1))
	fi
done

[ $failures -eq 0 ] && echo "all cases passed"
[ $failures -eq 0 ]
