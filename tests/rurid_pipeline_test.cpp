// Tests of the immediate-mode vertex pipeline: transform, lighting,
// projection, primitive assembly, lines and whole frames (the golden image
// tests/data/golden/pipeline.png).
#include <gtest/gtest.h>

#include <limits.h>
#include <math.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "golden.h"
#include "mglrast.h"
#include "mglgen.h"
#include "rastscene.h"
#include "rurid.h"

namespace {

const int W = 320, H = 200;

typedef std::vector<unsigned char> Frame;

struct Pipeline : ::testing::Test {
	void SetUp() override
	{
		ASSERT_EQ(mgl_init(W, H), 0);
		mgl_clear(0);
	}
	void TearDown() override { mgl_free(); }
};

Frame frame()
{
	return Frame(mgl_fb.pixels, mgl_fb.pixels + mgl_fb.width * mgl_fb.height);
}

unsigned char pixel(int x, int y)
{
	return mgl_fb.pixels[y * mgl_fb.width + x];
}

unsigned short depth_at(int x, int y)
{
	int p = y * mgl_fb.width + x;
	return mgl_fb.ztiles[p >> MGL_ZTILE_SHIFT][p & (MGL_ZTILE_SIZE - 1)];
}

// Names the first differing pixel, so a failure says where to look.
::testing::AssertionResult same_frame(const Frame &want, const Frame &got)
{
	if(want.size() != got.size()) return ::testing::AssertionFailure() << "size differs";
	size_t diffs = 0, first = 0;
	for(size_t i = 0; i < want.size(); i++) {
		if(want[i] != got[i] && diffs++ == 0) first = i;
	}
	if(!diffs) return ::testing::AssertionSuccess();
	int w = mgl_fb.width;
	return ::testing::AssertionFailure() << diffs << " pixels differ, first at (" << first % w << ", "
					     << first / w << "): want " << int(want[first]) << ", got " << int(got[first]);
}

void identity_matrices()
{
	mgl_matrix_mode(MGL_PROJECTION);
	mgl_load_identity();
	mgl_matrix_mode(MGL_MODELVIEW);
	mgl_load_identity();
}

// Eye (x, y, z) lands on pixel (x, y) at depth -z / 2.
void screen_ortho()
{
	mgl_matrix_mode(MGL_PROJECTION);
	mgl_load_identity();
	gl_ortho(0, W, H, 0, -2, 2);
	mgl_matrix_mode(MGL_MODELVIEW);
	mgl_load_identity();
}

// Clip w is the negated eye z; near plane at 1, far at 10.
void unit_frustum()
{
	mgl_matrix_mode(MGL_PROJECTION);
	mgl_load_identity();
	mgl_frustum(-1, 1, -1, 1, 1, 10);
	mgl_matrix_mode(MGL_MODELVIEW);
	mgl_load_identity();
}

// ---------------------------------------------------------------------------
// Points: transform, projection and viewport mapping

struct ViewportCase {
	float x, y;
	int vp[4];
	float sx, sy;
};

TEST_F(Pipeline, ViewportMapsNormalisedCoordinatesToPixels)
{
	static const ViewportCase cases[] = {
		{0, 0, {0, 0, W, H}, 160, 100},
		{-1, 1, {0, 0, W, H}, 0, 0},
		{1, -1, {0, 0, W, H}, 320, 200},
		{0.5f, -0.5f, {0, 0, W, H}, 240, 150},
		{0, 0, {10, 20, 100, 50}, 60, 45},
		{-1, 1, {10, 20, 100, 50}, 10, 20},
		{0.5f, 0.5f, {10, 20, 100, 50}, 85, 32.5f},
	};
	identity_matrices();
	mgl_color_range(10);
	mgl_index(5);
	for(const ViewportCase &c : cases) {
		SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
		mgl_clear(0);
		mgl_viewport(c.vp[0], c.vp[1], c.vp[2], c.vp[3]);
		mgl_begin(MGL_POINTS);
		mgl_vertex2f(c.x, c.y);
		mgl_end();
		EXPECT_EQ(mgl_st.vbuf[0].x, c.sx);
		EXPECT_EQ(mgl_st.vbuf[0].y, c.sy);
		EXPECT_EQ(mgl_st.vbuf[0].w, 1.0f);

		Frame want(W * H, 0);
		int px = (int)(c.sx + 0.5f), py = (int)(c.sy + 0.5f);
		if(px < W && py < H) want[py * W + px] = 15;
		EXPECT_TRUE(same_frame(want, frame()));
	}
}

// The mapping multiplies clip x or y by 1 / w in double: rounding that
// product to float first lands one float away in these cases (214.399994,
// 73.3333282, 181.714294).
TEST_F(Pipeline, ViewportMappingIsTakenInDouble)
{
	struct Case {
		float x, y, w;
		float sx, sy;
	};
	static const Case cases[] = {
		{1.7f, 0, 5, 214.400009f, 100},
		{0, 0.8f, 3, 160, 73.3333359f},
		{0.95f, 0, 7, 181.714279f, 100},
	};
	identity_matrices();
	for(const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << " / " << c.w);
		mgl_begin(MGL_POINTS);
		mgl_vertex4f(c.x, c.y, 0, c.w);
		EXPECT_EQ(mgl_st.vbuf[0].x, c.sx);
		EXPECT_EQ(mgl_st.vbuf[0].y, c.sy);
	}
}

struct ProjCase {
	const char *call;
	float x, y, z, w; /* as given; z unused by vertex2f, w only by vertex4f */
	float sx, sy, sz, sw;
};

TEST_F(Pipeline, VertexIsTransformedAndProjected)
{
	/* modelview moves everything 2 back; the frustum's clip w is -eye z */
	static const ProjCase cases[] = {
		{"vertex2f", 0.5f, -0.25f, 0, 1, 200, 112.5f, 1.0f / 9, 2},
		{"vertex3f", 0.5f, -0.25f, 0, 1, 200, 112.5f, 1.0f / 9, 2},
		{"vertex3f", 0.25f, -0.125f, 1, 1, 200, 112.5f, -1, 1},
		{"vertex3f", 0, 0, 1.5f, 1, 160, 100, -29.0f / 9, 0.5f},
		{"vertex4f", 1, -0.5f, 0, 2, 200, 112.5f, 1.0f / 9, 4},
	};
	unit_frustum();
	mgl_translate(0, 0, -2);
	for(const ProjCase &c : cases) {
		SCOPED_TRACE(testing::Message() << c.call << " " << c.x << ", " << c.y << ", " << c.z);
		mgl_begin(MGL_POINTS);
		if(!strcmp(c.call, "vertex2f")) mgl_vertex2f(c.x, c.y);
		else if(!strcmp(c.call, "vertex3f")) mgl_vertex3f(c.x, c.y, c.z);
		else mgl_vertex4f(c.x, c.y, c.z, c.w);
		const mgl_vertex &v = mgl_st.vbuf[0];
		EXPECT_FLOAT_EQ(v.x, c.sx);
		EXPECT_FLOAT_EQ(v.y, c.sy);
		EXPECT_NEAR(v.z, c.sz, 1e-5);
		EXPECT_FLOAT_EQ(v.w, c.sw);
	}
}

TEST_F(Pipeline, AttributesAreCopiedWhenTheVertexIsGiven)
{
	identity_matrices();
	mgl_normal(0.25f, 0.5f, 0.75f);
	mgl_texcoord2f(0.125f, 0.375f);
	mgl_color1f(0.625f);
	mgl_index(48);
	mgl_begin(MGL_POINTS);
	mgl_vertex3f(0, 0, -1);
	/* changes after the vertex do not reach it */
	mgl_normal(9, 9, 9);
	mgl_index(1);
	const mgl_vertex &v = mgl_st.vbuf[0];
	EXPECT_EQ(v.nx, 0.25f);
	EXPECT_EQ(v.ny, 0.5f);
	EXPECT_EQ(v.nz, 0.75f);
	EXPECT_EQ(v.u, 0.125f);
	EXPECT_EQ(v.v, 0.375f);
	EXPECT_EQ(v.intensity, 0.625f);
	EXPECT_EQ(v.index, 48);
}

// A point at or behind the eye plane has no screen position and is not drawn;
// it would otherwise land on pixel (0, 0).
TEST_F(Pipeline, PointThatCannotBeProjectedIsNotDrawn)
{
	struct Case {
		bool frustum;
		float x, y, z, w;
	};
	static const Case cases[] = {
		{false, 0, 0, -1, 0},     /* clip w 0 */
		{false, 0, 0, -1, 5e-7f}, /* clip w below the threshold */
		{true, 0, 0, 0, 1},       /* in the eye plane */
		{true, 0.5f, 0.5f, 1, 1}, /* behind the eye */
	};
	mgl_color_range(10);
	mgl_index(5);
	for(const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.frustum << " " << c.z << " " << c.w);
		if(c.frustum) unit_frustum();
		else identity_matrices();
		mgl_begin(MGL_POINTS);
		mgl_vertex4f(c.x, c.y, c.z, c.w);
		EXPECT_TRUE(same_frame(Frame(W * H, 0), frame()));
		EXPECT_EQ(mgl_st.vbuf[0].x, 0.0f);
		EXPECT_EQ(mgl_st.vbuf[0].w, 0.0f);
	}
	/* just above the threshold it is drawn */
	identity_matrices();
	mgl_begin(MGL_POINTS);
	mgl_vertex4f(0, 0, -1, 2e-6f);
	EXPECT_EQ(pixel(160, 100), 15);
}

// ---------------------------------------------------------------------------
// Lighting

struct LightCase {
	const char *name;
	bool lighting;
	float ambient;
	int nlights;
	float lpos[2][4];
	float lint[2];
	char modelview; /* 'i' identity, 's' scale by 0.5, 'r' 90 degrees about y */
	float n[3];
	float p[3];
	float want;
};

