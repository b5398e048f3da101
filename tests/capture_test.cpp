// Tests of marlcrest-capture: golden frames of the hall, scaling, and the
// tool's answers to bad input. Runs the built tool as a separate process.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "golden.h"

namespace {

const std::string root = MARLCREST_SOURCE_DIR;

std::string slurp(const std::string &fname)
{
	std::ifstream in(fname);
	std::stringstream ss;
	ss << in.rdbuf();
	return ss.str();
}

/* A scratch directory, removed with everything in it. */
struct Capture : ::testing::Test {
	std::string tmp;
	std::string out, err;

	void SetUp() override
	{
		char templ[] = "/tmp/marlcrest-capture-XXXXXX";
		ASSERT_NE(mkdtemp(templ), nullptr);
		tmp = templ;
	}
	void TearDown() override
	{
		std::string cmd = "rm -rf '" + tmp + "'";
		EXPECT_EQ(system(cmd.c_str()), 0);
	}
	/* Runs the tool with args in dir; returns its exit status. */
	int run(const std::string &dir, const std::string &args)
	{
		std::string cmd = "cd '" + dir + "' && '" CAPTURE_EXE "' " + args +
			" >'" + tmp + "/out' 2>'" + tmp + "/err'";
		int st = system(cmd.c_str());
		out = slurp(tmp + "/out");
		err = slurp(tmp + "/err");
		return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
	}
};

/* The golden poses' image names: 0000, 0001, ... */
std::vector<std::string> golden_names()
{
	std::vector<std::string> names;
	std::ifstream in(root + "/tests/data/golden/poses.txt");
	std::string line;
	int n = 0;
	while(std::getline(in, line)) {
		if(line.empty() || line[0] == '#') continue;
		char name[16];
		snprintf(name, sizeof name, "%04d", n++);
		names.push_back(name);
	}
	return names;
}

TEST_F(Capture, HallMatchesTheGoldenFrames)
{
	std::vector<std::string> names = golden_names();
	ASSERT_GE(names.size(), 3u);
	ASSERT_EQ(run(root, "-o '" + tmp + "/frame' -p tests/data/golden/poses.txt"), 0) << err;
	for(const std::string &name : names) {
		SCOPED_TRACE(name);
		png_frame got;
		ASSERT_TRUE(png_frame_read(tmp + "/frame" + name + ".png", &got));
		ASSERT_EQ(got.width, 320);
		ASSERT_EQ(got.height, 200);
		ASSERT_EQ(got.palette.size(), 256u * 3);
		EXPECT_EQ(golden_diff(name, got), "");
	}
}

TEST_F(Capture, ScaledPoseEnlargesEveryPixel)
{
	/* the first golden pose, given on the command line, three times as large */
	ASSERT_EQ(run(root, "-s 3 -o '" + tmp + "/big.png' 0 0 0 0"), 0) << err;
	png_frame want, got;
	ASSERT_TRUE(png_frame_read(golden_path("0000"), &want));
	ASSERT_TRUE(png_frame_read(tmp + "/big.png", &got));
	ASSERT_EQ(got.width, 960);
	ASSERT_EQ(got.height, 600);
	EXPECT_EQ(got.palette, want.palette);
	size_t differ = 0;
	for(int y = 0; y < got.height; y++) {
		for(int x = 0; x < got.width; x++) {
			differ += got.samples[y * got.width + x] != want.samples[(y / 3) * want.width + x / 3];
		}
	}
	EXPECT_EQ(differ, 0u);
}

TEST_F(Capture, RefusesBadInput)
{
	std::ofstream(tmp + "/bad.txt") << "# poses\n1 2 3 4\n\n1 2 three 4\n";
	std::ofstream(tmp + "/steep.txt") << "0 0 0 90.5\n";
	std::ofstream(tmp + "/empty.txt") << "# nothing\n";
	struct {
		std::string args;
		int status;
		std::string message;
	} cases[] = {
		{"0 0 0 0", 2, "usage:"},
		{"-o x.png 0 0 0", 2, "usage:"},
		{"-o x.png 0 0 zero 0", 2, "bad number zero"},
		{"-o x.png 0 0 0 91", 2, "pitch must be between -90 and 90"},
		{"-o x.png 0 0 nan 0", 2, "bad pose"},
		{"-s 0 -o x.png 0 0 0 0", 2, "bad scale 0"},
		{"-s 17 -o x.png 0 0 0 0", 2, "bad scale 17"},
		{"-o x -p " + tmp + "/bad.txt", 1, "bad.txt:4: expected X Z YAW PITCH"},
		{"-o x -p " + tmp + "/steep.txt", 1, "steep.txt:1: expected"},
		{"-o x -p " + tmp + "/empty.txt", 1, "holds no pose"},
		{"-o x -p " + tmp + "/none.txt", 1, "cannot open"},
		{"-o x -p " + tmp + "/bad.txt 1 2 3 4", 2, "usage:"},
		{"-o /nonexistent/dir/x.png 0 0 0 0", 1, "cannot create /nonexistent/dir/x.png"},
	};
	for(const auto &c : cases) {
		SCOPED_TRACE(c.args);
		EXPECT_EQ(run(root, c.args), c.status);
		EXPECT_NE(err.find(c.message), std::string::npos) << err;
	}
	EXPECT_NE(access((root + "/x.png").c_str(), F_OK), 0);
}

TEST_F(Capture, MissingHallEndsWithTheLoadersMessage)
{
	EXPECT_EQ(run(tmp, "-o x.png 0 0 0 0"), 1);
	EXPECT_EQ(err, "failed to open scene file: data/hall.obj: No such file or directory\n");
	EXPECT_NE(access((tmp + "/x.png").c_str(), F_OK), 0);
}

}	// namespace
