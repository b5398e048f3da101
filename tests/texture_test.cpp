// Tests of the texture images: the PPM header reader, colour registration,
// conversion to base indices, file handling and the checkerboard generator.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "cie76.h"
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
	/* the message's kind and reason, or null when the image loads */
	const char *kind, *reason;
};

const std::string hdr44 = "P6\n4 4\n255\n";

/* A 4 x 4 image loaded from header + data: after a build, every texel's
 * base index is that of the pixel the data holds at its place. */
void expect_texels_of(texture *tex, const std::string &data)
{
	ASSERT_GT(palm_build(), 0);
	unsigned char *p = get_texture_pixels(tex);
	ASSERT_NE(p, nullptr);
	for(int i = 0; i < 16; i++) {
		const unsigned char *c = (const unsigned char *)data.data() + 3 * i;
		ASSERT_EQ(p[i], palm_color_base(c[0], c[1], c[2])) << i;
	}
}

TEST_F(Texture, HeaderAndDataLength)
{
	/* the first pixel's bytes look like white space */
	const std::string blanks = rgb({'\n', ' ', '\t'}) + pixels(15);
	const header_case cases[] = {
		{"comment line", "P6\n# by hand\n4 4\n255\n", pixels(16), 0, 0},
		{"comments between the fields", "P6 #a\n4#b\n#c\n\n4 # d\n255\n", pixels(16), 0, 0},
		{"comment longer than any line buffer", "P6\n#" + std::string(300, 'c') + "\n4 4\n255\n", pixels(16), 0, 0},
		{"one-line header", "P6 4 4 255\n", pixels(16), 0, 0},
		{"tabs, carriage returns, blank lines", "P6\r\n\t4\r\n\r\n4\t\r255\n", pixels(16), 0, 0},
		{"one white-space byte after the maximum", hdr44, blanks, 0, 0},
		{"carriage return after the maximum", "P6 4 4 255\r", blanks, 0, 0},
		{"trailing bytes", hdr44, pixels(16) + "extra", 0, 0},
		{"ascii pixmap", "P3\n4 4\n255\n", pixels(16), "invalid pixmap", "not a binary pixmap (P6)"},
		{"comment before the magic", "# a\nP6\n4 4\n255\n", pixels(16), "invalid pixmap", "not a binary pixmap (P6)"},
		{"empty file", "", "", "invalid pixmap", "not a binary pixmap (P6)"},
		{"magic run into the width", "P64 4 255\n", pixels(16), "invalid pixmap", "the width is not a number"},
		{"no size", "P6\nx 4\n255\n", pixels(16), "invalid pixmap", "the width is not a number"},
		{"negative height", "P6\n4 -4\n255\n", pixels(16), "invalid pixmap", "the height is not a number"},
		{"ends before the maximum", "P6\n4 4\n", "", "invalid pixmap", "the file ends before the maximum"},
		{"ends in a comment", "P6\n4 4 # no end", "", "invalid pixmap", "the file ends before the maximum"},
		{"zero width", "P6\n0 4\n255\n", pixels(16), "invalid pixmap", "the image is empty (0 x 4)"},
		{"maximum 0", "P6\n4 4\n0\n", pixels(16), "invalid pixmap", "maximum 0 is not supported (1 to 65535)"},
		{"maximum 65536", "P6\n4 4\n65536\n", pixels(32), "invalid pixmap", "maximum 65536 is not supported (1 to 65535)"},
		{"comment right after the maximum", "P6\n4 4\n255#c\n", pixels(16), "invalid pixmap", "no white space after the maximum"},
		{"ends at the maximum", "P6\n4 4\n255", "", "invalid pixmap", "no white space after the maximum"},
		{"wider than 4096", "P6\n4097 1\n255\n", pixels(16), "texture too large", "4097 x 1, at most 4096 x 4096"},
		{"taller than 4096", "P6\n1 5000\n255\n", pixels(16), "texture too large", "1 x 5000, at most 4096 x 4096"},
		{"width past int", "P6\n4294967300 1\n255\n", pixels(16), "texture too large", "99999999 x 1, at most 4096 x 4096"},
		{"one byte short", hdr44, pixels(16).substr(0, 47), "unexpected EOF while reading", "47 of 48 bytes of pixel data"},
		{"no data", hdr44, "", "unexpected EOF while reading", "0 of 48 bytes of pixel data"},
		{"16-bit data one byte short", "P6\n4 4\n65535\n", pixels(32).substr(0, 95), "unexpected EOF while reading",
			"95 of 96 bytes of pixel data"},
	};
	for(const header_case &c : cases) {
		SCOPED_TRACE(c.name);
		palm_clear();
		std::string path = write("t.ppm", c.header + c.data);
		int fds = open_fds();
		std::string msg;
		texture *tex = load(path, &msg);
		EXPECT_EQ(open_fds(), fds) << "file left open";
		if(c.kind) {
			EXPECT_EQ(tex, nullptr);
			EXPECT_EQ(msg, std::string(c.kind) + ": " + path + ": " + c.reason + "\n");
			continue;
		}
		ASSERT_NE(tex, nullptr);
		EXPECT_EQ(msg, "");
		EXPECT_EQ(tex->width, 4);
		EXPECT_EQ(tex->height, 4);
		EXPECT_EQ(tex->pixels, nullptr);
		EXPECT_EQ(palm_color_index(c.data[0], c.data[1], c.data[2]), 0);
		expect_texels_of(tex, c.data);
		free_texture(tex);
	}
}

