// testhooks: MARLTEST.EXE, the DOS program with hooks for the DOSBox tests,
// wrapped around its keyboard and frame calls at link time (the product,
// MARLCRES.EXE, links none of this). On standard output it writes every key
// press the program reads ("key 119"), a frame-rate line once a second and,
// at exit, how far the BIOS clock went while the program's own clock ran;
// at the first frame it also writes READY.TXT in the current folder (DOSBox
// holds back a file's writes from the host until it is closed).
// Keys that the walkthrough ignores make it fault, to show the fatal-signal
// exit: F divides by zero (SIGFPE), I runs an invalid opcode (SIGILL), G loads
// a selector beyond the descriptor table (SIGSEGV), B calls abort (SIGABRT).
// R stays two seconds in a real-mode call (INT 15h, 86h), so that keys
// pressed meanwhile must come through the extender's reflection.
// The environment variable MTQUIT=ms makes the program press Esc itself once
// its clock passes that many milliseconds; with MTKEY=c it presses c first
// (MTKEY=f: the divide fault, and so on), for tests without a keyboard.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "dosx.h"
#include "platform.h"

extern "C" int __real__Z9kb_getkeyv();
extern "C" void __real__Z10copy_framePKh(const unsigned char *pixels);

namespace {

unsigned long quit_ms;
int quit_key = 27;
unsigned long start_msec, last_report, frames;
uint32_t start_ticks;
bool started;

uint32_t bios_ticks()
{
	return *ext_low<volatile uint32_t>(0x46C);
}

// Standard output is usually a file on a folder that DOSBox mounts: DOS's
// commit call hands what was written to the host at once.
void flush_out()
{
	fflush(stdout);
	pc_rmregs r;
	memset(&r, 0, sizeof r);
	r.eax = 0x6800;
	r.ebx = 1;
	ext_rm_int(0x21, &r);
}

void report_clocks()
{
	unsigned long ms = get_msec() - start_msec;
	uint32_t ticks = bios_ticks() - start_ticks;
	printf("bios ticks %lu in %lu ms\n", (unsigned long)ticks, ms);
	flush_out();
}

void stall_in_real_mode()
{
	printf("stall begin\n");
	flush_out();
	pc_rmregs r;
	memset(&r, 0, sizeof r);
	r.eax = 0x8600;
	r.ecx = 2000000 >> 16; // microseconds in CX:DX
	r.edx = 2000000 & 0xFFFF;
	ext_rm_int(0x15, &r);
	printf("stall end\n");
	flush_out();
}

} // namespace

extern "C" int __wrap__Z9kb_getkeyv()
{
	int k = __real__Z9kb_getkeyv();
	if(k == -1) {
		if(!quit_ms || !started || get_msec() - start_msec < quit_ms)
			return -1;
		k = quit_key;
		if(k == 27)
			quit_ms = 0;
		quit_key = 27; // Esc next, if that key did not end the program
	}
	printf("key %d\n", k);
	flush_out();
	switch(k) {
	case 'f': // in assembly: the compiler may turn a division by a known 0 into anything
		asm volatile("xorl %%edx, %%edx; movl $1, %%eax; xorl %%ecx, %%ecx; divl %%ecx"
			     :
			     :
			     : "eax", "ecx", "edx", "cc");
		break;
	case 'i':
		asm volatile("ud2");
		break;
	case 'g':
		asm volatile("movw $0xFFF8, %%ax; movw %%ax, %%fs"
			     :
			     :
			     : "eax");
		break;
	case 'b':
		abort();
	case 'r':
		stall_in_real_mode();
		break;
	default:
		break;
	}
	return k;
}

extern "C" void __wrap__Z10copy_framePKh(const unsigned char *pixels)
{
	__real__Z10copy_framePKh(pixels);
	unsigned long now = get_msec();
	if(!started) {
		started = true;
		// a file closed at once: DOSBox hands it to the host then
		FILE *ready = fopen("READY.TXT", "w");
		if(ready) {
			fputs("ready\n", ready);
			fclose(ready);
		}
		const char *q = getenv("MTQUIT");
		quit_ms = q ? strtoul(q, nullptr, 10) : 0;
		const char *key = getenv("MTKEY");
		if(key && key[0])
			quit_key = (unsigned char)key[0];
		start_msec = last_report = now;
		start_ticks = bios_ticks();
		atexit(report_clocks);
		printf("ready\n");
		flush_out();
		return;
	}
	frames++;
	unsigned long dt = now - last_report;
	if(dt >= 1000) {
		// tenths, in integers: no formatting of floats on the way
		unsigned long tenths = frames * 10000 / dt;
		printf("framerate: %lu.%lu\n", tenths / 10, tenths % 10);
		last_report = now;
		frames = 0;
	}
}
