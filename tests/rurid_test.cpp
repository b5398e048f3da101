// Tests of the renderer's state record, frame and depth buffers and setters.
#include <gtest/gtest.h>

#include <limits.h>

#include <string>

#include "failalloc.h"
#include "golden.h"
#include "rurid.h"

namespace {

struct Renderer : ::testing::Test {
	void SetUp() override { ASSERT_EQ(mgl_init(320, 200), 0); }
	void TearDown() override { mgl_free(); }
};

TEST_F(Renderer, InitialState)
{
	static const float ident[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
	EXPECT_EQ(mgl_st.matrix_mode, MGL_PROJECTION);
	for(int mode = 0; mode < 2; mode++) {
		EXPECT_EQ(mgl_st.stack_top[mode], 0);
		for(int i = 0; i < 16; i++) EXPECT_EQ(mgl_st.mstack[mode][0][i], ident[i]);
	}
	EXPECT_EQ(mgl_st.viewport[0], 0);
	EXPECT_EQ(mgl_st.viewport[1], 0);
	EXPECT_EQ(mgl_st.viewport[2], 320);
	EXPECT_EQ(mgl_st.viewport[3], 200);
	EXPECT_EQ(mgl_st.color_range, 256);
	EXPECT_FLOAT_EQ(mgl_get_ambient(), 0.1f);
	for(int i = 0; i < MAX_LIGHTS; i++) {
		EXPECT_EQ(mgl_st.light_intensity[i], 0.0f);
		EXPECT_EQ(mgl_st.light_pos[i][2], 1.0f);
		EXPECT_EQ(mgl_st.light_pos[i][3], 0.0f);
	}
	for(int f = 0; f < 32; f++) EXPECT_EQ(mgl_isenabled(f), 0) << f;
	EXPECT_EQ(mgl_fb.ztiles, nullptr);
	EXPECT_EQ(mgl_st.cull_face, 1);
	EXPECT_EQ(mgl_st.front_face, 0);
	EXPECT_EQ(mgl_st.cur_intensity, 1.0f);
}

TEST_F(Renderer, IsEnabledReturnsTheFlagBit)
{
	mgl_enable(MGL_TEXTURE_2D);
	EXPECT_EQ(mgl_isenabled(MGL_TEXTURE_2D), 16);
	mgl_disable(MGL_TEXTURE_2D);
	EXPECT_EQ(mgl_isenabled(MGL_TEXTURE_2D), 0);
}

TEST_F(Renderer, FlagNumbersOutsideTheSetAreIgnored)
{
	mgl_enable(31);
	EXPECT_NE(mgl_isenabled(31), 0);
	EXPECT_EQ(mgl_st.flags, 1u << 31);
	for(int bad : {32, 33, 37, -1, -32, 1 << 20}) {
		SCOPED_TRACE(bad);
		mgl_enable(bad);
		EXPECT_EQ(mgl_st.flags, 1u << 31);
		EXPECT_EQ(mgl_isenabled(bad), 0);
		mgl_disable(bad);
		EXPECT_EQ(mgl_st.flags, 1u << 31);
	}
}

TEST_F(Renderer, ClearUsesTheLowEightBits)
{
	mgl_clear(300);
	unsigned char *p = mgl_framebuffer();
	for(int i = 0; i < 64000; i++) ASSERT_EQ(p[i], 44) << i;
	EXPECT_EQ(mgl_fb.ztiles, nullptr); /* a depth buffer only once it is cleared */
	mgl_clear(0);
	for(int i = 0; i < 64000; i++) ASSERT_EQ(p[i], 0) << i;
}

TEST_F(Renderer, DepthTilesAreCreatedOnceAndRefilled)
{
	mgl_clear_depth();
	ASSERT_NE(mgl_fb.ztiles, nullptr);
	ASSERT_EQ(mgl_fb.num_ztiles, 4);
	unsigned short *first = mgl_fb.ztiles[0];
	for(int t = 0; t < 4; t++)
		for(int i = 0; i < MGL_ZTILE_SIZE; i++) ASSERT_EQ(mgl_fb.ztiles[t][i], 65535);
	mgl_fb.ztiles[3][100] = 7;
	mgl_clear_depth();
	EXPECT_EQ(mgl_fb.ztiles[0], first);
	EXPECT_EQ(mgl_fb.ztiles[3][100], 65535);
}

struct LightCase {
	const char *name;
	float translate_y; /* modelview: a translation along y */
	float in[4];
	float want[4];
};

TEST_F(Renderer, LightPositionIsStoredInEyeSpace)
{
	static const LightCase cases[] = {
		{"position", 0, {0, 5, 0, 1}, {0, 5, 0, 1}},
		{"position seen through the modelview", -2, {0, 5, 0, 1}, {0, 3, 0, 1}},
		{"direction normalised", 0, {3, 0, 4, 0}, {0.6f, 0, 0.8f, 0}},
		{"direction not moved by a translation", -2, {3, 0, 4, 0}, {0.6f, 0, 0.8f, 0}},
		{"zero direction kept", 0, {0, 0, 0, 0}, {0, 0, 0, 0}},
		{"position divided by w, w kept", 0, {2, 4, 6, 2}, {1, 2, 3, 2}},
		{"w below 1e-6 makes a direction", 0, {0, 3, 4, 1e-7f}, {0, 0.6f, 0.8f, 1e-7f}},
	};
	for(int light = 0; light < MAX_LIGHTS; light++) {
		for(const LightCase &c : cases) {
			SCOPED_TRACE(testing::Message() << c.name << ", light " << light);
			mgl_matrix_mode(MGL_MODELVIEW);
			mgl_load_identity();
			mgl_translate(0, c.translate_y, 0);
			/* the modelview matrix is used whatever the current mode */
			mgl_matrix_mode(MGL_PROJECTION);
			mgl_load_identity();
			mgl_translate(7, 7, 7);
			mgl_light_position(light, c.in[0], c.in[1], c.in[2], c.in[3]);
			for(int k = 0; k < 4; k++) EXPECT_FLOAT_EQ(mgl_st.light_pos[light][k], c.want[k]) << k;
		}
	}
}

TEST_F(Renderer, LightPositionUsesTheCurrentModelviewLevel)
{
	float *top = mgl_st.mstack[MGL_MODELVIEW][1];
	for(int i = 0; i < 16; i++) top[i] = i % 5 == 0 ? 1 : 0;
	top[12] = 1;
	mgl_st.stack_top[MGL_MODELVIEW] = 1;
	mgl_light_position(0, 0, 0, 0, 1);
	EXPECT_EQ(mgl_st.light_pos[0][0], 1.0f);
	mgl_st.stack_top[MGL_MODELVIEW] = 0;
	mgl_light_position(0, 0, 0, 0, 1);
	EXPECT_EQ(mgl_st.light_pos[0][0], 0.0f);
}

using RendererDeathTest = Renderer;

TEST_F(RendererDeathTest, LightNumberOutsideZeroToThreeAborts)
{
	/* the assertion's own report, word for word */
	const std::string intensity = "src/rurid\\.cpp:[0-9]+: void mgl_light_intensity\\(int, float\\): "
				      "Assertion `ltidx >= 0 && ltidx < 4' failed";
	const std::string position = "src/rurid\\.cpp:[0-9]+: "
				     "void mgl_light_position\\(int, float, float, float, float\\): "
				     "Assertion `ltidx >= 0 && ltidx < 4' failed";
	for(int bad : {4, -1, 1000}) {
		SCOPED_TRACE(bad);
		EXPECT_DEATH(mgl_light_intensity(bad, 1), intensity);
		EXPECT_DEATH(mgl_light_position(bad, 0, 0, 1, 0), position);
	}
	mgl_light_intensity(3, 0.5f);
	EXPECT_EQ(mgl_st.light_intensity[3], 0.5f);
}

// The tile array, then tiles 0, 1, ... are allocated in turn on the first
// depth clear; running out of memory for any of them ends the program.
TEST_F(RendererDeathTest, DepthTilesOutOfMemoryAbort)
{
	static const char *const msgs[] = {
		"^failed to allocate ztile array\n$",
		"^failed to allocate ztile 0\n$",
		"^failed to allocate ztile 1\n$",
		"^failed to allocate ztile 3\n$",
	};
	static const int arm[] = {0, 1, 2, 4};
	for(int i = 0; i < 4; i++) {
		SCOPED_TRACE(msgs[i]);
		EXPECT_DEATH({
			failalloc_arm(arm[i]);
			mgl_clear_depth();
		},
			msgs[i]);
	}
	ASSERT_EQ(mgl_fb.ztiles, nullptr);
}

TEST_F(Renderer, FreeReleasesEverything)
{
	long live = failalloc_live();
	mgl_clear_depth();
	EXPECT_EQ(failalloc_live(), live + 5); /* the tile array and four tiles */
	mgl_free();
	/* the frame, the two edge tables and the five depth blocks */
	EXPECT_EQ(failalloc_live(), live - 3);
	EXPECT_EQ(mgl_fb.pixels, nullptr);
	EXPECT_EQ(mgl_fb.ztiles, nullptr);
	/* a leak would show in the sanitized build; the renderer can start again */
	ASSERT_EQ(mgl_init(64, 32), 0);
	mgl_clear(5);
	mgl_clear_depth();
	EXPECT_EQ(mgl_fb.num_ztiles, 1);
	EXPECT_EQ(mgl_framebuffer()[64 * 32 - 1], 5);
}

// Allocations of mgl_init in order: the pixels, then the rasterizer's two
// edge tables. Whichever fails, the call returns -1 and keeps nothing.
TEST(RendererInit, OutOfMemoryReturnsMinusOneAndReleasesWhatItTook)
{
	for(int n = 0; n < 3; n++) {
		SCOPED_TRACE(n);
		/* counted blocks: a block kept behind a pointer is no leak to the
		 * sanitizer, but it is one here */
		long live = failalloc_live();
		failalloc_arm(n);
		int r = mgl_init(320, 200);
		int failed = failalloc_failures();
		failalloc_disarm();
		EXPECT_EQ(r, -1);
		EXPECT_EQ(failed, 1);
		EXPECT_EQ(mgl_fb.pixels, nullptr);
		EXPECT_EQ(failalloc_live(), live);
	}
	failalloc_arm(3);
	int r = mgl_init(320, 200);
	int failed = failalloc_failures();
	failalloc_disarm();
	ASSERT_EQ(r, 0);
	EXPECT_EQ(failed, 0);
	mgl_free();
}

// Frames with no pixel, or with more than the renderer's int pixel and depth
// indices can count, are refused before anything is allocated.
TEST(RendererInit, SizesWithoutPixelsOrBeyondIntIndicesAreRefused)
{
	const int sizes[][2] = {{0, 200}, {320, 0}, {-320, -200}, {65536, 32768}, {INT_MAX, 2}};
	for(const auto &sz : sizes) {
		SCOPED_TRACE(testing::Message() << sz[0] << " x " << sz[1]);
		long live = failalloc_live();
		EXPECT_EQ(mgl_init(sz[0], sz[1]), -1);
		EXPECT_EQ(failalloc_live(), live);
	}
}

/* Lit, smooth, depth-tested triangles in perspective, pixels and depth pinned
 * as images: every build must draw them bit for bit alike. */
TEST_F(Renderer, LitTrianglesMatchTheGoldenFrame)
{
	mgl_clear(0);
	mgl_clear_depth();
	mgl_enable(MGL_DEPTH_TEST);
	mgl_enable(MGL_SMOOTH);
	mgl_enable(MGL_LIGHTING);
	mgl_color_range(15);
	mgl_matrix_mode(MGL_PROJECTION);
	mgl_load_identity();
	mgl_perspective(60, 1.6f, 0.5f, 200);
	mgl_matrix_mode(MGL_MODELVIEW);
	mgl_load_identity();
	mgl_translate(0, 0, -4);
	mgl_rotate(30, 1, 1, 0);
	mgl_light_intensity(0, 1);
	mgl_light_position(0, 1, 2, 3, 1);
	mgl_begin(MGL_TRIANGLES);
	mgl_index(16);
	mgl_normal(0, 0, 1);
	mgl_vertex3f(-1.5f, -1, 0);
	mgl_normal(0.6f, 0, 0.8f);
	mgl_vertex3f(1.5f, -1, 0.5f);
	mgl_normal(0, 0.6f, 0.8f);
	mgl_vertex3f(0, 1.5f, -0.5f);
	mgl_index(32);
	mgl_normal(0, 0, 1);
	mgl_vertex3f(-2, 0, -0.3f);
	mgl_vertex3f(2, 0.3f, 0.4f);
	mgl_vertex3f(0.2f, -2, 0.1f);
	mgl_end();
	EXPECT_EQ(golden_diff("lit_triangles", golden_framebuffer()), "");
	EXPECT_EQ(golden_diff("lit_triangles_depth", golden_depthbuffer()), "");
}

} // namespace
