// dos_timer: the millisecond clock, counted by our own handler on the timer
// interrupt (8253/8254 channel 0 reprogrammed) or on the BIOS user tick.
#include <atomic>

#include "dos_hw.h"
#include "pchw.h"
#include "platform.h"

enum {
	PIT_HZ = 1193182,
	PIT_BIOS_CYCLES = 65536, // the BIOS's own divisor: one system tick, 18.2 Hz
	PIT_CH0 = 0x40,
	PIT_MODE = 0x43,
	PIT_CH0_SQUARE = 0x36, // channel 0, low then high byte, mode 3, binary
	PIC_CMD = 0x20,
	PIC_EOI = 0x20,
	INT_TIMER = 8,
	INT_USER_TICK = 0x1C,
	RATE_MIN = 19,   // lowest rate whose divisor fits 16 bits
	RATE_MAX = 1000, // above this a tick is shorter than a millisecond
};

// The handlers run asynchronously to the main line; what both sides touch is
// an aligned word read and written whole (relaxed atomics compile to plain moves).
static struct {
	int timer_vector;
	int msec_per_tick;
	std::atomic<int> ticks;
	// The system's handler must still see 18.2 ticks a second, or the DOS
	// time of day runs fast: each tick adds the divisor's timer input cycles
	// to chain_count, and the system's handler runs each time 65536 of them,
	// one of its own ticks, have passed.
	unsigned chain_interval; // timer input cycles per tick (the divisor)
	unsigned chain_count;    // cycles since the system's handler ran; handler only
	pc_farptr prev_timer_handler;
	bool exit_registered;
} tm;

static void timer_handler()
{
	tm.ticks.fetch_add(1, std::memory_order_relaxed);
	tm.chain_count += tm.chain_interval;
	if(tm.chain_count < PIT_BIOS_CYCLES) {
		pc_outb(PIC_CMD, PIC_EOI);
		return;
	}
	tm.chain_count -= PIT_BIOS_CYCLES;
	pc_chain_intr(tm.prev_timer_handler); // the system's handler sends the EOI
}

static void user_tick_handler()
{
	tm.ticks.fetch_add(1, std::memory_order_relaxed);
	pc_chain_intr(tm.prev_timer_handler);
}

static void program_pit(unsigned divisor)
{
	pc_outb(PIT_MODE, PIT_CH0_SQUARE);
	pc_outb(PIT_CH0, (uint8_t)(divisor & 0xFF));
	pc_outb(PIT_CH0, (uint8_t)(divisor >> 8));
}

void cleanup_timer()
{
	if(pc_farptr_null(tm.prev_timer_handler))
		return;
	pc_cli();
	if(tm.timer_vector == INT_TIMER)
		program_pit(0xFFFF);
	pc_setvect(tm.timer_vector, tm.prev_timer_handler);
	tm.prev_timer_handler = pc_farptr{0, 0};
	pc_sti();
}

void init_timer(int rate)
{
	// A second call unhooks the first one's handler before hooking again, so
	// the previous handler saved is always the system's, never our own.
	cleanup_timer();

	pc_cli();
	pc_isr handler;
	if(rate <= 0) {
		tm.msec_per_tick = 55;
		tm.timer_vector = INT_USER_TICK;
		handler = user_tick_handler;
	} else {
		// Below RATE_MIN the divisor overflows 16 bits, and the rounding
		// terms divide by rate / 2 and divisor / 2, so keep both above 1.
		if(rate < RATE_MIN)
			rate = RATE_MIN;
		if(rate > RATE_MAX)
			rate = RATE_MAX;
		unsigned divisor = PIT_HZ / rate + (PIT_HZ % rate) / (rate / 2);
		program_pit(divisor);
		tm.msec_per_tick = 1000 / rate + (1000 % rate) / (rate / 2);
		tm.chain_interval = divisor;
		tm.timer_vector = INT_TIMER;
		handler = timer_handler;
	}
	tm.ticks.store(0, std::memory_order_relaxed);
	tm.chain_count = 0;
	tm.prev_timer_handler = pc_getvect(tm.timer_vector);
	pc_setvect(tm.timer_vector, pc_isr_address(handler));
	pc_sti();

	if(!tm.exit_registered) {
		tm.exit_registered = true;
		pc_atexit(cleanup_timer);
	}
}

void reset_timer()
{
	tm.ticks.store(0, std::memory_order_relaxed);
}

unsigned long get_msec()
{
	return (uint32_t)tm.msec_per_tick * (uint32_t)tm.ticks.load(std::memory_order_relaxed);
}
