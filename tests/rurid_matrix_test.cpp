// Tests of the renderer's matrix stacks and projections, texture binding and
// clip-plane set-up.
#include <gtest/gtest.h>

#include <limits.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "mglclip.h"
#include "rurid.h"

namespace {

// Checks the renderer's matrix and clip state by calling its public functions and then reading the
// global mgl_st directly. The fixture brackets each test with mgl_init and mgl_free, so several
// tests count on freshly initialised stacks and planes. Matrix tests fetch the top of a stack
// through current and either compare its elements or push points through transform, which stands
// apart from the renderer's own arithmetic. The later tests cover stack limits, texture shifts and
// masks, and the clip-plane table, ending with a polygon clipped against a moved near plane.
struct Renderer : ::testing::Test {
	void SetUp() override { ASSERT_EQ(mgl_init(320, 200), 0); }
	void TearDown() override { mgl_free(); }
};

// The pointer leads into the live stack, not to a copy: later calls that rewrite this slot show
// through it, but after a push or pop it no longer follows the top. Copy the 16 floats out to
// compare before and after.
const float *current(int mode)
{
	return mgl_st.mstack[mode][mgl_st.stack_top[mode]];
}

struct Vec4 {
	float x, y, z, w;
};

// Matrices are column-major and points are column vectors, so elements 12 to 14 hold the
// translation and 3, 7, 11 and 15 make up w. No division by w happens here; the perspective test
// does that itself.
Vec4 transform(const float *m, Vec4 p)
{
	return {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12] * p.w,
		m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13] * p.w,
		m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14] * p.w,
		m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15] * p.w};
}

// got is one of the two floats around the exact value
::testing::AssertionResult within_one_ulp(float got, long double exact)
{
	// The float neighbours widen to long double exactly, so the comparison adds no rounding of its
	// own. A NaN fails both comparisons and is reported as a failure.
	if(nextafterf(got, -INFINITY) <= exact && nextafterf(got, INFINITY) >= exact) {
		return ::testing::AssertionSuccess();
	}
	return ::testing::AssertionFailure() << got << " is more than 1 ulp from " << (double)exact;
}

// the number of floats between a and b, both of the same sign
int ulps_apart(float a, float b)
{
	int32_t ia, ib;
	memcpy(&ia, &a, sizeof ia);
	memcpy(&ib, &b, sizeof ib);
	// Bit patterns of floats of one sign run in step with their magnitude, so adjacent floats
	// differ by 1. For negative values the integer order is reversed, which is why the smaller is
	// taken from the larger.
	return ia > ib ? ia - ib : ib - ia;
}

TEST_F(Renderer, PerspectiveMatrix)
{
	mgl_perspective(60, 1.6f, 0.5f, 200);
	const float *m = current(MGL_PROJECTION);

	// tan 30 degrees = 1 / sqrt 3
	const long double sqrt3 = sqrtl(3.0L);
	// The divisor is 1.6f widened, not 1.6L, because the function receives the aspect already
	// rounded to float.
	EXPECT_TRUE(within_one_ulp(m[0], sqrt3 / (long double)1.6f));
	EXPECT_TRUE(within_one_ulp(m[5], sqrt3));
	EXPECT_TRUE(within_one_ulp(m[10], -200.5L / 199.5L));
	EXPECT_TRUE(within_one_ulp(m[14], -200.0L / 199.5L));
	EXPECT_LE(ulps_apart(m[0], 1.0825318f), 1);
	EXPECT_LE(ulps_apart(m[5], 1.7320509f), 1);
	EXPECT_LE(ulps_apart(m[10], -1.0050125f), 1);
	EXPECT_LE(ulps_apart(m[14], -1.0025063f), 1);
	EXPECT_EQ(m[11], -1.0f);
	for(int i : {1, 2, 3, 4, 6, 7, 8, 9, 12, 13, 15}) EXPECT_EQ(m[i], 0.0f) << i;

	// A point on the near plane must land at depth -1 and one on the far plane at +1 after
	// division by w. As m[11] is -1, w is the distance in front of the eye: 0.5 here and 200
	// below.
	Vec4 n = transform(m, {0, 0, -0.5f, 1});
	EXPECT_EQ(n.w, 0.5f);
	EXPECT_FLOAT_EQ(n.z / n.w, -1.0f);
	Vec4 f = transform(m, {0, 0, -200, 1});
	EXPECT_EQ(f.w, 200.0f);
	EXPECT_FLOAT_EQ(f.z / f.w, 1.0f);
}