TEST_F(Texture, SamplesScaleFromTheirMaximum)
{
	struct scale_case {
		int maxval;
		std::string data;      /* one row of samples */
		std::vector<int> want; /* the components registered, in order */
	} cases[] = {
		{1, rgb({0, 1, 0, 1, 1, 1}), {0, 255, 0, 255, 255, 255}},
		{15, rgb({0, 7, 15, 8, 200, 1}), {0, 119, 255, 136, 255, 17}},
		{1000, rgb({0x01, 0xF4, 0x03, 0xE8, 0x00, 0x02, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x01}),
			{128, 255, 1, 0, 255, 0}},
		{65535, rgb({0xFF, 0xFF, 0x80, 0x00, 0x01, 0x01, 0x00, 0x80, 0x00, 0x81, 0x12, 0x34}),
			{255, 128, 1, 0, 1, 18}},
	};
	for(const scale_case &c : cases) {
		SCOPED_TRACE(c.maxval);
		palm_clear();
		std::string msg;
		texture *tex = load(write("t.ppm", "P6\n2 1\n" + std::to_string(c.maxval) + "\n" + c.data), &msg);
		ASSERT_NE(tex, nullptr) << msg;
		EXPECT_EQ(msg, "");
		EXPECT_EQ(palm_color_index(c.want[0], c.want[1], c.want[2]), 0);
		EXPECT_EQ(palm_color_index(c.want[3], c.want[4], c.want[5]), 1);
		free_texture(tex);
	}
}

TEST_F(Texture, SidesAreResampledToPowersOfTwo)
{
	struct resample_case {
		int w, h; /* in the file; the pixel's colour tells x and y modulo 4 */
		int dw, dh;
		std::vector<int> xs, ys; /* file column and row of each drawn texel */
	} cases[] = {
		{3, 3, 4, 4, {0, 1, 1, 2}, {0, 1, 1, 2}},
		{5, 1, 8, 1, {0, 0, 1, 2, 2, 3, 4, 4}, {0}},
		{4096, 2, 2048, 2, {}, {0, 1}}, /* every other column */
		{1, 3000, 1, 2048, {0}, {}},
	};
	for(const resample_case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
		palm_clear();
		std::string data;
		for(int y = 0; y < c.h; y++)
			for(int x = 0; x < c.w; x++) data += rgb({x % 4 * 80, y % 4 * 80, 7});
		std::string path = write("t.ppm", "P6\n" + std::to_string(c.w) + " " + std::to_string(c.h) + "\n255\n" + data), msg;
		texture *tex = load(path, &msg);
		ASSERT_NE(tex, nullptr) << msg;
		EXPECT_EQ(msg, "resampled texture: " + path + ": " + std::to_string(c.w) + " x " + std::to_string(c.h) + " to " + std::to_string(c.dw) + " x " + std::to_string(c.dh) + "\n");
		ASSERT_EQ(tex->width, c.dw);
		ASSERT_EQ(tex->height, c.dh);
		palm_build();
		unsigned char *p = get_texture_pixels(tex);
		ASSERT_NE(p, nullptr);
		for(int y = 0; y < c.dh; y++) {
			for(int x = 0; x < c.dw; x++) {
				/* the file pixel nearest the texel's centre */
				int sx = c.xs.empty() ? 2 * x + 1 : c.xs[x], sy = c.ys.empty() ? (y * 3000 + 1500) / 2048 : c.ys[y];
				ASSERT_EQ(p[y * c.dw + x], palm_color_base(sx % 4 * 80, sy % 4 * 80, 7)) << x << ", " << y;
			}
		}
		free_texture(tex);
	}
}

