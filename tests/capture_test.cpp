// Tests of marlcrest-capture: golden frames of the hall, scaling, and the
// tool's answers to bad input. Runs the built tool as a separate process.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "golden.h"
#include "loadfail.h"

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

/* A user's own scene in dir: a cube whose faces toward +z and the top are
 * red and the others blue (materials changing inside one group, corners as
 * v//vn), and to its right a quad with a texture of 300 x 200 pixels and
 * 60,000 colours. */
void write_user_scene(const std::string &dir)
{
	std::ofstream(dir + "/m.mtl") << "newmtl red\nKd 0.8 0.1 0.1\nnewmtl blue\nKd 0.1 0.2 0.9\n"
					 "newmtl photo\nmap_Kd photo.ppm\n";
	std::ofstream obj(dir + "/model.obj");
	obj << "mtllib m.mtl\n"
	       "v -1 0 -1\nv 1 0 -1\nv 1 2 -1\nv -1 2 -1\nv -1 0 1\nv 1 0 1\nv 1 2 1\nv -1 2 1\n"
	       "vn 0 0 -1\nvn 0 0 1\nvn -1 0 0\nvn 1 0 0\nvn 0 -1 0\nvn 0 1 0\n"
	       "g cube\nusemtl red\n"
	       "f 5//2 6//2 7//2\nf 5//2 7//2 8//2\nf 4//6 8//6 7//6\nf 4//6 7//6 3//6\n"
	       "usemtl blue\n"
	       "f 1//3 5//3 8//3\nf 1//3 8//3 4//3\nf 1//1 4//1 3//1\nf 1//1 3//1 2//1\n"
	       "f 2//4 3//4 7//4\nf 2//4 7//4 6//4\nf 1//5 2//5 6//5\nf 1//5 6//5 5//5\n"
	       "g photo\nusemtl photo\n"
	       "v 2 0 0\nv 5 0 0\nv 5 2 0\nv 2 2 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
	       "f 9/1/2 10/2/2 11/3/2\nf 9/1/2 11/3/2 12/4/2\n";
	std::string px;
	for(int y = 0; y < 200; y++)
		for(int x = 0; x < 300; x++)
			px += {(char)(x * 255 / 299), (char)(y * 255 / 199), (char)((x + y) % 64 + 96)};
	std::ofstream(dir + "/photo.ppm") << "P6\n# a comment longer than sixty-three characters, as converters write them\n"
					     "300 200\n255\n"
					  << px;
}

/* Pixels whose colour is nearest red, blue, or neither and not black, and
 * the bounds of all that are not black. */
struct frame_survey {
	int red = 0, blue = 0, other = 0;
	int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
};

frame_survey survey(const png_frame &img)
{
	frame_survey s;
	for(int y = 0; y < img.height; y++) {
		for(int x = 0; x < img.width; x++) {
			const uint8_t *c = &img.palette[img.samples[y * img.width + x] * 3];
			if(c[0] + c[1] + c[2] < 24) continue;
			if(c[0] > 2 * (c[1] + c[2])) s.red++;
			else if(c[2] > 2 * (c[0] + c[1])) s.blue++;
			else s.other++;
			s.x0 = std::min(s.x0, x);
			s.y0 = std::min(s.y0, y);
			s.x1 = std::max(s.x1, x);
			s.y1 = std::max(s.y1, y);
		}
	}
	return s;
}

TEST_F(Capture, FitShowsAUsersWholeScene)
{
	write_user_scene(tmp);
	ASSERT_EQ(run(tmp, "--scene model.obj --fit -o fit.png"), 0) << err;
	EXPECT_NE(err.find("resampled texture: photo.ppm: 300 x 200 to 512 x 256\n"), std::string::npos) << err;
	EXPECT_NE(err.find("palette: "), std::string::npos) << err;
	png_frame img;
	ASSERT_TRUE(png_frame_read(tmp + "/fit.png", &img));
	frame_survey s = survey(img);
	/* from the front, to the right and above: the lit red faces and the
	 * texture fill the frame without touching its edges */
	EXPECT_GT(s.red, 4000);
	EXPECT_GT(s.other, 2000);
	EXPECT_GT(s.x0, 0);
	EXPECT_GT(s.y0, 0);
	EXPECT_LT(s.x1, 319);
	EXPECT_LT(s.y1, 199);
	EXPECT_GT(s.x1 - s.x0, 160);

	/* straight ahead from the middle: the cube's front and its side
	 * toward +x, no top */
	ASSERT_EQ(run(tmp, "--scene model.obj --fit -o front.png 0 0"), 0) << err;
	ASSERT_TRUE(png_frame_read(tmp + "/front.png", &img));
	frame_survey front = survey(img);
	EXPECT_GT(front.red, 4000);
	EXPECT_GT(front.blue, 500);
	EXPECT_LT(front.red, s.red);

	/* a pose in the scene, as the walkthrough shows it */
	ASSERT_EQ(run(tmp, "--scene model.obj -o pose.png 1 8 0 0"), 0) << err;
	ASSERT_TRUE(png_frame_read(tmp + "/pose.png", &img));
	EXPECT_EQ(img.width, 320);
}

TEST_F(Capture, FitRefusesBadInput)
{
	write_user_scene(tmp);
	std::ofstream(tmp + "/empty.obj") << "v 0 0 0\n";
	std::ofstream(tmp + "/poses.txt") << "0 0 0 0\n";
	struct {
		std::string args;
		int status;
		std::string message;
	} cases[] = {
		{"--scene model.obj --fit -o x.png 10", 2, "usage:"},
		{"--scene model.obj --fit -o x.png 1 2 3 4", 2, "usage:"},
		{"--scene model.obj --fit -o x -p poses.txt", 2, "usage:"},
		{"--scene model.obj --fit -o x.png 0 95", 2, "pitch must be between -90 and 90"},
		{"--scene model.obj --fit -o x.png 0 down", 2, "bad number down"},
		{"--scene empty.obj --fit -o x.png", 1, "empty.obj holds no triangle to look at"},
		{"--scene none.obj --fit -o x.png", 1, "failed to open scene file: none.obj: No such file or directory"},
	};
	for(const auto &c : cases) {
		SCOPED_TRACE(c.args);
		EXPECT_EQ(run(tmp, c.args), c.status);
		EXPECT_NE(err.find(c.message), std::string::npos) << err;
	}
	EXPECT_NE(access((tmp + "/x.png").c_str(), F_OK), 0);
}

TEST_F(Capture, MissingHallEndsWithTheLoadersMessage)
{
	EXPECT_EQ(run(tmp, "-o x.png 0 0 0 0"), 1);
	EXPECT_TRUE(only_the_loaders_line(err, "data/hall.obj")) << err;
	EXPECT_NE(access((tmp + "/x.png").c_str(), F_OK), 0);
}

} // namespace