TEST_F(Renderer, FrustumMatrixOffCentre)
{
	// The window is 4 wide and centred on x = 1, so the off-centre term m[8] is (3 - 1) / 4 = 0.5,
	// while the symmetric height leaves m[9] at 0. The depth terms are -(10 + 1) / 9 and -2 * 10 *
	// 1 / 9.
	mgl_frustum(-1, 3, -2, 2, 1, 10);
	const float *m = current(MGL_PROJECTION);
	EXPECT_EQ(m[0], 0.5f);
	EXPECT_EQ(m[5], 0.5f);
	EXPECT_EQ(m[8], 0.5f);
	EXPECT_EQ(m[9], 0.0f);
	EXPECT_TRUE(within_one_ulp(m[10], -11.0L / 9.0L));
	EXPECT_TRUE(within_one_ulp(m[14], -20.0L / 9.0L));
	EXPECT_EQ(m[11], -1.0f);
	for(int i : {1, 2, 3, 4, 6, 7, 12, 13, 15}) EXPECT_EQ(m[i], 0.0f) << i;
}

TEST_F(Renderer, OrthoMatrix)
{
	// The scales are 2 / 320 and 2 / 200, and the translation of -1 in x and y takes the corner
	// (0, 0) to (-1, -1).
	gl_ortho(0, 320, 0, 200, -1, 1);
	const float *m = current(MGL_PROJECTION);
	EXPECT_EQ(m[0], 0.00625f);
	EXPECT_EQ(m[5], 0.01f);
	EXPECT_EQ(m[10], -1.0f);
	EXPECT_EQ(m[12], -1.0f);
	EXPECT_EQ(m[13], -1.0f);
	EXPECT_EQ(m[14], 0.0f);
	EXPECT_EQ(m[15], 1.0f);
	for(int i : {1, 2, 3, 4, 6, 7, 8, 9, 11}) EXPECT_EQ(m[i], 0.0f) << i;
}

TEST_F(Renderer, MultiplyOnTheRight)
{
	// Each group of four is a column, and the result is k times m. The first column of m, (2, 0,
	// 1, 0), takes twice k's first column plus its third: 2 * 1 + 9 = 11. The other order would
	// give 5 there.
	float k[16], m[16] = {2, 0, 1, 0, 0, 3, 0, 1, 1, 0, 0, 2, 0, 1, 1, 1};
	for(int i = 0; i < 16; i++) k[i] = (float)(i + 1);
	const float want[16] = {11, 14, 17, 20, 28, 32, 36, 40, 27, 30, 33, 36, 27, 30, 33, 36};

	mgl_matrix_mode(MGL_MODELVIEW);
	mgl_load_matrix(k);
	k[0] = 99; // the matrix was copied
	mgl_mult_matrix(m);
	const float *got = current(MGL_MODELVIEW);
	for(int i = 0; i < 16; i++) EXPECT_EQ(got[i], want[i]) << i;

	// got still points at the top slot, so this also shows that the identity is written in place.
	mgl_load_identity();
	for(int i = 0; i < 16; i++) EXPECT_EQ(got[i], i % 5 == 0 ? 1.0f : 0.0f) << i;
}

TEST_F(Renderer, LastBuildingCallIsAppliedFirst)
{
	// No identity is loaded first, so this half relies on mgl_init leaving one on the modelview
	// stack. The origin is moved to (1, 2, 3) and then doubled; in the second half (1, 1, 1) is
	// doubled first and then moved, giving (3, 4, 5).
	mgl_matrix_mode(MGL_MODELVIEW);
	mgl_scale(2, 2, 2);
	mgl_translate(1, 2, 3);
	Vec4 p = transform(current(MGL_MODELVIEW), {0, 0, 0, 1});
	EXPECT_EQ(p.x, 2.0f);
	EXPECT_EQ(p.y, 4.0f);
	EXPECT_EQ(p.z, 6.0f);
	EXPECT_EQ(p.w, 1.0f);

	mgl_load_identity();
	mgl_translate(1, 2, 3);
	mgl_scale(2, 2, 2);
	p = transform(current(MGL_MODELVIEW), {1, 1, 1, 1});
	EXPECT_EQ(p.x, 3.0f);
	EXPECT_EQ(p.y, 4.0f);
	EXPECT_EQ(p.z, 5.0f);
}

