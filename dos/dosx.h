// dosx: the protected-mode side of our DOS extender, as the pchw layer and the
// system calls use it: real-mode calls, protected-mode vectors, interrupt
// entries for plain functions, low memory, and the exit that restores the machine.
#ifndef DOSX_H_
#define DOSX_H_

#include <stddef.h>
#include <stdint.h>

#include "pchw.h"

enum {
	EXT_CODE32 = 0x08,
	EXT_DATA32 = 0x10,
	EXT_RMFRAME = 56,
	EXT_ISR_SLOTS = 16,
};

/* The control block in the stub's memory (dos/ctl.inc has the same layout). */
#pragma pack(push, 1)
struct ext_ctl_block {
	uint32_t stub_lin, base, mem_size, pm_esp;
	uint16_t rm_sp, rm_ss, tb_off, stub_seg;
	uint32_t tb_size;
	uint32_t pm_back;
	uint16_t pm_back_sel, pad1;
	uint32_t pm_irq;
	uint16_t pm_irq_sel, pad2;
	uint32_t rmcall16;
	uint16_t rmcall16_sel, pad3;
	uint32_t pmret16;
	uint16_t pmret16_sel, pad4;
	uint8_t break_flag, start_mode, pic1_mask, pic2_mask;
	uint32_t gdt_lin, idt_lin;
	uint16_t idtr_limit;
	uint32_t idtr_base;
	uint16_t pad5;
	uint32_t exit_fn;
	uint16_t env_seg, psp_seg;
	uint8_t reset_pit, exit_code;
	uint16_t pad6;
	uint32_t xms_kb;
	uint8_t hooked[256];
	uint8_t pm_hooked[256];
	uint32_t orig_ivt[256];
};
#pragma pack(pop)
static_assert(offsetof(ext_ctl_block, pm_back) == 28, "control block layout");
static_assert(offsetof(ext_ctl_block, break_flag) == 60, "control block layout");
static_assert(offsetof(ext_ctl_block, idtr_limit) == 72, "control block layout");
static_assert(offsetof(ext_ctl_block, exit_fn) == 80, "control block layout");
static_assert(offsetof(ext_ctl_block, hooked) == 96, "control block layout");
static_assert(offsetof(ext_ctl_block, orig_ivt) == 608, "control block layout");

/* a protected-mode vector as the entry code reads it */
struct ext_vec {
	uint32_t offset, selector;
};

extern "C" {
extern ext_ctl_block *ext_ctl;
extern ext_vec ext_pmvec[256];
}

/* A pointer to linear (physical, below 1 MiB + 64 KiB) memory. The program's
   segments start at ext_ctl->base, so low memory lies at a wrapped offset. */
template<class T>
inline T *ext_low(uint32_t linear)
{
	return reinterpret_cast<T *>((uintptr_t)(linear - ext_ctl->base));
}

/* Simulates a real-mode interrupt (kind 0) or far call (kind 1) to the real-mode
   segment:offset target with the registers of r, on the extender's real-mode
   stack; r receives the registers and flags afterwards. */
void ext_rm_call(int kind, uint32_t target, pc_rmregs *r);
/* A real-mode interrupt as DOS would run it (the original vector for those the
   extender itself hooks). */
void ext_rm_int(int intno, pc_rmregs *r);

/* protected-mode vectors */
ext_vec ext_getvect(int vec);
void ext_setvect(int vec, ext_vec v);
/* an interrupt entry that runs fn and returns from the interrupt; {0, 0} when
   every entry is taken */
ext_vec ext_isr_entry_for(void (*fn)());
/* from inside fn: leave through this handler instead of returning */
void ext_chain(ext_vec to);

/* The transfer buffer in low memory: its real-mode segment and offset, and
   where the program sees it. */
uint16_t ext_tb_seg();
uint16_t ext_tb_off();
uint32_t ext_tb_size();
unsigned char *ext_tb();

/* Ends the program: puts back the machine's vectors, interrupt controller,
   timer and video mode, frees the extended memory. */
[[noreturn]] void ext_exit(int status);

/* the signal machinery the C library's signal(), raise() and abort() reach */
long ext_sigaction(int sig, const void *act, void *oact);
long ext_raise(int sig);

#endif
