// Tests of the renderer's state record, frame and depth buffers and setters.
#include <gtest/gtest.h>

#include "failalloc.h"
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

} // namespace