TEST_F(Renderer, RotationFollowsTheRightHandRule)
{
	struct Case {
		float angle, ax, ay, az;
		Vec4 in, out;
	} cases[] = {
		{90, 0, 0, 1, {1, 0, 0, 1}, {0, 1, 0, 1}},
		{90, 0, 0, 1, {0, 1, 0, 1}, {-1, 0, 0, 1}},
		{90, 1, 0, 0, {0, 1, 0, 1}, {0, 0, 1, 1}},
		{90, 0, 1, 0, {0, 0, 1, 1}, {1, 0, 0, 1}},
		{-90, 0, 1, 0, {1, 0, 0, 1}, {0, 0, 1, 1}},
		{180, 1, 0, 0, {0, 1, 2, 1}, {0, -1, -2, 1}},
		// a third of a turn about the diagonal cycles the axes
		{120, 0.57735027f, 0.57735027f, 0.57735027f, {1, 0, 0, 1}, {0, 1, 0, 1}},
		{120, 0.57735027f, 0.57735027f, 0.57735027f, {0, 0, 3, 1}, {3, 0, 0, 1}},
	};
	mgl_matrix_mode(MGL_MODELVIEW);
	for(const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.angle << " about " << c.ax << " " << c.ay << " " << c.az);
		mgl_load_identity();
		mgl_rotate(c.angle, c.ax, c.ay, c.az);
		Vec4 p = transform(current(MGL_MODELVIEW), c.in);
		// The tolerance absorbs the rounded cosine of 90 degrees and the rounded diagonal axis; w
		// must stay exact because a rotation leaves the last row alone.
		EXPECT_NEAR(p.x, c.out.x, 1e-6f);
		EXPECT_NEAR(p.y, c.out.y, 1e-6f);
		EXPECT_NEAR(p.z, c.out.z, 1e-6f);
		EXPECT_EQ(p.w, 1.0f);
	}

	// sin of 90 degrees rounds to exactly 1; cos to the float nearest pi/2's cosine
	mgl_load_identity();
	mgl_rotate(90, 0, 0, 1);
	const float *m = current(MGL_MODELVIEW);
	EXPECT_EQ(m[1], 1.0f);
	EXPECT_EQ(m[4], -1.0f);
	EXPECT_EQ(m[0], m[5]);
	EXPECT_LT(fabsf(m[0]), 1e-7f);
	EXPECT_EQ(m[10], 1.0f);
}

TEST_F(Renderer, RotationAboutTheZeroAxisScalesByTheCosine)
{
	mgl_matrix_mode(MGL_MODELVIEW);
	// With a zero axis, the products of axis components and the sine terms vanish, leaving the
	// cosine, 0.5, on the diagonal. The axis is therefore not replaced by a default, and m[15]
	// stays 1.
	mgl_rotate(60, 0, 0, 0);
	const float *m = current(MGL_MODELVIEW);
	EXPECT_NEAR(m[0], 0.5f, 1e-7f);
	EXPECT_EQ(m[5], m[0]);
	EXPECT_EQ(m[10], m[0]);
	EXPECT_EQ(m[15], 1.0f);
	for(int i : {1, 2, 3, 4, 6, 7, 8, 9, 11, 12, 13, 14}) EXPECT_EQ(m[i], 0.0f) << i;
}

TEST_F(Renderer, PushAndPopKeepTheStacksApart)
{
	mgl_matrix_mode(MGL_PROJECTION);
	mgl_translate(5, 6, 7);
	float proj[16];
	memcpy(proj, current(MGL_PROJECTION), sizeof proj);

	mgl_matrix_mode(MGL_MODELVIEW);
	mgl_scale(3, 3, 3);
	float before[16];
	memcpy(before, current(MGL_MODELVIEW), sizeof before);
	mgl_push_matrix();
	mgl_push_matrix();
	EXPECT_EQ(mgl_st.stack_top[MGL_MODELVIEW], 2);
	EXPECT_EQ(mgl_st.stack_top[MGL_PROJECTION], 0);
	EXPECT_EQ(memcmp(current(MGL_MODELVIEW), before, sizeof before), 0);

	// Only the topmost of three equal matrices changes. The first pop uncovers the middle copy and
	// the second the original, so each must still match byte for byte.
	mgl_translate(1, 2, 3);
	EXPECT_NE(memcmp(current(MGL_MODELVIEW), before, sizeof before), 0);
	mgl_pop_matrix();
	EXPECT_EQ(memcmp(current(MGL_MODELVIEW), before, sizeof before), 0);
	mgl_pop_matrix();
	EXPECT_EQ(mgl_st.stack_top[MGL_MODELVIEW], 0);
	EXPECT_EQ(memcmp(current(MGL_MODELVIEW), before, sizeof before), 0);
	EXPECT_EQ(mgl_st.matrix_mode, MGL_MODELVIEW);
	EXPECT_EQ(memcmp(current(MGL_PROJECTION), proj, sizeof proj), 0);
}

