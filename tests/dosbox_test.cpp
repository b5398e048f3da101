// The DOS program as a user runs it: in DOSBox, in a window on a private X
// server, with real key and pointer input. The hall, walking, turning and
// Esc; the machine given back after a start-up failure; keys pressed while
// the program is inside a real-mode call. (The other ways out, the timer
// against the BIOS clock and the golden frames are the DOS tree's own DOSBox
// tests, in dos/.)
//
// Each program runs under PROBE.COM (tests/dosbox/probe.asm), which collects
// its output and reads the machine's state after it has ended. MARLTEST.EXE
// is MARLCRES.EXE with test hooks (dos/testhooks.cpp): it logs every key it
// reads ("key 119") and stays two seconds in a real-mode call on R.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "harness.h"

using namespace harness;

namespace {

const std::string root = MARLCREST_SOURCE_DIR;

bool have_tools()
{
	return !access("/usr/bin/dosbox", X_OK) && !access("/usr/bin/Xvfb", X_OK) && !access("/usr/bin/xdotool", X_OK);
}

// A DOS text file as the host reads it: without its carriage returns.
std::string text(const std::string &s)
{
	std::string t;
	for(char c : s)
		if(c != '\r')
			t += c;
	return t;
}

// MCAPTURE.EXE's frames of the poses in list, rendered in DOSBox without a
// window: the DOS build's own pixels (palette indices as PGM files, the
// palette beside them), to hold the program's screen against.
std::vector<Image> dos_poses(const std::string &list)
{
	std::vector<Image> imgs;
	DosBox cap;
	if(!cap.add(MCAPTURE_EXE, "MCAPTURE.EXE") || !cap.add(root + "/data", "DATA"))
		return imgs;
	std::ofstream(cap.c + "/POSES.TXT") << list;
	std::filesystem::create_directory(cap.c + "/OUT");
	if(!cap.start(DOSBOX_RUN, PROBE_COM, "MCAPTURE.EXE POSES.TXT OUT", nullptr) || !cap.finish() || cap.result("exit") != "0") {
		ADD_FAILURE() << "MCAPTURE.EXE failed" << cap.report();
		return imgs;
	}
	std::string pal = read_file(cap.c + "/OUT/PALETTE.PAL");
	for(int i = 0; pal.size() == 768; i++) {
		char name[32];
		snprintf(name, sizeof name, "/OUT/F%04d.PGM", i);
		std::string pgm = read_file(cap.c + name);
		const std::string head = "P5\n320 200\n255\n";
		if(pgm.size() != head.size() + 64000 || pgm.compare(0, head.size(), head) != 0)
			break;
		Image img;
		img.w = 320;
		img.h = 200;
		for(size_t p = head.size(); p < pgm.size(); p++)
			for(int c = 0; c < 3; c++)
				img.rgb.push_back((unsigned char)pal[(unsigned char)pgm[p] * 3 + c]);
		imgs.push_back(img);
	}
	return imgs;
}

struct Dos : ::testing::Test {
	XServer x;
	std::unique_ptr<DosBox> box = std::make_unique<DosBox>();

	void SetUp() override
	{
		if(!have_tools())
			GTEST_SKIP() << "no dosbox, Xvfb or xdotool";
		ASSERT_TRUE(x.start(1024, 768)) << "Xvfb did not start";
		ASSERT_FALSE(box->tmp.path.empty());
	}

	// exe under its own name, the hall beside it in DATA\, and DOSBox
	// started on it in a window.
	void start(const std::string &exe, bool with_hall = true)
	{
		std::string name = std::filesystem::path(exe).filename();
		ASSERT_TRUE(box->add(exe, name));
		ASSERT_TRUE(box->add(root + "/data", "DATA"));
		if(!with_hall) {
			ASSERT_TRUE(std::filesystem::remove(box->c + "/DATA/hall.obj"));
		}
		ASSERT_TRUE(box->start(DOSBOX_RUN, PROBE_COM, name, &x)) << box->report();
	}

	// The screen once it has stopped changing.
	void steady(Image *img)
	{
		ASSERT_TRUE(steady_shot([this](Image *i) { return box->screenshot(i); }, img))
			<< "the screen did not settle" << box->report();
	}

	// The frame loop is running: the screen is in mode 13h and shows more
	// than the cleared frame. The keyboard handler is in by then, so keys
	// reach the program, not the BIOS.
	void wait_for_the_hall(Image *img)
	{
		ASSERT_TRUE(wait_until([&] { return box->screenshot(img) && img->w == 320 && colours(*img) > 16; },
			start_deadline, 0.3))
			<< "the hall is not shown" << box->report();
		steady(img);
	}

	// MARLTEST.EXE's log, its standard output: DOSBox hands the file to
	// the host when it is closed, so it is complete once the program ended.
	std::string log() const { return text(box->out()); }