/* A photograph-like image: smooth shading in several hues with fine grain,
 * a few thousand colours. */
std::string photo(int w, int h)
{
	std::string s;
	unsigned seed = 12345;
	for(int y = 0; y < h; y++) {
		for(int x = 0; x < w; x++) {
			seed = seed * 1103515245u + 12345u;
			int grain = (int)(seed >> 16 & 15) - 8;
			double u = x / (double)w, v = y / (double)h;
			int c[3] = {
				(int)(150 + 90 * sin(6 * u + 2 * v)) + grain,
				(int)(110 + 80 * sin(4 * v - 3 * u + 1)) + grain,
				(int)(90 + 70 * cos(5 * u * v + 3 * v)) + grain,
			};
			for(int &k : c) s += (char)(k < 0 ? 0 : k > 255 ? 255
									: k);
		}
	}
	return s;
}

// A texture with far more colours than fit: every texel takes the base
// colour of its own colour, and fully lit it stays close to the file.
TEST_F(Texture, PhotographShownFullyLitStaysClose)
{
	const int w = 128, h = 128;
	const std::string data = photo(w, h);
	palm_add_color(255, 255, 255);
	std::string msg;
	texture *tex = load(write("photo.ppm", "P6\n128 128\n255\n" + data), &msg);
	ASSERT_NE(tex, nullptr);
	testing::internal::CaptureStderr();
	int filled = palm_build();
	msg = testing::internal::GetCapturedStderr();
	ASSERT_GT(filled, 0);
	EXPECT_EQ(msg.compare(0, 9, "palette: "), 0) << msg;
	int range = palm_color_range();
	EXPECT_GE(range, 8);
	unsigned char *p = get_texture_pixels(tex);
	ASSERT_NE(p, nullptr);

	/* before: the first 255 colours after white kept themselves (runs of
	 * one entry, so no shading at all) and every other texel was index 0 */
	std::vector<std::string> first;
	double before = 0, after = 0;
	const unsigned char white[3] = {255, 255, 255};
	std::vector<std::array<double, 3>> lit(filled / range);
	for(size_t k = 0; k < lit.size(); k++) cie_lab(palm_palette() + 3 * (k * range + range - 1), lit[k].data());
	for(int i = 0; i < w * h; i++) {
		const unsigned char *c = (const unsigned char *)data.data() + 3 * i;
		int base = palm_color_base(c[0], c[1], c[2]);
		ASSERT_GE(base, 0) << i;
		ASSERT_EQ(p[i], base) << i;
		/* its run's lit shade is the nearest, give or take the unit that
		 * a lit shade may fall short of its base colour */
		double lab[3], best = 1e9, mine = 0;
		cie_lab(c, lab);
		for(size_t k = 0; k < lit.size(); k++) {
			double d = sqrt(pow(lab[0] - lit[k][0], 2) + pow(lab[1] - lit[k][1], 2) + pow(lab[2] - lit[k][2], 2));
			best = fmin(best, d);
			if((int)k * range == base) mine = d;
		}
		ASSERT_LE(mine, best + 2.0) << i;
		after += mine;
		std::string key((const char *)c, 3);
		bool kept = std::find(first.begin(), first.end(), key) != first.end();
		if(!kept && first.size() < 255) {
			first.push_back(key);
			kept = true;
		}
		before += kept ? 0 : cie76(c, white);
	}
	before /= w * h;
	after /= w * h;
	printf("mean colour error fully lit (CIE76): %.2f before, %.2f after (%s)\n", before, after,
		msg.substr(0, msg.size() - 1).c_str());
	RecordProperty("cie76_before", std::to_string(before));
	RecordProperty("cie76_after", std::to_string(after));
	EXPECT_LT(after, 12.0);
	free_texture(tex);
}