TEST_F(Pipeline, LightingResult)
{
	const float far_y = 0.1f + 0.5f * (float)(4.8 / sqrt(0.4 * 0.4 + 4.8 * 4.8));
	const LightCase cases[] = {
		{"lighting off keeps the colour", false, 0.1f, 1, {{0, 0, 1, 0}}, {1}, 'i', {0, 0, 1}, {0, 0, 0}, 0.7f},
		{"every light off gives the ambient", true, 0.1f, 0, {}, {}, 'i', {0, 0, 1}, {0, 0, 0}, 0.1f},
		{"directional light facing, clamped at 1", true, 0.1f, 1, {{0, 0, 1, 0}}, {1}, 'i', {0, 0, 1}, {0, 0, 0}, 1.0f},
		{"directional light from behind", true, 0.1f, 1, {{0, 0, 1, 0}}, {1}, 'i', {0, 0, -1}, {0, 0, 0}, 0.1f},
		{"positional light overhead", true, 0.1f, 1, {{0, 5, 0, 1}}, {0.5f}, 'i', {0, 1, 0}, {0, 0, 0}, 0.6f},
		{"positional light seen from the vertex", true, 0.1f, 1, {{0, 5, 0, 1}}, {0.5f}, 'i', {0, 1, 0}, {0.4f, 0.2f, 0}, far_y},
		{"positional direction normalised", true, 0.1f, 1, {{3, 4, 0, 1}}, {1}, 'i', {1, 0, 0}, {0, 0, 0}, 0.7f},
		{"two lights add up", true, 0.1f, 2, {{0, 0, 1, 0}, {0, 0, 1, 0}}, {0.3f, 0.3f}, 'i', {0, 0, 1}, {0, 0, 0}, 0.7f},
		{"a light from behind takes nothing away", true, 0.1f, 2, {{0, 0, -1, 0}, {0, 0, 1, 0}}, {1, 0.2f}, 'i', {0, 0, 1}, {0, 0, 0}, 0.3f},
		{"intensity 1e-6 is off", true, 0.1f, 1, {{0, 0, 1, 0}}, {1e-6f}, 'i', {0, 0, 1}, {0, 0, 0}, 0.1f},
		{"no lower clamp", true, -0.5f, 0, {}, {}, 'i', {0, 0, 1}, {0, 0, 0}, -0.5f},
		{"normal not renormalised", true, 0.1f, 1, {{0, 0, 1, 0}}, {1}, 's', {0, 0, 1}, {0, 0, 0}, 0.6f},
		{"normal turned by the modelview", true, 0.1f, 1, {{0, 0, 1, 0}}, {0.5f}, 'r', {-1, 0, 0}, {0, 0, 0}, 0.6f},
	};
	mgl_color_range(100);
	mgl_index(100);
	mgl_color1f(0.7f);
	for(const LightCase &c : cases) {
		SCOPED_TRACE(c.name);
		mgl_clear(0);
		identity_matrices();
		for(int i = 0; i < MAX_LIGHTS; i++) mgl_light_intensity(i, 0);
		for(int i = 0; i < c.nlights; i++) {
			mgl_light_position(i, c.lpos[i][0], c.lpos[i][1], c.lpos[i][2], c.lpos[i][3]);
			mgl_light_intensity(i, c.lint[i]);
		}
		if(c.modelview == 's') mgl_scale(0.5f, 0.5f, 0.5f);
		if(c.modelview == 'r') mgl_rotate(90, 0, 1, 0);
		mgl_set_ambient(c.ambient);
		if(c.lighting) mgl_enable(MGL_LIGHTING);
		else mgl_disable(MGL_LIGHTING);

		mgl_normal(c.n[0], c.n[1], c.n[2]);
		mgl_begin(MGL_POINTS);
		mgl_vertex3f(c.p[0], c.p[1], c.p[2]);
		const mgl_vertex &v = mgl_st.vbuf[0];
		EXPECT_NEAR(v.intensity, c.want, 1e-6);

		int px = (int)(v.x + 0.5f), py = (int)(v.y + 0.5f);
		ASSERT_TRUE(px >= 0 && px < W && py >= 0 && py < H);
		EXPECT_EQ(pixel(px, py), (unsigned char)(int)(100.0f * v.intensity + 100.0f));
	}
}

// One triangle whose three normals get 0.6, 0.5 and 0.4 from the light.
void lit_triangle()
{
	mgl_begin(MGL_TRIANGLES);
	mgl_normal(0, 0, 1);
	mgl_vertex3f(50, 50, -1);
	mgl_normal(0.6f, 0, 0.8f);
	mgl_vertex3f(50, 150, -1);
	mgl_normal(0, 0.8f, 0.6f);
	mgl_vertex3f(150, 100, -1);
	mgl_end();
}

TEST_F(Pipeline, FlatLightingLightsOnlyTheFirstVertex)
{
	struct Case {
		bool smooth;
		float want[3];
	};
	static const Case cases[] = {
		{false, {0.6f, 0.6f, 0.6f}},
		{true, {0.6f, 0.5f, 0.4f}},
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.smooth ? "smooth" : "flat");
		mgl_clear(0);
		screen_ortho();
		mgl_light_position(0, 0, 0, 1, 0);
		mgl_light_intensity(0, 0.5f);
		mgl_enable(MGL_LIGHTING);
		if(c.smooth) mgl_enable(MGL_SMOOTH);
		else mgl_disable(MGL_SMOOTH);
		mgl_color_range(100);
		lit_triangle();
		for(int i = 0; i < 3; i++) EXPECT_NEAR(mgl_st.vbuf[i].intensity, c.want[i], 1e-6) << i;

		std::set<int> shades;
		for(unsigned char p : frame()) {
			if(p) shades.insert(p);
		}
		ASSERT_FALSE(shades.empty());
		if(c.smooth) {
			EXPECT_GT(shades.size(), 10u);
			EXPECT_GE(*shades.begin(), 40);
			EXPECT_LE(*shades.rbegin(), 60);
			EXPECT_GE(pixel(52, 54), 58);   /* near the first vertex */
			EXPECT_LE(pixel(146, 100), 42); /* near the third */
		} else {
			EXPECT_EQ(shades, std::set<int>{60});
		}
	}
}

// Lighting may wait until a primitive is complete, but each vertex must still
// be lit with the state in force when it was given: the lights, the ambient,
// the modelview matrix and the flags of that moment.
TEST_F(Pipeline, EachVertexIsLitWithTheStateWhenItWasGiven)
{
	struct Case {
		const char *name;
		int after; /* the change comes after this vertex */
		void (*change)();
		bool copies_first; /* the last vertex takes the first one's result */
	};
	static const Case cases[] = {
		{"light moved", 1, [] { mgl_light_position(0, -1, 0, 1, 0); }, false},
		{"light dimmed", 0, [] { mgl_light_intensity(0, 0.2f); }, false},
		{"second light on", 1, [] { mgl_light_position(1, 0, 1, 0, 0); mgl_light_intensity(1, 0.3f); }, false},
		{"ambient", 0, [] { mgl_set_ambient(0.4f); }, false},
		{"modelview turned", 1, [] { mgl_rotate(30, 0, 1, 0); }, false},
		{"modelview pushed and scaled", 0, [] { mgl_push_matrix(); mgl_scale(0.5f, 0.5f, 0.5f); }, false},
		{"modelview popped", 1, [] { mgl_pop_matrix(); }, false},
		{"modelview loaded", 1, [] { mgl_load_identity(); mgl_translate(5, 0, 0); }, false},
		{"lighting off", 1, [] { mgl_disable(MGL_LIGHTING); }, false},
		{"lighting on", 0, [] { mgl_enable(MGL_LIGHTING); }, false},
		{"flat from here", 1, [] { mgl_disable(MGL_SMOOTH); }, true},
		{"projection changed", 1, [] {
			 mgl_matrix_mode(MGL_PROJECTION);
			 mgl_translate(0.01f, 0, 0);
			 mgl_matrix_mode(MGL_MODELVIEW);
		 },
			false},
	};
	static const float nrm[3][3] = {{0, 0, 1}, {0.6f, 0, 0.8f}, {0, 0.8f, 0.6f}};
	static const float p[3][3] = {{50, 50, -1}, {50, 150, -1}, {150, 100, -1}};
	auto base = [](const Case &c) {
		screen_ortho();
		while(mgl_st.stack_top[MGL_MODELVIEW] > 0) mgl_pop_matrix();
		mgl_push_matrix(); /* the level "modelview popped" returns to */
		mgl_translate(1, 2, 0);
		mgl_light_position(0, 0.6f, 0, 0.8f, 0);
		mgl_light_intensity(0, 0.5f);
		mgl_light_intensity(1, 0);
		mgl_set_ambient(0.1f);
		mgl_color1f(0.7f);
		mgl_enable(MGL_SMOOTH);
		if(strcmp(c.name, "lighting on")) mgl_enable(MGL_LIGHTING);
		else mgl_disable(MGL_LIGHTING);
	};
	auto vertex = [](int i) {
		mgl_normal(nrm[i][0], nrm[i][1], nrm[i][2]);
		mgl_vertex3f(p[i][0], p[i][1], p[i][2]);
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.name);
		/* the reference: every vertex on its own, lit at once */
		base(c);
		float want[3];
		for(int i = 0; i < 3; i++) {
			mgl_begin(MGL_POINTS);
			vertex(i);
			want[i] = mgl_st.vbuf[0].intensity;
			if(i == c.after) c.change();
		}
		if(c.copies_first) want[2] = want[0];

		base(c);
		mgl_clear(0);
		mgl_begin(MGL_TRIANGLES);
		for(int i = 0; i < 3; i++) {
			vertex(i);
			if(i == c.after) c.change();
		}
		int drawn = 0;
		for(unsigned char px : frame()) drawn += px != 0;
		ASSERT_GT(drawn, 200);
		for(int i = 0; i < 3; i++) EXPECT_EQ(mgl_st.vbuf[i].intensity, want[i]) << i;
		EXPECT_NE(want[c.after], want[c.after + 1]) << "the change shows in no result";
	}
}