	// DOSBox has ended (it closes after the probe): the program's
	// errorlevel, and the screen back in text mode.
	void expect_ended_with(int errorlevel)
	{
		ASSERT_TRUE(box->finish()) << "the program did not end" << box->report();
		EXPECT_EQ(box->result("exit"), std::to_string(errorlevel)) << box->report();
		EXPECT_EQ(box->result("mode"), "3") << "not back in text mode" << box->report();
	}
};

TEST_F(Dos, ShowsTheHallWalksTurnsAndEndsWithEsc)
{
	start(MARLCRES_EXE);
	Image start_view;
	wait_for_the_hall(&start_view);
	std::vector<Image> ahead = dos_poses("0 0 0 0\n0 1 0 0\n0 -0.5 0 0\n0 -1 0 0\n0 -1.5 0 0\n"
					     "0 -2 0 0\n0 -3 0 0\n0 -4 0 0\n0 -6 0 0\n0 -9 0 0\n");
	ASSERT_EQ(ahead.size(), 10u);
	// the screen shows the DAC's 6 bits a colour
	EXPECT_EQ(differing(start_view, ahead[0], 6), 0)
		<< "the first view is not the hall from the start" << keep_image(start_view, "dos-start");

	// W walks forward: the view comes nearer a pose ahead of the start than
	// the start or the pose behind it. W goes down in short presses until it
	// does, so that a slow machine, which delivers a press late, never walks
	// past the poses in one go.
	Image walked = start_view;
	size_t near = 0;
	for(int press = 0; press < 10 && near != 1 && near < 2; press++) {
		ASSERT_EQ(x.xdotool("keydown w"), "");
		usleep(300000);
		ASSERT_EQ(x.xdotool("keyup w"), "");
		steady(&walked);
		near = nearest(walked, ahead, 6);
	}
	EXPECT_GE(near, 2u) << "after W the view is nearest pose " << near << ", not one ahead"
			    << keep_image(walked, "dos-walked");

	// Mouse-look is on from the start: moving the pointer turns the view.
	ASSERT_EQ(x.xdotool("mousemove --window " + std::to_string(box->window) + " 200 150"), "");
	Image turned;
	EXPECT_TRUE(wait_until([&] { return box->screenshot(&turned) && differing(turned, walked) != 0; },
		input_deadline, 0.2))
		<< "the pointer did not turn the view" << box->report();

	ASSERT_EQ(x.xdotool("key Escape"), "");
	expect_ended_with(0);
	EXPECT_EQ(box->err(), "");
}

// A start-up failure (no DATA\HALL.OBJ) ends the program before its frame
// loop, by a way out of its own; it too gives the machine back: the timer at
// its default rate and both vectors as they were. (Its message and text mode
// are dosbox_missing_scene_leaves_message's.)
TEST_F(Dos, MissingHallGivesTheMachineBack)
{
	start(MARLCRES_EXE, false);
	ASSERT_TRUE(box->finish()) << "the program did not end" << box->report();
	EXPECT_EQ(box->result("exit"), "1") << box->report();
	EXPECT_EQ(box->result("timer-vector"), "same") << box->report();
	EXPECT_EQ(box->result("keyboard-vector"), "same") << box->report();
	// the default divisor (65536, or the 65535 that the program writes back)
	// against the program's 11932; the largest count read comes a few
	// counts short of it
	EXPECT_GT(std::stol("0" + box->result("timer-count-max")), 60000)
		<< "the timer is not back at its default rate" << box->report();
}

// Keys pressed while the program waits in a real-mode call (R: two seconds in
// the BIOS's INT 15h wait) reach its keyboard handler and come out of the key
// ring after it. The probe marks the wait's begin and end on C:.
TEST_F(Dos, KeysPressedDuringARealModeCallAreKept)
{
	start(MARLTEST_EXE);
	Image hall;
	wait_for_the_hall(&hall);
	auto marked = [&](const char *name) { return !access((box->c + "/" + name).c_str(), F_OK); };
	// The keys count only if they went in while the call was on: begun
	// before them, not yet over after them. A machine too busy to send them
	// within the two seconds tries again.
	bool inside = false;
	for(int attempt = 0; attempt < 5 && !inside; attempt++) {
		unlink((box->c + "/INWAIT.TXT").c_str());
		unlink((box->c + "/WAITED.TXT").c_str());
		ASSERT_EQ(x.xdotool("key r"), "");
		ASSERT_TRUE(wait_until([&] { return marked("INWAIT.TXT"); }, input_deadline))
			<< "R did not start the real-mode call" << box->report();
		ASSERT_EQ(x.xdotool("key 1 2 3 4 5 6 7 8"), ""); // codes 49 to 56
		inside = !marked("WAITED.TXT");
		ASSERT_TRUE(wait_until([&] { return marked("WAITED.TXT"); }, input_deadline))
			<< "the real-mode call did not end" << box->report();
	}
	ASSERT_TRUE(inside) << "the keys could not be sent within the call";
	// the program reads them after the call; its log is complete once it
	// has ended
	ASSERT_EQ(x.xdotool("key Escape"), "");
	expect_ended_with(0);
	std::string l = log();
	size_t end = l.rfind("stall end");
	ASSERT_NE(end, std::string::npos) << l;
	for(int code = 49; code <= 56; code++)
		EXPECT_NE(l.find("\nkey " + std::to_string(code) + "\n", end), std::string::npos)
			<< "key " << code << " was lost\n"
			<< l;
}

} // namespace
