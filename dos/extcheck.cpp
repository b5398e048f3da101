// EXTCHK.EXE: checks of the extender that need no keyboard, run in DOSBox.
// The break keys: the BIOS calls INT 1Bh on Ctrl+Break and DOS INT 23h on
// Ctrl+C, from real mode; each must reach the program as SIGINT once back in
// protected mode. The back end's clock against the BIOS clock: with
// init_timer(0) our handler rides INT 1Ch, which the BIOS calls from real
// mode, so every BIOS tick must count 55 ms; with init_timer(100) our handler
// owns INT 8 and runs the BIOS's every 5th tick, so while our clock counts a
// second the BIOS clock must move 20 ticks. Errorlevel 0 when all hold, 1
// (with the figures) when not.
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

int main()
{
	int failures = 0;

	signal(SIGINT, on_sigint);
	const int break_vectors[] = {0x1B, 0x23};
	for (int vec : break_vectors) {
		int before = sigints;
		call_real_mode_vector(vec);
		printf("INT %02Xh in real mode: %d SIGINT\n", vec, sigints - before);
		if (sigints - before != 1)
			failures++;
	}
	signal(SIGINT, SIG_DFL);

	init_timer(0);
	uint32_t t0 = bios_ticks();
	while (bios_ticks() == t0)
		;
	unsigned long m0 = get_msec();
	t0 = bios_ticks();
	while (bios_ticks() - t0 < 10)
		;
	unsigned long user_ms = get_msec() - m0;
	printf("init_timer(0): 10 BIOS ticks counted %lu ms\n", user_ms);
	// one tick of slack either way: the two reads are not taken together
	if (user_ms < 9 * 55 || user_ms > 11 * 55)
		failures++;
	cleanup_timer();

	init_timer(100);
	unsigned long m1 = get_msec();
	while (get_msec() == m1)
		;
	m1 = get_msec();
	uint32_t t1 = bios_ticks();
	while (get_msec() - m1 < 1000)
		;
	uint32_t bios = bios_ticks() - t1;
	printf("init_timer(100): 1000 ms moved the BIOS clock %lu ticks\n", (unsigned long)bios);
	if (bios < 19 || bios > 21)
		failures++;
	cleanup_timer();
	return failures ? 1 : 0;
}
