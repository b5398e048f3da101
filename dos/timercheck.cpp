// TIMERCHK.EXE: the DOS back end's clock on the extender, against the BIOS
// clock. With init_timer(0) our handler rides INT 1Ch, which the BIOS calls
// from real mode: every BIOS tick must count 55 ms. With init_timer(100) our
// handler owns INT 8 and runs the BIOS's every 5th tick: while our clock
// counts a second, the BIOS clock must move 20 ticks. Errorlevel 0 when both
// hold, 1 (with the figures) when not.
#include <stdio.h>

#include "dos_hw.h"
#include "dosx.h"
#include "platform.h"

static uint32_t bios_ticks()
{
	return *ext_low<volatile uint32_t>(0x46C);
}

int main()
{
	int failures = 0;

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
