// pchw: the PC hardware and DOS-extender services that the DOS back end uses:
// ports, the interrupt flag, interrupt vectors, DPMI calls, INT 33h, exit handlers.
#ifndef PCHW_H_
#define PCHW_H_

#include <stdint.h>

/* A protected-mode far pointer to code: 32-bit offset, 16-bit selector. */
struct pc_farptr {
	uint32_t offset;
	uint16_t selector;
};

inline bool pc_farptr_null(pc_farptr p) { return p.offset == 0 && p.selector == 0; }

/* An interrupt handler. The layer saves every register, loads the program's
   data segment before calling it and returns from the interrupt after it. */
typedef void (*pc_isr)();

/* The DPMI real-mode call structure (50 bytes, in this order). */
#pragma pack(push, 1)
struct pc_rmregs {
	uint32_t edi, esi, ebp, reserved, ebx, edx, ecx, eax;
	uint16_t flags, es, ds, fs, gs, ip, cs, sp, ss;
};
#pragma pack(pop)
static_assert(sizeof(pc_rmregs) == 50, "DPMI real-mode call structure");

/* General registers of a register-only software interrupt. */
struct pc_regs {
	uint16_t ax, bx, cx, dx;
};

/* ports */
uint8_t pc_inb(uint16_t port);
void pc_outb(uint16_t port, uint8_t value);

/* the processor's interrupt flag; pc_halt enables interrupts and waits for the next one */
void pc_cli();
void pc_sti();
void pc_halt();

/* protected-mode interrupt vectors */
pc_farptr pc_getvect(int vec);
void pc_setvect(int vec, pc_farptr handler);
pc_farptr pc_isr_address(pc_isr fn);
/* passes the current interrupt on to another handler, which finishes it; the
   calling handler returns straight afterwards */
void pc_chain_intr(pc_farptr handler);

/* DPMI 0300h: simulate a real-mode interrupt. 0 on success, -1 on failure. */
int dpmi_rm_int(int intno, int flags, int stack_words, pc_rmregs *regs);
/* DPMI 0800h / 0801h: map physical memory into the linear address space and
   release the mapping. 0 on success, -1 on failure. */
int dpmi_map_physical(uint32_t phys, uint32_t size, uintptr_t *linear);
int dpmi_free_physical(uintptr_t linear);

/* software interrupt from protected mode with general registers only (INT 33h) */
void pc_int86(int intno, pc_regs *regs);

/* run fn at every normal program exit */
int pc_atexit(void (*fn)());

#endif
