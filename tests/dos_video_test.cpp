// Tests of the DOS video module: the BIOS mode switch through the DPMI
// real-mode call, the video memory mapping, frame copy, DAC and retrace wait.
#include <string.h>
#include <vector>

#include "dospc.h"

namespace {

using Video = DosPc;
typedef std::vector<uint8_t> bytes;

struct screen {
	uint8_t pixels[64000];
	uint8_t dac[256][3];
};

TEST_F(Video, ModeSwitchGoesThroughAZeroRegisterStructure)
{
	for(int mode : {0x13, 3}) {
		ASSERT_EQ(set_video_mode(mode), 0);
		simpc_rmcall c = simpc_last_rm_call();
		EXPECT_EQ(c.intno, 0x10);
		EXPECT_EQ(c.flags, 0);
		EXPECT_EQ(c.stack_words, 0);
		pc_rmregs want;
		memset(&want, 0, sizeof want);
		want.eax = (uint32_t)mode;
		EXPECT_EQ(memcmp(&c.regs, &want, sizeof want), 0) << mode;
		EXPECT_EQ(simpc_video_mode(), mode);
		EXPECT_EQ(simpc_mappings(), mode == 0x13 ? 1 : 0);
	}
	EXPECT_EQ(set_video_mode(3), 0); // again, as the fatal-signal path does
	EXPECT_EQ(simpc_mappings(), 0);
}

/* A fatal signal in the middle of the walk: the machine is given back as at
 * power-on (text mode, no mapping, the BIOS's keyboard and timer handlers, the
 * timer at its slowest rate), and the program ends with status 1. */
TEST_F(Video, FatalExitGivesTheMachineBack)
{
	init_timer(100);
	ASSERT_EQ(kb_init(16), 0);
	ASSERT_EQ(set_video_mode(0x13), 0);
	::testing::internal::CaptureStderr();
	fatal_restore("interrupted\n");
	EXPECT_EQ(::testing::internal::GetCapturedStderr(), "interrupted\n");
	EXPECT_EQ(simpc_video_mode(), 3);
	EXPECT_EQ(simpc_mappings(), 0);
	for(int vec : {8, 9})
		EXPECT_TRUE(same_ptr(simpc_vector(vec), simpc_power_on_vector(vec))) << vec;
	EXPECT_EQ(simpc_pit_divisor(), 0xFFFFu);

	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(fatal_exit("abort\n"), ::testing::ExitedWithCode(1), "^abort\n$");
}

TEST_F(Video, RefusedSwitchNeitherMapsNorReleases)
{
	for(int mode : {0x100, 0x55}) {
		simpc_reset();
		EXPECT_EQ(set_video_mode(mode), -1) << mode;
		EXPECT_EQ(simpc_mappings(), 0);
		ASSERT_EQ(set_video_mode(0x13), 0);
		EXPECT_EQ(set_video_mode(mode), -1);
		EXPECT_EQ(simpc_mappings(), 1);
		EXPECT_EQ(simpc_video_mode(), 0x13);
		set_video_mode(3);
	}
}

TEST_F(Video, RepeatedGraphicsSwitchMapsOnce)
{
	ASSERT_EQ(set_video_mode(0x13), 0);
	ASSERT_EQ(set_video_mode(0x13), 0);
	EXPECT_EQ(simpc_mappings(), 1);
	set_video_mode(3);
	EXPECT_EQ(simpc_mappings(), 0);
}

TEST_F(Video, FrameLandsInVideoMemory)
{
	ASSERT_EQ(set_video_mode(0x13), 0);
	std::vector<unsigned char> frame(64000);
	for(size_t i = 0; i < frame.size(); i++)
		frame[i] = (unsigned char)(i * 7 + i / 320);
	copy_frame(frame.data() + 0);
	static screen s;
	simpc_scanout(s.pixels, s.dac);
	EXPECT_EQ(memcmp(s.pixels, frame.data(), 64000), 0);
}

TEST_F(Video, FailedMappingIsReportedAndFramesAreDropped)
{
	simpc_fail_next_map();
	testing::internal::CaptureStderr();
	EXPECT_EQ(set_video_mode(0x13), -1);
	EXPECT_EQ(testing::internal::GetCapturedStderr(),
		"cannot map the video memory at 0xA0000, frames will not be shown\n");
	EXPECT_EQ(simpc_mappings(), 0);
	std::vector<unsigned char> frame(64000, 9);
	copy_frame(frame.data()); // nowhere to copy to: nothing happens
	static screen s;
	simpc_scanout(s.pixels, s.dac);
	EXPECT_EQ(s.pixels[0], 0);
	ASSERT_EQ(set_video_mode(0x13), 0); // the next switch maps again
	copy_frame(frame.data());
	simpc_scanout(s.pixels, s.dac);
	EXPECT_EQ(s.pixels[63999], 9);
}

TEST_F(Video, PaletteGoesToTheDacInSixBits)
{
	const pal_color cols[3] = {{255, 128, 3}, {4, 7, 8}, {252, 0, 64}};
	set_palette(10, cols, 3);
	EXPECT_EQ(simpc_port_writes(0x3C8), bytes{10});
	EXPECT_EQ(simpc_port_writes(0x3C9), (bytes{63, 32, 0, 1, 1, 2, 63, 0, 16}));
	set_pal_entry(255, 200, 100, 40);
	set_palette(7, cols, 0); // only the index
	EXPECT_EQ(simpc_port_writes(0x3C8), (bytes{10, 255, 7}));
	EXPECT_EQ(simpc_port_writes(0x3C9).size(), 12u);

	static screen s;
	simpc_scanout(s.pixels, s.dac);
	const uint8_t want[4][3] = {{63, 32, 0}, {1, 1, 2}, {63, 0, 16}, {50, 25, 10}};
	for(int i = 0; i < 3; i++)
		EXPECT_EQ(memcmp(s.dac[10 + i], want[i], 3), 0) << i;
	EXPECT_EQ(memcmp(s.dac[255], want[3], 3), 0);
}

// Time stands still in the test machine except that each status read moves
// it on by a fixed step, so the return time shows what was waited for.
TEST_F(Video, VsyncReturnsAtTheStartOfTheNextRetrace)
{
	const uint64_t step = SIMPC_STATUS_READ_NS;
	struct {
		uint64_t start;
		uint64_t next;
	} cases[] = {
		{0, SIMPC_FRAME_NS}, // inside a retrace: wait for the next one
		{SIMPC_RETRACE_NS / 2, SIMPC_FRAME_NS},
		{SIMPC_FRAME_NS / 2, SIMPC_FRAME_NS},
		{SIMPC_FRAME_NS - step / 2, SIMPC_FRAME_NS},
		{SIMPC_FRAME_NS + SIMPC_RETRACE_NS, 2 * SIMPC_FRAME_NS},
	};
	for(auto &c : cases) {
		SCOPED_TRACE(c.start);
		simpc_reset();
		simpc_advance_time(c.start);
		wait_vsync();
		uint64_t last_read = simpc_time_ns() - step;
		EXPECT_GE(last_read, c.next);
		EXPECT_LT(last_read, c.next + step);
	}
}

} // namespace
