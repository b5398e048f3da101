// Tests of the DOS mouse module against the simulated INT 33h driver.
#include "dospc.h"

namespace {

using Mouse = DosPc;

// Every test here calls have_mouse first, since it resets the driver and so sets the state the
// later checks start from.
TEST_F(Mouse, PresenceComesFromTheDriverReset)
{
	EXPECT_EQ(have_mouse(), -1);
	simpc_reset(false);
	EXPECT_EQ(have_mouse(), 0);
	int x = 123, y = 456;
	EXPECT_EQ(read_mouse(&x, &y), 0); // no driver: registers come back as sent
	EXPECT_EQ(x, 0);
	EXPECT_EQ(y, 0);
}

TEST_F(Mouse, ReadWithNullPointersReturnsButtonsOnly)
{
	ASSERT_EQ(have_mouse(), -1);
	for(int mask : {0, 1, 2, 4, 5, 7}) {
		simpc_mouse_buttons(mask);
		EXPECT_EQ(read_mouse(nullptr, nullptr), mask);
		// The -99 marks x as unwritten, so reading 320 proves that a null y does not stop x from
		// being stored.
		int x = -99;
		EXPECT_EQ(read_mouse(&x, nullptr), mask);
		EXPECT_EQ(x, 320);
	}
}

TEST_F(Mouse, SetPositionIsReadBackUntilTheMouseMoves)
{
	ASSERT_EQ(have_mouse(), -1);
	set_mouse(160, 100);
	int x, y;
	read_mouse(&x, &y);
	EXPECT_EQ(x, 160);
	EXPECT_EQ(y, 100);
	// Movement is relative to the position just set: 160 + 6 = 166 and 100 - 4 = 96.
	simpc_mouse_move(6, -4);
	read_mouse(&x, &y);
	EXPECT_EQ(x, 166);
	EXPECT_EQ(y, 96);
}

TEST_F(Mouse, LimitsConfineAndNegativeCoordinatesSignExtend)
{
	ASSERT_EQ(have_mouse(), -1);
	// The arguments run xmin, ymin, xmax, ymax, not in pairs per axis.
	set_mouse_limits(-50, -20, 100, 50);
	simpc_mouse s = simpc_mouse_state();
	EXPECT_EQ(s.xmin, -50);
	EXPECT_EQ(s.xmax, 100);
	EXPECT_EQ(s.ymin, -20);
	EXPECT_EQ(s.ymax, 50);
	int x, y;
	// The driver's registers are 16 bits wide: -30 travels as 0xFFE2 and would read as 65506
	// without sign extension.
	set_mouse(-30, -10);
	read_mouse(&x, &y);
	EXPECT_EQ(x, -30);
	EXPECT_EQ(y, -10);
	set_mouse(500, 500);
	read_mouse(&x, &y);
	EXPECT_EQ(x, 100);
	EXPECT_EQ(y, 50);
	// Limits hold for movement as well as for set positions: from (100, 50) the pointer stops at
	// the lower corner.
	simpc_mouse_move(-1000, -1000);
	read_mouse(&x, &y);
	EXPECT_EQ(x, -50);
	EXPECT_EQ(y, -20);
}

TEST_F(Mouse, ShowAndHideMoveTheCursorCounter)
{
	ASSERT_EQ(have_mouse(), -1);
	EXPECT_EQ(simpc_mouse_state().cursor, -1); // hidden after reset
	show_mouse(1);
	EXPECT_EQ(simpc_mouse_state().cursor, 0);
	// A further show does not raise the counter above 0, whereas hides add up: 0, -1, -2.
	show_mouse(5);
	EXPECT_EQ(simpc_mouse_state().cursor, 0);
	show_mouse(0);
	show_mouse(0);
	EXPECT_EQ(simpc_mouse_state().cursor, -2);
}

} // namespace
