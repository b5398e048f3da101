// dosx: the protected-mode side of our DOS extender: start-up tables, real-mode
// calls, protected-mode vectors and interrupt entries, processor exceptions
// turned into signals, and the exit that gives the machine back.
#include "dosx.h"

#include <signal.h>
#include <string.h>

#include "dossys.h"

extern "C" {
ext_ctl_block *ext_ctl; // set by the start-up code
ext_vec ext_pmvec[256];
void (*ext_isr_fn[EXT_ISR_SLOTS])();
uint32_t ext_chain_pending;
ext_vec ext_chain_target;

// entry points in dos/pmode.asm
extern const uint32_t ext_idt_entry[256], ext_reflector[256], ext_isr_entry[EXT_ISR_SLOTS];
extern char ext_pm_irq[];
extern char __bss_end[];
void ext_rm_switch();
uint32_t ext_init();
void ext_exception(struct ext_xframe *f);
void ext_reflect(struct ext_rframe *f);
}

namespace {

const uint32_t STACK_BYTES = 256 * 1024; // as the stub reserves
const uint32_t START_BLOCK = 8192;       // argc, argv, environment, auxv
const int MAX_ENV = 64, MAX_ARGS = 32;   // 1 KiB of pointers holds both

// what the entry code pushed (dos/pmode.asm: exc_common, refl_common)
}

struct ext_xframe {
	uint32_t gs, fs, es, ds;
	uint32_t edi, esi, ebp, esp0, ebx, edx, ecx, eax;
	uint32_t vec, err, eip, cs, eflags;
};

struct ext_rframe {
	uint32_t es, ds;
	uint32_t edi, esi, ebp, esp0, ebx, edx, ecx, eax;
	uint32_t vec, eip, cs, eflags;
};

namespace {

uint32_t irq_save()
{
	uint32_t fl;
	asm volatile("pushfl; popl %0; cli"
		     : "=r"(fl)
		     :
		     : "memory");
	return fl;
}

void irq_restore(uint32_t fl)
{
	if(fl & 0x200)
		asm volatile("sti"
			     :
			     :
			     : "memory");
}

bool hardware_vector(int v)
{
	return (v >= 8 && v < 16) || (v >= 0x70 && v < 0x78);
}

uintptr_t sig_handler[65];

// Writes to DOS's standard error without the C library, whose state an
// exception may have left half-changed.
void raw_write(const char *s)
{
	size_t n = strlen(s);
	while(n) {
		size_t k = n < ext_tb_size() ? n : ext_tb_size();
		memcpy(ext_tb(), s, k);
		pc_rmregs r;
		memset(&r, 0, sizeof r);
		r.eax = 0x4000;
		r.ebx = 2;
		r.ecx = (uint32_t)k;
		r.edx = ext_tb_off();
		r.ds = ext_tb_seg();
		ext_rm_int(0x21, &r);
		s += k;
		n -= k;
	}
}

char *hex(char *p, uint32_t v, int digits)
{
	for(int i = digits - 1; i >= 0; i--)
		*p++ = "0123456789ABCDEF"[(v >> (4 * i)) & 15];
	*p = 0;
	return p;
}

// the video mode found at start, set by the extender itself (the program's
// console output is kept)
void text_mode()
{
	pc_rmregs r;
	memset(&r, 0, sizeof r);
	r.eax = ext_ctl->start_mode;
	ext_rm_call(0, *ext_low<volatile uint32_t>(0x10 * 4), &r);
}

} // namespace

