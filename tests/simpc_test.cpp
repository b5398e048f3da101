// Tests of the simulated PC's asynchronous interrupts: timer ticks from the
// machine's own thread and keys from another thread, read by the main line.
#include <atomic>
#include <chrono>
#include <thread>

#include "dospc.h"

namespace {

using Async = DosPc;
using std::chrono::milliseconds;
typedef std::chrono::steady_clock sclock;

TEST_F(Async, TimerTicksArriveOnTheirOwn)
{
	init_timer(100);
	simpc_run_clock();
	auto deadline = sclock::now() + std::chrono::seconds(10);
	unsigned long prev = 0, now;
	while((now = get_msec()) < 100 && sclock::now() < deadline) {
		EXPECT_GE(now, prev);
		EXPECT_EQ(now % 10, 0ul);
		prev = now;
		std::this_thread::yield();
	}
	EXPECT_GE(now, 100ul);
	// the system's handler still runs: 100 ms is more than one of its ticks
	EXPECT_GE(simpc_system_ticks(), 1ul);
}

TEST_F(Async, InterruptsOffHoldTicksBack)
{
	init_timer(100);
	simpc_run_clock();
	auto deadline = sclock::now() + std::chrono::seconds(10);
	while(get_msec() < 20 && sclock::now() < deadline)
		std::this_thread::sleep_for(milliseconds(1));
	ASSERT_GE(get_msec(), 20ul);
	pc_cli();
	unsigned long held = get_msec();
	// a tick arrives and waits in the controller, however long it takes
	while(!(simpc_requests() & 1) && sclock::now() < deadline)
		std::this_thread::sleep_for(milliseconds(1));
	ASSERT_TRUE(simpc_requests() & 1);
	std::this_thread::sleep_for(milliseconds(30)); // more may come: still held
	EXPECT_EQ(get_msec(), held);
	pc_sti(); // the tick the controller kept is taken at once
	EXPECT_GE(get_msec(), held + 10);
}

TEST_F(Async, KeysFromAnotherThreadWhileTheMainLineReads)
{
	init_timer(100);
	simpc_run_clock();
	ASSERT_EQ(kb_init(16), 0);
	std::atomic<bool> done{false};
	std::thread typist([&] {
		// as fast as the keyboard takes them, so that none is lost
		auto type = [](int sc, bool down) {
			while(simpc_keyboard_busy())
				std::this_thread::yield();
			simpc_key(sc, sc == 0x48, down);
		};
		for(int i = 0; i < 300; i++) {
			int sc = i % 2 ? 0x1E : 0x48; // A, then grey up behind its prefix
			type(sc, true);
			type(sc, false);
		}
		while(simpc_keyboard_busy())
			std::this_thread::yield();
		done = true;
	});
	int got = 0;
	bool valid = true;
	for(;;) {
		bool finished = done;
		int k = kb_getkey();
		if(k == -1) {
			if(finished)
				break;
			continue;
		}
		valid &= k == 97 || k == 52;
		got++;
		valid &= kb_isdown(-1) >= 0 && kb_isdown(-1) <= 2;
	}
	typist.join();
	EXPECT_TRUE(valid);
	EXPECT_GT(got, 0);
	EXPECT_EQ(kb_isdown(-1), 0);

	// kb_wait sleeps until a key arrives from elsewhere
	std::thread late([] {
		std::this_thread::sleep_for(milliseconds(20));
		simpc_key(0x20, false, true);
	});
	kb_wait();
	late.join();
	EXPECT_EQ(kb_getkey(), 100);
}

TEST_F(Async, ShutdownWhileInterruptsArrive)
{
	init_timer(200);
	simpc_run_clock();
	for(int round = 0; round < 5; round++) {
		ASSERT_EQ(kb_init(8), 0);
		std::atomic<bool> stop{false};
		std::thread typist([&] {
			while(!stop) { // auto-repeat, far faster than a keyboard's
				simpc_key(0x11, false, true);
				std::this_thread::sleep_for(std::chrono::microseconds(100));
			}
		});
		std::this_thread::sleep_for(milliseconds(5));
		kb_shutdown(); // ring freed while presses keep coming
		stop = true;
		typist.join();
		EXPECT_TRUE(same_ptr(simpc_vector(9), simpc_power_on_vector(9)));
	}
	cleanup_timer();
	EXPECT_TRUE(same_ptr(simpc_vector(8), simpc_power_on_vector(8)));
}

} // namespace
