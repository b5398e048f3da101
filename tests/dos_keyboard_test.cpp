// Tests of the DOS keyboard: the INT 9 handler fed with set-1 scan codes,
// held-key state, the press ring and its rules, put-back, start and stop.
#include <chrono>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <thread>
#include <vector>

#include "dospc.h"
#include "failalloc.h"

namespace {

using Keyboard = DosPc;

void press(int sc) { simpc_key(sc, false, true); }
void release(int sc) { simpc_key(sc, false, false); }
void tap(int sc)
{
	press(sc);
	release(sc);
}

std::vector<int> drain()
{
	std::vector<int> out;
	for(int k; (k = kb_getkey()) != -1 && out.size() < 1000;)
		out.push_back(k);
	return out;
}

enum {
	SC_ESC = 0x01,
	SC_W = 0x11,
	SC_A = 0x1E,
	SC_S = 0x1F,
	SC_D = 0x20,
	SC_LSHIFT = 0x2A,
	SC_BACKSPACE = 0x0E,
	SC_F3 = 0x3D,
	SC_LALT = 0x38
};

TEST_F(Keyboard, NothingPressed)
{
	ASSERT_EQ(kb_init(16), 0);
	EXPECT_EQ(kb_getkey(), -1);
	EXPECT_EQ(kb_isdown(-1), 0);
	EXPECT_EQ(kb_isdown(119), 0);
	EXPECT_EQ(kb_isdown(256), 0); // outside the key range: not held
	EXPECT_EQ(kb_isdown(-2), 0);
}

TEST_F(Keyboard, ScanCodesGiveKeyCodes)
{
	struct {
		int sc;
		int code;
	} cases[] = {
		{0x01, 27},
		{0x02, 49},
		{0x0B, 48},
		{0x0C, 45},
		{0x0D, 61},
		{0x0F, 9},
		{0x10, 113},
		{0x11, 119},
		{0x1A, 91},
		{0x1B, 93},
		{0x1C, 10},
		{0x1D, 2},
		{0x1E, 97},
		{0x27, 59},
		{0x28, 39},
		{0x29, 96},
		{0x2B, 92},
		{0x2C, 122},
		{0x32, 109},
		{0x33, 44},
		{0x34, 46},
		{0x35, 47},
		{0x36, 5},
		{0x37, 42},
		{0x39, 32},
		{0x3A, 18},
		{0x3B, 6},
		{0x44, 15},
		{0x45, 19},
		{0x46, 20},
		{0x47, 51},
		{0x4A, 41},
		{0x4B, 48},
		{0x4E, 40},
		{0x4F, 45},
		{0x52, 44},
		{0x53, 38},
		{0x54, 21},
		{0x57, 16},
		{0x58, 17},
		{0x59, 0},
		{0x7F, 0},
	};
	ASSERT_EQ(kb_init(16), 0);
	for(auto &c : cases) {
		tap(c.sc);
		EXPECT_EQ(kb_getkey(), c.code) << std::hex << c.sc;
	}
	EXPECT_EQ(kb_isdown(-1), 0);
	// every byte ends its interrupt, and the BIOS never sees a keystroke
	EXPECT_EQ(simpc_eoi_count(), 2 * (sizeof cases / sizeof cases[0]));
	EXPECT_EQ(simpc_bios_keys(), 0ul);
}

TEST_F(Keyboard, ShiftDoesNotChangeLetterCodes)
{
	ASSERT_EQ(kb_init(16), 0);
	press(SC_LSHIFT);
	press(SC_W);
	EXPECT_EQ(kb_isdown(119), 1);
	EXPECT_EQ(kb_isdown(87), 0);
	EXPECT_EQ(kb_isdown(4), 1);
	EXPECT_EQ(kb_isdown(-1), 2);
	EXPECT_EQ(drain(), (std::vector<int>{4, 119}));
	release(SC_W);
	release(SC_LSHIFT);
	EXPECT_EQ(kb_isdown(-1), 0);
}

TEST_F(Keyboard, TwentyPressesLeaveTheLastFifteen)
{
	const int scs[20] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19,
		0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x2C};
	ASSERT_EQ(kb_init(16), 0);
	for(int sc : scs)
		tap(sc);
	std::vector<int> want = {121, 117, 105, 111, 112, 97, 115, 100, 102, 103, 104, 106, 107, 108, 122};
	EXPECT_EQ(drain(), want);
}

