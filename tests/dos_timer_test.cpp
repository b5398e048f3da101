// Tests of the DOS clock: timer programming, tick counting, chaining to the
// system's handler and giving the timer back, driven tick by tick.
#include <vector>

#include "dospc.h"

namespace {

using Timer = DosPc;
typedef std::vector<uint8_t> bytes;

// At 100 Hz the system's handler runs when 65536 timer cycles have passed,
// 11932 a tick: on the 6th, 11th, 17th ... tick, 18.2 times a second as
// without us, so the DOS time of day keeps time while the program runs.
TEST_F(Timer, HundredHertzProgramsDivisorCountsTensAndChainsAtTheSystemRate)
{
	init_timer(100);
	EXPECT_EQ(simpc_port_writes(0x43), bytes{0x36});
	EXPECT_EQ(simpc_port_writes(0x40), (bytes{0x9C, 0x2E}));
	EXPECT_EQ(simpc_pit_divisor(), 11932u);
	EXPECT_FALSE(same_ptr(simpc_vector(8), simpc_power_on_vector(8)));
	EXPECT_EQ(get_msec(), 0ul);

	for(unsigned long k = 1; k <= 12; k++) {
		simpc_tick();
		EXPECT_EQ(get_msec(), 10 * k);
		EXPECT_EQ(simpc_system_ticks(), k * 11932 / 65536) << "after tick " << k;
		// one end-of-interrupt per tick: ours, or the system handler's when chained
		EXPECT_EQ(simpc_eoi_count(), k);
	}
	for(int k = 13; k <= 1000; k++)
		simpc_tick();
	EXPECT_EQ(get_msec(), 10000ul);
	EXPECT_EQ(simpc_system_ticks(), 182ul); // ten seconds of the system's 18.2 Hz
	EXPECT_EQ(simpc_eoi_count(), 1000ul);
}

TEST_F(Timer, ZeroOrNegativeRateCountsBiosUserTicks)
{
	for(int rate : {0, -7}) {
		simpc_reset();
		init_timer(rate);
		EXPECT_TRUE(simpc_port_writes(0x43).empty());
		EXPECT_TRUE(simpc_port_writes(0x40).empty());
		EXPECT_EQ(simpc_pit_divisor(), 65536u);
		EXPECT_TRUE(same_ptr(simpc_vector(8), simpc_power_on_vector(8)));
		EXPECT_FALSE(same_ptr(simpc_vector(0x1C), simpc_power_on_vector(0x1C)));
		for(int i = 0; i < 3; i++)
			simpc_tick();
		EXPECT_EQ(get_msec(), 165ul);
		EXPECT_EQ(simpc_user_ticks(), 3ul); // the BIOS's own user tick still runs
		EXPECT_EQ(simpc_eoi_count(), 3ul);
		cleanup_timer();
		EXPECT_TRUE(same_ptr(simpc_vector(0x1C), simpc_power_on_vector(0x1C)));
		EXPECT_TRUE(simpc_port_writes(0x40).empty());
	}
}

TEST_F(Timer, CleanupLeavesDivisorFFFFAndSystemHandler)
{
	init_timer(100);
	simpc_tick();
	cleanup_timer();
	EXPECT_EQ(simpc_port_writes(0x43), (bytes{0x36, 0x36}));
	EXPECT_EQ(simpc_port_writes(0x40), (bytes{0x9C, 0x2E, 0xFF, 0xFF}));
	EXPECT_EQ(simpc_pit_divisor(), 0xFFFFu);
	EXPECT_TRUE(same_ptr(simpc_vector(8), simpc_power_on_vector(8)));

	unsigned long before = get_msec(), sys = simpc_system_ticks();
	simpc_tick();
	EXPECT_EQ(get_msec(), before);
	EXPECT_EQ(simpc_system_ticks(), sys + 1);

	cleanup_timer(); // a second clean-up touches nothing
	EXPECT_EQ(simpc_port_writes(0x40).size(), 4u);
}

// Rate arithmetic, seen from outside: the divisor on the chip, the clock step
// of one tick and on which tick the system's handler first runs.
TEST_F(Timer, RateArithmetic)
{
	struct {
		int rate;
		unsigned divisor;
		unsigned long msec;
		unsigned long chain;
	} cases[] = {
		{100, 11932, 10, 6},
		{50, 23864, 20, 3},
		{70, 17045, 14, 4},
		{19, 62799, 53, 2},
		{1, 62799, 53, 2},   // below 19 Hz the divisor would not fit: 19 Hz
		{5000, 1193, 1, 55}, // above 1000 Hz a tick is under 1 ms: 1000 Hz
	};
	for(auto &c : cases) {
		SCOPED_TRACE(c.rate);
		simpc_reset();
		init_timer(c.rate);
		EXPECT_EQ(simpc_pit_divisor(), c.divisor);
		for(unsigned long k = 1; k < c.chain; k++)
			simpc_tick();
		EXPECT_EQ(simpc_system_ticks(), 0ul);
		simpc_tick();
		EXPECT_EQ(simpc_system_ticks(), 1ul);
		EXPECT_EQ(get_msec(), c.msec * c.chain);
		cleanup_timer();
	}
}

TEST_F(Timer, ResetRestartsTheClock)
{
	init_timer(100);
	for(int i = 0; i < 7; i++)
		simpc_tick();
	reset_timer();
	EXPECT_EQ(get_msec(), 0ul);
	simpc_tick();
	EXPECT_EQ(get_msec(), 10ul);
}

// A second call must not save our own handler as the one to chain to, or
// the system's handler would never run again and clean-up would leave ours.
TEST_F(Timer, SecondInitRehooksCleanly)
{
	init_timer(100);
	simpc_tick();
	init_timer(50);
	EXPECT_EQ(get_msec(), 0ul);
	for(int i = 0; i < 3; i++)
		simpc_tick();
	EXPECT_EQ(get_msec(), 60ul);
	EXPECT_EQ(simpc_system_ticks(), 1ul);

	init_timer(0); // moves from INT 8 to INT 1Ch
	EXPECT_TRUE(same_ptr(simpc_vector(8), simpc_power_on_vector(8)));
	EXPECT_EQ(simpc_pit_divisor(), 0xFFFFu);
	simpc_tick();
	EXPECT_EQ(get_msec(), 55ul);

	cleanup_timer();
	for(int v : {8, 0x1C})
		EXPECT_TRUE(same_ptr(simpc_vector(v), simpc_power_on_vector(v))) << v;
}

TEST_F(Timer, TickWhileInterruptsOffWaitsForThemOn)
{
	init_timer(100);
	pc_cli();
	simpc_tick();
	simpc_tick(); // the controller holds one request per line
	EXPECT_EQ(get_msec(), 0ul);
	pc_sti();
	EXPECT_EQ(get_msec(), 10ul);
}

} // namespace