extern "C" uint32_t ext_init()
{
	ext_ctl_block *c = ext_ctl;
	c->pm_irq = (uint32_t)(uintptr_t)ext_pm_irq;

	uint32_t *idt = ext_low<uint32_t>(c->idt_lin);
	for(int v = 0; v < 256; v++) {
		uint32_t off = ext_idt_entry[v];
		uint32_t type = v == 0x80 ? 0x8F : 0x8E; // system calls keep IF as it was
		idt[2 * v] = (uint32_t)EXT_CODE32 << 16 | (off & 0xFFFF);
		idt[2 * v + 1] = (off & 0xFFFF0000) | type << 8;
		ext_pmvec[v] = ext_vec{ext_reflector[v], EXT_CODE32};
	}
	asm volatile("lidt (%0)"
		     :
		     : "r"(&c->idtr_limit)
		     : "memory");

	uint32_t heap_lo = ((uint32_t)(uintptr_t)__bss_end + 4095) & ~4095u;
	sys_mem_init(heap_lo, c->mem_size - STACK_BYTES);

	// The C library's start-up block: argc, argv (the .EXE's path, then the
	// words of the command tail), the DOS environment, and an auxiliary
	// vector with the page size.
	uint32_t *blk = (uint32_t *)(uintptr_t)(c->mem_size - START_BLOCK);
	char *str = (char *)blk + 1024, *str_end = (char *)blk + START_BLOCK;
	auto keep = [&](const char *text, size_t n) -> char * {
		if(str + n + 1 > str_end)
			return nullptr;
		char *at = str;
		memcpy(at, text, n);
		at[n] = 0;
		str += n + 1;
		return at;
	};
	const char *env = ext_low<const char>((uint32_t)c->env_seg * 16);
	const char *envp[MAX_ENV], *argv[MAX_ARGS];
	int nenv = 0, argc = 0;
	const char *e = env;
	while(*e && e - env < 32768) {
		size_t n = strlen(e);
		if(nenv < MAX_ENV && (envp[nenv] = keep(e, n)))
			nenv++;
		e += n + 1;
	}
	const char *path = e + 3; // after the final 0 and the string count
	if((argv[argc] = keep(path, strlen(path))))
		argc++;
	const uint8_t *psp = ext_low<const uint8_t>((uint32_t)c->psp_seg * 16);
	const char *tail = (const char *)psp + 0x81, *tail_end = tail + (psp[0x80] < 127 ? psp[0x80] : 127);
	while(tail < tail_end && argc < MAX_ARGS) {
		while(tail < tail_end && (*tail == ' ' || *tail == '\t'))
			tail++;
		const char *w = tail;
		while(tail < tail_end && *tail != ' ' && *tail != '\t' && *tail != '\r')
			tail++;
		if(tail > w && (argv[argc] = keep(w, (size_t)(tail - w))))
			argc++;
		if(tail < tail_end && *tail == '\r')
			break;
	}
	uint32_t *p = blk;
	*p++ = (uint32_t)argc;
	for(int i = 0; i < argc; i++)
		*p++ = (uint32_t)(uintptr_t)argv[i];
	*p++ = 0;
	for(int i = 0; i < nenv; i++)
		*p++ = (uint32_t)(uintptr_t)envp[i];
	*p++ = 0;
	*p++ = 6; // AT_PAGESZ
	*p++ = 4096;
	*p++ = 0; // AT_NULL
	*p++ = 0;
	return (uint32_t)(uintptr_t)blk;
}

/* ---- real-mode calls ---- */

void ext_rm_call(int kind, uint32_t target, pc_rmregs *r)
{
	uint32_t fl = irq_save();
	// the register block sits just below where the real-mode stack starts
	uint8_t *f = ext_low<uint8_t>((uint32_t)ext_ctl->rm_ss * 16 + ext_ctl->rm_sp - EXT_RMFRAME);
	memcpy(f, r, sizeof *r);
	memcpy(f + 50, &target, 4);
	f[54] = (uint8_t)kind;
	ext_rm_switch();
	memcpy(r, f, sizeof *r);
	irq_restore(fl);
	if(ext_ctl->break_flag) {
		ext_ctl->break_flag = 0;
		ext_raise(SIGINT);
	}
}

void ext_rm_int(int intno, pc_rmregs *r)
{
	intno &= 0xFF;
	if(intno == 0x10 && ((r->eax >> 8) & 0xFF) == 0)
		sys_console_mode_switched();
	uint32_t target = ext_ctl->hooked[intno] ? ext_ctl->orig_ivt[intno]
						 : *ext_low<volatile uint32_t>((uint32_t)intno * 4);
	ext_rm_call(0, target, r);
}

extern "C" void ext_reflect(ext_rframe *f)
{
	pc_rmregs r;
	memset(&r, 0, sizeof r);
	memcpy(&r, &f->edi, 32);
	r.reserved = 0;
	r.flags = (uint16_t)(f->eflags & ~0x100u);
	ext_rm_int((int)f->vec, &r);
	if(hardware_vector((int)f->vec))
		return; // the interrupted code's registers stay as they were
	uint32_t esp0 = f->esp0;
	memcpy(&f->edi, &r, 32);
	f->esp0 = esp0;
	const uint32_t status = 0x8D5; // CF PF AF ZF SF OF
	f->eflags = (f->eflags & ~status) | (r.flags & status);
}

/* ---- protected-mode vectors ---- */

ext_vec ext_getvect(int vec)
{
	return ext_pmvec[vec & 0xFF];
}

void ext_setvect(int vec, ext_vec v)
{
	vec &= 0xFF;
	uint32_t fl = irq_save();
	ext_pmvec[vec] = v;
	// real-mode interrupts on this vector now have to reach protected mode
	ext_ctl->pm_hooked[vec] = !(v.offset == ext_reflector[vec] && v.selector == EXT_CODE32);
	irq_restore(fl);
}

