// simpc: a simulated PC implementing the pchw layer: VGA (mode, video memory,
// DAC, retrace), 8253 timer, 8259 interrupt controller, keyboard, INT 33h mouse.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <thread>
#include <vector>

#include "simpc.h"

namespace {

typedef std::chrono::steady_clock sclock;

const int INTR_SIGNAL = SIGUSR1;

enum {
	SYS_CS = 0x0008,  // the system's code: BIOS and extender handlers
	PROG_CS = 0x0170, // the program's code
	CODE_BASE = 0x1000,
	CODE_STRIDE = 0x10,
	VRAM_PHYS = 0xA0000,
	VRAM_SIZE = 0x10000,
	KBD_FIFO = 16, // the keyboard's own buffer
	PORT_LOG_MAX = 1 << 16,
};

struct code_entry {
	pc_isr fn;
	uint16_t selector;
};

// The whole machine behind one lock. The thread that powered the machine on
// is its processor: interrupt handlers run only there, between two steps of
// the main line, so the main line never runs in the middle of a handler. Other
// threads (the timer, the screen, tests) raise a request and poke the
// processor with INTR_SIGNAL; its signal handler takes the interrupt.
struct machine {
	std::mutex m;
	std::condition_variable cv; // wakes the clock thread to stop
	bool on;

	pthread_t cpu;
	bool intr_enabled, in_handler;
	unsigned long delivered;

	uint8_t irr, isr; // interrupt controller: requested and in-service lines
	unsigned long eoi_count;

	pc_farptr vec[256], power_on_vec[256];
	std::vector<code_entry> code;

	uint8_t pit_ctrl;
	bool pit_high_next;
	uint8_t pit_low;
	unsigned divisor;

	uint8_t kbd_fifo[KBD_FIFO]; // fixed ring: handlers must not allocate
	int kbd_head, kbd_count;
	uint8_t kbd_latch;

	int mode;
	alignas(4) uint8_t vram[VRAM_SIZE];
	std::vector<uintptr_t> mappings;
	bool fail_map;
	uint8_t dac[256][3];
	int dac_index, dac_comp;

	bool real_time;
	uint64_t manual_ns;
	sclock::time_point t0;

	bool mouse_present;
	simpc_mouse mouse;

	unsigned long system_ticks, user_ticks, bios_keys;
	std::vector<std::pair<uint16_t, uint8_t>> port_log;
	simpc_rmcall last_rm;