// The array call must leave everything as the single calls it stands for:
// frame, depth, the primitive buffer and the current attributes, in any
// group, after a primitive already begun and with a partial one left over.
TEST_F(Pipeline, VertexArrayActsAsItsSingleCalls)
{
	struct Case {
		const char *name;
		int prim;
		int before; /* single vertices given first */
		int n;
		bool texcoords;
		bool smooth;
		bool lighting;
		int relight = 0; /* halfway, 1: the light moved, 2: dimmed, 3: the ambient changed */
	};
	static const Case cases[] = {
		{"triangles", MGL_TRIANGLES, 0, 300, true, true, true},
		{"the light moved halfway", MGL_TRIANGLES, 0, 300, true, true, true, 1},
		{"the light dimmed halfway", MGL_TRIANGLES, 0, 300, true, true, true, 2},
		{"the ambient changed halfway", MGL_TRIANGLES, 0, 300, true, true, true, 3},
		{"after a begun triangle, one left over", MGL_TRIANGLES, 2, 301, true, true, true},
		{"no texture coordinates, flat", MGL_TRIANGLES, 0, 299, false, false, true},
		{"unlit", MGL_TRIANGLES, 0, 300, true, true, false},
		{"quads", MGL_QUADS, 1, 202, true, true, true},
		{"points", MGL_POINTS, 0, 50, true, true, true},
		{"none", MGL_TRIANGLES, 1, 0, true, true, true},
	};
	rs_random r(7);
	std::vector<float> pos(3 * 400), nrm(3 * 400), tc(2 * 400);
	for(float &f : pos) f = r.range(-3, 3);
	for(size_t i = 2; i < pos.size(); i += 3) pos[i] = r.range(-9, 1);
	for(float &f : nrm) f = r.range(-1, 1);
	for(float &f : tc) f = r.range(-2, 2);
	unsigned char tex[16 * 16];
	for(int i = 0; i < 256; i++) tex[i] = (unsigned char)((i * 37) & 0xe0);

	struct Result {
		Frame pixels;
		png_frame depth;
		std::vector<mgl_vertex> vbuf;
		float normal[3], texcoord[2];
		int vcount;
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Result res[2];
		for(int way = 0; way < 2; way++) {
			mgl_clear(0);
			mgl_clear_depth();
			mgl_matrix_mode(MGL_PROJECTION);
			mgl_load_identity();
			mgl_perspective(60, 1.6f, 0.5f, 200);
			mgl_matrix_mode(MGL_MODELVIEW);
			mgl_load_identity();
			mgl_light_position(0, 1, 3, 2, 1);
			mgl_light_intensity(0, 0.8f);
			mgl_set_ambient(0.1f);
			for(int f : {MGL_CULL_FACE, MGL_DEPTH_TEST, MGL_TEXTURE_2D}) mgl_enable(f);
			if(c.smooth) mgl_enable(MGL_SMOOTH);
			else mgl_disable(MGL_SMOOTH);
			if(c.lighting) mgl_enable(MGL_LIGHTING);
			else mgl_disable(MGL_LIGHTING);
			mgl_color1f(0.6f);
			mgl_teximage(16, 16, tex);
			mgl_color_range(31);
			mgl_index(64);
			mgl_normal(0.5f, 0.5f, 0.5f);
			mgl_texcoord2f(0.25f, 0.75f);
			mgl_begin(c.prim);
			for(int i = 0; i < c.before; i++) mgl_vertex3f(1.5f - i, 1, -4);
			const float *t = c.texcoords ? tc.data() : nullptr;
			auto draw = [&](int from, int n) {
				if(way == 0) {
					mgl_vertex_array(n, &pos[3 * from], &nrm[3 * from], t ? t + 2 * from : nullptr);
					return;
				}
				for(int i = from; i < from + n; i++) {
					mgl_normal(nrm[3 * i], nrm[3 * i + 1], nrm[3 * i + 2]);
					mgl_texcoord2f(t ? t[2 * i] : 0, t ? t[2 * i + 1] : 0);
					mgl_vertex3f(pos[3 * i], pos[3 * i + 1], pos[3 * i + 2]);
				}
			};
			int half = c.relight ? c.n / 2 : c.n;
			draw(0, half);
			if(c.relight == 1) mgl_light_position(0, -2, 1, 1, 1);
			if(c.relight == 2) mgl_light_intensity(0, 0.3f);
			if(c.relight == 3) mgl_set_ambient(0.4f);
			draw(half, c.n - half);
			mgl_end();
			Result &o = res[way];
			o.pixels = frame();
			o.depth = golden_depthbuffer();
			o.vbuf.assign(mgl_st.vbuf, mgl_st.vbuf + MGL_MAX_POLY);
			memcpy(o.normal, mgl_st.cur_normal, sizeof o.normal);
			memcpy(o.texcoord, mgl_st.cur_texcoord, sizeof o.texcoord);
			o.vcount = mgl_st.vcount;
		}
		EXPECT_TRUE(same_frame(res[1].pixels, res[0].pixels));
		EXPECT_TRUE(res[1].depth.samples == res[0].depth.samples);
		EXPECT_EQ(memcmp(res[1].vbuf.data(), res[0].vbuf.data(), MGL_MAX_POLY * sizeof(mgl_vertex)), 0);
		EXPECT_EQ(memcmp(res[1].normal, res[0].normal, sizeof res[0].normal), 0);
		EXPECT_EQ(memcmp(res[1].texcoord, res[0].texcoord, sizeof res[0].texcoord), 0);
		EXPECT_EQ(res[1].vcount, res[0].vcount);
		if(c.n > 100) {
			int drawn = 0;
			for(unsigned char p : res[0].pixels) drawn += p != 0;
			EXPECT_GT(drawn, 1000);
		}
	}
}

// ---------------------------------------------------------------------------
// Primitive assembly

void tri_a()
{
	mgl_vertex3f(20, 20, -1);
	mgl_vertex3f(20, 80, -1);
	mgl_vertex3f(80, 50, -1);
}

void tri_b()
{
	mgl_vertex3f(200, 120, -1);
	mgl_vertex3f(200, 180, -1);
	mgl_vertex3f(260, 150, -1);
}

void quad_c()
{
	mgl_vertex3f(100, 20, -1);
	mgl_vertex3f(100, 90, -1);
	mgl_vertex3f(180, 90, -1);
	mgl_vertex3f(180, 20, -1);
}

TEST_F(Pipeline, PrimitivesAreAssembledFromConsecutiveVertices)
{
	screen_ortho();
	mgl_index(7);

	/* the reference: each primitive in its own group */
	mgl_begin(MGL_TRIANGLES);
	tri_a();
	mgl_begin(MGL_TRIANGLES);
	tri_b();
	Frame two = frame();
	ASSERT_EQ(pixel(40, 50), 7);
	ASSERT_EQ(pixel(220, 150), 7);

	mgl_clear(0);
	mgl_begin(MGL_QUADS);
	quad_c();
	Frame quad = frame();
	ASSERT_EQ(pixel(140, 50), 7);

	SCOPED_TRACE("six vertices in one group make two triangles");
	mgl_clear(0);
	mgl_begin(MGL_TRIANGLES);
	tri_a();
	tri_b();
	mgl_end();
	EXPECT_TRUE(same_frame(two, frame()));

	SCOPED_TRACE("vertices after mgl_end still form primitives");
	mgl_clear(0);
	mgl_begin(MGL_TRIANGLES);
	tri_a();
	mgl_end();
	tri_b();
	EXPECT_TRUE(same_frame(two, frame()));

	SCOPED_TRACE("an unfinished primitive is dropped by the next mgl_begin");
	mgl_clear(0);
	mgl_begin(MGL_TRIANGLES);
	mgl_vertex3f(0, 0, -1);
	mgl_vertex3f(0, 199, -1);
	mgl_begin(MGL_QUADS);
	quad_c();
	EXPECT_TRUE(same_frame(quad, frame()));
}

TEST_F(Pipeline, WindingFlagComesFromFrontAndCullFaceAtBegin)
{
	struct Case {
		int front_face, cull_face;
		int cw;
		bool drawn; /* tri_a runs counter-clockwise on the screen */
	};
	static const Case cases[] = {
		{0, 1, 0, true},
		{1, 1, 1, false},
		{0, 0, 1, false},
		{1, 0, 0, true},
		{2, 5, 2, false},
		{2, 0, 0, true},
	};
	screen_ortho();
	mgl_index(7);
	mgl_enable(MGL_CULL_FACE);
	for(const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << "front " << c.front_face << ", cull " << c.cull_face);
		mgl_clear(0);
		mgl_front_face(c.front_face);
		mgl_cull_face(c.cull_face);
		mgl_begin(MGL_TRIANGLES);
		EXPECT_EQ(mgl_st.cw, c.cw);
		/* a change inside the group waits for the next mgl_begin */
		mgl_front_face(!c.front_face);
		mgl_cull_face(!c.cull_face);
		tri_a();
		EXPECT_EQ(mgl_st.cw, c.cw);
		EXPECT_EQ(pixel(40, 50), c.drawn ? 7 : 0);
	}
}

TEST_F(Pipeline, CubeShowsTheFaceThatTheWindingSelects)
{
	struct Case {
		const char *what;
		int front_face;
		bool cull;
		bool depth;
		unsigned char centre; /* pixel value in the middle of the frame */
	};
	/* the light falls on the +z face (intensity 1) and misses the -z face
	 * (the ambient 0.1); the cube emits +z first */
	static const Case cases[] = {
		{"back faces culled", 0, true, false, 100},
		{"clockwise faces in front", 1, true, false, 10},
		{"nothing culled, depth-tested", 0, false, true, 100},
		{"nothing culled, the last face wins", 0, false, false, 10},
	};
	mgl_clear_depth();
	for(const Case &c : cases) {
		SCOPED_TRACE(c.what);
		mgl_clear(0);
		mgl_clear_depth();
		mgl_disable(MGL_CULL_FACE);
		mgl_disable(MGL_DEPTH_TEST);
		if(c.cull) mgl_enable(MGL_CULL_FACE);
		if(c.depth) mgl_enable(MGL_DEPTH_TEST);
		mgl_enable(MGL_LIGHTING);
		mgl_enable(MGL_SMOOTH);
		mgl_front_face(c.front_face);
		mgl_color_range(100);

		mgl_matrix_mode(MGL_PROJECTION);
		mgl_load_identity();
		gl_ortho(-4, 4, -2.5f, 2.5f, -10, 10);
		mgl_matrix_mode(MGL_MODELVIEW);
		mgl_load_identity();
		mgl_light_position(0, 0, 0, 1, 0);
		mgl_light_intensity(0, 1);
		mgl_translate(0, 0, -3);
		mgl_cube(2);

		EXPECT_EQ(mgl_framebuffer()[100 * 320 + 160], c.centre);
		/* the cube covers x 120 to 200 and y 60 to 140 on the screen */
		EXPECT_EQ(mgl_framebuffer()[100 * 320 + 121], c.centre);
		EXPECT_EQ(mgl_framebuffer()[100 * 320 + 118], 0);
		EXPECT_EQ(mgl_framebuffer()[58 * 320 + 160], 0);
	}
}