TEST_F(Renderer, ModeOutsideTheTwoStacksIsIgnored)
{
	for(int bad : {2, -1, 7, INT_MAX, INT_MIN}) {
		SCOPED_TRACE(bad);
		mgl_matrix_mode(MGL_MODELVIEW);
		mgl_matrix_mode(bad);
		EXPECT_EQ(mgl_st.matrix_mode, MGL_MODELVIEW);
		mgl_load_identity();
		// The bad value doubles as a marker: it must turn up in the modelview matrix while the
		// projection matrix keeps 0. INT_MAX rounds when converted, but the same conversion is
		// used on both sides.
		mgl_translate(0, 0, (float)bad);
		mgl_push_matrix();
		EXPECT_EQ(mgl_st.stack_top[MGL_MODELVIEW], 1);
		mgl_pop_matrix();
		EXPECT_EQ(current(MGL_MODELVIEW)[14], (float)bad);
		EXPECT_EQ(current(MGL_PROJECTION)[14], 0.0f);
	}
}

using RendererDeathTest = Renderer;

// The fixture is used under a name ending in DeathTest because googletest runs such suites first.
// Eight levels exist, numbered 0 to 7, and level 0 is in use from the start.
TEST_F(RendererDeathTest, SevenPushesFitAndTheEighthAborts)
{
	for(int mode : {MGL_MODELVIEW, MGL_PROJECTION}) {
		mgl_matrix_mode(mode);
		for(int i = 1; i <= 7; i++) {
			mgl_push_matrix();
			ASSERT_EQ(mgl_st.stack_top[mode], i);
		}
		// The statement runs in a child process, so the abort leaves this process with its top at
		// 7, and the loop can go on to fill the other stack.
		EXPECT_DEATH(mgl_push_matrix(), "^mgl_push_matrix: stack overflow\n$");
	}
}

TEST_F(RendererDeathTest, PopAtTheBottomAborts)
{
	EXPECT_DEATH(mgl_pop_matrix(), "^mgl_pop_matrix: stack underflow\n$");
	mgl_matrix_mode(MGL_MODELVIEW);
	// A balanced push and pop returns to the bottom, where a further pop must be refused just as
	// on a fresh stack.
	mgl_push_matrix();
	mgl_pop_matrix();
	EXPECT_DEATH(mgl_pop_matrix(), "^mgl_pop_matrix: stack underflow\n$");
}

TEST_F(Renderer, TextureSizesGiveShiftsAndMasks)
{
	// Four bytes suffice even for the 2048 by 4095 case because the test only checks that the
	// pointer is kept. Sizes round down to a power of two: 100 gives shift 6 and mask 63, and 4095
	// gives 11 and 2047.
	unsigned char texels[4];
	struct Case {
		int w, h;
		bool bound;
		int xshift, xmask, yshift, ymask;
	} cases[] = {
		{64, 32, true, 6, 63, 5, 31},
		{1, 1, true, 0, 0, 0, 0},
		{100, 64, true, 6, 63, 6, 63},
		{2048, 4095, true, 11, 2047, 11, 2047},
		// a rejected width stops before the height; a rejected height keeps
		// the width's shift and mask
		{4096, 64, false, 1, 1, 1, 1},
		{0, 64, false, 1, 1, 1, 1},
		{-64, 64, false, 1, 1, 1, 1},
		{64, 4096, false, 6, 63, 1, 1},
		{64, 0, false, 6, 63, 1, 1},
		{64, INT_MIN, false, 6, 63, 1, 1},
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
		// Binding a 2 by 2 texture first sets every shift and mask to 1 and the pointer to
		// non-null. A 1 in a rejected case thus means the field was left alone, and a null pointer
		// means the old binding was dropped.
		mgl_teximage(2, 2, texels);
		mgl_teximage(c.w, c.h, texels);
		EXPECT_EQ(mgl_st.tex_pixels, c.bound ? texels : nullptr);
		// Width and height are recorded as passed, even when the texture is rejected.
		EXPECT_EQ(mgl_st.tex_width, c.w);
		EXPECT_EQ(mgl_st.tex_height, c.h);
		EXPECT_EQ(mgl_st.tex_xshift, c.xshift);
		EXPECT_EQ(mgl_st.tex_xmask, c.xmask);
		EXPECT_EQ(mgl_st.tex_yshift, c.yshift);
		EXPECT_EQ(mgl_st.tex_ymask, c.ymask);
	}
}

