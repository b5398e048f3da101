// Tests of the program's frame loop: the key queue (Esc, the back-quote, other
// codes), timing of movement and the start-up failure, with the application
// built against the headless platform and a small scene.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "app.h"
#include "headless.h"
#include "loadfail.h"
#include "palman.h"
#include "rurid.h"
#include "walk.h"

namespace {

struct MainLoop : ::testing::Test {
	std::string old_dir;

	void SetUp() override
	{
		char buf[4096];
		ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
		old_dir = buf;
	}
	void TearDown() override
	{
		EXPECT_EQ(chdir(old_dir.c_str()), 0);
		for(int s : {SIGINT, SIGSEGV, SIGFPE, SIGILL, SIGABRT, SIGTERM, SIGHUP}) signal(s, SIG_DFL);
	}
	/* A machine just switched on and the program's state at start. */
	void fresh()
	{
		headless_reset();
		palm_clear();
		walk_reset();
	}
	/* One run of the program with dir as the working directory. */
	int run_in(const char *dir)
	{
		std::string path = std::string(MARLCREST_SOURCE_DIR) + "/" + dir;
		if(chdir(path.c_str()) != 0) {
			ADD_FAILURE() << "cannot enter " << path;
			return -2;
		}
		int status = app_main();
		scn_destroy(&scn);
		return status;
	}
};

struct LoopCase {
	const char *name;
	std::vector<std::pair<int, long>> keys; /* code, frame from which it waits */
	std::vector<int> held;
	unsigned long msec_step;
	long frames; /* frames shown before the loop ends */
	int mouse_look;
	int left_queued; /* presses still unread at the end */
	float cam_z;
};

TEST_F(MainLoop, KeyQueueAndTiming)
{
	const LoopCase cases[] = {
		{"Esc behind other keys: they act, later ones stay, no frame",
			{{'x', 0}, {'`', 0}, {27, 0}, {'`', 0}, {'y', 0}}, {}, 1, 0, 0, 2, 0},
		{"Esc alone on the first pass", {{27, 0}}, {}, 1, 0, 1, 0, 0},
		{"two back-quotes in one frame leave mouse-look on",
			{{'`', 0}, {'`', 0}, {27, 1}}, {}, 1, 1, 1, 0, 0},
		{"back-quotes in separate frames toggle each time",
			{{'`', 0}, {'`', 1}, {'`', 2}, {27, 3}}, {}, 1, 3, 0, 0, 0},
		{"other codes are consumed and move nothing",
			{{'w', 0}, {'w', 0}, {'s', 0}, {13, 0}, {300, 0}, {27, 2}}, {}, 1, 2, 1, 0, 0},
		{"held W walks by the time between frames, the first from start-up",
			{{27, 4}}, {'w'}, 250, 4, 1, 0, -6},
		{"frames in the same millisecond do not move", {{27, 3}}, {'w'}, 0, 3, 1, 0, 0},
		/* every reading 250 ms on from the last modulo 2^32, the clock's
		 * width in both back ends, wrapping on the way */
		{"the 32-bit clock wrapping between frames", {{27, 4}}, {'w'},
			(unsigned long)(250 - 0x100000000LL), 4, 1, 0, -6},
	};
	for(const LoopCase &c : cases) {
		SCOPED_TRACE(c.name);
		fresh();
		for(auto k : c.keys) ASSERT_EQ(headless_queue_key(k.first, k.second), 0);
		for(int k : c.held) hl.keydown[k] = 1;
		hl.msec_step = c.msec_step;
		EXPECT_EQ(run_in("tests/data/walk"), 0);

		EXPECT_EQ(hl.frames, c.frames);
		EXPECT_EQ(hl.mouse_reads, c.frames); /* the mouse is not read on the Esc pass */
		EXPECT_EQ(mouse_look, c.mouse_look);
		EXPECT_EQ(hl.qcount, c.left_queued);
		EXPECT_NEAR(cam_z, c.cam_z, 1e-5);
		EXPECT_EQ(cam_x, 0.0f);
		EXPECT_EQ(hl.video_mode, 3);       /* shut down */
		EXPECT_EQ(mgl_fb.pixels, nullptr); /* the renderer was released */
		EXPECT_GT(hl.pal_sets, 0);
	}
}

TEST_F(MainLoop, MissingSceneEndsWithStatusOneAndTheLoadersMessage)
{
	fresh();
	::testing::internal::CaptureStderr();
	int status = run_in("tests/data");
	std::string err = ::testing::internal::GetCapturedStderr();
	EXPECT_EQ(status, 1);
	EXPECT_TRUE(only_the_loaders_line(err, "data/hall.obj")) << err;
	EXPECT_EQ(hl.frames, 0);
	EXPECT_EQ(hl.video_mode, 0x13); /* no shutdown steps on a start-up failure */
	mgl_free();
}

} // namespace