	std::thread clock;
	bool clock_stop;
	std::vector<void (*)()> power_off_hooks;
	bool exit_registered;
};

// Built on first use and never destroyed: the program's exit handlers use it.
machine &mach()
{
	static machine *m = new machine();
	return *m;
}
#define M (mach())

// Holds the machine lock with the asynchronous signals blocked, so that a
// signal handler that exits through the layer never finds the lock taken by
// the code it interrupted.
struct guard {
	sigset_t old;
	std::unique_lock<std::mutex> lk;
	bool poke = false; // poke the processor once the lock is released
	pthread_t cpu;
	guard() : lk(M.m, std::defer_lock)
	{
		sigset_t all;
		sigfillset(&all);
		sigdelset(&all, SIGSEGV);
		sigdelset(&all, SIGBUS);
		sigdelset(&all, SIGFPE);
		sigdelset(&all, SIGILL);
		pthread_sigmask(SIG_BLOCK, &all, &old);
		lk.lock();
	}
	~guard()
	{
		lk.unlock();
		if(poke)
			pthread_kill(cpu, INTR_SIGNAL);
		pthread_sigmask(SIG_SETMASK, &old, nullptr);
	}
};

uint64_t now_ns()
{
	if(!M.real_time)
		return M.manual_ns;
	return (uint64_t)std::chrono::duration_cast<std::chrono::nanoseconds>(sclock::now() - M.t0).count();
}

pc_farptr add_code(pc_isr fn, uint16_t selector)
{
	for(size_t i = 0; i < M.code.size(); i++)
		if(M.code[i].fn == fn)
			return pc_farptr{(uint32_t)(CODE_BASE + CODE_STRIDE * i), M.code[i].selector};
	M.code.push_back(code_entry{fn, selector});
	return pc_farptr{(uint32_t)(CODE_BASE + CODE_STRIDE * (M.code.size() - 1)), selector};
}

pc_isr code_at(pc_farptr p)
{
	if(p.offset < CODE_BASE || (p.offset - CODE_BASE) % CODE_STRIDE)
		return nullptr;
	size_t i = (p.offset - CODE_BASE) / CODE_STRIDE;
	if(i >= M.code.size() || M.code[i].selector != p.selector)
		return nullptr;
	return M.code[i].fn;
}

// A software interrupt issued from inside a handler: runs the vector's code.
void call_vector(int vec)
{
	pc_isr fn;
	{
		guard g;
		fn = code_at(M.vec[vec]);
	}
	if(fn)
		fn();
}

void bios_timer()
{
	{
		guard g;
		M.system_ticks++;
	}
	call_vector(0x1C);
	pc_outb(0x20, 0x20);
}

void bios_user_tick()
{
	guard g;
	M.user_ticks++;
}

void bios_keyboard()
{
	pc_inb(0x60);
	{
		guard g;
		M.bios_keys++;
	}
	pc_outb(0x20, 0x20);
}

// The keyboard hands over its next byte once the previous one is dealt with.
void kbd_feed()
{
	if((M.irr | M.isr) & 2 || M.kbd_count == 0)
		return;
	M.kbd_latch = M.kbd_fifo[M.kbd_head];
	M.kbd_head = (M.kbd_head + 1) % KBD_FIFO;
	M.kbd_count--;
	M.irr |= 2;
}

// Highest-priority requested line not blocked by one in service, or -1.
int next_irq()
{
	for(int i = 0; i < 8; i++) {
		if(M.isr & (1 << i))
			return -1;
		if(M.irr & (1 << i))
			return i;
	}
	return -1;
}

// On the processor: runs every interrupt that can be taken now. Elsewhere:
// pokes the processor if one can.
void deliver(guard &g)
{
	if(!pthread_equal(pthread_self(), M.cpu)) {
		if(M.intr_enabled && next_irq() >= 0) {
			g.poke = true;
			g.cpu = M.cpu;
		}
		return;
	}
	while(M.intr_enabled && !M.in_handler) {
		int irq = next_irq();
		if(irq < 0)
			break;
		M.irr &= ~(1 << irq);
		M.isr |= 1 << irq;
		M.in_handler = true;
		pc_isr fn = code_at(M.vec[8 + irq]);
		g.lk.unlock();
		if(fn)
			fn();
		g.lk.lock();
		M.in_handler = false;
		M.delivered++;
	}
}

void eoi()
{
	M.eoi_count++;
	for(int i = 0; i < 8; i++) {
		if(M.isr & (1 << i)) {
			M.isr &= ~(1 << i);
			break;
		}
	}
	kbd_feed();
}

void raise_irq(int irq)
{
	guard g;
	M.irr |= 1 << irq;
	deliver(g);
}

void clock_thread()
{
	sigset_t all;
	sigfillset(&all);
	pthread_sigmask(SIG_BLOCK, &all, nullptr);
	std::unique_lock<std::mutex> lk(M.m);
	auto next = sclock::now();
	while(!M.clock_stop) {
		auto period = std::chrono::nanoseconds((uint64_t)M.divisor * 1000000000ull / 1193182);
		next += period;
		auto now = sclock::now();
		if(next < now - std::chrono::milliseconds(100))
			next = now; // fell far behind (machine stopped): do not catch up
		if(M.cv.wait_until(lk, next, [] { return M.clock_stop; }))
			break;
		lk.unlock();
		raise_irq(0);
		lk.lock();
	}
}

void stop_clock(std::unique_lock<std::mutex> &lk)
{
	if(!M.clock.joinable())
		return;
	M.clock_stop = true;
	M.cv.notify_all();
	lk.unlock();
	M.clock.join();
	lk.lock();
	M.clock_stop = false;
}

void power_off();

// The processor takes an interrupt. The main line holds the machine lock only
// with signals blocked, so the lock is never held by the code interrupted here.
void intr_signal(int)
{
	guard g;
	if(M.on)
		deliver(g);
}

// Under a guard like every other holder of the lock on this thread: a timer
// interrupt poked in while the clock is being stopped would otherwise wait
// for the lock that its own thread holds, and the program would never end.
void power_off()
{
	std::vector<void (*)()> hooks;
	{
		guard g;
		hooks.swap(M.power_off_hooks);
	}
	for(auto it = hooks.rbegin(); it != hooks.rend(); ++it)
		(*it)();
	guard g;
	stop_clock(g.lk);
}

void power_on(std::unique_lock<std::mutex> &lk, bool mouse_driver)
{
	stop_clock(lk);
	M.intr_enabled = true;
	M.in_handler = false;
	M.delivered = 0;
	M.irr = M.isr = 0;
	M.eoi_count = 0;
	memset(M.vec, 0, sizeof M.vec);
	M.vec[8] = add_code(bios_timer, SYS_CS);
	M.vec[9] = add_code(bios_keyboard, SYS_CS);
	M.vec[0x1C] = add_code(bios_user_tick, SYS_CS);
	memcpy(M.power_on_vec, M.vec, sizeof M.vec);
	M.pit_ctrl = 0;
	M.pit_high_next = false;
	M.pit_low = 0;
	M.divisor = 65536;
	M.kbd_head = M.kbd_count = 0;
	M.kbd_latch = 0;
	M.mode = 3;
	memset(M.vram, 0, sizeof M.vram);
	M.mappings.clear();
	M.fail_map = false;
	memset(M.dac, 0, sizeof M.dac);
	M.dac_index = M.dac_comp = 0;
	M.real_time = false;
	M.manual_ns = 0;
	M.t0 = sclock::now();
	M.mouse_present = mouse_driver;
	M.mouse = simpc_mouse{320, 100, 0, -1, 0, 639, 0, 199};
	M.system_ticks = M.user_ticks = M.bios_keys = 0;
	M.port_log.clear();
	M.port_log.reserve(PORT_LOG_MAX);
	M.last_rm = simpc_rmcall{};
	M.cpu = pthread_self();
	M.on = true;
	if(!M.exit_registered) {
		struct sigaction sa;
		memset(&sa, 0, sizeof sa);
		sa.sa_handler = intr_signal;
		sa.sa_flags = SA_RESTART; // the main line's system calls carry on
		sigfillset(&sa.sa_mask);
		sigaction(INTR_SIGNAL, &sa, nullptr);
		M.exit_registered = true;
		atexit(power_off);
	}
}

// Every entry point of the layer finds a machine switched on.
struct powered : guard {
	powered()
	{
		if(!M.on)
			power_on(lk, true);
	}
};

bool bios_mode_supported(int mode)
{
	return (mode >= 0 && mode <= 7) || (mode >= 0x0D && mode <= 0x13);
}

void int10(pc_rmregs *r)
{
	int ah = (r->eax >> 8) & 0xFF;
	if(ah != 0)
		return;           // only function 00h is modelled; others change nothing
	int mode = r->eax & 0x7F; // bit 7 asks to keep video memory
	if(!bios_mode_supported(mode)) {
		r->eax = 0x100; // this BIOS's answer to a mode it does not have
		return;
	}
	M.mode = mode;
	if(!(r->eax & 0x80))
		memset(M.vram, 0, sizeof M.vram);
}

int clamp(int v, int lo, int hi)
{
	return v < lo ? lo : v > hi ? hi
				    : v;
}

void int33(pc_regs *r)
{
	simpc_mouse &ms = M.mouse;
	switch(r->ax) {
	case 0x0000:
		ms = simpc_mouse{320, 100, 0, -1, 0, 639, 0, 199};
		r->ax = 0xFFFF;
		r->bx = 2;
		break;
	case 0x0001:
		if(ms.cursor < 0)
			ms.cursor++;
		break;
	case 0x0002:
		ms.cursor--;
		break;
	case 0x0003:
		r->bx = (uint16_t)ms.buttons;
		r->cx = (uint16_t)ms.x;
		r->dx = (uint16_t)ms.y;
		break;
	case 0x0004:
		ms.x = clamp((int16_t)r->cx, ms.xmin, ms.xmax);
		ms.y = clamp((int16_t)r->dx, ms.ymin, ms.ymax);
		break;
	case 0x0007:
	case 0x0008: {
		int lo = (int16_t)r->cx, hi = (int16_t)r->dx;
		if(lo > hi)
			std::swap(lo, hi);
		if(r->ax == 0x0007) {
			ms.xmin = lo;
			ms.xmax = hi;
			ms.x = clamp(ms.x, lo, hi);
		} else {
			ms.ymin = lo;
			ms.ymax = hi;
			ms.y = clamp(ms.y, lo, hi);
		}
		break;
	}
	default:
		break;
	}
}

} // namespace

