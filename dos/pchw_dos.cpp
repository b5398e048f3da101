// pchw on our DOS extender: the processor's own port and interrupt-flag
// instructions, and the extender's vectors, interrupt entries and real-mode calls.
#include <stdlib.h>

#include "dosx.h"
#include "pchw.h"

enum { LOW_END = 0x110000 }; // what real mode can address, the HMA included

uint8_t pc_inb(uint16_t port)
{
	uint8_t v;
	asm volatile("inb %1, %0"
		     : "=a"(v)
		     : "Nd"(port));
	return v;
}

void pc_outb(uint16_t port, uint8_t value)
{
	asm volatile("outb %0, %1"
		     :
		     : "a"(value), "Nd"(port));
}

void pc_cli() { asm volatile("cli"
			     :
			     :
			     : "memory"); }
void pc_sti() { asm volatile("sti"
			     :
			     :
			     : "memory"); }
void pc_halt() { asm volatile("sti; hlt"
			      :
			      :
			      : "memory"); }

pc_farptr pc_getvect(int vec)
{
	ext_vec v = ext_getvect(vec);
	return pc_farptr{v.offset, (uint16_t)v.selector};
}

void pc_setvect(int vec, pc_farptr handler)
{
	ext_setvect(vec, ext_vec{handler.offset, handler.selector});
}

pc_farptr pc_isr_address(pc_isr fn)
{
	ext_vec v = ext_isr_entry_for(fn);
	return pc_farptr{v.offset, (uint16_t)v.selector};
}

void pc_chain_intr(pc_farptr handler)
{
	ext_chain(ext_vec{handler.offset, handler.selector});
}

int dpmi_rm_int(int intno, int flags, int stack_words, pc_rmregs *regs)
{
	(void)flags;
	// calls run on the extender's own real-mode stack only
	if(stack_words != 0 || regs->ss != 0 || regs->sp != 0)
		return -1;
	ext_rm_int(intno, regs);
	return 0;
}

// Physical memory below LOW_END is always addressable (the program's
// segments wrap around to it); nothing above it can be mapped without paging.
int dpmi_map_physical(uint32_t phys, uint32_t size, uintptr_t *linear)
{
	if(size == 0 || phys >= LOW_END || size > LOW_END - phys)
		return -1;
	*linear = (uintptr_t)ext_low<unsigned char>(phys);
	return 0;
}

int dpmi_free_physical(uintptr_t linear)
{
	uint32_t phys = (uint32_t)linear + ext_ctl->base;
	return phys < LOW_END ? 0 : -1;
}

// INT 33h and INT 10h are issued as real software interrupts, which the
// extender reflects to real mode with the general registers.
void pc_int86(int intno, pc_regs *regs)
{
	uint32_t a = regs->ax, b = regs->bx, c = regs->cx, d = regs->dx;
	switch(intno) {
	case 0x33:
		asm volatile("int $0x33"
			     : "+a"(a), "+b"(b), "+c"(c), "+d"(d)
			     :
			     : "memory", "cc");
		break;
	case 0x10:
		asm volatile("int $0x10"
			     : "+a"(a), "+b"(b), "+c"(c), "+d"(d)
			     :
			     : "memory", "cc");
		break;
	default: {
		pc_rmregs r = {};
		r.eax = a;
		r.ebx = b;
		r.ecx = c;
		r.edx = d;
		ext_rm_int(intno, &r);
		a = r.eax;
		b = r.ebx;
		c = r.ecx;
		d = r.edx;
		break;
	}
	}
	regs->ax = (uint16_t)a;
	regs->bx = (uint16_t)b;
	regs->cx = (uint16_t)c;
	regs->dx = (uint16_t)d;
}

int pc_atexit(void (*fn)())
{
	return atexit(fn);
}