TEST_F(Texture, OpenFailuresCarryTheSystemsReason)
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
	texture *t1 = load(write("1.ppm", "P6\n2 3\n255\n" + a + b + a + c + b + a), &msg);
	texture *t2 = load(write("2.ppm", "P6\n2 2\n255\n" + c + e + a + e), &msg);
	ASSERT_NE(t1, nullptr);
	ASSERT_NE(t2, nullptr);
	EXPECT_EQ(palm_color_index(10, 20, 30), 1);
	EXPECT_EQ(palm_color_index(40, 50, 60), 2);
	EXPECT_EQ(palm_color_index(70, 80, 90), 3);
	EXPECT_EQ(palm_color_index(1, 1, 1), 4);
	palm_add_color(2, 2, 2); /* lands right after: nothing else was added */
	EXPECT_EQ(palm_color_index(2, 2, 2), 5);

	/* six colours, runs of 42 */
	ASSERT_EQ(palm_build(), 252);
	unsigned char *p = get_texture_pixels(t1);
	ASSERT_NE(p, nullptr);
	/* three rows drawn as four: the middle one twice */
	static const unsigned char want1[] = {42, 84, 42, 126, 42, 126, 84, 42};
	EXPECT_EQ(memcmp(p, want1, 8), 0);
	EXPECT_EQ(t1->pixels, p);
	EXPECT_EQ(t1->path, nullptr);
	static const unsigned char want2[] = {126, 168, 42, 168};
	EXPECT_EQ(memcmp(get_texture_pixels(t2), want2, 4), 0);
	free_texture(t1);
	free_texture(t2);
}

// No file stays open between loading and conversion, so a scene may have
// more textures than the process may open files.
TEST_F(Texture, NoFileStaysOpenAndConversionHappensOnce)
{
	std::string msg, path = write("t.ppm", hdr44 + pixels(16));
	int fds = open_fds();
	texture *tex = load(path, &msg);
	ASSERT_NE(tex, nullptr);
	EXPECT_EQ(open_fds(), fds);
	EXPECT_EQ(tex->path, std::string(path));
	palm_build(); /* 16 colours in runs of 16 */
	unsigned char *p = get_texture_pixels(tex);
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(open_fds(), fds);
	for(int i = 0; i < 16; i++) ASSERT_EQ(p[i], i * 16) << i;

	/* neither a different palette nor the file's removal matters now */
	ASSERT_EQ(unlink(path.c_str()), 0);
	palm_clear();
	palm_add_color(1, 2, 3);
	palm_build();
	EXPECT_EQ(get_texture_pixels(tex), p);
	for(int i = 0; i < 16; i++) ASSERT_EQ(p[i], i * 16) << i;
	free_texture(tex);
	free_texture(nullptr);
}

// Conversion reads the file again. Colours the build never saw (the file was
// rewritten meanwhile) take their nearest base colour, not index 0.
TEST_F(Texture, ColoursUnknownToTheBuildTakeTheNearestBase)
{
	palm_add_color(255, 255, 255);
	std::string msg, path = write("t.ppm", "P6\n4 1\n255\n" + rgb({200, 0, 0, 0, 0, 200, 0, 0, 0, 0, 0, 0}));
	texture *tex = load(path, &msg);
	ASSERT_NE(tex, nullptr);
	ASSERT_EQ(palm_build(), 256); /* white, red, blue, black: runs of 64 */
	write("t.ppm", "P6\n4 1\n255\n" + rgb({250, 240, 245, 20, 30, 160, 190, 20, 10, 5, 5, 5}));
	unsigned char *p = get_texture_pixels(tex);
	ASSERT_NE(p, nullptr);
	static const unsigned char want[] = {0, 128, 64, 192};
	EXPECT_EQ(memcmp(p, want, 4), 0);
	free_texture(tex);
}

struct reread_case {
	const char *what;
	std::string now;    /* the file at conversion; empty: removed */
	const char *reason; /* null: converts, the rows missing taking index 0 */
};

TEST_F(Texture, FileChangedBeforeConversion)
{
	const reread_case cases[] = {
		{"removed", "", "No such file or directory"},
		{"no longer a pixmap", "P3\n4 4\n255\n", "not a binary pixmap (P6)"},
		{"another size", "P6\n4 2\n255\n" + pixels(8), "now 4 x 2, was 4 x 4"},
		{"shorter", hdr44 + pixels(16).substr(0, 42), 0}, /* three rows and a half */
	};
	for(const reread_case &c : cases) {
		SCOPED_TRACE(c.what);
		palm_clear();
		std::string msg, path = write("t.ppm", hdr44 + pixels(16));
		texture *tex = load(path, &msg);
		ASSERT_NE(tex, nullptr);
		palm_build();
		if(c.now.empty()) unlink(path.c_str());
		else write("t.ppm", c.now);
		testing::internal::CaptureStderr();
		unsigned char *p = get_texture_pixels(tex);
		msg = testing::internal::GetCapturedStderr();
		EXPECT_EQ(tex->path, nullptr) << "not tried again";
		if(c.reason) {
			EXPECT_EQ(p, nullptr);
			EXPECT_EQ(msg, "failed to read texture again: " + path + ": " + c.reason + "\n");
		} else {
			ASSERT_NE(p, nullptr);
			EXPECT_EQ(msg, "");
			for(int i = 0; i < 16; i++) EXPECT_EQ(p[i], i < 12 ? i * 16 : 0) << i;
		}
		EXPECT_EQ(get_texture_pixels(tex), p);
		free_texture(tex);
	}
}