struct InvalidCase {
	int code;
	int fatal_vertex; /* the vertex that ends the program */
};

TEST_F(Pipeline, InvalidPrimitiveEndsTheProgram)
{
	static const InvalidCase cases[] = {
		{0, 1},
		{-3, 1},
		{5, 5},
		{MGL_MAX_POLY, MGL_MAX_POLY},
		{MGL_MAX_POLY + 1, MGL_MAX_POLY}, /* ends when the buffer is full */
		{1000, MGL_MAX_POLY},
	};
	identity_matrices();
	for(const InvalidCase &c : cases) {
		SCOPED_TRACE(c.code);
		std::string msg = "(^|\n)invalid primitive: " + std::to_string(c.code) + "\n";
		EXPECT_EXIT({
			mgl_begin(c.code);
			for(int i = 0; i < c.fatal_vertex - 1; i++) mgl_vertex3f(0, 0, -1);
			exit(0);
		},
			::testing::ExitedWithCode(0), "");
		EXPECT_EXIT({
			mgl_begin(c.code);
			for(int i = 0; i < c.fatal_vertex; i++) mgl_vertex3f(0, 0, -1);
			exit(0);
		},
			::testing::KilledBySignal(SIGABRT), msg);
	}
}

// ---------------------------------------------------------------------------
// Clipping and projection of polygons

TEST_F(Pipeline, TriangleBeforeTheNearPlaneOrBehindTheEyeDrawsNothing)
{
	struct Case {
		float z;
		bool drawn;
	};
	static const Case cases[] = {
		{-0.3f, false}, /* between the eye and the near plane */
		{0, false},     /* in the eye plane */
		{2, false},     /* behind the eye */
		{-0.5f, true},  /* on the near plane counts as inside */
		{-3, true},
	};
	unit_frustum();
	mgl_index(9);
	for(const Case &c : cases) {
		SCOPED_TRACE(c.z);
		mgl_clear(0);
		testing::internal::CaptureStdout();
		mgl_begin(MGL_TRIANGLES);
		mgl_vertex3f(-0.1f, 0.1f, c.z);
		mgl_vertex3f(-0.1f, -0.1f, c.z);
		mgl_vertex3f(0.1f, 0, c.z);
		EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
		EXPECT_EQ(pixel(159, 100) == 9, c.drawn);
		if(!c.drawn) {
			EXPECT_TRUE(same_frame(Frame(W * H, 0), frame()));
		}
	}
}

TEST_F(Pipeline, TriangleAcrossTheNearPlaneIsCut)
{
	/* from z = -1 at the left to z = 1 at the right: only the part left of
	 * eye x = 0.5 (where z = -0.5) remains */
	screen_ortho();
	mgl_index(3);
	testing::internal::CaptureStdout();
	mgl_begin(MGL_QUADS);
	mgl_vertex4f(100, 50, -1, 1);
	mgl_vertex4f(100, 150, -1, 1);
	mgl_vertex4f(200, 150, 1, 1);
	mgl_vertex4f(200, 50, 1, 1);
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
	EXPECT_EQ(pixel(101, 100), 3);
	EXPECT_EQ(pixel(123, 100), 3);
	EXPECT_EQ(pixel(126, 100), 0);
	EXPECT_EQ(pixel(190, 100), 0);
}

TEST_F(Pipeline, PolygonWithAnUnprojectableVertexIsDropped)
{
	/* with an identity projection the clip w is the eye w, which the clipper
	 * leaves alone on unclipped vertices */
	identity_matrices();
	testing::internal::CaptureStdout();
	mgl_begin(MGL_TRIANGLES);
	mgl_vertex4f(-0.5f, 0.5f, -1, 1);
	mgl_vertex4f(-0.5f, -0.5f, -1, 0);
	mgl_vertex4f(0.5f, 0, -1, 1);
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "this shouldn't happen!\n");
	EXPECT_TRUE(same_frame(Frame(W * H, 0), frame()));
	/* projection stopped at the bad vertex: the first is projected, the
	 * bad one zeroed, the third still in eye space */
	EXPECT_EQ(mgl_st.vbuf[0].x, 80.0f);
	EXPECT_EQ(mgl_st.vbuf[1].x, 0.0f);
	EXPECT_EQ(mgl_st.vbuf[1].w, 0.0f);
	EXPECT_EQ(mgl_st.vbuf[2].x, 0.5f);
	EXPECT_EQ(mgl_st.vbuf[2].z, -1.0f);
}

// ---------------------------------------------------------------------------
// Lines

int round_half_away(double v)
{
	return v >= 0 ? (int)(v + 0.5) : -(int)(-v + 0.5);
}

// The pixels of the exact line between the rounded ends, one per step of the
// major axis, limited to the frame.
std::set<std::pair<int, int>> ideal_line(float ax, float ay, float bx, float by)
{
	int x0 = round_half_away(ax), y0 = round_half_away(ay);
	int x1 = round_half_away(bx), y1 = round_half_away(by);
	bool xmajor = abs(x1 - x0) >= abs(y1 - y0);
	int ma0 = xmajor ? x0 : y0, ma1 = xmajor ? x1 : y1;
	int mi0 = xmajor ? y0 : x0, mi1 = xmajor ? y1 : x1;
	int size = xmajor ? W : H, misize = xmajor ? H : W;
	double n = abs(ma1 - ma0);
	std::set<std::pair<int, int>> px;
	for(int m = std::max(std::min(ma0, ma1), 0); m <= std::min(std::max(ma0, ma1), size - 1); m++) {
		int mi = n == 0 ? mi0 : round_half_away(mi0 + (mi1 - mi0) * (abs(m - ma0) / n));
		if(mi < 0 || mi >= misize) continue;
		px.insert(xmajor ? std::make_pair(m, mi) : std::make_pair(mi, m));
	}
	return px;
}

void line(float ax, float ay, float az, float bx, float by, float bz)
{
	mgl_begin(MGL_LINES);
	mgl_vertex3f(ax, ay, az);
	mgl_vertex3f(bx, by, bz);
	mgl_end();
}

struct LineCase {
	const char *name;
	float ax, ay, bx, by;
};

TEST_F(Pipeline, LinePixels)
{
	/* odd step counts, so that the exact line never falls half-way between
	 * two pixels */
	static const LineCase cases[] = {
		{"horizontal", 10, 20, 30, 20},
		{"horizontal, right to left", 30, 25, 10, 25},
		{"vertical", 50, 10, 50, 40},
		{"vertical, upwards", 55, 40, 55, 10},
		{"diagonal", 10, 10, 30, 30},
		{"anti-diagonal", 80, 10, 60, 30},
		{"shallow", 10, 50, 41, 57},
		{"steep", 100, 10, 103, 21},
		{"steep, up and left", 120, 60, 113, 29},
		{"one pixel", 60, 60, 60, 60},
		{"ends rounded", 10.4f, 20.3f, 30.6f, 26.7f},
		{"leaving the frame to the right", 300, 100, 401, 131},
		{"leaving the frame at the bottom", 200, 190, 211, 261},
		{"from above and left of the frame", -50, -30, 20, 41},
		{"shallow, leaving at the bottom", 10, 190, 81, 230},
		{"steep, leaving to the left", 5, 10, -20, 81},
		{"wholly outside", -50, -30, -10, 20},
		{"the last column", 319, 0, 319, 199},
		{"the last row", 0, 199, 319, 199},
		{"far beyond the frame", -1e7f, 100, 1e7f + 1, 101},
		{"diagonal far beyond the frame", -1e9f, -1e9f, 1e9f, 1e9f},
	};
	screen_ortho();
	mgl_index(4);
	for(const LineCase &c : cases) {
		SCOPED_TRACE(c.name);
		mgl_clear(0);
		line(c.ax, c.ay, -1, c.bx, c.by, -1);
		/* the ends as projected */
		const mgl_vertex &a = mgl_st.vbuf[0], &b = mgl_st.vbuf[1];
		EXPECT_NEAR(a.x, c.ax, fabsf(c.ax) * 1e-6f + 1e-3f);
		EXPECT_NEAR(b.y, c.by, fabsf(c.by) * 1e-6f + 1e-3f);
		Frame want(W * H, 0);
		for(auto p : ideal_line(a.x, a.y, b.x, b.y)) want[p.second * W + p.first] = 4;
		EXPECT_TRUE(same_frame(want, frame()));
	}
	/* the far diagonal is still the diagonal */
	for(int i = 0; i < H; i++) EXPECT_EQ(pixel(i, i), 4) << i;
}