ext_vec ext_isr_entry_for(void (*fn)())
{
	int free_slot = -1;
	for(int i = 0; i < EXT_ISR_SLOTS; i++) {
		if(ext_isr_fn[i] == fn)
			return ext_vec{ext_isr_entry[i], EXT_CODE32};
		if(!ext_isr_fn[i] && free_slot < 0)
			free_slot = i;
	}
	if(free_slot < 0)
		return ext_vec{0, 0};
	ext_isr_fn[free_slot] = fn;
	return ext_vec{ext_isr_entry[free_slot], EXT_CODE32};
}

void ext_chain(ext_vec to)
{
	ext_chain_target = to;
	ext_chain_pending = 1;
}

/* ---- low memory ---- */

uint16_t ext_tb_seg() { return ext_ctl->stub_seg; }
uint16_t ext_tb_off() { return ext_ctl->tb_off; }
uint32_t ext_tb_size() { return ext_ctl->tb_size; }
unsigned char *ext_tb() { return ext_low<unsigned char>(ext_ctl->stub_lin + ext_ctl->tb_off); }

/* ---- signals ---- */

long ext_sigaction(int sig, const void *act, void *oact)
{
	if(sig < 1 || sig > 64)
		return -22; // EINVAL
	// the kernel's record: handler, flags, restorer, mask
	if(oact) {
		memset(oact, 0, 20);
		memcpy(oact, &sig_handler[sig], 4);
	}
	if(act)
		memcpy(&sig_handler[sig], act, 4);
	return 0;
}

long ext_raise(int sig)
{
	if(sig < 1 || sig > 64)
		return -22;
	uintptr_t h = sig_handler[sig];
	if(h == (uintptr_t)SIG_IGN)
		return 0;
	if(h == (uintptr_t)SIG_DFL) {
		if(sig == SIGCHLD || sig == SIGWINCH || sig == SIGURG)
			return 0;
		char msg[64] = "MARLCRES: ended by signal 0x";
		char *p = hex(msg + strlen(msg), (uint32_t)sig, 2);
		strcpy(p, "\r\n");
		text_mode();
		raw_write(msg);
		ext_exit(128 + sig);
	}
	((void (*)(int))h)(sig);
	return 0;
}

extern "C" void ext_exception(ext_xframe *f)
{
	int sig;
	switch(f->vec) {
	case 0:  // divide error
	case 7:  // no coprocessor
	case 16: // coprocessor error
		sig = SIGFPE;
		break;
	case 6: // invalid opcode
		sig = SIGILL;
		break;
	case 1:
	case 3:
		sig = SIGTRAP;
		break;
	default: // protection, stack, segment and alignment faults
		sig = SIGSEGV;
		break;
	}
	uintptr_t h = sig_handler[sig];
	if(h != (uintptr_t)SIG_DFL && h != (uintptr_t)SIG_IGN) {
		if(f->eflags & 0x200)
			asm volatile("sti"
				     :
				     :
				     : "memory");
		((void (*)(int))h)(sig);
	}
	// no handler, or it came back: the faulting code cannot go on
	char msg[96] = "MARLCRES: processor exception 0x";
	char *p = hex(msg + strlen(msg), f->vec, 2);
	strcpy(p, " at ");
	p = hex(p + 4, f->cs, 4);
	*p++ = ':';
	p = hex(p, f->eip, 8);
	strcpy(p, "\r\n");
	text_mode();
	raw_write(msg);
	ext_exit(128 + sig);
}

/* ---- exit ---- */

void ext_exit(int status)
{
	// Still in graphics mode (a start-up that failed after the switch): text
	// mode back, and what the program printed since, so it can be read.
	pc_rmregs m;
	memset(&m, 0, sizeof m);
	m.eax = 0x0F00;
	ext_rm_int(0x10, &m);
	if((m.eax & 0x7F) != ext_ctl->start_mode) {
		text_mode();
		sys_console_replay();
	}
	asm volatile("cli"
		     :
		     :
		     : "memory");
	// A timer handler still in place means the program did not give the
	// timer back: the stub puts the chip back at the BIOS rate.
	ext_ctl->reset_pit = ext_ctl->pm_hooked[8];
	pc_rmregs r;
	memset(&r, 0, sizeof r);
	r.eax = (uint32_t)status & 0xFF;
	ext_rm_call(1, ext_ctl->exit_fn, &r);
	for(;;)
		asm volatile("hlt");
}