/* ---- the layer ---- */

uint8_t pc_inb(uint16_t port)
{
	powered g;
	switch(port) {
	case 0x60:
		return M.kbd_latch;
	case 0x3DA: {
		uint64_t t = now_ns();
		if(!M.real_time)
			M.manual_ns += SIMPC_STATUS_READ_NS;
		return t % SIMPC_FRAME_NS < SIMPC_RETRACE_NS ? 0x09 : 0x00;
	}
	default:
		return 0xFF; // nothing answers
	}
}

void pc_outb(uint16_t port, uint8_t value)
{
	powered g;
	if(M.port_log.size() < PORT_LOG_MAX)
		M.port_log.emplace_back(port, value);
	switch(port) {
	case 0x20:
		if(value == 0x20) {
			eoi();
			deliver(g);
		}
		break;
	case 0x43:
		// Only channel 0 in low-then-high access is wired to anything.
		if((value >> 6) == 0) {
			M.pit_ctrl = value;
			M.pit_high_next = false;
		}
		break;
	case 0x40:
		if(((M.pit_ctrl >> 4) & 3) != 3)
			break;
		if(!M.pit_high_next) {
			M.pit_low = value;
			M.pit_high_next = true;
		} else {
			unsigned d = M.pit_low | (unsigned)value << 8;
			M.divisor = d ? d : 65536;
			M.pit_high_next = false;
		}
		break;
	case 0x3C8:
		M.dac_index = value;
		M.dac_comp = 0;
		break;
	case 0x3C9:
		M.dac[M.dac_index][M.dac_comp] = value & 0x3F;
		if(++M.dac_comp == 3) {
			M.dac_comp = 0;
			M.dac_index = (M.dac_index + 1) & 0xFF;
		}
		break;
	default:
		break;
	}
}