TEST_F(Pipeline, LineIsClippedInEyeSpace)
{
	struct Case {
		const char *name;
		float ax, az, bx, bz;
		int plane;    /* user plane keeping eye x >= 20, or none */
		int from, to; /* columns drawn on row 50, or from > to */
	};
	static const Case cases[] = {
		{"second end behind the near plane", 10, -1, 110, 1, 0, 10, 35},
		{"first end behind the near plane", 110, 1, 10, -1, 0, 10, 35},
		{"both ends behind", 10, 1, 110, 0, 0, 1, 0},
		{"user plane cuts the first end", 10, -1, 110, -1, 1, 20, 110},
		{"user plane and near plane", 10, -1, 110, 1, 1, 20, 35},
		{"wholly outside the user plane", 10, -1, 15, -1, 1, 1, 0},
	};
	screen_ortho();
	mgl_color_range(0); /* every pixel shows the base alone */
	mgl_clip_plane(MGL_CLIP_PLANE0, 1, 0, 0, 20);
	for(const Case &c : cases) {
		SCOPED_TRACE(c.name);
		mgl_clear(0);
		if(c.plane) mgl_enable(MGL_CLIP_PLANE0);
		else mgl_disable(MGL_CLIP_PLANE0);
		mgl_begin(MGL_LINES);
		mgl_index(16);
		mgl_color1f(0);
		mgl_vertex3f(c.ax, 50, c.az);
		mgl_index(32);
		mgl_color1f(1);
		mgl_vertex3f(c.bx, 50, c.bz);
		Frame want(W * H, 0);
		for(int x = c.from; x <= c.to; x++) want[50 * W + x] = 16;
		EXPECT_TRUE(same_frame(want, frame()));
	}

	/* a cut end gets its attributes from along the segment, w = 1, and the
	 * colour index of the first end */
	mgl_disable(MGL_CLIP_PLANE0);
	mgl_begin(MGL_LINES);
	mgl_index(16);
	mgl_color1f(0);
	mgl_texcoord2f(0, 0);
	mgl_vertex4f(10, 50, -1, 1);
	mgl_index(32);
	mgl_color1f(1);
	mgl_texcoord2f(1, 2);
	mgl_vertex4f(110, 50, 1, 1);
	const mgl_vertex &b = mgl_st.vbuf[1];
	EXPECT_FLOAT_EQ(b.x, 35);
	EXPECT_FLOAT_EQ(b.intensity, 0.25f);
	EXPECT_FLOAT_EQ(b.u, 0.25f);
	EXPECT_FLOAT_EQ(b.v, 0.5f);
	EXPECT_EQ(b.w, 1.0f);
	EXPECT_EQ(b.index, 16);
}

TEST_F(Pipeline, LineShading)
{
	struct Case {
		bool smooth;
		unsigned char want[5];
	};
	/* intensity 0 to 1 over four steps, base 10, colour range 100 */
	static const Case cases[] = {
		{true, {10, 35, 60, 85, 110}},
		{false, {10, 10, 10, 10, 10}},
	};
	static unsigned char tex[4] = {200, 200, 200, 200};
	screen_ortho();
	mgl_color_range(100);
	mgl_teximage(2, 2, tex);
	mgl_enable(MGL_TEXTURE_2D); /* lines are never textured */
	for(const Case &c : cases) {
		SCOPED_TRACE(c.smooth ? "smooth" : "flat");
		mgl_clear(0);
		if(c.smooth) mgl_enable(MGL_SMOOTH);
		else mgl_disable(MGL_SMOOTH);
		mgl_begin(MGL_LINES);
		mgl_index(10);
		mgl_color1f(0);
		mgl_vertex3f(20, 30, -1);
		mgl_index(90);
		mgl_color1f(1);
		mgl_vertex3f(24, 30, -1);
		for(int i = 0; i < 5; i++) EXPECT_EQ(pixel(20 + i, 30), c.want[i]) << i;
		EXPECT_EQ(pixel(25, 30), 0);
	}
}

TEST_F(Pipeline, LineIsDepthTestedWhileTheDepthVariantIsChosen)
{
	screen_ortho();
	mgl_color_range(0);
	mgl_clear_depth();
	mgl_enable(MGL_DEPTH_TEST);
	/* a square at depth 0.5 over columns 100 to 199 */
	mgl_index(16);
	mgl_begin(MGL_QUADS);
	mgl_vertex3f(100, 50, -1);
	mgl_vertex3f(100, 150, -1);
	mgl_vertex3f(200, 150, -1);
	mgl_vertex3f(200, 50, -1);
	ASSERT_EQ(pixel(150, 100), 16);

	/* a line from depth 0.25 at column 50 to 0.75 at column 250: in front of
	 * the square up to column 150, behind it after */
	mgl_index(32);
	line(50, 100, -0.5f, 250, 100, -1.5f);
	for(int x = 50; x <= 250; x++) {
		if(x == 150) continue; /* level with the square */
		bool hidden = x > 150 && x < 200;
		EXPECT_EQ(pixel(x, 100), hidden ? 16 : 32) << x;
	}
	EXPECT_EQ(depth_at(50, 100), (unsigned short)(0.25f * 65535.0f));
	EXPECT_NEAR(depth_at(120, 100), 0.425 * 65535, 2);
	EXPECT_NEAR(depth_at(250, 100), 0.75 * 65535, 2);
	EXPECT_EQ(depth_at(175, 100), 32767); /* the square's */

	/* the same line again at the same depth passes the test */
	mgl_index(64);
	line(50, 100, -0.5f, 250, 100, -1.5f);
	EXPECT_EQ(pixel(60, 100), 64);
	EXPECT_EQ(pixel(175, 100), 16);

	/* a line outside 0 to 1 in depth draws nothing */
	Frame before = frame();
	line(10, 20, -2.5f, 300, 20, -2.5f);
	EXPECT_TRUE(same_frame(before, frame()));

	/* without the depth variant the line is drawn over everything and
	 * leaves the depth buffer alone */
	mgl_disable(MGL_DEPTH_TEST);
	mgl_index(48);
	line(50, 100, -0.5f, 250, 100, -1.5f);
	for(int x = 50; x <= 250; x++) EXPECT_EQ(pixel(x, 100), 48) << x;
	EXPECT_EQ(depth_at(175, 100), (unsigned short)(0.5f * 65535.0f));
}

// ---------------------------------------------------------------------------
// Whole frames

// A 16 x 16 texture of four colour ranges in 4 x 4 checks.
void checker(unsigned char *tex)
{
	for(int y = 0; y < 16; y++) {
		for(int x = 0; x < 16; x++) tex[y * 16 + x] = (unsigned char)(((x / 4 + y / 4) % 2) ? 64 : 96);
	}
}

// The column-major matrix of a turn about the y axis (c = cos, s = sin).
void turn_y(float c, float s)
{
	const float m[16] = {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1};
	mgl_mult_matrix(m);
}

void turn_x(float c, float s)
{
	const float m[16] = {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1};
	mgl_mult_matrix(m);
}

// A lit, depth-tested scene: a textured box on an untextured floor, a smooth
// triangle through the box, a clipped plate in front, lines and points. No
// library trigonometry: the turns use exact cosines and sines so that every
// build computes the same frame.
void golden_scene(unsigned char *tex)
{
	mgl_clear(0);
	mgl_clear_depth();
	mgl_color_range(31);
	mgl_enable(MGL_CULL_FACE);
	mgl_enable(MGL_DEPTH_TEST);
	mgl_enable(MGL_LIGHTING);
	mgl_enable(MGL_SMOOTH);

	mgl_matrix_mode(MGL_PROJECTION);
	mgl_load_identity();
	mgl_frustum(-0.8f, 0.8f, -0.5f, 0.5f, 1, 50);
	mgl_matrix_mode(MGL_MODELVIEW);
	mgl_load_identity();
	mgl_translate(0, -1, -7);
	turn_x(0.96f, 0.28f);
	mgl_light_position(0, 3, 4, 2, 1);
	mgl_light_intensity(0, 0.7f);
	mgl_light_position(1, -1, 2, 2, 0);
	mgl_light_intensity(1, 0.3f);
	mgl_set_ambient(0.15f);

	/* floor, flat and untextured */
	mgl_disable(MGL_SMOOTH);
	mgl_index(128);
	mgl_normal(0, 1, 0);
	mgl_begin(MGL_QUADS);
	mgl_vertex3f(-4, 0, -4);
	mgl_vertex3f(-4, 0, 4);
	mgl_vertex3f(4, 0, 4);
	mgl_vertex3f(4, 0, -4);
	mgl_end();
	mgl_enable(MGL_SMOOTH);

	/* box, textured */
	mgl_teximage(16, 16, tex);
	mgl_enable(MGL_TEXTURE_2D);
	mgl_push_matrix();
	mgl_translate(0, 1, 0);
	turn_y(0.8f, 0.6f);
	struct Face {
		float n[3];
		float c[4][3];
	};
	static const Face faces[6] = {
		{{0, 0, 1}, {{-1, 1, 1}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}}},
		{{0, 0, -1}, {{1, 1, -1}, {1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}}},
		{{1, 0, 0}, {{1, 1, 1}, {1, -1, 1}, {1, -1, -1}, {1, 1, -1}}},
		{{-1, 0, 0}, {{-1, 1, -1}, {-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}}},
		{{0, 1, 0}, {{-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}}},
		{{0, -1, 0}, {{1, -1, -1}, {1, -1, 1}, {-1, -1, 1}, {-1, -1, -1}}},
	};
	static const float tc[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
	mgl_begin(MGL_QUADS);
	for(const Face &f : faces) {
		mgl_normal(f.n[0], f.n[1], f.n[2]);
		for(int i = 0; i < 4; i++) {
			mgl_texcoord2f(tc[i][0] * 2, tc[i][1] * 2);
			mgl_vertex3f(f.c[i][0], f.c[i][1], f.c[i][2]);
		}
	}
	mgl_end();
	mgl_pop_matrix();
	mgl_disable(MGL_TEXTURE_2D);

	/* a smooth triangle passing through the box */
	mgl_index(160);
	mgl_begin(MGL_TRIANGLES);
	mgl_normal(0, 0, 1);
	mgl_vertex3f(-3, 2.5f, 0.5f);
	mgl_normal(0.6f, 0, 0.8f);
	mgl_vertex3f(-2, 0.2f, 1);
	mgl_normal(0, 0.6f, 0.8f);
	mgl_vertex3f(2.5f, 1.5f, -0.5f);
	mgl_end();

	/* a plate reaching past the near plane, cut by it */
	mgl_index(192);
	mgl_normal(0, 0, 1);
	mgl_begin(MGL_QUADS);
	mgl_vertex3f(1.5f, 0.1f, 3);
	mgl_vertex3f(1.5f, 0.1f, 9);
	mgl_vertex3f(2.5f, 0.1f, 9);
	mgl_vertex3f(2.5f, 0.1f, 3);
	mgl_end();

	/* lines around the floor, one of them through the box, and points */
	mgl_disable(MGL_LIGHTING);
	mgl_index(224);
	mgl_begin(MGL_LINES);
	mgl_color1f(1);
	mgl_vertex3f(-4, 0.01f, 4);
	mgl_color1f(0.2f);
	mgl_vertex3f(4, 0.01f, 4);
	mgl_color1f(1);
	mgl_vertex3f(-3, 0.5f, -3);
	mgl_color1f(0.5f);
	mgl_vertex3f(3, 1.5f, 3);
	mgl_end();
	mgl_color1f(1);
	mgl_begin(MGL_POINTS);
	for(int i = 0; i < 8; i++) mgl_vertex3f(-3.5f + i, 3, -2);
	mgl_end();
}

