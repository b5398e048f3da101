#!/bin/sh
# check486 OBJDUMP FILE: fails, naming each one, when the code of FILE (an
# ELF image or object) holds an instruction that a 486 does not have: the
# Pentium's and later processors' (cmov, fcomi, long NOPs, endbr32, rdtsc,
# cmpxchg8b, ...) and every MMX or SSE instruction.
objdump=$1
file=$2
listing=$("$objdump" -d --no-show-raw-insn -M i386 "$file") || exit 1
bad=$(printf '%s\n' "$listing" | awk '
/^[0-9a-f]+ <.*>:$/ { fn = $2; next }
/^ *[0-9a-f]+:\t/ {
	line = $0
	sub(/^ *[0-9a-f]+:\t/, "", line)
	split(line, w, /[ \t]+/)
	m = w[1]
	if (m ~ /^(rep|repz|repnz|repe|repne|lock|data16|addr16|cs|ds|es|ss|fs|gs)$/)
		m = w[2]
	if (m ~ /^(cmov|fcmov|fcomi|fucomi|endbr|nopw$|nopl$|rdtsc|rdpmc|rdmsr|wrmsr|cmpxchg8b|sysenter|sysexit|syscall|sysret|fxsave|fxrstor|fisttp|ldmxcsr|stmxcsr|prefetch|movnti|[lsm]fence|clflush|emms|femms|popcnt|lzcnt|tzcnt|movbe|crc32|rdrand|rdseed|xgetbv|ud1)/ \
	    || line ~ /%(x|y|z)?mm[0-9]/)
		printf "  %s %s\n", fn, line
}')
if [ -n "$bad" ]; then
	echo "check486: $file holds instructions a 486 does not have:" >&2
	printf '%s\n' "$bad" | head -n 40 >&2
	exit 1
fi
