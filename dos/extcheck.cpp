// EXTCHK.EXE: checks of the extender that need no keyboard, run in DOSBox.
// The break keys: the BIOS calls INT 1Bh on Ctrl+Break and DOS INT 23h on
// Ctrl+C, from real mode; each must reach the program as SIGINT once back in
// protected mode. The back end's clock against the BIOS clock: with
// init_timer(0) our handler rides INT 1Ch, which the BIOS calls from real
// mode, so every BIOS tick must count 55 ms; with init_timer(100) our handler
// owns INT 8 and runs the BIOS's each time 65536 timer cycles have passed, so
// while our clock counts a second the BIOS clock must move its own 18.2 ticks. And interrupts that come while
// real-mode code runs on a stack of its own (as DOS does inside its calls)
// must reach our handler too: while such code waits for 10 BIOS ticks, our
// clock must count the 500 ms that they take at 100 Hz. Errorlevel 0 when
// all hold, 1 (with the figures) when not.
#include <signal.h>
#include <stdio.h>
#include <string.h>

#include "dos_hw.h"
#include "dosx.h"
#include "platform.h"

static uint32_t bios_ticks()
{
	return *ext_low<volatile uint32_t>(0x46C);
}

static volatile int sigints;

static void on_sigint(int)
{
	sigints++;
}

// runs the real-mode handler of vec as the BIOS or DOS would call it
static void call_real_mode_vector(int vec)
{
	pc_rmregs r;
	memset(&r, 0, sizeof r);
	ext_rm_call(0, *ext_low<volatile uint32_t>((uint32_t)vec * 4), &r);
}

// Real-mode code, far-called at offset 0 of its segment: moves to a stack in
// the segment STACK_SEG_AT bytes on (patched in), waits with interrupts on
// until the BIOS clock has moved 10 ticks, and returns on the caller's stack.
//	mov [cs:old_ss], ss / mov [cs:old_sp], sp / mov ax, seg / mov ss, ax
//	mov sp, 0x1000 / sti / push 0x40 / pop es / mov bx, [es:0x6C] / add bx, 10
//	.wait: hlt / cmp [es:0x6C], bx / jne .wait
//	cli / mov ss, [cs:old_ss] / mov sp, [cs:old_sp] / retf / old_ss dw 0 / old_sp dw 0
static const unsigned char wait_on_own_stack[] = {
	0x2e,
	0x8c,
	0x16,
	0x32,
	0x00,
	0x2e,
	0x89,
	0x26,
	0x34,
	0x00,
	0xb8,
	0x34,
	0x12,
	0x8e,
	0xd0,
	0xbc,
	0x00,
	0x10,
	0xfb,
	0x6a,
	0x40,
	0x07,
	0x26,
	0x8b,
	0x1e,
	0x6c,
	0x00,
	0x83,
	0xc3,
	0x0a,
	0xf4,
	0x26,
	0x39,
	0x1e,
	0x6c,
	0x00,
	0x75,
	0xf8,
	0xfa,
	0x2e,
	0x8e,
	0x16,
	0x32,
	0x00,
	0x2e,
	0x8b,
	0x26,
	0x34,
	0x00,
	0xcb,
	0x00,
	0x00,
	0x00,
	0x00,
};
static const int STACK_SEG_IMM = 11;         // where the stack's segment goes
static const uint32_t STACK_SEG_AT = 0x4000; // 16 KiB into the transfer buffer

int main()
{
	int failures = 0;

	signal(SIGINT, on_sigint);
	const int break_vectors[] = {0x1B, 0x23};
	for(int vec : break_vectors) {
		int before = sigints;
		call_real_mode_vector(vec);
		printf("INT %02Xh in real mode: %d SIGINT\n", vec, sigints - before);
		if(sigints - before != 1)
			failures++;
	}
	signal(SIGINT, SIG_DFL);

	init_timer(0);
	uint32_t t0 = bios_ticks();
	while(bios_ticks() == t0)
		;
	unsigned long m0 = get_msec();
	t0 = bios_ticks();
	while(bios_ticks() - t0 < 10)
		;
	unsigned long user_ms = get_msec() - m0;
	printf("init_timer(0): 10 BIOS ticks counted %lu ms\n", user_ms);
	// one tick of slack either way: the two reads are not taken together
	if(user_ms < 9 * 55 || user_ms > 11 * 55)
		failures++;
	cleanup_timer();

	init_timer(100);
	unsigned long m1 = get_msec();
	while(get_msec() == m1)
		;
	m1 = get_msec();
	uint32_t t1 = bios_ticks();
	while(get_msec() - m1 < 1000)
		;
	uint32_t bios = bios_ticks() - t1;
	printf("init_timer(100): 1000 ms moved the BIOS clock %lu ticks\n", (unsigned long)bios);
	if(bios < 17 || bios > 19)
		failures++;

	// the transfer buffer is paragraph-aligned: the code sits at offset 0
	uint16_t seg = (uint16_t)(ext_tb_seg() + ext_tb_off() / 16);
	uint16_t stack_seg = (uint16_t)(seg + STACK_SEG_AT / 16);
	memcpy(ext_tb(), wait_on_own_stack, sizeof wait_on_own_stack);
	memcpy(ext_tb() + STACK_SEG_IMM, &stack_seg, 2);
	pc_rmregs r;
	memset(&r, 0, sizeof r);
	unsigned long m2 = get_msec();
	ext_rm_call(1, (uint32_t)seg << 16, &r);
	unsigned long own_ms = get_msec() - m2;
	printf("real mode on its own stack: 10 BIOS ticks counted %lu ms\n", own_ms);
	if(own_ms < 450 || own_ms > 560)
		failures++;
	cleanup_timer();
	return failures ? 1 : 0;
}