TEST_F(Keyboard, OneSlotRingHoldsNothing)
{
	ASSERT_EQ(kb_init(1), 0);
	press(SC_A);
	EXPECT_EQ(kb_getkey(), -1);
	EXPECT_EQ(kb_isdown(97), 1);
	EXPECT_EQ(kb_isdown(-1), 1);
	kb_putback(27); // nowhere to go either
	EXPECT_EQ(kb_getkey(), -1);
}

TEST_F(Keyboard, NoRingKeepsOnlyTheLatestPressOnce)
{
	for(int size : {0, -4}) { // a negative length also means no ring
		SCOPED_TRACE(size);
		ASSERT_EQ(kb_init(size), 0);
		tap(SC_A);
		tap(SC_S);
		tap(SC_D);
		EXPECT_EQ(kb_getkey(), 100);
		EXPECT_EQ(kb_getkey(), -1);
		kb_putback(27);
		EXPECT_EQ(kb_getkey(), 27);
		EXPECT_EQ(kb_getkey(), -1);
		kb_shutdown();
	}
}

TEST_F(Keyboard, AutoRepeatFillsRingButCountsOneKey)
{
	ASSERT_EQ(kb_init(16), 0);
	for(int i = 0; i < 6; i++)
		press(SC_W);
	EXPECT_EQ(kb_isdown(-1), 1);
	EXPECT_EQ(drain(), std::vector<int>(6, 119));
	release(SC_A); // a key that is not held: the count stays
	EXPECT_EQ(kb_isdown(-1), 1);
	release(SC_W);
	EXPECT_EQ(kb_isdown(-1), 0);
	EXPECT_EQ(kb_isdown(119), 0);
	release(SC_W); // a stray release does not go below zero
	EXPECT_EQ(kb_isdown(-1), 0);
}

TEST_F(Keyboard, F3AndBackspaceShareCodeEight)
{
	ASSERT_EQ(kb_init(16), 0);
	press(SC_F3);
	EXPECT_EQ(kb_isdown(8), 1);
	press(SC_BACKSPACE);
	EXPECT_EQ(kb_isdown(-1), 1); // one state entry for both keys
	release(SC_BACKSPACE);
	EXPECT_EQ(kb_isdown(8), 0);
	EXPECT_EQ(drain(), (std::vector<int>{8, 8}));
}

// 0xE0 reads as the release of scan code 0x60 (code 0); the byte after it as
// the ordinary scan code, so grey keys give the keypad's and left keys' codes.
TEST_F(Keyboard, ExtendedPrefixIsAReleaseOfCodeZero)
{
	struct {
		int sc;
		int code;
	} cases[] = {
		{0x1D, 2},  // right Ctrl: left Ctrl
		{0x48, 52}, // grey up: keypad 8
		{0x53, 38}, // grey Delete: keypad point
		{0x35, 47}, // keypad slash: slash
		{0x1C, 10}, // keypad Enter: Enter
	};
	ASSERT_EQ(kb_init(16), 0);
	for(auto &c : cases) {
		simpc_key(c.sc, true, true);
		EXPECT_EQ(kb_isdown(c.code), 1) << std::hex << c.sc;
		EXPECT_EQ(kb_isdown(-1), 1);
		simpc_key(c.sc, true, false);
		EXPECT_EQ(kb_isdown(c.code), 0);
		EXPECT_EQ(drain(), std::vector<int>{c.code});
	}
	EXPECT_EQ(simpc_eoi_count(), 4 * (sizeof cases / sizeof cases[0]));

	// Left Alt has code 0 too: a prefix byte "releases" it.
	press(SC_LALT);
	EXPECT_EQ(kb_isdown(0), 1);
	simpc_key(0x48, true, true);
	EXPECT_EQ(kb_isdown(0), 0);
	EXPECT_EQ(kb_isdown(-1), 1);
}