TEST_F(Texture, ConversionOutOfMemoryStaysPending)
{
	std::string msg;
	texture *tex = load(write("t.ppm", hdr44 + pixels(16)), &msg);
	ASSERT_NE(tex, nullptr);
	palm_build();
	for(int n = 0; n < 2; n++) { /* the index array, then the row buffer */
		SCOPED_TRACE(n);
		failalloc_arm(n);
		unsigned char *p = get_texture_pixels(tex);
		int failed = failalloc_failures();
		failalloc_disarm();
		EXPECT_EQ(p, nullptr);
		EXPECT_EQ(failed, 1);
		EXPECT_EQ(tex->pixels, nullptr);
		ASSERT_NE(tex->path, nullptr);
	}
	unsigned char *p = get_texture_pixels(tex);
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(tex->path, nullptr);
	for(int i = 0; i < 16; i++) ASSERT_EQ(p[i], i * 16) << i;
	free_texture(tex);
}

TEST_F(Texture, OutOfMemoryAtLoadFailsQuietly)
{
	std::string path = write("t.ppm", hdr44 + pixels(16)), msg;
	int fds = open_fds();
	long live = failalloc_live();
	for(int n = 0; n < 3; n++) { /* the record, its path, the row buffer */
		SCOPED_TRACE(n);
		palm_clear();
		testing::internal::CaptureStderr();
		failalloc_arm(n);
		texture *tex = load_texture(path.c_str());
		int failed = failalloc_failures();
		failalloc_disarm();
		msg = testing::internal::GetCapturedStderr();
		EXPECT_EQ(failed, 1);
		EXPECT_EQ(tex, nullptr);
		EXPECT_EQ(msg, "");
		EXPECT_EQ(open_fds(), fds);
		EXPECT_EQ(failalloc_live(), live);
	}
}

TEST_F(Texture, ConvertingAGeneratedImageReturnsItsPixels)
{
	texture *tex = tex_gen_checker(2, 2, 0, 0, 1, 2);
	ASSERT_NE(tex, nullptr);
	EXPECT_EQ(get_texture_pixels(tex), tex->pixels);
	free_texture(tex);

	texture empty = {4, 4, nullptr, nullptr, 0, 0};
	EXPECT_EQ(get_texture_pixels(&empty), nullptr);
}

struct checker_case {
	int w, h, xs, ys, c1, c2;
	const char *rows; /* one digit per pixel, rows run together */
};

TEST(TexGenChecker, Patterns)
{
	static const checker_case cases[] = {
		{4, 4, 1, 1, 7, 9, "7799"
				   "7799"
				   "9977"
				   "9977"},
		{4, 2, 0, 0, 1, 2, "1212"
				   "2121"},
		{4, 4, 2, 0, 3, 4, "3333"
				   "4444"
				   "3333"
				   "4444"},
		{3, 2, 31, 31, 5, 6, "555"
				     "555"},
		{2, 2, 0, 0, 256 + 1, -254, "12"
					    "21"}, /* the low 8 bits are stored */
	};
	for(const checker_case &c : cases) {
		SCOPED_TRACE(c.rows);
		texture *tex = tex_gen_checker(c.w, c.h, c.xs, c.ys, c.c1, c.c2);
		ASSERT_NE(tex, nullptr);
		EXPECT_EQ(tex->width, c.w);
		EXPECT_EQ(tex->height, c.h);
		EXPECT_EQ(tex->path, nullptr);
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
	for(int n = 0; n < 2; n++) { /* the record, then the pixels */
		failalloc_arm(n);
		texture *tex = tex_gen_checker(4, 4, 0, 0, 1, 2);
		failalloc_disarm();
		EXPECT_EQ(tex, nullptr) << n;
	}
}

}