// ---------------------------------------------------------------------------
// Whole frames of random primitives, pixels and depth pinned as golden images
// (one frame of each case below the other): the pipeline must draw them bit
// for bit alike in every build and however its stages are arranged. The values include those where shortcuts could
// part from the full path (NaN, infinities, huge and tiny magnitudes, -0),
// and state changes between the vertices of one primitive.

enum {
	PD_HOSTILE = 1,       /* one value in sixteen is an odd one */
	PD_MATRICES = 2,      /* the matrices and lights take odd values too */
	PD_CHANGES = 4,       /* state changes between the vertices of a primitive */
	PD_PLANES = 8,        /* two user clip planes */
	PD_POINTS_LINES = 16, /* points and lines among the polygons */
	PD_VERTEX4 = 32,      /* vertices with their own w, and 2D ones */
	PD_EDGES = 64         /* screen-space polygons along the frame's sides */
};

struct RandomCase {
	const char *what;
	int prim;       /* MGL_TRIANGLES or MGL_QUADS */
	uint32_t flags; /* enable flags for MGL_CULL_FACE .. MGL_TEXTURE_2D */
	int front_face;
	int opts;
	uint32_t seed;
};

struct RandomScene {
	rs_random r;
	int opts;
	explicit RandomScene(uint32_t seed, int o) : r(seed), opts(o) {}

	float odd()
	{
		static const float v[] = {NAN, -NAN, INFINITY, -INFINITY, 1e30f, -1e30f, 3e38f, -3e38f,
			1e-40f, -1e-40f, 0.0f, -0.0f, 1e7f, -1e7f, 16777217.0f, 65536.5f, -0.5f, 1e-6f};
		return v[r.next() % (sizeof v / sizeof v[0])];
	}
	// Uniform in [lo, hi), or now and then an odd value when asked for.
	float val(float lo, float hi, bool hostile)
	{
		if(hostile && r.next() % 16 == 0) return odd();
		return r.range(lo, hi);
	}
	float pos(float lo, float hi) { return val(lo, hi, opts & PD_HOSTILE); }
	float mat(float lo, float hi) { return val(lo, hi, opts & PD_MATRICES); }

	void view()
	{
		if(opts & PD_EDGES) {
			screen_ortho(); /* eye x, y are pixels */
			return;
		}
		mgl_matrix_mode(MGL_PROJECTION);
		mgl_load_identity();
		mgl_perspective(60, 1.6f, 0.5f, 200);
		if(opts & PD_MATRICES && r.next() % 4 == 0) {
			float m[16];
			for(float &e : m) e = mat(-2, 2);
			mgl_mult_matrix(m);
		}
		mgl_matrix_mode(MGL_MODELVIEW);
		mgl_load_identity();
		float a = mat(-40, 40), ax = mat(-1, 1), ay = mat(0.5f, 1), az = mat(-1, 1);
		mgl_rotate(a, ax, ay, az);
		float tx = mat(-1, 1), ty = mat(-1, 1), tz = mat(-6, -2);
		mgl_translate(tx, ty, tz);
	}

	void lights()
	{
		for(int i = 0; i < 2; i++) {
			float x = mat(-5, 5), y = mat(-5, 5), z = mat(-5, 5);
			float w = r.next() % 2 ? 1.0f : 0.0f;
			mgl_light_position(i, x, y, z, w);
			float li = mat(0, 0.8f);
			mgl_light_intensity(i, li);
		}
		float amb = mat(0, 0.3f);
		mgl_set_ambient(amb);
	}

	// One of the calls a caller may make between two vertices.
	void change()
	{
		switch(r.next() % 9) {
		case 0: lights(); break;
		case 1: {
			float a = mat(0, 0.5f);
			mgl_set_ambient(a);
			break;
		}
		case 2: {
			float a = mat(-20, 20);
			mgl_rotate(a, 0, 1, 0);
			break;
		}
		case 3: {
			float z = mat(-1, 1);
			mgl_translate(0, 0, z);
			break;
		}
		case 4:
			if(mgl_st.stack_top[MGL_MODELVIEW] < 7) mgl_push_matrix();
			mgl_scale(1.5f, 1, 1);
			break;
		case 5:
			if(mgl_st.stack_top[MGL_MODELVIEW] > 0) mgl_pop_matrix();
			break;
		case 6: {
			int f = MGL_CULL_FACE + (int)(r.next() % 5);
			if(r.next() % 2) mgl_enable(f);
			else mgl_disable(f);
			break;
		}
		case 7: {
			mgl_matrix_mode(MGL_PROJECTION);
			float a = mat(-3, 3);
			mgl_rotate(a, 0, 0, 1);
			mgl_matrix_mode(MGL_MODELVIEW);
			break;
		}
		default: {
			float c = r.range(0, 1);
			mgl_color1f(c);
			break;
		}
		}
	}

	// Primitives scatter around the view: in it, beside it, behind the eye
	// and across the near plane, some of them huge.
	float cx = 0, cy = 0, cz = 0, spread = 1;
	void place()
	{
		if(opts & PD_EDGES) {
			// Just inside or beyond one side of the frame, by up to 4
			// pixels, some of them long thin slivers along it.
			int side = (int)(r.next() % 4);
			float off = r.range(-4, 4), along = side < 2 ? r.range(0, W) : r.range(0, H);
			float edge = side == 0 ? off : side == 1 ? W + off
				: side == 2                      ? off
								 : H + off;
			cx = side < 2 ? edge : along;
			cy = side < 2 ? along : edge;
			cz = -1;
			spread = r.next() % 4 ? r.range(0.3f, 3) : r.range(50, 300);
			return;
		}
		cx = r.range(-25, 25);
		cy = r.range(-15, 15);
		cz = r.range(-30, 4);
		spread = r.next() % 8 ? r.range(0.2f, 2) : r.range(10, 1000);
	}

	void vertex()
	{
		float nx = pos(-1, 1), ny = pos(-1, 1), nz = pos(-1, 1);
		mgl_normal(nx, ny, nz);
		float u = pos(-2, 2), v = pos(-2, 2);
		mgl_texcoord2f(u, v);
		float x = pos(cx - spread, cx + spread), y = pos(cy - spread, cy + spread);
		float z = opts & PD_EDGES ? pos(-1.5f, -0.5f) : pos(cz - spread, cz + spread);
		uint32_t kind = opts & PD_VERTEX4 ? r.next() % 4 : 0;
		if(kind == 1) {
			float w = pos(0.2f, 2);
			mgl_vertex4f(x, y, z, w);
		} else if(kind == 2) {
			mgl_vertex2f(x, y);
		} else {
			mgl_vertex3f(x, y, z);
		}
	}

	void draw(const RandomCase &c)
	{
		view();
		lights();
		if(opts & PD_PLANES) {
			mgl_clip_plane(MGL_CLIP_PLANE0, 1, 0.2f, 0, -2);
			mgl_clip_plane(MGL_CLIP_PLANE0 + 3, -0.3f, -1, 0.1f, -1.5f);
			mgl_enable(MGL_CLIP_PLANE0);
			mgl_enable(MGL_CLIP_PLANE0 + 3);
		}
		for(int g = 0; g < 40; g++) {
			int prim = c.prim;
			if(opts & PD_POINTS_LINES && g % 3 == 1) prim = g % 2 ? MGL_POINTS : MGL_LINES;
			mgl_begin(prim);
			for(int k = 0; k < 40 * prim; k++) {
				if(k % prim == 0) place();
				vertex();
				if(opts & PD_CHANGES && r.next() % 3 == 0) change();
			}
			mgl_end();
		}
	}
};

TEST_F(Pipeline, RandomFramesMatchTheirGoldenImages)
{
	const uint32_t walk = 1u << MGL_CULL_FACE | 1u << MGL_DEPTH_TEST | 1u << MGL_SMOOTH |
		1u << MGL_LIGHTING | 1u << MGL_TEXTURE_2D;
	const uint32_t flat = 1u << MGL_DEPTH_TEST | 1u << MGL_LIGHTING;
	static const RandomCase cases[] = {
		{"the walkthrough's state", MGL_TRIANGLES, walk, 0, 0, 1},
		{"odd vertex values", MGL_TRIANGLES, walk, 0, PD_HOSTILE, 2},
		{"odd matrices and lights", MGL_TRIANGLES, walk, 0, PD_HOSTILE | PD_MATRICES, 3},
		{"flat quads without culling", MGL_QUADS, flat, 1, PD_HOSTILE, 4},
		{"clockwise front faces culled", MGL_TRIANGLES, walk, 1, PD_VERTEX4, 5},
		{"changes inside primitives", MGL_TRIANGLES, walk, 0, PD_CHANGES | PD_VERTEX4, 6},
		{"flat changes inside quads", MGL_QUADS, flat | 1u << MGL_CULL_FACE, 0, PD_CHANGES, 7},
		{"user clip planes", MGL_QUADS, walk, 0, PD_PLANES | PD_HOSTILE, 8},
		{"points and lines", MGL_TRIANGLES, walk & ~(1u << MGL_TEXTURE_2D), 0,
			PD_POINTS_LINES | PD_HOSTILE | PD_CHANGES, 9},
		{"along the frame's sides", MGL_TRIANGLES, walk & ~(1u << MGL_CULL_FACE), 0, PD_EDGES, 10},
		{"flat along the frame's sides", MGL_QUADS, 0, 0, PD_EDGES | PD_HOSTILE, 11},
	};
	png_frame frames, depths;
	unsigned char tex[16 * 16];
	for(int i = 0; i < 256; i++) tex[i] = (unsigned char)((i * 37) & 0xe0);
	for(const RandomCase &c : cases) {
		SCOPED_TRACE(c.what);
		mgl_free();
		ASSERT_EQ(mgl_init(W, H), 0);
		mgl_clear(0);
		mgl_clear_depth();
		mgl_color_range(31);
		mgl_teximage(16, 16, tex);
		for(int f = MGL_CULL_FACE; f <= MGL_TEXTURE_2D; f++) {
			if(c.flags & 1u << f) mgl_enable(f);
		}
		mgl_front_face(c.front_face);
		RandomScene scene(c.seed, c.opts);
		/* clip planes and unprojectable polygons are reported */
		testing::internal::CaptureStdout();
		scene.draw(c);
		testing::internal::GetCapturedStdout();
		int drawn = 0;
		for(unsigned char p : frame()) drawn += p != 0;
		EXPECT_GT(drawn, 2000) << "too little of the frame is drawn to judge by";
		golden_stack(&frames, golden_framebuffer());
		golden_stack(&depths, golden_depthbuffer());
	}
	EXPECT_EQ(golden_diff("pipeline_random", frames), "");
	EXPECT_EQ(golden_diff("pipeline_random_depth", depths), "");
}