TEST_F(Keyboard, PutbackGoesInFrontAndReplacesOldestWhenFull)
{
	ASSERT_EQ(kb_init(4), 0);
	tap(SC_A);
	kb_putback(27);
	EXPECT_EQ(drain(), (std::vector<int>{27, 97}));

	tap(SC_A);
	tap(SC_S);
	tap(SC_D); // 3 presses fill a 4-slot ring
	kb_putback(27);
	EXPECT_EQ(drain(), (std::vector<int>{27, 115, 100}));
}

TEST_F(Keyboard, WaitReturnsWithThePressStillWaiting)
{
	ASSERT_EQ(kb_init(16), 0);
	tap(SC_S);
	kb_wait(); // already waiting: returns at once
	EXPECT_EQ(kb_getkey(), 115);

	std::thread typist([] {
		std::this_thread::sleep_for(std::chrono::milliseconds(30));
		tap(SC_D);
	});
	kb_wait();
	typist.join();
	EXPECT_EQ(drain(), std::vector<int>{100});
	EXPECT_TRUE(simpc_interrupts_enabled());
}

TEST_F(Keyboard, SecondInitIsRefusedAndChangesNothing)
{
	ASSERT_EQ(kb_init(16), 0);
	press(SC_W);
	pc_farptr ours = simpc_vector(9);
	testing::internal::CaptureStderr();
	EXPECT_EQ(kb_init(4), 0);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "keyboard driver already initialized!\n");
	EXPECT_TRUE(same_ptr(simpc_vector(9), ours));
	EXPECT_EQ(kb_isdown(119), 1);
	EXPECT_EQ(kb_getkey(), 119);
	kb_shutdown();
	EXPECT_TRUE(same_ptr(simpc_vector(9), simpc_power_on_vector(9)));
}

TEST_F(Keyboard, ShutdownTwiceAndInitAgain)
{
	ASSERT_EQ(kb_init(16), 0);
	tap(SC_A);
	kb_shutdown();
	kb_shutdown(); // frees nothing twice (ASan would say)
	EXPECT_TRUE(same_ptr(simpc_vector(9), simpc_power_on_vector(9)));
	tap(SC_S); // now the BIOS's
	EXPECT_EQ(simpc_bios_keys(), 2ul);
	EXPECT_EQ(kb_getkey(), -1);

	ASSERT_EQ(kb_init(16), 0); // a fresh start: nothing held, nothing queued
	EXPECT_EQ(kb_getkey(), -1);
	EXPECT_EQ(kb_isdown(-1), 0);
	tap(SC_D);
	EXPECT_EQ(drain(), std::vector<int>{100});
}

TEST_F(Keyboard, RingAllocationFailureFallsBackToLatestPress)
{
	testing::internal::CaptureStderr();
	failalloc_arm(0);
	int r = kb_init(16);
	failalloc_disarm();
	EXPECT_EQ(r, 0);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "failed to allocate input buffer, continuing without\n");
	tap(SC_A);
	tap(SC_S);
	EXPECT_EQ(drain(), std::vector<int>{115});
}

// The fatal-signal exit calls exit() without kb_shutdown; the exit handlers
// must still give INT 9 (and the timer) back before the program is gone.
TEST(KeyboardExit, HandlersRemovedOnExitWithoutShutdown)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT({
		simpc_reset();
		// registered first, so it runs after the back end's exit handlers
		atexit([] {
			bool kb_back = same_ptr(simpc_vector(9), simpc_power_on_vector(9));
			bool timer_back = same_ptr(simpc_vector(8), simpc_power_on_vector(8)) &&
				simpc_pit_divisor() == 0xFFFF;
			fprintf(stderr, "keyboard %s, timer %s\n", kb_back ? "restored" : "hooked",
				timer_back ? "restored" : "hooked");
		});
		init_timer(100);
		kb_init(16);
		set_video_mode(0x13);
		set_video_mode(3); // what the signal handler does
		exit(1);
	},
		testing::ExitedWithCode(1), "keyboard restored, timer restored");
}

} // namespace
