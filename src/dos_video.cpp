// dos_video: mode 13h through the BIOS, the frame copied into VGA memory, the
// palette written to the DAC ports and the wait for vertical retrace.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "dos_hw.h"
#include "pchw.h"
#include "platform.h"

enum {
	VGA_PHYS = 0xA0000,
	VGA_SIZE = 64000,
	DAC_WRITE_INDEX = 0x3C8,
	DAC_DATA = 0x3C9,
	INPUT_STATUS = 0x3DA,
	VRETRACE = 0x08,
};

// Video memory is device memory: volatile keeps every store a real move.
static volatile uint32_t *vga_mem;

int set_video_mode(int mode)
{
	pc_rmregs regs;
	memset(&regs, 0, sizeof regs); // SS:SP 0: the host supplies the real-mode stack
	regs.eax = (uint32_t)mode;
	dpmi_rm_int(0x10, 0, 0, &regs);
	if(regs.eax == 0x100)
		return -1;

	if(mode == 3) {
		if(vga_mem) {
			dpmi_free_physical((uintptr_t)vga_mem);
			vga_mem = nullptr;
		}
		return 0;
	}
	if(vga_mem) // already mapped by an earlier graphics mode switch
		return 0;
	uintptr_t linear = 0;
	if(dpmi_map_physical(VGA_PHYS, VGA_SIZE, &linear) == -1 || !linear) {
		fprintf(stderr, "cannot map the video memory at 0xA0000, frames will not be shown\n");
		return -1;
	}
	vga_mem = (volatile uint32_t *)linear;
	return 0;
}

void set_palette(int first, const pal_color *colors, int count)
{
	pc_outb(DAC_WRITE_INDEX, (uint8_t)first);
	for(int i = 0; i < count; i++) {
		pc_outb(DAC_DATA, (uint8_t)(colors[i].r >> 2));
		pc_outb(DAC_DATA, (uint8_t)(colors[i].g >> 2));
		pc_outb(DAC_DATA, (uint8_t)(colors[i].b >> 2));
	}
}

void set_pal_entry(int index, int r, int g, int b)
{
	pal_color c = {r, g, b};
	set_palette(index, &c, 1);
}

void copy_frame(const unsigned char *pixels)
{
	volatile uint32_t *dst = vga_mem;
	if(!dst) // not in graphics mode or the mapping failed
		return;
	for(int i = 0; i < VGA_SIZE / 4; i++) {
		uint32_t w;
		memcpy(&w, pixels + 4 * i, 4);
		dst[i] = w;
	}
}

void wait_vsync()
{
	while(pc_inb(INPUT_STATUS) & VRETRACE)
		;
	while(!(pc_inb(INPUT_STATUS) & VRETRACE))
		;
}

// The fatal-signal exit. The signal may have interrupted the allocator or the
// C library, where the exit handlers that exit() runs could wait for ever, so
// the timer and the keyboard are given back here directly, none of it taking
// a lock or freeing memory, and _Exit ends the program without running them.
void fatal_restore(const char *msg)
{
	set_video_mode(3);
	fputs(msg, stderr);
	cleanup_keyboard();
	cleanup_timer();
}

void fatal_exit(const char *msg)
{
	fatal_restore(msg);
	_Exit(1);
}
