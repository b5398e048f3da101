// The two Linux programs as a whole, each in a window on a private X server
// and driven with real key and pointer input: Marlcrest (the SDL back end)
// and marlcres (the DOS back end on the simulated PC). What the user sees
// (the hall, walking, turning) and every way out with its status and message.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "harness.h"
#include "loadfail.h"

using namespace harness;

namespace {

const std::string root = MARLCREST_SOURCE_DIR;

struct Program {
	const char *name;
	const char *path;
	const char *title;  // the window's name, as a regular expression
	int colour_bits;    // 8 for the SDL palette, 6 for the VGA DAC
	bool reports;       // prints the frame rate once a second
	bool warps_pointer; // re-centres the host pointer for mouse-look
	int close_status;   // what closing the window ends with
	const char *close_message;
};

const Program programs[] = {
	{"Marlcrest", MARLCREST_PROGRAM, "^Marlcrest$", 8, true, true, 0, ""},
	// the simulated PC turns a window close into Ctrl+C
	{"marlcres", MARLCRES_PROGRAM, "^Marlcrest \\(simulated PC\\)$", 6, false, false, 1, "interrupted\n"},
};

void PrintTo(const Program &prog, std::ostream *os)
{
	*os << prog.name;
}

std::string print_name(const ::testing::TestParamInfo<Program> &info)
{
	return info.param.name;
}

struct WholeProgram : ::testing::TestWithParam<Program> {
	XServer x;
	TempDir tmp;
	Process p;
	unsigned long win = 0;

	void SetUp() override
	{
		if(access("/usr/bin/Xvfb", X_OK) || access("/usr/bin/xdotool", X_OK))
			GTEST_SKIP() << "no Xvfb or xdotool";
		// The screen is the window's size, so the window covers it wherever
		// it is placed; the pointer waits at its centre, so every position
		// reported before the first re-centring turns nothing.
		ASSERT_TRUE(x.start(960, 600)) << "Xvfb did not start";
		ASSERT_FALSE(tmp.path.empty());
		ASSERT_EQ(x.xdotool("mousemove 480 300"), "");
	}

	std::string output() const { return "\nstdout: " + p.out + "\nstderr: " + p.err; }

	size_t reports() const
	{
		size_t n = 0;
		for(size_t at = p.out.find("framerate: "); at != std::string::npos; at = p.out.find("framerate: ", at + 1))
			n++;
		return n;
	}

	bool shot(Image *img) { return x.shot(win, img); }

	// A shot of the window once it has stopped changing (reading the
	// program's output meanwhile, so that a full pipe never holds it up).
	void steady(Image *img)
	{
		ASSERT_TRUE(steady_shot([this](Image *i) { p.running(); return shot(i); }, img))
			<< "the view did not settle" << output();
	}

	// Starts the program from dir and waits for its frame loop: the window,
	// then the hall in it (and, where the program reports, a frame-rate
	// report, which comes once the loop has run for a second).
	void start(const std::string &dir = root)
	{
		const Program &prog = GetParam();
		ASSERT_TRUE(p.start({prog.path}, x.env(), dir));
		win = x.find_window(prog.title);
		ASSERT_NE(win, 0u) << "no window" << output();
		ASSERT_EQ(x.xdotool("windowfocus --sync " + std::to_string(win)), "");
		if(prog.reports) {
			ASSERT_TRUE(p.read_until([this] { return reports() >= 1; }, start_deadline))
				<< "no frame-rate report" << output();
		}
		Image img;
		ASSERT_TRUE(wait_until([&] { return p.running() && shot(&img) && colours(img) > 16; }, start_deadline,
			0.3))
			<< "the hall is not shown" << output();
	}

	// Lets the program take in what was just sent: the second frame-rate
	// report from now comes after at least one whole pass of the loop that
	// read the keyboard and the mouse.
	void settle()
	{
		size_t n = reports();
		ASSERT_TRUE(p.read_until([&] { return reports() >= n + 2; }, input_deadline))
			<< "the frame loop stopped reporting" << output();
	}

