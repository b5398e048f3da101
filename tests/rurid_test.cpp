// Tests of the renderer's state record, frame and depth buffers and setters.
#include <gtest/gtest.h>

#include "failalloc.h"
#include "framedigest.h"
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

TEST_F(Renderer, ClearUsesTheLowEightBits)
{
	mgl_clear(300);
	unsigned char *p = mgl_framebuffer();
	for(int i = 0; i < 64000; i++) ASSERT_EQ(p[i], 44) << i;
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

TEST_F(Renderer, FlagNumbersOutsideTheSetAreIgnored)
{
	for(int f : {-1, 32, 40}) {
		mgl_enable(f);
		EXPECT_EQ(mgl_st.flags, 0u) << f;
		EXPECT_EQ(mgl_isenabled(f), 0) << f;
	}
	mgl_enable(MGL_CLIP_PLANE0 + 5);
	mgl_disable(-3);
	mgl_disable(33);
	EXPECT_EQ(mgl_st.flags, 1u << 10);
}

struct light_case {
	const char *what;
	float x, y, z, w;
	float ty;	/* modelview translation along y */
	float want[4];
};

static const light_case light_cases[] = {
	{"position under identity", 0, 5, 0, 1, 0, {0, 5, 0, 1}},
	{"position seen through the view", 0, 5, 0, 1, -2, {0, 3, 0, 1}},
	{"direction is normalised", 3, 0, 4, 0, 0, {0.6f, 0, 0.8f, 0}},
	{"direction ignores translation", 3, 0, 4, 0, -2, {0.6f, 0, 0.8f, 0}},
	{"zero direction is kept", 0, 0, 0, 0, 0, {0, 0, 0, 0}},
	{"position keeps its w", 2, 4, 6, 2, 0, {1, 2, 3, 2}},
	{"tiny w counts as a direction", 0, 3, 4, 1e-7f, 0, {0, 0.6f, 0.8f, 1e-7f}},
};

TEST_F(Renderer, LightPosition)
{
	for(const light_case &c : light_cases) {
		SCOPED_TRACE(c.what);
		float *mv = mgl_st.mstack[MGL_MODELVIEW][0];
		mv[13] = c.ty;
		/* the projection stack must not take part, whatever the mode */
		mgl_st.mstack[MGL_PROJECTION][0][12] = 100;
		mgl_light_position(2, c.x, c.y, c.z, c.w);
		for(int i = 0; i < 4; i++) EXPECT_FLOAT_EQ(mgl_st.light_pos[2][i], c.want[i]) << i;
		EXPECT_EQ(mgl_st.light_pos[1][2], 1.0f) << "another light changed";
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

TEST_F(Renderer, LightIntensityIsStoredPerLight)
{
	mgl_light_intensity(3, 0.75f);
	EXPECT_EQ(mgl_st.light_intensity[3], 0.75f);
	EXPECT_EQ(mgl_st.light_intensity[0], 0.0f);
}

using RendererDeathTest = Renderer;

TEST_F(RendererDeathTest, LightNumberOutOfRangeFailsTheAssertion)
{
	static const char intensity[] = "src/rurid\\.cpp:[0-9]+: void mgl_light_intensity\\(int, float\\): "
		"Assertion `ltidx >= 0 && ltidx < 4' failed";
	static const char position[] = "src/rurid\\.cpp:[0-9]+: void mgl_light_position\\(int, float, float, float, float\\): "
		"Assertion `ltidx >= 0 && ltidx < 4' failed";
	for(int light : {-1, 4}) {
		EXPECT_DEATH(mgl_light_intensity(light, 1), intensity) << light;
		EXPECT_DEATH(mgl_light_position(light, 0, 0, 0, 1), position) << light;
	}
}

TEST(RendererMemory, FreeReleasesFrameTilesAndTables)
{
	long before = failalloc_live();
	ASSERT_EQ(mgl_init(320, 200), 0);
	mgl_clear_depth();
	EXPECT_EQ(failalloc_live(), before + 8);	/* frame, two tables, tile array, four tiles */
	mgl_free();
	EXPECT_EQ(failalloc_live(), before);
	EXPECT_EQ(mgl_fb.pixels, nullptr);
	EXPECT_EQ(mgl_fb.ztiles, nullptr);

	/* the renderer can be created again afterwards */
	ASSERT_EQ(mgl_init(64, 32), 0);
	mgl_clear_depth();
	EXPECT_EQ(mgl_fb.num_ztiles, 1);
	mgl_free();
	EXPECT_EQ(failalloc_live(), before);
}

TEST(RendererMemory, FailedInitReleasesWhatItAllocated)
{
	/* the frame, then the left and the right edge table */
	for(int n = 0; n < 3; n++) {
		SCOPED_TRACE(n);
		long before = failalloc_live();
		failalloc_arm(n);
		int r = mgl_init(320, 200);
		failalloc_disarm();
		EXPECT_EQ(r, -1);
		EXPECT_EQ(failalloc_failures(), 1);
		EXPECT_EQ(failalloc_live(), before);
	}
	failalloc_arm(3);
	int r = mgl_init(320, 200);
	failalloc_disarm();
	EXPECT_EQ(r, 0);
	EXPECT_EQ(failalloc_failures(), 0);
	mgl_free();
}

/* Frames pinned to digests: both builds must draw them bit for bit alike. */
struct frame_case {
	const char *what;
	void (*draw)();
	uint64_t digest;
};

static const frame_case frame_cases[] = {
	{"cleared frame without depth", [] { mgl_clear(300); }, 0xf21699cf511cc325ull},
	{"cleared frame and depth", [] { mgl_clear(0); mgl_clear_depth(); }, 0x030868eadb46ab25ull},
};

TEST_F(Renderer, FramesMatchTheirDigests)
{
	for(const frame_case &c : frame_cases) {
		c.draw();
		EXPECT_EQ(frame_digest(), c.digest) << c.what << ": 0x" << std::hex << frame_digest();
	}
}

} // namespace