void pc_cli()
{
	powered g;
	M.intr_enabled = false;
}

void pc_sti()
{
	powered g;
	M.intr_enabled = true;
	deliver(g);
}

void pc_halt()
{
	// The poke stays pending from the check until sigsuspend opens for it.
	sigset_t intr, old;
	sigemptyset(&intr);
	sigaddset(&intr, INTR_SIGNAL);
	pthread_sigmask(SIG_BLOCK, &intr, &old);
	unsigned long seen;
	{
		powered g;
		M.intr_enabled = true;
		seen = M.delivered;
		deliver(g);
	}
	for(;;) {
		{
			guard g;
			if(M.delivered != seen)
				break;
		}
		sigsuspend(&old);
	}
	pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

pc_farptr pc_getvect(int vec)
{
	powered g;
	return M.vec[vec & 0xFF];
}

void pc_setvect(int vec, pc_farptr handler)
{
	powered g;
	M.vec[vec & 0xFF] = handler;
}

pc_farptr pc_isr_address(pc_isr fn)
{
	powered g;
	return add_code(fn, PROG_CS);
}

void pc_chain_intr(pc_farptr handler)
{
	pc_isr fn;
	{
		powered g;
		fn = code_at(handler);
	}
	if(fn)
		fn();
}

int dpmi_rm_int(int intno, int flags, int stack_words, pc_rmregs *regs)
{
	powered g;
	M.last_rm = simpc_rmcall{intno, flags, stack_words, *regs};
	if(stack_words != 0 || regs->ss != 0 || regs->sp != 0)
		return -1; // the simulated host only runs calls on its own stack
	if(intno == 0x10)
		int10(regs);
	return 0;
}

int dpmi_map_physical(uint32_t phys, uint32_t size, uintptr_t *linear)
{
	powered g;
	if(M.fail_map) {
		M.fail_map = false;
		return -1;
	}
	if(phys < VRAM_PHYS || size == 0 || size > VRAM_SIZE || phys - VRAM_PHYS > VRAM_SIZE - size)
		return -1;
	*linear = (uintptr_t)(M.vram + (phys - VRAM_PHYS));
	M.mappings.push_back(*linear);
	return 0;
}

int dpmi_free_physical(uintptr_t linear)
{
	powered g;
	auto it = std::find(M.mappings.begin(), M.mappings.end(), linear);
	if(it == M.mappings.end())
		return -1;
	M.mappings.erase(it);
	return 0;
}

void pc_int86(int intno, pc_regs *regs)
{
	powered g;
	if(intno == 0x33 && M.mouse_present)
		int33(regs);
}

int pc_atexit(void (*fn)())
{
	return atexit(fn);
}

/* ---- front panel ---- */

template<class F>
static auto inspect(F f)
{
	powered g;
	return f();
}

void simpc_reset(bool mouse_driver)
{
	guard g;
	power_on(g.lk, mouse_driver);
}

void simpc_run_clock()
{
	powered g;
	if(M.clock.joinable())
		return;
	if(!M.real_time) {
		M.real_time = true;
		M.t0 = sclock::now() - std::chrono::nanoseconds(M.manual_ns);
	}
	M.clock = std::thread(clock_thread);
}

void simpc_tick()
{
	raise_irq(0);
}

void simpc_keyboard_byte(uint8_t byte)
{
	powered g;
	if(M.kbd_count < KBD_FIFO) { // a full keyboard buffer loses the byte
		M.kbd_fifo[(M.kbd_head + M.kbd_count) % KBD_FIFO] = byte;
		M.kbd_count++;
	}
	kbd_feed();
	deliver(g);
}

void simpc_key(int scancode, bool extended, bool down)
{
	if(extended)
		simpc_keyboard_byte(0xE0);
	simpc_keyboard_byte((uint8_t)((scancode & 0x7F) | (down ? 0 : 0x80)));
}

bool simpc_keyboard_busy()
{
	powered g;
	return M.kbd_count > 0 || ((M.irr | M.isr) & 2);
}

void simpc_mouse_move(int dx, int dy)
{
	powered g;
	simpc_mouse &ms = M.mouse;
	ms.x = clamp(ms.x + dx, ms.xmin, ms.xmax);
	ms.y = clamp(ms.y + dy, ms.ymin, ms.ymax);
}

void simpc_mouse_buttons(int mask)
{
	powered g;
	M.mouse.buttons = mask & 7;
}

void simpc_fail_next_map()
{
	powered g;
	M.fail_map = true;
}

void simpc_advance_time(uint64_t ns)
{
	powered g;
	if(!M.real_time)
		M.manual_ns += ns;
}

pc_farptr simpc_vector(int vec)
{
	powered g;
	return M.vec[vec & 0xFF];
}

pc_farptr simpc_power_on_vector(int vec)
{
	powered g;
	return M.power_on_vec[vec & 0xFF];
}

std::vector<uint8_t> simpc_port_writes(uint16_t port)
{
	powered g;
	std::vector<uint8_t> out;
	for(auto &w : M.port_log)
		if(w.first == port)
			out.push_back(w.second);
	return out;
}

unsigned simpc_pit_divisor()
{
	return inspect([] { return M.divisor; });
}
unsigned long simpc_eoi_count()
{
	return inspect([] { return M.eoi_count; });
}
unsigned long simpc_system_ticks()
{
	return inspect([] { return M.system_ticks; });
}
unsigned long simpc_user_ticks()
{
	return inspect([] { return M.user_ticks; });
}
unsigned long simpc_bios_keys()
{
	return inspect([] { return M.bios_keys; });
}
unsigned simpc_requests()
{
	return inspect([] { return (unsigned)M.irr; });
}
int simpc_video_mode()
{
	return inspect([] { return M.mode; });
}
int simpc_mappings()
{
	return inspect([] { return (int)M.mappings.size(); });
}
simpc_rmcall simpc_last_rm_call()
{
	return inspect([] { return M.last_rm; });
}
simpc_mouse simpc_mouse_state()
{
	return inspect([] { return M.mouse; });
}
uint64_t simpc_time_ns()
{
	return inspect([] { return now_ns(); });
}
bool simpc_interrupts_enabled()
{
	return inspect([] { return M.intr_enabled; });
}

void simpc_scanout(uint8_t pixels[64000], uint8_t dac[256][3])
{
	powered g;
	memcpy(dac, M.dac, sizeof M.dac);
	// The program writes video memory without the machine lock, as the
	// processor does while the VGA reads it; a frame may show a half-copied
	// picture, exactly the tearing of the real screen.
	for(int i = 0; i < 64000; i++)
		pixels[i] = __atomic_load_n(&M.vram[i], __ATOMIC_RELAXED);
}

void simpc_at_power_off(void (*fn)())
{
	powered g;
	M.power_off_hooks.push_back(fn);
}