	std::string kept(const Image &img, const char *name)
	{
		return keep_image(img, std::string(GetParam().name) + "-" + name);
	}
};

TEST_P(WholeProgram, ShowsTheHallWalksTurnsAndEndsWithEsc)
{
	const Program &prog = GetParam();
	start();
	Image start_view, want;
	steady(&start_view);
	std::vector<Image> ahead = capture_poses(CAPTURE_EXE, "0 0 0 0\n0 1 0 0\n0 -0.5 0 0\n0 -1 0 0\n0 -1.5 0 0\n"
							      "0 -2 0 0\n0 -3 0 0\n0 -4 0 0\n0 -6 0 0\n0 -9 0 0\n",
		3, tmp.path);
	ASSERT_EQ(ahead.size(), 10u);
	EXPECT_EQ(differing(start_view, ahead[0], prog.colour_bits), 0)
		<< "the first view is not the hall from the start" << kept(start_view, "start");

	// Holding W walks forward: the view comes nearer a pose ahead of the
	// start than the start or a pose behind it, and stays there once W is
	// let go. W is held until it does: on a loaded machine the press may
	// reach the program long after it was sent.
	ASSERT_EQ(x.xdotool("keydown w"), "");
	Image moving;
	bool ahead_of_start = wait_until(
		[&] { return shot(&moving) && nearest(moving, ahead, prog.colour_bits) >= 2; }, input_deadline, 0.1);
	ASSERT_EQ(x.xdotool("keyup w"), "");
	EXPECT_TRUE(ahead_of_start) << "holding W did not walk forward" << kept(moving, "walking");
	// Two equal shots can also come from a program too starved to draw; where
	// it reports, let whole passes of its loop take in the key's release first.
	if(prog.reports)
		settle();
	Image walked;
	steady(&walked);
	size_t near = nearest(walked, ahead, prog.colour_bits);
	EXPECT_GE(near, 2u) << "after holding W the view is nearest pose " << near << ", not one ahead"
			    << kept(walked, "walked");

	if(prog.reports) {
		// Mouse-look off: the pointer turns nothing and stays where it was put.
		ASSERT_EQ(x.xdotool("key grave"), "");
		settle();
		ASSERT_EQ(x.xdotool("mousemove --window " + std::to_string(win) + " 100 100"), "");
		settle();
		Image still;
		steady(&still);
		EXPECT_EQ(differing(still, walked), 0) << "with mouse-look off the pointer turned the view";
		int px, py;
		ASSERT_TRUE(x.pointer(win, &px, &py));
		EXPECT_TRUE(px == 100 && py == 100) << "with mouse-look off the pointer moved to " << px << "," << py;
		ASSERT_EQ(x.xdotool("key grave"), "");
		settle();
	}
	// Mouse-look on (as at the start): motion turns the view.
	ASSERT_EQ(x.xdotool("mousemove --window " + std::to_string(win) + " 300 250"), "");
	Image turned;
	EXPECT_TRUE(wait_until([&] { return shot(&turned) && differing(turned, walked) != 0; }, input_deadline, 0.2))
		<< "with mouse-look on the pointer did not turn the view";
	if(prog.warps_pointer) {
		int px = 0, py = 0;
		EXPECT_TRUE(wait_until([&] { return x.pointer(win, &px, &py) && px == 480 && py == 300; }, input_deadline))
			<< "with mouse-look on the pointer was not re-centred (" << px << "," << py << ")";
	}

	ASSERT_EQ(x.xdotool("key Escape"), "");
	ASSERT_TRUE(p.finish(exit_deadline)) << "Esc did not end the program" << output();
	EXPECT_EQ(p.check_exit(0), "") << output();
	EXPECT_EQ(p.err, "");
	if(prog.reports) {
		EXPECT_EQ(p.out.rfind("resetting timer: ", 0), 0u) << p.out;
	}
}

TEST_P(WholeProgram, FatalSignalsRestoreTheScreenAndEndWithStatusOne)
{
	struct scase {
		int sig;
		const char *message;
	};
	static const scase cases[] = {
		{SIGINT, "interrupted\n"},
		{SIGABRT, "abort\n"},
		{SIGSEGV, "segmentation fault\n"},
		{SIGFPE, "floating point exception\n"},
		{SIGILL, "illegal operation\n"},
	};
	for(const scase &c : cases) {
		SCOPED_TRACE(c.message);
		start();
		kill(p.pid, c.sig);
		ASSERT_TRUE(p.finish(exit_deadline)) << output();
		EXPECT_EQ(p.check_exit(1), "") << output();
		EXPECT_EQ(p.err, c.message);
		// the handler left graphics mode, or the server dropped the window
		// with the connection
		EXPECT_TRUE(wait_until([&] { return !x.window_exists(win); }, exit_deadline)) << "the window stayed";
	}
}

TEST_P(WholeProgram, ClosingTheWindow)
{
	const Program &prog = GetParam();
	start();
	x.close_window(win);
	ASSERT_TRUE(p.finish(exit_deadline)) << "closing the window did not end the program" << output();
	EXPECT_EQ(p.check_exit(prog.close_status), "") << output();
	EXPECT_EQ(p.err, prog.close_message);
}

// The loader's message itself is the scene tests' concern; here, that it is
// the program's only word on its error output, and the status.
TEST_P(WholeProgram, MissingHallEndsWithStatusOne)
{
	const Program &prog = GetParam();
	ASSERT_TRUE(p.start({prog.path}, x.env(), tmp.path));
	ASSERT_TRUE(p.finish(start_deadline)) << "no hall, and the program did not end" << output();
	EXPECT_EQ(p.check_exit(1), "") << output();
	EXPECT_TRUE(only_the_loaders_line(p.err, "data/hall.obj")) << p.err;
}

INSTANTIATE_TEST_SUITE_P(Linux, WholeProgram, ::testing::ValuesIn(programs), print_name);

struct StartUp : ::testing::Test {
	XServer x;
	void SetUp() override
	{
		if(access("/usr/bin/Xvfb", X_OK))
			GTEST_SKIP() << "no Xvfb";
		ASSERT_TRUE(x.start(960, 600)) << "Xvfb did not start";
	}
};

// mgl_init makes the program's first three allocations: the frame and the
// two edge tables. A copy of Marlcrest with the allocation-failure seam,
// armed through MARLCREST_FAIL_ALLOC, fails each in turn.
TEST_F(StartUp, RendererCreationFailureEndsWithStatusOne)
{
	for(int n = 0; n < 3; n++) {
		SCOPED_TRACE(n);
		Process p;
		ASSERT_TRUE(p.start({MARLCREST_FAILALLOC_PROGRAM}, x.env({"MARLCREST_FAIL_ALLOC=" + std::to_string(n)}), root));
		ASSERT_TRUE(p.finish(start_deadline));
		EXPECT_EQ(p.check_exit(1), "") << p.err;
		EXPECT_EQ(p.err, "mgl init failed\n");
	}
}

// Without a display the simulated PC has no screen to show or keyboard to
// type on: it says so instead of running unseen.
TEST_F(StartUp, SimulatedPcWithoutADisplayEndsWithStatusOne)
{
	std::vector<std::string> env;
	for(const std::string &e : x.env())
		if(e.rfind("DISPLAY=", 0) != 0)
			env.push_back(e);
	Process p;
	ASSERT_TRUE(p.start({MARLCRES_PROGRAM}, env, root));
	ASSERT_TRUE(p.finish(start_deadline));
	EXPECT_EQ(p.check_exit(1), "") << p.err;
	EXPECT_NE(("\n" + p.err).find("\nsimulated PC: cannot open its screen: "), std::string::npos) << p.err;
}

} // namespace
