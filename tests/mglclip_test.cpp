// Tests of the eye-space clipper: the near plane, user planes, the
// intersection rules, the bound on the polygon size, the classification of
// polygons and lines.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <vector>

#include "mglclip.h"

namespace {

struct Clipper : ::testing::Test {
	mgl_state s;
	void SetUp() override
	{
		memset(&s, 0, sizeof s);
		mgl_clip_init(&s);
	}
	void enable(int slot) { s.flags |= 1u << (MGL_CLIP_PLANE0 + slot); }
	void set_plane(int slot, float px, float py, float pz, float nx, float ny, float nz)
	{
		s.clip_planes[slot] = mgl_plane{{px, py, pz}, {nx, ny, nz}};
	}
};

mgl_vertex pos(float x, float y, float z, int index)
{
	return mgl_vertex{x, y, z, 2, 0, 0, 0, 0, 0, 0, index};
}

void expect_vertex(const mgl_vertex &got, const mgl_vertex &want, int i)
{
	SCOPED_TRACE(i);
	EXPECT_EQ(got.x, want.x);
	EXPECT_EQ(got.y, want.y);
	EXPECT_EQ(got.z, want.z);
	EXPECT_EQ(got.w, want.w);
	EXPECT_EQ(got.nx, want.nx);
	EXPECT_EQ(got.ny, want.ny);
	EXPECT_EQ(got.nz, want.nz);
	EXPECT_EQ(got.u, want.u);
	EXPECT_EQ(got.v, want.v);
	EXPECT_EQ(got.intensity, want.intensity);
	EXPECT_EQ(got.index, want.index);
}

TEST_F(Clipper, InitLeavesOnlyTheNearPlane)
{
	for(int i = 0; i < 6; i++) {
		for(int k = 0; k < 3; k++) {
			EXPECT_EQ(s.clip_planes[i].point[k], 0.0f);
			EXPECT_EQ(s.clip_planes[i].normal[k], 0.0f);
		}
	}
	const mgl_plane &near = s.clip_planes[6];
	EXPECT_EQ(near.point[0], 0.0f);
	EXPECT_EQ(near.point[1], 0.0f);
	EXPECT_EQ(near.point[2], -0.5f);
	EXPECT_EQ(near.normal[0], 0.0f);
	EXPECT_EQ(near.normal[1], 0.0f);
	EXPECT_EQ(near.normal[2], -1.0f);
}

TEST_F(Clipper, TriangleThroughTheNearPlaneBecomesAQuad)
{
	mgl_vertex v[MGL_MAX_POLY] = {
		{0, 0, -1, 1, 1, 0, 0, 0, 0, 0.0f, 7},
		{0, 0, 0, 1, 0, 1, 0, 1, 0, 0.5f, 8},
		{1, 0, -1, 1, 0, 0, 1, 1, 1, 1.0f, 9},
	};
	const mgl_vertex v0 = v[0], v2 = v[2];
	ASSERT_EQ(mgl_clip_poly(v, 3), 4);
	expect_vertex(v[0], {0, 0, -0.5f, 1, 0.5f, 0.5f, 0, 0.5f, 0, 0.25f, 7}, 0);
	expect_vertex(v[1], {0.5f, 0, -0.5f, 1, 0, 0.5f, 0.5f, 1, 0.5f, 0.75f, 8}, 1);
	expect_vertex(v[2], v2, 2);
	expect_vertex(v[3], v0, 3);
}

TEST_F(Clipper, PolygonInsideEveryPlaneIsLeftUntouched)
{
	// One vertex lies exactly on the near plane, which counts as inside; the
	// enabled user plane was never set and so keeps everything.
	enable(2);
	mgl_vertex v[MGL_MAX_POLY] = {
		{1, 2, -3, 2, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 11},
		{-4, 5, -0.5f, 3, 0.7f, 0.8f, 0.9f, 1.0f, 1.1f, 1.2f, 12},
		{7, -8, -9, 4, 1.3f, 1.4f, 1.5f, 1.6f, 1.7f, 1.8f, 13},
		{0, 0, -100, 5, 1.9f, 2.0f, 2.1f, 2.2f, 2.3f, 2.4f, 14},
	};
	mgl_vertex before[MGL_MAX_POLY];
	memcpy(before, v, sizeof v);
	EXPECT_EQ(mgl_clip_poly(v, 3), 3);
	EXPECT_EQ(memcmp(v, before, sizeof v), 0);
	EXPECT_EQ(mgl_clip_poly(v, 4), 4);
	EXPECT_EQ(memcmp(v, before, sizeof v), 0);
}

struct NearCase {
	const char *name;
	std::vector<mgl_vertex> in;
	std::vector<mgl_vertex> out; // positions and indices; w is 1 for cut vertices
};

TEST_F(Clipper, NearPlaneCases)
{
	const NearCase cases[] = {
		{"two outside",
			{pos(0, 0, -1, 1), pos(0, 0, 0, 2), pos(1, 0, 0, 3)},
			{{0, 0, -0.5f, 1, 0, 0, 0, 0, 0, 0, 1}, {0.5f, 0, -0.5f, 1, 0, 0, 0, 0, 0, 0, 3}, pos(0, 0, -1, 1)}},
		{"all outside", {pos(0, 0, 0, 1), pos(1, 0, 0, 2), pos(0, 1, -0.49f, 3)}, {}},
		{"behind the eye", {pos(0, 0, 5, 1), pos(1, 0, 5, 2), pos(0, 1, 5, 3), pos(1, 1, 5, 4)}, {}},
		{"quad with one corner outside",
			{pos(0, 0, -2, 1), pos(2, 0, -2, 2), pos(2, 2, 1, 3), pos(0, 2, -2, 4)},
			{pos(2, 0, -2, 2), {2, 1, -0.5f, 1, 0, 0, 0, 0, 0, 0, 2}, {1, 2, -0.5f, 1, 0, 0, 0, 0, 0, 0, 3},
				pos(0, 2, -2, 4), pos(0, 0, -2, 1)}},
	};
	for(const NearCase &c : cases) {
		SCOPED_TRACE(c.name);
		mgl_vertex v[MGL_MAX_POLY];
		memcpy(v, c.in.data(), c.in.size() * sizeof v[0]);
		ASSERT_EQ(mgl_clip_poly(v, (int)c.in.size()), (int)c.out.size());
		for(size_t i = 0; i < c.out.size(); i++) expect_vertex(v[i], c.out[i], (int)i);
	}
}

TEST_F(Clipper, NearlyParallelEdgeTakesEveryAttributeOfItsStart)
{
	// the first edge crosses the plane with |dir . normal| < 0.0001: its
	// intersection is its start vertex, with w reset to 1
	mgl_vertex v[MGL_MAX_POLY] = {
		{0, 0, -0.50004f, 3, 0.25f, 0.5f, 0.75f, 0.125f, 0.375f, 0.625f, 21},
		{1, 0, -0.49996f, 3, 1, 1, 1, 1, 1, 1, 22},
		{0, 1, -0.75f, 3, 0, 0, 0, 0, 0, 0, 23},
	};
	const mgl_vertex a = v[0], c = v[2];
	mgl_vertex a1 = a;
	a1.w = 1;
	ASSERT_EQ(mgl_clip_poly(v, 3), 4);
	expect_vertex(v[0], a1, 0);
	EXPECT_NEAR(v[1].x, 0.99984f, 1e-6f);
	EXPECT_NEAR(v[1].y, 0.00016f, 1e-6f);
	EXPECT_NEAR(v[1].z, -0.5f, 1e-6f);
	EXPECT_EQ(v[1].index, 22);
	expect_vertex(v[2], c, 2);
	expect_vertex(v[3], a, 3);
}

TEST_F(Clipper, CountOfZeroOrLessYieldsNothing)
{
	mgl_vertex v[MGL_MAX_POLY] = {pos(0, 0, -1, 1), pos(1, 0, -1, 2), pos(0, 1, -1, 3)};
	EXPECT_EQ(mgl_clip_poly(v, 0), 0);
	EXPECT_EQ(mgl_clip_poly(v, -3), 0);
}

TEST_F(Clipper, OnlyEnabledUserPlanesClipAndTheNearPlaneAlwaysDoes)
{
	// slot 0 keeps x >= 0.5, and would cut the triangle below
	set_plane(0, 0.5f, 0, 0, 1, 0, 0);
	mgl_vertex tri[3] = {pos(0, 0, -1, 1), pos(1, 0, -1, 2), pos(0, 1, -1, 3)};
	mgl_vertex v[MGL_MAX_POLY];

	memcpy(v, tri, sizeof tri);
	EXPECT_EQ(mgl_clip_poly(v, 3), 3);
	EXPECT_EQ(memcmp(v, tri, sizeof tri), 0);

	enable(0);
	EXPECT_EQ(mgl_clip_poly(v, 3), 3);
	expect_vertex(v[0], {0.5f, 0, -1, 1, 0, 0, 0, 0, 0, 0, 1}, 0);
	expect_vertex(v[1], pos(1, 0, -1, 2), 1);
	expect_vertex(v[2], {0.5f, 0.5f, -1, 1, 0, 0, 0, 0, 0, 0, 2}, 2);

	// the near plane has no flag: neither flag 11 nor its absence changes it
	mgl_vertex behind[3] = {pos(0, 0, 1, 1), pos(1, 0, 1, 2), pos(0, 1, 1, 3)};
	for(int on = 0; on < 2; on++) {
		s.flags = on ? 1u << (MGL_CLIP_PLANE0 + 6) : 0;
		memcpy(v, behind, sizeof behind);
		EXPECT_EQ(mgl_clip_poly(v, 3), 0) << on;
	}
}

TEST_F(Clipper, PolygonOutsideTheFirstActivePlaneStopsThere)
{
	// wholly outside slot 1, inside every later plane: the pass emits nothing,
	// the polygon is not cut, and only the early return yields 0
	set_plane(1, 0, 10, 0, 0, 1, 0);
	enable(1);
	enable(4);
	mgl_vertex v[MGL_MAX_POLY] = {pos(0, 0, -1, 1), pos(1, 0, -1, 2), pos(0, 1, -1, 3)};
	EXPECT_EQ(mgl_clip_poly(v, 3), 0);
}

TEST_F(Clipper, QuadCutByAllSevenPlanesKeepsElevenVertices)
{
	// Each plane cuts one corner of the polygon through the midpoints of its
	// two edges, so every pass adds exactly one vertex: 4 + 7 = 11. The quad
	// is planar, z = (x + 2y) / 16 - 1.125, so the near plane cuts a corner too.
	set_plane(0, 0, -4, 0, -1, 1, 0);
	set_plane(1, 0, 4, 0, 1, -1, 0);
	set_plane(2, -2, -4, 0, 1, 1, 0);
	set_plane(3, -1, -4, 0, -2, 3, 0);
	set_plane(4, 3, -1, 0, -3, 1, 0);
	set_plane(5, -2, 2, 0, 3, -2, 0);
	for(int i = 0; i < 6; i++) enable(i);

	struct Guarded {
		mgl_vertex v[MGL_MAX_POLY];
		mgl_vertex guard[4];
	} buf;
	memset(&buf, 0x5a, sizeof buf);
	const mgl_vertex quad[4] = {
		{-4, -4, -1.875f, 2, 1, 0, 0, 0, 0, 0, 10},
		{4, -4, -1.375f, 2, 0, 1, 0, 1, 0, 0.5f, 20},
		{4, 4, -0.375f, 2, 0, 0, 1, 1, 1, 1, 30},
		{-4, 4, -0.875f, 2, 0, 0, -1, 0, 1, 0.25f, 40},
	};
	memcpy(buf.v, quad, sizeof quad);

	const mgl_vertex want[11] = {
		{-4, -2, -1.625f, 1, 0.75f, 0, -0.25f, 0, 0.25f, 0.0625f, 40},
		{-2, -4, -1.75f, 1, 0.75f, 0.25f, 0, 0.25f, 0, 0.125f, 10},
		{-1, -4, -1.6875f, 1, 0.625f, 0.375f, 0, 0.375f, 0, 0.1875f, 10},
		{2, -2, -1.25f, 1, 0.25f, 0.5f, 0.25f, 0.75f, 0.25f, 0.5f, 10},
		{3, -1, -1.0625f, 1, 0.125f, 0.5f, 0.375f, 0.875f, 0.375f, 0.625f, 10},
		{4, 2, -0.625f, 1, 0, 0.25f, 0.75f, 1, 0.75f, 0.875f, 20},
		{4, 3, -0.5f, 1, 0, 0.125f, 0.875f, 1, 0.875f, 0.9375f, 20},
		{2, 4, -0.5f, 1, 0, 0, 0.5f, 0.75f, 1, 0.8125f, 30},
		{0, 4, -0.625f, 1, 0, 0, 0, 0.5f, 1, 0.625f, 30},
		{-2, 2, -1, 1, 0.25f, 0, -0.25f, 0.25f, 0.75f, 0.375f, 30},
		{-4, -1, -1.5f, 1, 0.625f, 0, -0.375f, 0, 0.375f, 0.09375f, 40},
	};
	ASSERT_EQ(mgl_clip_poly(buf.v, 4), 11);
	for(int i = 0; i < 11; i++) expect_vertex(buf.v[i], want[i], i);

	unsigned char pattern[sizeof buf.guard];
	memset(pattern, 0x5a, sizeof pattern);
	EXPECT_EQ(memcmp(buf.guard, pattern, sizeof pattern), 0);
}

TEST_F(Clipper, ConcavePolygonStopsAtTheBufferSize)
{
	// A zigzag whose odd vertices lie behind the near plane: every one of them
	// turns into two intersections, 8 + 16 = 24 vertices, more than fit.
	struct Guarded {
		mgl_vertex v[MGL_MAX_POLY];
		mgl_vertex guard[16];
	} buf;
	memset(&buf, 0x5a, sizeof buf);
	for(int k = 0; k < MGL_MAX_POLY; k++) buf.v[k] = pos((float)k, 0, k & 1 ? 0.0f : -1.0f, k);

	ASSERT_EQ(mgl_clip_poly(buf.v, MGL_MAX_POLY), MGL_MAX_POLY);

	// emitted in edge order: the cut of edge k-1..k, the cut of k..k+1, then
	// the even vertex k+1, for k = 1, 3, 5, ...
	const float want_x[MGL_MAX_POLY] = {0.5f, 1.5f, 2, 2.5f, 3.5f, 4, 4.5f, 5.5f, 6, 6.5f, 7.5f, 8, 8.5f, 9.5f, 10, 10.5f};
	const int want_index[MGL_MAX_POLY] = {0, 1, 2, 2, 3, 4, 4, 5, 6, 6, 7, 8, 8, 9, 10, 10};
	const float want_z[3] = {-0.5f, -0.5f, -1};
	for(int i = 0; i < MGL_MAX_POLY; i++) {
		SCOPED_TRACE(i);
		EXPECT_EQ(buf.v[i].x, want_x[i]);
		EXPECT_EQ(buf.v[i].z, want_z[i % 3]);
		EXPECT_EQ(buf.v[i].index, want_index[i]);
	}

	unsigned char pattern[sizeof buf.guard];
	memset(pattern, 0x5a, sizeof pattern);
	EXPECT_EQ(memcmp(buf.guard, pattern, sizeof pattern), 0);
}

// The classification must say what the passes would do, for any polygon and
// any set of planes: nothing left, the polygon untouched, or a cut.
TEST_F(Clipper, ClassifyTellsWhatClippingWouldDo)
{
	static const float odd[] = {NAN, INFINITY, -INFINITY, 1e30f, -0.0f, -0.5f};
	uint32_t seed = 12345;
	auto next = [&] {
		seed ^= seed << 13;
		seed ^= seed >> 17;
		seed ^= seed << 5;
		return seed;
	};
	auto value = [&] {
		uint32_t k = next() % 64;
		return k < 6 ? odd[k] : (float)(next() % 2001) / 250.0f - 4.0f;
	};
	int seen[3] = {};
	for(int round = 0; round < 10000; round++) {
		SCOPED_TRACE(round);
		s.flags = 0;
		for(int slot = 0; slot < 6; slot++) {
			if(next() % 4) continue;
			float px = value(), py = value(), pz = value();
			float nx = value(), ny = value(), nz = value();
			set_plane(slot, px, py, pz, nx, ny, nz);
			enable(slot);
		}
		int n = 3 + (int)(next() % 2);
		mgl_vertex v[MGL_MAX_POLY];
		for(int k = 0; k < n; k++) {
			float x = value(), y = value(), z = value() - 1;
			v[k] = pos(x, y, z, k);
		}
		mgl_vertex before[MGL_MAX_POLY];
		memcpy(before, v, sizeof v);

		int c = mgl_clip_classify(v, n);
		ASSERT_EQ(memcmp(v, before, sizeof v), 0) << "classifying changed the polygon";
		int left = mgl_clip_poly(v, n);
		bool untouched = left == n && memcmp(v, before, n * sizeof v[0]) == 0;
		if(c == MGL_CLIP_OUTSIDE) {
			EXPECT_EQ(left, 0);
		} else if(c == MGL_CLIP_INSIDE) {
			EXPECT_TRUE(untouched);
		} else {
			ASSERT_EQ(c, MGL_CLIP_CUT);
			EXPECT_FALSE(left > 0 && untouched);
		}
		seen[c]++;
	}
	for(int c = 0; c < 3; c++) EXPECT_GT(seen[c], 100) << c;
}

TEST_F(Clipper, LineCases)
{
	struct LineCase {
		const char *name;
		mgl_vertex a, b;
		int kept;
		float ax, az, bx, bz; /* the ends left, when kept */
		int bindex;           /* the second end's index: a cut end takes the first's */
	};
	const LineCase cases[] = {
		{"inside", pos(0, 0, -1, 1), pos(1, 0, -2, 2), 1, 0, -1, 1, -2, 2},
		{"outside", pos(0, 0, 0, 1), pos(1, 0, 1, 2), 0, 0, 0, 0, 0, 0},
		{"second end cut", pos(0, 0, -1, 1), pos(2, 0, 1, 2), 1, 0, -1, 0.5f, -0.5f, 1},
		{"first end cut", pos(0, 0, 1, 1), pos(2, 0, -1, 2), 1, 1.5f, -0.5f, 2, -1, 2},
		// a direction that is not a number leaves the end where it was
		{"NaN direction", pos(0, 0, -1, 1), pos(NAN, 0, 0, 2), 1, 0, -1, NAN, 0, 1},
	};
	for(const LineCase &c : cases) {
		SCOPED_TRACE(c.name);
		mgl_vertex v[2] = {c.a, c.b};
		ASSERT_EQ(mgl_clip_line(v), c.kept);
		if(!c.kept) continue;
		EXPECT_EQ(v[0].x, c.ax);
		EXPECT_EQ(v[0].z, c.az);
		if(isnan(c.bx)) EXPECT_TRUE(isnan(v[1].x));
		else EXPECT_EQ(v[1].x, c.bx);
		EXPECT_EQ(v[1].z, c.bz);
		EXPECT_EQ(v[1].index, c.bindex);
	}
}

} // namespace