TEST_F(Renderer, ClipPlaneIsNormalisedStoredAndPrinted)
{
	struct Case {
		int plane;
		float a, b, c, d;
		float normal[3], point[3];
		const char *line;
	} cases[] = {
		{MGL_CLIP_PLANE0, 0, 2, 0, 3, {0, 1, 0}, {0, 3, 0},
			"set clip plane 0 -> n[0.000000 1.000000 0.000000]  p[0.000000 3.000000 0.000000]\n"},
		{MGL_CLIP_PLANE0 + 3, 3, 0, -4, 2, {0.6f, 0, -0.8f}, {1.2f, 0, -1.6f},
			"set clip plane 3 -> n[0.600000 0.000000 -0.800000]  p[1.200000 0.000000 -1.600000]\n"},
		{MGL_CLIP_PLANE0 + 5, 0, 0, 0, 5, {0, 0, 0}, {0, 0, 0},
			"set clip plane 5 -> n[0.000000 0.000000 0.000000]  p[0.000000 0.000000 0.000000]\n"},
		// too short to normalise: kept as passed
		{MGL_CLIP_PLANE0 + 1, 5e-7f, 0, 0, 2e6f, {5e-7f, 0, 0}, {1, 0, 0},
			"set clip plane 1 -> n[0.000000 0.000000 0.000000]  p[1.000000 0.000000 0.000000]\n"},
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.plane);
		testing::internal::CaptureStdout();
		// The stored point is the stored normal times d, and d is not divided by the length: (0,
		// 2, 0) with 3 gives the point (0, 3, 0), not (0, 1.5, 0). For the short normal, 5e-7 *
		// 2e6 gives 1, though six decimals print the normal as zero.
		mgl_clip_plane(c.plane, c.a, c.b, c.c, c.d);
		fflush(stdout);
		EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
		const mgl_plane &p = mgl_st.clip_planes[c.plane - MGL_CLIP_PLANE0];
		for(int k = 0; k < 3; k++) {
			EXPECT_NEAR(p.normal[k], c.normal[k], 1e-7f) << k;
			EXPECT_NEAR(p.point[k], c.point[k], 1e-6f) << k;
		}
	}
}

TEST_F(Renderer, ClipPlaneNumbersOutsideTheTableAreIgnored)
{
	mgl_plane before[MGL_NUM_CLIP_PLANES];
	// One snapshot serves all the numbers, so a stray write by any of them fails the comparison.
	// Plane 6 is the last valid one, which makes 7 the first past the end.
	memcpy(before, mgl_st.clip_planes, sizeof before);
	for(int plane : {MGL_CLIP_PLANE0 - 1, MGL_CLIP_PLANE0 + 7, -1, INT_MIN, INT_MAX}) {
		SCOPED_TRACE(plane);
		testing::internal::CaptureStdout();
		mgl_clip_plane(plane, 0, 1, 0, 1);
		fflush(stdout);
		EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
		EXPECT_EQ(memcmp(mgl_st.clip_planes, before, sizeof before), 0);
	}
}

TEST_F(Renderer, SettingTheNearPlaneMovesItWithoutAnEnableFlag)
{
	testing::internal::CaptureStdout();
	mgl_clip_plane(MGL_CLIP_PLANE0 + 6, 0, 0, -1, 1);
	fflush(stdout);
	EXPECT_EQ(testing::internal::GetCapturedStdout(),
		"set clip plane 6 -> n[0.000000 0.000000 -1.000000]  p[0.000000 0.000000 -1.000000]\n");
	const mgl_plane &p = mgl_st.clip_planes[6];
	EXPECT_EQ(p.point[2], -1.0f);
	EXPECT_EQ(p.normal[2], -1.0f);

	// z = -0.75 was inside the default near plane and is outside this one
	mgl_vertex v[MGL_MAX_POLY] = {
		{0, 0, -2, 1, 0, 0, 0, 0, 0, 0, 1},
		{1, 0, -0.75f, 1, 0, 0, 0, 0, 0, 0, 2},
		{0, 1, -2, 1, 0, 0, 0, 0, 0, 0, 3},
	};
	EXPECT_EQ(mgl_isenabled(MGL_CLIP_PLANE0 + 6), 0);
	// Only the second vertex is outside, and the cuts on its two edges replace it, turning 3
	// vertices into 4. The new ones lie at (0.8, 0, -1) and (0.8, 0.2, -1). The plane's flag reads
	// 0 just before, so the near plane clips regardless of it.
	ASSERT_EQ(mgl_clip_poly(v, 3), 4);
	for(int i = 0; i < 4; i++) EXPECT_LE(v[i].z, -1.0f) << i;
}

} // namespace
