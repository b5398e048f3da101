// Tests of the texture images: the PPM header reader, colour registration,
// conversion to base indices, file handling and the checkerboard generator.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "failalloc.h"
#include "palman.h"
#include "texture.h"

namespace {

/* n pixels (i, 2i, 3i): all different, the first one black */
std::string pixels(int n)
{
	std::string s;
	for(int i = 0; i < n; i++) {
		s += (char)i;
		s += (char)(i * 2);
		s += (char)(i * 3);
	}
	return s;
}

std::string rgb(std::initializer_list<int> v)
{
	std::string s;
	for(int c : v) s += (char)c;
	return s;
}

int open_fds()
{
	int n = 0;
	DIR *d = opendir("/proc/self/fd");
	while(readdir(d)) n++;
	closedir(d);
	return n;
}

struct Texture : ::testing::Test {
	std::string dir;
	std::vector<std::string> files;

	void SetUp() override
	{
		char tmpl[] = "/tmp/texture_test.XXXXXX";
		ASSERT_NE(mkdtemp(tmpl), nullptr);
		dir = tmpl;
		palm_clear();
	}
	void TearDown() override
	{
		for(const std::string &f : files) unlink(f.c_str());
		rmdir(dir.c_str());
	}
	std::string write(const std::string &name, const std::string &bytes)
	{
		std::string path = dir + "/" + name;
		FILE *fp = fopen(path.c_str(), "wb");
		EXPECT_NE(fp, nullptr);
		fwrite(bytes.data(), 1, bytes.size(), fp);
		fclose(fp);
		files.push_back(path);
		return path;
	}
	/* loads path and returns the record; msg receives what went to stderr */
	texture *load(const std::string &path, std::string *msg)
	{
		testing::internal::CaptureStderr();
		texture *tex = load_texture(path.c_str());
		*msg = testing::internal::GetCapturedStderr();
		return tex;
	}
};

struct header_case {
	const char *name;
	std::string header, data;
	const char *error;	/* start of the message, or null when the image loads */
};

const std::string hdr44 = "P6\n4 4\n255\n";
const std::string c61(61, 'c'), c62(62, 'c');

TEST_F(Texture, HeaderAndDataLength)
{
	const header_case cases[] = {
		{"comment line", "P6\n# by hand\n4 4\n255\n", pixels(16), 0},
		{"comments anywhere", "# a\nP6\n# b\n4 4\n# c\n255\n", pixels(16), 0},
		{"crlf lines", "P6\r\n4 4\r\n255\r\n", pixels(16), 0},
		{"size with tab and text", "P6 rest ignored\n4\t4 x\n255 also\n", pixels(16), 0},
		{"trailing bytes", hdr44, pixels(16) + "extra", 0},
		{"ascii pixmap", "P3\n4 4\n255\n", pixels(16), "invalid pixmap: "},
		{"maximum 65535", "P6\n4 4\n65535\n", pixels(32), "invalid pixmap: "},
		{"one-line header", "P6 4 4 255\n", pixels(16), "invalid pixmap: "},
		{"one number for the size", "P6\n4\n255\n", pixels(16), "invalid pixmap: "},
		{"no size", "P6\nx 4\n255\n", pixels(16), "invalid pixmap: "},
		{"ends before the maximum", "P6\n4 4\n", "", "invalid pixmap: "},
		{"empty file", "", "", "invalid pixmap: "},
		{"zero width", "P6\n0 4\n255\n", pixels(16), "invalid pixmap: "},
		{"negative height", "P6\n4 -4\n255\n", pixels(16), "invalid pixmap: "},
		{"width past int", "P6\n4294967300 1\n255\n", pixels(16), "invalid pixmap: "},
		{"pixel count past int", "P6\n46341 46341\n255\n", pixels(16), "invalid pixmap: "},
		{"byte count past int", "P6\n715827883 1\n255\n", pixels(16), "invalid pixmap: "},
		{"byte count just fits", "P6\n715827882 1\n255\n", pixels(16), "unexpected EOF while reading: "},
		{"one byte short", hdr44, pixels(16).substr(0, 47), "unexpected EOF while reading: "},
		{"no data", hdr44, "", "unexpected EOF while reading: "},
		/* header lines come in pieces of at most 63 characters */
		{"62-character comment", "#" + c61 + "\n" + hdr44, pixels(16), 0},
		{"63-character comment", "#" + c62 + "\n" + hdr44, pixels(16), "invalid pixmap: "},
		{"comment split into comments", "#" + c62 + "#\n" + hdr44, pixels(16), 0},
		{"magic line split into the size", "P6" + c61 + "4 4\n255\n", pixels(16), 0},
		{"size line split", "P6\n4 4" + std::string(60, ' ') + "\n255\n", pixels(16), "invalid pixmap: "},
		/* the data starts after the 63rd character of a long last line */
		{"maximum line split", "P6\n4 4\n255" + std::string(60, ' '), "\n" + pixels(16), 0},
	};
	for(const header_case &c : cases) {
		SCOPED_TRACE(c.name);
		palm_clear();
		std::string path = write("t.ppm", c.header + c.data);
		int fds = open_fds();
		std::string msg;
		texture *tex = load(path, &msg);
		if(c.error) {
			EXPECT_EQ(tex, nullptr);
			EXPECT_EQ(msg, c.error + path + "\n");
		} else {
			ASSERT_NE(tex, nullptr);
			EXPECT_EQ(msg, "");
			EXPECT_EQ(tex->width, 4);
			EXPECT_EQ(tex->height, 4);
			EXPECT_EQ(tex->pixels, nullptr);
			ASSERT_NE(tex->file, nullptr);
			EXPECT_EQ(ftell(tex->file), (long)c.header.size());
			EXPECT_EQ(palm_color_index(c.data[0], c.data[1], c.data[2]), 0);
			EXPECT_EQ(open_fds(), fds + 1);
			free_texture(tex);
		}
		EXPECT_EQ(open_fds(), fds) << "file left open";
	}
}

TEST_F(Texture, MissingFile)
{
	std::string path = dir + "/none.ppm", msg;
	EXPECT_EQ(load(path, &msg), nullptr);
	EXPECT_EQ(msg, "failed to open texture: " + path + ": No such file or directory\n");
}

TEST_F(Texture, RegistersEachNewColourOnceInFirstOccurrenceOrder)
{
	const std::string a = rgb({10, 20, 30}), b = rgb({40, 50, 60}), c = rgb({70, 80, 90});
	const std::string e = rgb({1, 1, 1});
	palm_add_color(255, 255, 255);
	std::string msg;
	texture *t1 = load(write("1.ppm", "P6\n3 2\n255\n" + a + b + a + c + b + a), &msg);
	texture *t2 = load(write("2.ppm", "P6\n2 2\n255\n" + c + e + a + e), &msg);
	ASSERT_NE(t1, nullptr);
	ASSERT_NE(t2, nullptr);
	EXPECT_EQ(palm_color_index(10, 20, 30), 1);
	EXPECT_EQ(palm_color_index(40, 50, 60), 2);
	EXPECT_EQ(palm_color_index(70, 80, 90), 3);
	EXPECT_EQ(palm_color_index(1, 1, 1), 4);
	palm_add_color(2, 2, 2);	/* lands right after: nothing else was added */
	EXPECT_EQ(palm_color_index(2, 2, 2), 5);

	/* six colours, runs of 42 */
	ASSERT_EQ(palm_build(), 252);
	unsigned char *p = get_texture_pixels(t1);
	ASSERT_NE(p, nullptr);
	static const unsigned char want1[] = {42, 84, 42, 126, 84, 42};
	EXPECT_EQ(memcmp(p, want1, 6), 0);
	EXPECT_EQ(t1->pixels, p);
	EXPECT_EQ(t1->file, nullptr);
	static const unsigned char want2[] = {126, 168, 42, 168};
	EXPECT_EQ(memcmp(get_texture_pixels(t2), want2, 4), 0);
	free_texture(t1);
	free_texture(t2);
}

TEST_F(Texture, ConvertsOnceAndClosesTheFile)
{
	std::string msg;
	int fds = open_fds();
	texture *tex = load(write("t.ppm", hdr44 + pixels(16)), &msg);
	ASSERT_NE(tex, nullptr);
	EXPECT_EQ(open_fds(), fds + 1);
	palm_build();	/* 16 colours in runs of 16 */
	unsigned char *p = get_texture_pixels(tex);
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(open_fds(), fds);
	for(int i = 0; i < 16; i++) ASSERT_EQ(p[i], i * 16) << i;

	/* a different palette does not matter any more: nothing is read again */
	palm_clear();
	palm_add_color(1, 2, 3);
	palm_build();
	EXPECT_EQ(get_texture_pixels(tex), p);
	for(int i = 0; i < 16; i++) ASSERT_EQ(p[i], i * 16) << i;
	free_texture(tex);
	EXPECT_EQ(open_fds(), fds);
}

TEST_F(Texture, UnregisteredColoursConvertToZero)
{
	for(int i = 0; i < 256; i++) palm_add_color(i, 0, 0);
	std::string msg;
	texture *tex = load(write("t.ppm", "P6\n4 1\n255\n" + rgb({5, 0, 0, 1, 2, 3, 200, 0, 0, 1, 2, 3})), &msg);
	ASSERT_NE(tex, nullptr);
	EXPECT_EQ(msg, "");
	EXPECT_EQ(palm_color_index(1, 2, 3), -1);
	ASSERT_EQ(palm_build(), 0);
	unsigned char *p = get_texture_pixels(tex);
	ASSERT_NE(p, nullptr);
	static const unsigned char want[] = {5, 0, 200, 0};
	EXPECT_EQ(memcmp(p, want, 4), 0);
	free_texture(tex);
}

// If the pixel data is gone by the time of conversion, the missing pixels
// become index 0 rather than whatever the new array held.
TEST_F(Texture, DataMissingAtConversionGivesZeros)
{
	std::string msg;
	texture *tex = load(write("t.ppm", hdr44 + pixels(16)), &msg);
	ASSERT_NE(tex, nullptr);
	palm_build();
	fseek(tex->file, -6, SEEK_END);	/* only the last two pixels remain */
	unsigned char *p = get_texture_pixels(tex);
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(p[0], 14 * 16);
	EXPECT_EQ(p[1], 15 * 16);
	for(int i = 2; i < 16; i++) EXPECT_EQ(p[i], 0) << i;
	free_texture(tex);
}

TEST_F(Texture, ConversionOutOfMemoryStaysPending)
{
	std::string msg;
	texture *tex = load(write("t.ppm", hdr44 + pixels(16)), &msg);
	ASSERT_NE(tex, nullptr);
	palm_build();
	failalloc_arm(0);
	unsigned char *p = get_texture_pixels(tex);
	int failed = failalloc_failures();
	failalloc_disarm();
	EXPECT_EQ(p, nullptr);
	EXPECT_EQ(failed, 1);
	EXPECT_EQ(tex->pixels, nullptr);
	ASSERT_NE(tex->file, nullptr);

	p = get_texture_pixels(tex);
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(tex->file, nullptr);
	for(int i = 0; i < 16; i++) ASSERT_EQ(p[i], i * 16) << i;
	free_texture(tex);
}

TEST_F(Texture, RecordOutOfMemoryFailsQuietly)
{
	std::string path = write("t.ppm", hdr44 + pixels(16)), msg;
	int fds = open_fds();
	testing::internal::CaptureStderr();
	failalloc_arm(0);
	texture *tex = load_texture(path.c_str());
	failalloc_disarm();
	msg = testing::internal::GetCapturedStderr();
	EXPECT_EQ(tex, nullptr);
	EXPECT_EQ(msg, "");
	EXPECT_EQ(open_fds(), fds);
	EXPECT_EQ(palm_color_index(0, 0, 0), -1);
}

TEST_F(Texture, FreeClosesAPendingFileAndAcceptsNull)
{
	std::string msg;
	int fds = open_fds();
	texture *tex = load(write("t.ppm", hdr44 + pixels(16)), &msg);
	ASSERT_NE(tex, nullptr);
	EXPECT_EQ(open_fds(), fds + 1);
	free_texture(tex);
	EXPECT_EQ(open_fds(), fds);
	free_texture(nullptr);
}

TEST_F(Texture, ConvertingAGeneratedImageReturnsItsPixels)
{
	texture *tex = tex_gen_checker(2, 2, 0, 0, 1, 2);
	ASSERT_NE(tex, nullptr);
	EXPECT_EQ(get_texture_pixels(tex), tex->pixels);
	free_texture(tex);

	texture empty = {4, 4, nullptr, nullptr};
	EXPECT_EQ(get_texture_pixels(&empty), nullptr);
}

struct checker_case {
	int w, h, xs, ys, c1, c2;
	const char *rows;	/* one digit per pixel, rows run together */
};

TEST(TexGenChecker, Patterns)
{
	static const checker_case cases[] = {
		{4, 4, 1, 1, 7, 9, "7799" "7799" "9977" "9977"},
		{4, 2, 0, 0, 1, 2, "1212" "2121"},
		{4, 4, 2, 0, 3, 4, "3333" "4444" "3333" "4444"},
		{3, 2, 31, 31, 5, 6, "555" "555"},
		{2, 2, 0, 0, 256 + 1, -254, "12" "21"},	/* the low 8 bits are stored */
	};
	for(const checker_case &c : cases) {
		SCOPED_TRACE(c.rows);
		texture *tex = tex_gen_checker(c.w, c.h, c.xs, c.ys, c.c1, c.c2);
		ASSERT_NE(tex, nullptr);
		EXPECT_EQ(tex->width, c.w);
		EXPECT_EQ(tex->height, c.h);
		EXPECT_EQ(tex->file, nullptr);
		for(int i = 0; i < c.w * c.h; i++) EXPECT_EQ(tex->pixels[i], c.rows[i] - '0') << i;
		free_texture(tex);
	}
}

TEST(TexGenChecker, RefusesBadArgumentsAndLowMemory)
{
	EXPECT_EQ(tex_gen_checker(0, 4, 0, 0, 1, 2), nullptr);
	EXPECT_EQ(tex_gen_checker(4, -1, 0, 0, 1, 2), nullptr);
	EXPECT_EQ(tex_gen_checker(65536, 65536, 0, 0, 1, 2), nullptr);
	EXPECT_EQ(tex_gen_checker(4, 4, 32, 0, 1, 2), nullptr);
	EXPECT_EQ(tex_gen_checker(4, 4, 0, -1, 1, 2), nullptr);
	for(int n = 0; n < 2; n++) {	/* the record, then the pixels */
		failalloc_arm(n);
		texture *tex = tex_gen_checker(4, 4, 0, 0, 1, 2);
		failalloc_disarm();
		EXPECT_EQ(tex, nullptr) << n;
	}
}

}