// ---------------------------------------------------------------------------
// Closed solids

// Pixels left at the cleared depth in pieces of fewer than 20 that do not
// reach the frame's border: pinholes and cracks. The background round a
// solid reaches the border, and the hole of a torus facing the eye is larger.
int pinholes()
{
	std::vector<char> seen(W * H);
	int holes = 0;
	for(int start = 0; start < W * H; start++) {
		if(seen[start] || depth_at(start % W, start / W) != 65535) continue;
		std::vector<int> todo = {start}, piece;
		seen[start] = 1;
		bool border = false;
		while(!todo.empty()) {
			int p = todo.back(), x = p % W, y = p / W;
			todo.pop_back();
			piece.push_back(p);
			border |= x == 0 || y == 0 || x == W - 1 || y == H - 1;
			const int next[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
			for(auto &n : next) {
				if(n[0] < 0 || n[1] < 0 || n[0] >= W || n[1] >= H) continue;
				int q = n[1] * W + n[0];
				if(!seen[q] && depth_at(n[0], n[1]) == 65535) {
					seen[q] = 1;
					todo.push_back(q);
				}
			}
		}
		if(!border && piece.size() < 20) holes += (int)piece.size();
	}
	return holes;
}

TEST_F(Pipeline, ClosedSolidsShowNoPinholes)
{
	// Near and far, so that the quads range from large to a few pixels; the
	// torus is tilted at most 50 degrees from facing the eye, so that its
	// hole stays wide open.
	static const struct {
		const char *what;
		float dist;
		int sub;
	} solids[] = {
		{"sphere", 3.5f, 24},
		{"sphere", 9, 32},
		{"torus", 4.5f, 32},
		{"torus", 11, 48},
	};
	mgl_enable(MGL_CULL_FACE);
	mgl_enable(MGL_DEPTH_TEST);
	mgl_enable(MGL_SMOOTH);
	mgl_matrix_mode(MGL_PROJECTION);
	mgl_load_identity();
	mgl_perspective(60, 1.6f, 0.5f, 100);
	for(const auto &c : solids) {
		for(int k = 0; k < 40; k++) {
			SCOPED_TRACE(::testing::Message() << c.what << " at " << c.dist << ", view " << k);
			mgl_clear(0);
			mgl_clear_depth();
			mgl_matrix_mode(MGL_MODELVIEW);
			mgl_load_identity();
			mgl_translate(0.1f * (k % 7 - 3), 0.07f * (k % 5 - 2), -c.dist);
			if(c.what[0] == 's') {
				mgl_rotate(37.0f * k, 1, 0.3f * (k % 4), 0.2f);
				mgl_sphere(c.sub, c.sub / 2, 1);
			} else {
				mgl_rotate(90 + 50 * sinf(0.7f * k), 1, 0, 0);
				mgl_rotate(23.0f * k, 0, 1, 0);
				mgl_torus(c.sub, c.sub / 2, 1, 0.4f);
			}
			int drawn = 0;
			for(int y = 0; y < H; y++)
				for(int x = 0; x < W; x++) drawn += depth_at(x, y) != 65535;
			ASSERT_GT(drawn, 1000);
			EXPECT_EQ(pinholes(), 0);
		}
	}
}

// ---------------------------------------------------------------------------
// The packed shortcuts against the full path

// A change of state after a first polygon of the group, before the case's
// own: the shortcuts keep what they read from one polygon to the next, and
// must see each such change as the full path does.
struct StateChange {
	const char *what;
	void (*apply)(int prim);
};

const StateChange state_changes[] = {
	{"", nullptr},
	{"viewport moved", [](int) { mgl_viewport(37, 21, 250, 150); }},
	{"projection widened",
		[](int) {
			mgl_matrix_mode(MGL_PROJECTION);
			mgl_load_identity();
			mgl_perspective(90, 1.6f, 0.5f, 200);
			mgl_matrix_mode(MGL_MODELVIEW);
		}},
	{"modelview turned", [](int) { mgl_rotate(25, 0, 1, 0); }},
	{"culling off", [](int) { mgl_disable(MGL_CULL_FACE); }},
	{"front faces clockwise",
		[](int prim) {
			mgl_front_face(1);
			mgl_begin(prim);
		}},
	{"near plane moved", [](int) { mgl_clip_plane(MGL_CLIP_PLANE0 + 6, 0, 0, -1, 1.5f); }},
};
const int num_state_changes = sizeof state_changes / sizeof *state_changes;

// A polygon given by the single calls (object coordinates with w) or, when
// every w is 1, as a triangle of an array; after a change of state when
// change is not 0.
struct ShortcutCase {
	std::string what;
	int view; /* 0 perspective, 1 screen_ortho, 2 clip w = eye x */
	int n;
	float c[4][4];
	int vp[4] = {0, 0, W, H};
	int change = 0; /* in state_changes */
};

// What a polygon leaves behind: pixels, depths, the intensities in the
// primitive buffer (lit, or the current colour when it was found not to
// show) and what the pipeline printed.
struct ShortcutResult {
	Frame pixels;
	png_frame depth;
	std::vector<float> intensity;
	std::string out;
};

ShortcutResult draw_shortcut_case(const ShortcutCase &c, int lane, bool shortcuts, bool array)
{
	mgl_shortcuts = shortcuts;
	mgl_clear(0);
	mgl_clear_depth();
	mgl_matrix_mode(MGL_PROJECTION);
	mgl_load_identity();
	if(c.view == 0) {
		mgl_perspective(60, 1.6f, 0.5f, 200);
	} else if(c.view == 1) {
		gl_ortho(0, W, H, 0, -2, 2);
	} else {
		float m[16] = {1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
		mgl_load_matrix(m);
	}
	mgl_matrix_mode(MGL_MODELVIEW);
	mgl_load_identity();
	mgl_viewport(c.vp[0], c.vp[1], c.vp[2], c.vp[3]);
	mgl_light_position(0, 1, 3, 2, 1);
	mgl_light_intensity(0, 0.8f);
	for(int f : {MGL_CULL_FACE, MGL_DEPTH_TEST, MGL_SMOOTH, MGL_LIGHTING}) mgl_enable(f);
	mgl_color1f(0.6f);
	mgl_color_range(31);
	mgl_index(64);
	testing::internal::CaptureStdout();
	mgl_front_face(0);
	mgl_clip_plane(MGL_CLIP_PLANE0 + 6, 0, 0, -1, 0.5f);
	int prim = c.n == 3 ? MGL_TRIANGLES : MGL_QUADS;
	mgl_begin(prim);
	if(c.change) {
		/* a first polygon, in view with the perspective */
		static const float first[4][3] = {{-0.4f, -0.3f, -2}, {0.4f, -0.3f, -2.2f}, {0.3f, 0.4f, -2.4f}, {-0.3f, 0.3f, -2}};
		for(int k = 0; k < c.n; k++) {
			mgl_normal(0.2f, 0.1f * k, 0.9f);
			mgl_vertex3f(first[k][0], first[k][1], first[k][2]);
		}
		state_changes[c.change].apply(prim);
	}
	if(array) {
		/* the case as triangle lane of four, the others behind the eye,
		 * which draw nothing, as is the group's last */
		std::vector<float> pos, nrm;
		for(int t = 0; t < 5; t++) {
			for(int k = 0; k < 3; k++) {
				if(t == lane) {
					pos.insert(pos.end(), c.c[k], c.c[k] + 3);
				} else {
					pos.insert(pos.end(), {(float)k, (float)t, 1});
				}
				nrm.insert(nrm.end(), {0.3f * k, 0.5f, 0.8f});
			}
		}
		mgl_vertex_array(15, pos.data(), nrm.data(), nullptr);
	} else {
		for(int k = 0; k < c.n; k++) {
			mgl_normal(0.3f * k, 0.5f, 0.8f);
			mgl_vertex4f(c.c[k][0], c.c[k][1], c.c[k][2], c.c[k][3]);
		}
	}
	mgl_end();
	ShortcutResult r;
	r.out = testing::internal::GetCapturedStdout();
	r.pixels = frame();
	r.depth = golden_depthbuffer();
	for(int k = 0; k < c.n; k++) r.intensity.push_back(mgl_st.vbuf[k].intensity);
	mgl_shortcuts = true;
	return r;
}

float ulps(float f, int k)
{
	for(; k > 0; k--) f = nextafterf(f, INFINITY);
	for(; k < 0; k++) f = nextafterf(f, -INFINITY);
	return f;
}

std::vector<ShortcutCase> shortcut_cases()
{
	std::vector<ShortcutCase> cases;
	auto tri = [&](std::string what, int view, std::initializer_list<std::initializer_list<float>> corners) {
		ShortcutCase c{what, view, (int)corners.size(), {}};
		int k = 0;
		for(auto &p : corners) {
			int i = 0;
			for(float f : p) c.c[k][i++] = f;
			if(i == 3) c.c[k][3] = 1;
			k++;
		}
		cases.push_back(c);
	};
	const float nz = -0.5f, inf = INFINITY, nan = NAN, big = 3.4028235e38f;
	// the near plane, one ulp either way, for one corner or all
	for(int k = -2; k <= 2; k++) {
		std::string u = " (" + std::to_string(k) + " ulps)";
		float z = ulps(nz, k);
		tri("one corner at the near plane" + u, 0, {{-0.2f, 0.2f, z}, {-0.2f, -0.2f, -0.6f}, {0.2f, 0, -0.6f}});
		tri("all at the near plane" + u, 0, {{-0.2f, 0.2f, z}, {-0.2f, -0.2f, z}, {0.2f, 0, z}});
		tri("quad at the near plane" + u, 0,
			{{-0.2f, 0.2f, z}, {-0.2f, -0.2f, z}, {0.2f, -0.2f, z}, {0.2f, 0.2f, -0.7f}});
	}
	// a clip w at the least that can be divided by, and beside it
	for(int k = -2; k <= 2; k++) {
		float w = ulps(1e-6f, k);
		tri("clip w near 1e-6 (" + std::to_string(k) + ")", 2, {{w, 0.5f, -1}, {1, -0.5f, -1}, {2, 0.5f, -1}});
		/* the corner's screen y then within the frame, which leaves only
		 * the division's own test to send it to the full path */
		tri("clip w near 1e-6 at y 0 (" + std::to_string(k) + ")", 2, {{w, 0, -1}, {1, -0.5f, -1}, {2, 0.5f, -1}});
	}
	// corners that are not numbers, infinite or huge, in eye space or once
	// projected
	for(float f : {nan, inf, -inf, big, -big, 1e30f, 3e7f}) {
		std::string v = std::to_string(f);
		tri("eye x " + v, 0, {{f, 0.2f, -2}, {-0.2f, -0.2f, -2}, {0.2f, 0, -2}});
		tri("eye y " + v, 0, {{0, 0.2f, -2}, {-0.2f, f, -2}, {0.2f, 0, -2}});
		tri("eye z " + v, 0, {{0, 0.2f, -2}, {-0.2f, -0.2f, -2}, {0.2f, 0, f}});
		tri("eye w " + v, 0, {{0, 0.2f, -2, 1}, {-0.2f, -0.2f, -2, f}, {0.2f, 0, -2, 1}});
		tri("screen x " + v, 1, {{100, 50, -1}, {100, 90, -1}, {f, 50, -1}});
	}
	// the frame test's margin: corners swept by ulps across the bounds of
	// x < -margin, x > width + margin, y < -2 and y > height + 2, where
	// margin = 2 + (largest |x|) (height + 10) 2^-22
	auto margin = [](double big) { return 2 + big * (H + 10) * 0x1p-22; };
	float right = (float)(W + margin(W + 7.0)), left = (float)-margin(7.0);
	for(int k = -60; k <= 60; k++) {
		std::string u = " (" + std::to_string(k) + ")";
		float x = ulps(right, k);
		tri("right of the frame" + u, 1, {{x, 40, -1}, {x, 90, -1}, {x + 5, 40, -1}});
		x = ulps(left, k);
		tri("left of the frame" + u, 1, {{x - 5, 40, -1}, {x - 5, 90, -1}, {x, 40, -1}});
		float y = ulps(-2.0f, k);
		tri("above the frame" + u, 1, {{100, y - 5, -1}, {100, y, -1}, {130, y - 5, -1}});
		y = ulps(H + 2.0f, k);
		tri("below the frame" + u, 1, {{100, y, -1}, {100, y + 5, -1}, {130, y, -1}});
	}
	// cut by the near plane beside the frame: one corner in front or two,
	// the one behind leaning inwards or outwards, slid outwards across each
	// side of the frame, so that the clipped polygon goes from partly in
	// view to beyond that side (its corners on the near plane inside or
	// outside of those in front); both windings. The near plane is moved
	// to z = -1.5, where the depths are in range.
	int near_moved = 0;
	while(strcmp(state_changes[near_moved].what, "near plane moved")) near_moved++;
	for(int k = 0; k <= 16; k++) {
		float o = 1.8f + k * 0.047f; /* outwards, about 4 pixels a step */
		for(int side = 0; side < 4; side++) {
			for(int front = 1; front <= 2; front++) {
				for(float lean : {-1.8f, 0.9f}) {
					/* corners as (outwards, along the side, z) */
					float q[3][3] = {{o, 0.3f, -2.1f}, {o + lean, 0, -0.9f}, {o, -0.3f, front == 2 ? -2.1f : -0.9f}};
					for(int wind = 0; wind < 2; wind++) {
						ShortcutCase c{"cut beside the frame, side " + std::to_string(side) + ", " +
								std::to_string(front) + " in front, lean " + std::to_string(lean) +
								", winding " + std::to_string(wind) + " (" + std::to_string(k) + ")",
							0, 3, {}};
						c.change = near_moved;
						for(int i = 0; i < 3; i++) {
							const float *p = q[wind ? 2 - i : i];
							float out = side % 2 ? -p[0] : p[0];
							/* the top and bottom by the frame's aspect */
							c.c[i][0] = side < 2 ? out : p[1];
							c.c[i][1] = side < 2 ? p[1] : out / 1.6f;
							c.c[i][2] = p[2];
							c.c[i][3] = 1;
						}
						cases.push_back(c);
					}
				}
			}
		}
	}
	// nearly on one line: the third corner swept through the line and across
	// the thinness bound (here |offset| <= 0.004097), and edge-on in depth
	for(int k = -40; k <= 40; k++) {
		std::string u = " (" + std::to_string(k) + ")";
		tri("nearly degenerate" + u, 1, {{100, 50, -1}, {200, 150, -1}, {150 + k * 1e-5f, 100, -1}});
		tri("at the thinness bound" + u, 1, {{100, 50, -1}, {200, 150, -1}, {ulps(150.004097f, k), 100, -1}});
		tri("at the thinness bound, back" + u, 1, {{100, 50, -1}, {200, 150, -1}, {ulps(149.995903f, k), 100, -1}});
		tri("edge-on" + u, 0, {{-1, 0.1f, -2}, {1, 0.1f + k * 1e-7f, -2.5f}, {0.3f, 0.1f, -3}});
	}
	// and many ordinary ones, front and back, in view and out, small and
	// large, some across the near plane
	rs_random r(18);
	for(int i = 0; i < 400; i++) {
		ShortcutCase c{"random " + std::to_string(i), 0, i % 5 ? 3 : 4, {}};
		c.change = i % num_state_changes;
		if(c.change) c.what += std::string(", ") + state_changes[c.change].what;
		float cx = r.range(-6, 6), cy = r.range(-4, 4), cz = r.range(-8, 0.5f), s = r.range(0.01f, 3);
		for(int k = 0; k < c.n; k++) {
			c.c[k][0] = cx + s * r.range(-1, 1);
			c.c[k][1] = cy + s * r.range(-1, 1);
			c.c[k][2] = cz + s * r.range(-1, 1);
			c.c[k][3] = 1;
		}
		cases.push_back(c);
	}
	// viewports the bounded tests do not take, and one they do
	static const int viewports[][4] = {
		{-5000, 7, 9000, 300}, {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {100, -50, -120, 90}, {4096, -4096, 8192, 8192}};
	for(int i = 0; i < 80; i++) {
		ShortcutCase c = cases[cases.size() - 400 + i];
		memcpy(c.vp, viewports[i % 4], sizeof c.vp);
		c.what += " in viewport " + std::to_string(i % 4);
		cases.push_back(c);
	}
	return cases;
}

TEST_F(Pipeline, ShortcutsDecideAsTheFullPath)
{
	int drawn = 0, lit = 0, lane = 0;
	for(const ShortcutCase &c : shortcut_cases()) {
		SCOPED_TRACE(c.what);
		bool arrays = c.n == 3 && c.c[0][3] == 1 && c.c[1][3] == 1 && c.c[2][3] == 1;
		lane = (lane + 1) % 4;
		for(int array = 0; array <= arrays; array++) {
			SCOPED_TRACE(array ? "array" : "single calls");
			ShortcutResult full = draw_shortcut_case(c, lane, false, array);
			auto agree = [&](const ShortcutResult &fast) {
				EXPECT_TRUE(same_frame(full.pixels, fast.pixels));
				EXPECT_TRUE(full.depth.samples == fast.depth.samples);
				EXPECT_EQ(memcmp(full.intensity.data(), fast.intensity.data(), c.n * sizeof(float)), 0);
				EXPECT_EQ(full.out, fast.out);
			};
			agree(draw_shortcut_case(c, lane, true, array));
			if(array && mgl_rast_wide > 0) {
				/* the arrays' lanes compiled for SSE2 too, where the AVX2
				 * ones are taken */
				SCOPED_TRACE("SSE2");
				mgl_rast_wide = 0;
				agree(draw_shortcut_case(c, lane, true, array));
				mgl_rast_wide = 1;
			}
			if(!array) {
				for(unsigned char p : full.pixels) {
					if(p) {
						drawn++;
						break;
					}
				}
				lit += full.intensity[0] != 0.6f;
			}
		}
	}
	/* the sweeps and samples are no use unless both outcomes occur */
	EXPECT_GT(drawn, 50);
	EXPECT_GT(lit, 300);
}

TEST(PipelineGolden, SceneMatchesTheGoldenImage)
{
	const int gw = 160, gh = 100;
	ASSERT_EQ(mgl_init(gw, gh), 0);
	unsigned char tex[256];
	checker(tex);
	golden_scene(tex);
	Frame got = frame();
	mgl_free();

	EXPECT_EQ(golden_diff("pipeline", golden_indices(got.data(), gw, gh)), "");

	/* the scene is not trivially empty: floor, box texels, triangle,
	 * plate and lines all show */
	std::set<int> bases;
	for(unsigned char p : got) bases.insert(p & ~31);
	for(int b : {128, 64, 96, 160, 192, 224}) EXPECT_TRUE(bases.count(b)) << b;
}

}
