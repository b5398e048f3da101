// Tests of the rasterizer: variant choice, points, the fill convention, depth,
// intensity and texel steps of all eight span variants.
#include <gtest/gtest.h>

#include <math.h>

#include <memory>
#include <utility>

#include "golden.h"
#include "rastscene.h"

namespace {

const char *const vname[8] = {"flat", "z", "e", "ze", "t", "zt", "et", "zet"};

bool has_z(int var) { return var & 1; }
bool has_e(int var) { return var & 2; }
bool has_t(int var) { return var & 4; }

struct Rast : ::testing::Test {
	std::unique_ptr<rs_target> t;
	int W = 320, H = 200;

	void SetUp() override { open(320, 200); }

	void open(int w, int h)
	{
		t.reset();
#ifdef MARLCREST_RAST_SSE2
		mgl_rast_wide = 0;
#endif
		W = w;
		H = h;
		t = std::make_unique<rs_target>(w, h);
		ASSERT_TRUE(t->ok);
	}

	void draw(std::vector<mgl_vertex> v) { mgl_draw_poly(v.data(), (int)v.size()); }

	// Appends the frame and its depth entries (in pixel order, in every
	// variant) below the frames already in the two images.
	void stack_frame(png_frame *pixels, png_frame *depths) const
	{
		golden_stack(pixels, golden_indices(t->pixels.data(), W, H));
		std::vector<uint16_t> d(W * H);
		for(int i = 0; i < W * H; i++) d[i] = t->zat(i);
		golden_stack(depths, golden_depths(d.data(), W, H));
	}

	// Axis-aligned quad, wound to be filled with cw 0; the two left corners
	// take attributes l, the right ones r.
	static std::vector<mgl_vertex> rect(float x0, float y0, float x1, float y1,
		mgl_vertex l = rs_vertex(0, 0), mgl_vertex r = rs_vertex(0, 0))
	{
		mgl_vertex a = l, b = l, c = r, d = r;
		a.x = b.x = x0;
		c.x = d.x = x1;
		a.y = d.y = y0;
		b.y = c.y = y1;
		return {a, b, c, d};
	}

	unsigned char px(int x, int y) const { return t->pixels[y * W + x]; }

	// Columns [first, end) of row y that differ from the background; fails
	// the test if the drawn pixels of the row are not contiguous.
	std::pair<int, int> span(int y, unsigned char bg = 0) const
	{
		int first = -1, end = -1;
		for(int x = 0; x < W; x++) {
			if(px(x, y) == bg) continue;
			if(first < 0) first = x;
			else EXPECT_EQ(end, x) << "gap in row " << y;
			end = x + 1;
		}
		if(first < 0) return {0, 0};
		return {first, end};
	}
};

typedef std::pair<int, int> cols;
const cols none(0, 0);

TEST_F(Rast, TriangleFillsRowsTopAndLeftInclusive)
{
	// Row 15's span is 0.4 pixels wide; its ends round to columns 10 and 11.
	static const struct {
		int row;
		cols fill;
	} rows[] = {
		{9, none},
		{10, {10, 21}},
		{11, {10, 19}},
		{12, {10, 17}},
		{13, {10, 15}},
		{14, {10, 13}},
		{15, {10, 11}},
		{16, none},
	};
	for(int var = 0; var < 8; var++) {
		SCOPED_TRACE(vname[var]);
		t->select(var);
		t->clear();
		draw({rs_vertex(10.2f, 10.4f), rs_vertex(10.2f, 15.6f), rs_vertex(20.7f, 10.4f)});
		for(auto &r : rows) EXPECT_EQ(span(r.row), r.fill) << "row " << r.row;
	}
}

TEST_F(Rast, RowEndsRoundHalvesAwayFromZero)
{
	static const struct {
		float top, bottom;
		int first, end;
	} cases[] = {
		{10.5f, 20.5f, 11, 21},
		{10.49f, 20.49f, 10, 20},
		{-0.5f, 3.5f, 0, 4},
		{190.5f, 199.5f, 191, 200},
		{190.0f, 260.0f, 190, 200},
	};
	for(int var = 0; var < 8; var++) {
		for(auto &c : cases) {
			SCOPED_TRACE(::testing::Message() << vname[var] << " top " << c.top);
			t->select(var);
			t->clear();
			draw(rect(5, c.top, 15, c.bottom));
			for(int y = 0; y < H; y++) {
				bool in = y >= c.first && y < c.end;
				EXPECT_EQ(span(y), in ? cols(5, 15) : none) << "row " << y;
			}
		}
	}
}

TEST_F(Rast, SharedEdgesNeitherOverlapNorLeaveGaps)
{
	open(80, 60);
	rs_random r(12345);
	auto pt = [&r](int index) {
		// one draw per statement, so the pairs do not depend on the
		// compiler's order of argument evaluation
		float v = r.range(-1, 2), u = r.range(-1, 2), z = r.range(0.1f, 0.9f);
		float y = r.range(-12, 72), x = r.range(-12, 92);
		return rs_vertex(x, y, z, 1.0f, u, v, index);
	};
	auto side = [](const mgl_vertex &a, const mgl_vertex &b, const mgl_vertex &p) {
		return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
	};
	std::vector<unsigned char> m1, m2;
	for(int var = 0; var < 8; var++) {
		SCOPED_TRACE(vname[var]);
		t->select(var);
		for(int pair = 0; pair < 150; pair++) {
			mgl_vertex a = pt(32), b = pt(64), c = pt(96), d = pt(128);
			float sb = side(a, c, b), sd = side(a, c, d);
			if(!(sb * sd < 0)) continue;
			// (a, b, c) and (a, c, d) wind the same way; make it the filled one.
			if(side(a, b, c) > 0) std::swap(b, d);
			t->clear();
			draw({a, b, c});
			m1 = t->pixels;
			t->clear();
			draw({a, c, d});
			m2 = t->pixels;
			for(int y = 0; y < H; y++) {
				int l1 = W, r1 = -1, l2 = W, r2 = -1;
				for(int x = 0; x < W; x++) {
					bool p1 = m1[y * W + x], p2 = m2[y * W + x];
					ASSERT_FALSE(p1 && p2) << "pair " << pair << " overlaps at " << x << "," << y;
					if(p1) l1 = std::min(l1, x), r1 = x;
					if(p2) l2 = std::min(l2, x), r2 = x;
				}
				// Rows the shared edge crosses: there the spans must meet.
				bool shared = y >= (int)lroundf(std::min(a.y, c.y)) && y < (int)lroundf(std::max(a.y, c.y));
				if(shared && r1 >= 0 && r2 >= 0) {
					ASSERT_TRUE(r1 + 1 == l2 || r2 + 1 == l1) << "pair " << pair << " gap in row " << y;
				}
			}
			// In the flat variant the two halves of a convex quad are the quad.
			if(var == 0 && side(b, d, a) * side(b, d, c) < 0) {
				t->clear();
				draw({a, b, c, d});
				for(int i = 0; i < W * H; i++) {
					ASSERT_EQ(t->pixels[i] != 0, m1[i] || m2[i]) << "pair " << pair << " pixel " << i;
				}
			}
		}
	}
}

TEST_F(Rast, NarrowSpansFillTheColumnsTheirEndsRoundTo)
{
	// However narrow, a span fills from round(L.x) up to round(R.x), so that
	// neighbours sharing its edges leave no pinhole between them; a span of
	// one pixel takes the left end's depth, intensity and texel.
	unsigned char tex[4 * 4];
	for(int i = 0; i < 16; i++) tex[i] = (unsigned char)(16 * i);
	static const struct {
		float l, r;
		cols fill;
	} cases[] = {
		{3.0f, 3.6f, {3, 4}},
		{4.4f, 4.6f, {4, 5}},
		{4.49f, 4.5f, {4, 5}},
		{6.5f, 7.0f, none},
		{2.5f, 2.9f, none},
		{-0.6f, -0.4f, none},
		{-0.4f, 0.2f, none},
		{319.4f, 319.6f, {319, 320}},
	};
	for(int var = 0; var < 8; var++) {
		for(auto &c : cases) {
			SCOPED_TRACE(::testing::Message() << vname[var] << " " << c.l << ".." << c.r);
			t->select(var);
			t->bind_texture(tex, 4, 4, 2, 2);
			t->clear();
			mgl_vertex l = rs_vertex(0, 0, 0.25f, 0.5f, 0.3f, 0.6f, 32);
			mgl_vertex r = rs_vertex(0, 0, 0.75f, 1.0f, 0.9f, 0.1f, 64);
			draw(rect(c.l, 10, c.r, 11, l, r));
			EXPECT_EQ(span(10), c.fill);
			EXPECT_EQ(span(11), none);
			if(c.fill == none) continue;
			// texel (1, 2) is 16 * 9; 31 * 0.5 gives a shade of 15
			int x = c.fill.first;
			EXPECT_EQ(px(x, 10), (has_t(var) ? 144 : 32) + 15);
			if(has_z(var)) {
				EXPECT_EQ(t->zat(10 * W + x), (unsigned short)(0.25f * 65535.0f));
			}
		}
	}
}

TEST_F(Rast, WindingAndCulling)
{
	std::vector<mgl_vertex> ccw = {
		rs_vertex(40.3f, 20.6f, 0.3f, 0.0f, 0.0f, 0.0f),
		rs_vertex(20.8f, 90.2f, 0.6f, 0.4f, 0.5f, 1.2f),
		rs_vertex(130.1f, 120.7f, 0.1f, 1.0f, 1.7f, 0.3f),
		rs_vertex(150.5f, 30.4f, 0.9f, 0.7f, -0.4f, 0.9f),
	};
	std::vector<mgl_vertex> cw(ccw.rbegin(), ccw.rend());
	for(int var = 0; var < 8; var++) {
		SCOPED_TRACE(vname[var]);
		t->clear();
		uint64_t empty = t->hash();
		t->select(var, true);
		draw(ccw);
		uint64_t front = t->hash();
		EXPECT_NE(front, empty);

		t->clear();
		draw(cw);
		EXPECT_EQ(t->hash(), empty) << "reversed polygon drawn with culling on";

		t->select(var, false);
		t->clear();
		draw(cw);
		EXPECT_EQ(t->hash(), front) << "reversed polygon without culling";

		// With cw set, the other winding is the front.
		t->select(var, true);
		t->st.cw = 1;
		t->clear();
		draw(cw);
		EXPECT_EQ(t->hash(), front);
		t->clear();
		draw(ccw);
		EXPECT_EQ(t->hash(), empty);
		t->st.cw = 0;
	}
}

TEST_F(Rast, FacingIsDecidedOncePerPolygon)
{
	// Thin triangles whose row ends, taken at the edges' own rows without
	// sub-pixel correction, cross in some rows: row by row, a back face would
	// show those rows and a front face would lose them.
	static const struct {
		const char *what;
		mgl_vertex v[3];
		bool front, back;
	} cases[] = {
		{"back-facing sliver", {rs_vertex(20.1233673f, 37.523365f), rs_vertex(68.5909348f, 63.2978783f), rs_vertex(44.3107529f, 50.4978676f)}, false, true},
		{"back-facing sliver", {rs_vertex(101.879097f, 31.5098572f), rs_vertex(140.876038f, 46.6734619f), rs_vertex(121.287132f, 39.3242378f)}, false, true},
		// Corners on one line as a model file writes them, in decimal.
		{"collinear", {rs_vertex(95.2f, 63.9f), rs_vertex(36.2f, 67.9f), rs_vertex(71.6f, 65.5f)}, false, false},
		{"collinear", {rs_vertex(88, 106.4f), rs_vertex(56, 108.4f), rs_vertex(84.8f, 106.6f)}, false, false},
		{"collinear", {rs_vertex(10, 10), rs_vertex(200, 10), rs_vertex(100, 10)}, false, false},
		{"two corners in one place", {rs_vertex(10, 10), rs_vertex(60, 90), rs_vertex(60, 90)}, false, false},
		// A sliver 1/32 pixel wide at its base is no zero area: its lower
		// rows cross x = 50.5 and fill column 50.
		{"front-facing sliver", {rs_vertex(50.484375f, 10), rs_vertex(50.484375f, 60), rs_vertex(50.515625f, 60)}, true, false},
	};
	for(int var = 0; var < 8; var++) {
		for(const auto &c : cases) {
			SCOPED_TRACE(::testing::Message() << vname[var] << " " << c.what << " " << c.v[0].x);
			for(int cw = 0; cw < 2; cw++) {
				for(bool cull : {true, false}) {
					t->select(var, cull);
					t->st.cw = cw;
					t->clear();
					mgl_vertex v[3] = {c.v[0], c.v[1], c.v[2]};
					if(cw) std::swap(v[1], v[2]);
					mgl_draw_poly(v, 3);
					bool drawn = false;
					for(unsigned char p : t->pixels) drawn |= p != 0;
					bool want = c.front || (c.back && !cull);
					EXPECT_EQ(drawn, want) << "cw " << cw << " cull " << cull;
					EXPECT_EQ(mgl_poly_culled(v, 3), (int)!(c.front || (c.back && !cull)));
				}
			}
		}
	}
	t->select(0);
	mgl_vertex v[3] = {rs_vertex(10, 10), rs_vertex(10, 50), rs_vertex(60, 30)};
	EXPECT_EQ(mgl_poly_culled(v, 2), 1) << "fewer than three corners";
	v[0].x = NAN;
	EXPECT_EQ(mgl_poly_culled(v, 3), 0) << "no area: the rows decide";
}

TEST_F(Rast, DepthRangeAndStoredValues)
{
	static const struct {
		float z;
		int stored;
	} cases[] = {
		{0.0f, 0},
		{-0.0f, 0},
		{0.5f, 32767},
		{nextafterf(1.0f, 0.0f), 65534},
		{1.0f, -1},
		{-0.001f, -1},
		{2.0f, -1},
		{NAN, -1},
	};
	for(int var = 1; var < 8; var += 2) {
		for(auto &c : cases) {
			SCOPED_TRACE(::testing::Message() << vname[var] << " z " << c.z);
			t->select(var);
			t->clear();
			mgl_vertex v = rs_vertex(0, 0, c.z);
			draw(rect(10, 10, 20, 12, v, v));
			for(int y = 10; y < 12; y++) {
				for(int x = 10; x < 20; x++) {
					int p = y * W + x;
					ASSERT_EQ(t->zat(p), c.stored < 0 ? 65535 : c.stored) << x << "," << y;
					ASSERT_EQ(px(x, y) != 0, c.stored >= 0) << x << "," << y;
				}
			}
		}
	}
}

TEST_F(Rast, EqualDepthPassesAndFartherFails)
{
	for(int var = 1; var < 8; var += 2) {
		SCOPED_TRACE(vname[var]);
		t->select(var);
		t->clear();
		mgl_vertex bright = rs_vertex(0, 0, 0.4f, 1.0f), dark = rs_vertex(0, 0, 0.4f, 0.0f);
		draw(rect(10, 10, 20, 12, bright, bright));
		unsigned char lit = px(12, 10);
		draw(rect(10, 10, 20, 12, dark, dark));
		unsigned char unlit = px(12, 10);
		EXPECT_EQ(lit - unlit, 31) << "equal depth must overwrite";
		mgl_vertex far = rs_vertex(0, 0, 0.41f, 1.0f);
		draw(rect(10, 10, 20, 12, far, far));
		EXPECT_EQ(px(12, 10), unlit) << "a farther polygon must not draw";
	}
}

TEST_F(Rast, DepthCrossingZeroAndTiledAddressing)
{
	for(int var = 1; var < 8; var += 2) {
		SCOPED_TRACE(vname[var]);
		t->select(var);
		t->clear();
		// z steps by 1/128 per column, exactly: 0 at column 32.
		draw(rect(0, 10, 64, 11, rs_vertex(0, 0, -0.25f), rs_vertex(0, 0, 0.25f)));
		EXPECT_EQ(span(10), cols(32, 64));
		EXPECT_EQ(t->zat(10 * W + 32), 0);
		EXPECT_EQ(t->zat(10 * W + 33), 511);
		EXPECT_EQ(t->zat(10 * W + 31), 65535);

		// Row 51 runs from the end of the first tile into the second.
		mgl_vertex v = rs_vertex(0, 0, 0.5f);
		draw(rect(0, 51, (float)W, 52, v, v));
		for(int p = 51 * W; p < 52 * W; p++) ASSERT_EQ(t->zat(p), 32767) << p;
		EXPECT_EQ(t->zat(51 * W - 1), 65535);
		EXPECT_EQ(t->zat(52 * W), 65535);
	}
}

TEST_F(Rast, TexelAddressingWrapsThroughTheMasks)
{
	// 64 x 4 texels, each holding its own index.
	unsigned char tex[64 * 4];
	for(int i = 0; i < 256; i++) tex[i] = (unsigned char)i;
	static const struct {
		float u, v;
		int texel;
	} cases[] = {
		{1.25f, 0.0f, 16},
		{-0.25f, 0.0f, 48},
		{-0.01f, 0.0f, 0},
		{0.5f, 0.5f, 160},
		{0.0f, -0.25f, 192},
		{0.999f, 1.0f, 63},
		{-1.0f, 2.0f, 0},
	};
	for(int var = 4; var < 8; var++) {
		for(auto &c : cases) {
			SCOPED_TRACE(::testing::Message() << vname[var] << " u " << c.u << " v " << c.v);
			t->select(var);
			t->bind_texture(tex, 64, 4, 6, 2);
			t->st.color_range = 0;
			t->clear(7);
			mgl_vertex v = rs_vertex(0, 0, 0.5f, 1.0f, c.u, c.v);
			draw(rect(10, 10, 14, 11, v, v));
			for(int x = 10; x < 14; x++) ASSERT_EQ(px(x, 10), c.texel) << x;
		}
	}
}

TEST_F(Rast, PixelValueIsLowBitsOfBasePlusShade)
{
	static const struct {
		int range;
		float in;
		int base, pixel;
	} cases[] = {
		{31, 0.5f, 64, 79},
		{10, 1.0f, 250, 4},
		{31, -0.5f, 64, 49},
		{31, 0.999f, 32, 62},
	};
	for(int var = 0; var < 8; var++) {
		for(auto &c : cases) {
			SCOPED_TRACE(::testing::Message() << vname[var] << " base " << c.base << " i " << c.in);
			t->select(var);
			unsigned char texel = (unsigned char)c.base;
			if(has_t(var)) t->bind_texture(&texel, 1, 1, 0, 0);
			t->st.color_range = c.range;
			t->clear();
			mgl_vertex v = rs_vertex(0, 0, 0.5f, c.in, 0.3f, 0.7f, c.base);
			draw(rect(10, 10, 14, 11, v, v));
			for(int x = 10; x < 14; x++) ASSERT_EQ(px(x, 10), c.pixel) << x;
		}
	}
}

TEST_F(Rast, ClippedPolygonsStartFromTheValuesAtTheFrameEdge)
{
	// Texel row r holds 4r, so the texel shows the interpolated v.
	unsigned char tex[64 * 64];
	for(int i = 0; i < 64 * 64; i++) tex[i] = (unsigned char)(i / 64 * 4);
	for(int var = 0; var < 8; var++) {
		SCOPED_TRACE(vname[var]);
		t->select(var);
		t->bind_texture(tex, 64, 64, 6, 6);
		t->st.color_range = 64;
		t->clear();
		// From (-32, -16) to (32, 48): at column 0 the intensity is 0.5, at
		// row 0 v is 0.25 and z 0.25, and they step exactly by 1/64 and 1/256.
		std::vector<mgl_vertex> q = {
			rs_vertex(-32, -16, 0.1875f, 0.0f, 0.0f, 0.0f, 8),
			rs_vertex(-32, 48, 0.4375f, 0.0f, 0.0f, 1.0f, 8),
			rs_vertex(32, 48, 0.4375f, 1.0f, 0.0f, 1.0f, 8),
			rs_vertex(32, -16, 0.1875f, 1.0f, 0.0f, 0.0f, 8),
		};
		draw(q);
		for(int y = 0; y < H; y++) {
			for(int x = 0; x < W; x++) {
				if(y >= 48 || x >= 32) {
					ASSERT_EQ(px(x, y), 0) << x << "," << y;
					continue;
				}
				int base = has_t(var) ? (y + 16) * 4 : 8;
				int shade = has_e(var) ? 32 + x : 0;
				ASSERT_EQ(px(x, y), (base + shade) & 0xff) << x << "," << y;
				if(has_z(var)) {
					unsigned short d = (unsigned short)((0.25f + y / 256.0f) * 65535.0f);
					ASSERT_EQ(t->zat(y * W + x), d) << x << "," << y;
				}
			}
		}
	}
}

TEST_F(Rast, PolygonsAtTheFrameSidesDrawOnlyTheirVisiblePart)
{
	// Per row, the expected columns as a function of the row.
	struct shape {
		std::vector<mgl_vertex> v;
		int first, end;
		cols (*at)(int);
	};
	const shape shapes[] = {
		// Past the right and bottom sides: the last column and row are filled.
		{rect(300.3f, 180.2f, 330.7f, 210.9f), 180, 200, [](int) { return cols(300, 320); }},
		// Left of the frame from row 26 down (its right end runs 20 - 1.25 per row).
		{{rs_vertex(-30, 10), rs_vertex(-30, 50), rs_vertex(20, 10)}, 10, 26,
			[](int y) { return cols(0, (int)(20 - 1.25f * (y - 10) + 0.5f)); }},
		// Right of the frame from row 30 down.
		{{rs_vertex(300, 10), rs_vertex(340, 50), rs_vertex(340, 10)}, 10, 30,
			[](int y) { return cols(300 + y - 10, 320); }},
		// Over the whole frame and beyond.
		{rect(-50.3f, -20.2f, 400.6f, 250.7f), 0, 200, [](int) { return cols(0, 320); }},
	};
	for(int var = 0; var < 8; var++) {
		for(size_t s = 0; s < sizeof shapes / sizeof shapes[0]; s++) {
			SCOPED_TRACE(::testing::Message() << vname[var] << " shape " << s);
			t->select(var);
			t->clear();
			draw(shapes[s].v);
			for(int y = 0; y < H; y++) {
				bool in = y >= shapes[s].first && y < shapes[s].end;
				ASSERT_EQ(span(y), in ? shapes[s].at(y) : none) << "row " << y;
			}
			// Depth entries past the frame's end stay untouched.
			for(size_t p = (size_t)W * H; p < t->depth.size(); p++) ASSERT_EQ(t->zat((int)p), 65535) << p;
		}
	}
}

TEST_F(Rast, DegeneratePolygonsDrawNothing)
{
	const std::vector<mgl_vertex> polys[] = {
		{rs_vertex(10, 10.1f), rs_vertex(12, 10.45f), rs_vertex(30, 10.3f)},
		{rs_vertex(10, -20), rs_vertex(12, -0.6f), rs_vertex(30, -10)},
		{rs_vertex(10, 200.5f), rs_vertex(12, 260), rs_vertex(30, 220)},
		{rs_vertex(10, 10), rs_vertex(20, 20), rs_vertex(30, 30)},
		{},
	};
	for(int var = 0; var < 8; var++) {
		for(size_t i = 0; i < sizeof polys / sizeof polys[0]; i++) {
			SCOPED_TRACE(::testing::Message() << vname[var] << " polygon " << i);
			t->select(var, false);
			t->clear();
			uint64_t empty = t->hash();
			std::vector<mgl_vertex> v = polys[i];
			mgl_draw_poly(v.data(), (int)v.size());
			EXPECT_EQ(t->hash(), empty);
		}
	}
}

TEST_F(Rast, FullScreenQuadFillsEveryPixelAndMatchesTheGoldenFrames)
{
	std::vector<unsigned char> first;
	png_frame frames, depths;
	for(int var = 0; var < 8; var++) {
		SCOPED_TRACE(vname[var]);
		t->select(var);
		// A pixel is drawn if it comes out the same over either background.
		t->clear(255);
		draw(rs_fullscreen(W, H));
		first = t->pixels;
		t->clear(0);
		draw(rs_fullscreen(W, H));
		for(int i = 0; i < W * H; i++) ASSERT_EQ(t->pixels[i], first[i]) << "pixel " << i;
		if(has_z(var)) {
			for(int i = 0; i < W * H; i++) ASSERT_LT(t->zat(i), 65535) << "pixel " << i;
		}
		stack_frame(&frames, &depths);
	}
	// one frame per variant, in variant order, top to bottom
	EXPECT_EQ(golden_diff("rast_fullscreen", frames), "");
	EXPECT_EQ(golden_diff("rast_fullscreen_depth", depths), "");
}

TEST_F(Rast, TriangleFieldMatchesTheGoldenFrames)
{
	std::vector<mgl_vertex> field = rs_field(W, H, RS_FIELD_TRIS, 1);
	png_frame frames, depths;
	for(int var = 0; var < 8; var++) {
		SCOPED_TRACE(vname[var]);
		t->select(var);
		t->clear();
		rs_draw_tris(field);
		stack_frame(&frames, &depths);
	}
	EXPECT_EQ(golden_diff("rast_field", frames), "");
	EXPECT_EQ(golden_diff("rast_field_depth", depths), "");
}

TEST_F(Rast, PointsRoundToPixelsInsideTheFrame)
{
	static const struct {
		float x, y;
		int col, row;
	} cases[] = {
		{319.4f, 199.4f, 319, 199},
		{-0.4f, 5.0f, 0, 5},
		{-0.5f, 5.0f, -1, -1},
		{319.5f, 5.0f, -1, -1},
		{5.0f, 199.5f, -1, -1},
		{5.0f, -0.5f, -1, -1},
		{2.5f, 3.49f, 3, 3},
		{0.0f, 0.0f, 0, 0},
	};
	for(int var : {0, 7}) {
		for(auto &c : cases) {
			SCOPED_TRACE(::testing::Message() << vname[var] << " " << c.x << "," << c.y);
			t->select(var);
			t->clear();
			mgl_vertex v = rs_vertex(c.x, c.y, 5.0f, 0.5f, 0, 0, 64);
			mgl_draw_point(&v);
			for(int i = 0; i < W * H; i++) {
				int want = i == c.row * W + c.col ? 79 : 0;
				ASSERT_EQ(t->pixels[i], want) << "pixel " << i;
			}
			// No depth test and no depth write.
			for(int i = 0; i < W * H; i++) ASSERT_EQ(t->zat(i), 65535);
		}
	}
}

TEST_F(Rast, PointValueIsTakenInSinglePrecision)
{
	static const struct {
		int range;
		float in;
		int index, pixel;
	} cases[] = {
		{31, 0.5f, 64, 79},
		{10, 1.0f, 250, 4},
		{31, -0.5f, 64, 48},
	};
	for(auto &c : cases) {
		t->st.color_range = c.range;
		mgl_vertex v = rs_vertex(3, 4, 0.5f, c.in, 0, 0, c.index);
		mgl_draw_point(&v);
		EXPECT_EQ(px(3, 4), c.pixel) << c.index << " " << c.in;
	}
}

TEST_F(Rast, VariantFollowsFlagsAndBuffersAtPrepareOnly)
{
	mgl_vertex far = rs_vertex(0, 0, 2.0f, 1.0f, 0, 0, 8);
	auto q = rect(10, 10, 20, 12, far, far);

	// Depth test on before any depth tiles exist: drawn without a test.
	t->st.flags = 1u << MGL_DEPTH_TEST;
	t->fb.ztiles = 0;
	mgl_rast_prepare();
	t->clear();
	draw(q);
	EXPECT_EQ(px(12, 10), 8 + 31);

	// Texturing on with no texture: the untextured variant.
	t->st.flags = 1u << MGL_TEXTURE_2D;
	t->st.tex_pixels = 0;
	mgl_rast_prepare();
	t->clear();
	draw(q);
	EXPECT_EQ(px(12, 10), 8 + 31);

	// Everything switched on after the choice changes nothing until the next one.
	t->select(0);
	t->st.flags = 0xffffffffu;
	t->fb.ztiles = t->tiles.data();
	t->bind_texture(t->tex.data(), RS_TEX_W, RS_TEX_H, 6, 6);
	t->clear();
	draw(q);
	EXPECT_EQ(px(12, 10), 8 + 31);
	EXPECT_EQ(t->zat(10 * W + 12), 65535);
	mgl_rast_prepare();
	t->clear();
	draw(q);
	EXPECT_EQ(px(12, 10), 0) << "depth-tested variant expected after the next choice";

	// A texture bound in place of another is read at once.
	t->select(4);
	unsigned char texel = 96;
	t->bind_texture(&texel, 1, 1, 0, 0);
	t->clear();
	draw(q);
	EXPECT_EQ(px(12, 10), 96 + 31);

	// A new set-up starts with the flat variant.
	t->select(7);
	open(320, 200);
	t->st.flags = 0xffffffffu;
	t->fb.ztiles = t->tiles.data();
	t->bind_texture(t->tex.data(), RS_TEX_W, RS_TEX_H, 6, 6);
	t->clear();
	draw(q);
	EXPECT_EQ(px(12, 10), 8 + 31);
}

TEST_F(Rast, SmoothIntensityStepsAcrossSpansAndAlongEdges)
{
	for(int var = 0; var < 8; var++) {
		SCOPED_TRACE(vname[var]);
		t->select(var);
		unsigned char texel = 0;
		t->bind_texture(&texel, 1, 1, 0, 0);
		t->st.color_range = 64;
		t->clear();
		// Intensity 0 at the top-left corner, 1 at the top-right and 0.5 at
		// the bottom: 1/32 per column, 1/64 per row down the left side.
		draw({rs_vertex(0, 0, 0.5f, 0.0f), rs_vertex(0, 32, 0.5f, 0.5f),
			rs_vertex(32, 32, 0.5f, 0.5f), rs_vertex(32, 0, 0.5f, 1.0f)});
		int base = has_t(var) ? 0 : 32;
		for(int y = 0; y < 32; y++) {
			for(int x = 0; x < 32; x++) {
				// Left entry: y/64; right entry: 1 - y/64; both flat when not smooth.
				float l = has_e(var) ? y / 64.0f : 0.0f;
				float r = has_e(var) ? 1.0f - y / 64.0f : 0.0f;
				float in = l + (r - l) * x / 32.0f;
				ASSERT_EQ(px(x, y), base + (int)(64 * in)) << x << "," << y;
			}
		}
	}
}

TEST_F(Rast, HorizontalEdgeWhoseEndsRoundApartFillsNoStaleRow)
{
	for(int var = 0; var < 8; var++) {
		SCOPED_TRACE(vname[var]);
		t->select(var);
		// An earlier polygon leaves entries at x = 0 and x = 300 in rows 0 to 29.
		draw(rect(0, 0, 300, 30));
		t->clear();
		// The edge from a to b is skipped as horizontal, but its ends round to
		// rows 10 and 11; row 10 must be filled from this triangle's entries.
		mgl_vertex a = rs_vertex(120, 10.499999f), b = rs_vertex(100, 10.5f), c = rs_vertex(110, 20);
		ASSERT_LT(b.y - a.y, 1e-6f);
		draw({a, b, c});
		for(int y = 0; y < H; y++) {
			cols got = span(y);
			if(got == none) continue;
			EXPECT_GE(got.first, 100) << "row " << y;
			EXPECT_LE(got.second, 121) << "row " << y;
			EXPECT_TRUE(y >= 10 && y < 20) << "row " << y;
		}
		EXPECT_NE(span(11), none);
	}
}

TEST_F(Rast, TexturedSpanWithTextureUnboundDrawsAsUntextured)
{
	std::vector<mgl_vertex> q = {
		rs_vertex(40.3f, 20.6f, 0.3f, 0.0f, 0.0f, 0.0f, 32),
		rs_vertex(20.8f, 90.2f, 0.6f, 0.4f, 0.5f, 1.2f, 64),
		rs_vertex(130.1f, 120.7f, 0.1f, 1.0f, 1.7f, 0.3f, 96),
	};
	for(int var = 4; var < 8; var++) {
		SCOPED_TRACE(vname[var]);
		t->select(var & 3);
		t->clear();
		draw(q);
		uint64_t untextured = t->hash();
		t->select(var);
		t->st.tex_pixels = 0; // as a rejected mgl_teximage leaves it
		t->clear();
		draw(q);
		EXPECT_EQ(t->hash(), untextured);
	}
}

// Values no projection of ordinary geometry produces. Every conversion is
// defined for them: out of the int range or NaN, a truncation gives INT_MIN,
// whose low bits leave the base colour, and the texel column and row 0.
TEST_F(Rast, OutOfRangeAttributesGiveDefinedPixels)
{
	unsigned char tex[4 * 4];
	for(int i = 0; i < 16; i++) tex[i] = (unsigned char)(16 * i);
	static const struct {
		float in, u, v;
		int plain, textured;
	} cases[] = {
		{1e20f, 0.0f, 0.0f, 64, 0},
		{-1e20f, 0.0f, 0.0f, 64, 0},
		{NAN, 0.0f, 0.0f, 64, 0},
		{INFINITY, 0.0f, 0.0f, 64, 0},
		{0.0f, 1e30f, -INFINITY, 64, 0},
		{0.0f, NAN, 0.5f, 64, 128},
		{0.0f, 0.5f, 3e9f, 64, 2 * 16},
	};
	for(int var = 0; var < 8; var++) {
		for(auto &c : cases) {
			SCOPED_TRACE(::testing::Message() << vname[var] << " i " << c.in << " u " << c.u << " v " << c.v);
			t->select(var);
			t->bind_texture(tex, 4, 4, 2, 2);
			t->clear(7);
			mgl_vertex v = rs_vertex(0, 0, 0.5f, c.in, c.u, c.v, 64);
			draw(rect(10, 10, 14, 11, v, v));
			int want = has_t(var) ? c.textured : c.plain;
			for(int x = 10; x < 14; x++) ASSERT_EQ(px(x, 10), want) << x;
		}
	}
}

TEST_F(Rast, NonFinitePositionsStayInsideTheFrame)
{
	const float big = 1e30f;
	const std::vector<mgl_vertex> polys[] = {
		{rs_vertex(10, 10), rs_vertex(10, 50), rs_vertex(big, 30)},
		{rs_vertex(10, 10), rs_vertex(-big, 50), rs_vertex(60, 30)},
		{rs_vertex(10, -big), rs_vertex(10, 50), rs_vertex(60, 30)},
		{rs_vertex(10, 10), rs_vertex(10, big), rs_vertex(60, 30)},
		{rs_vertex(10, 10), rs_vertex(10, INFINITY), rs_vertex(60, -INFINITY)},
		{rs_vertex(10, 10), rs_vertex(INFINITY, 50), rs_vertex(-INFINITY, 30)},
		{rs_vertex(NAN, 10), rs_vertex(10, 50), rs_vertex(60, 30)},
		{rs_vertex(10, 10), rs_vertex(10, 50, NAN, NAN, NAN, NAN), rs_vertex(60, 30, INFINITY)},
		{rs_vertex(-big, -big), rs_vertex(-big, big), rs_vertex(big, big), rs_vertex(big, -big)},
	};
	for(int var = 0; var < 8; var++) {
		for(size_t i = 0; i < sizeof polys / sizeof polys[0]; i++) {
			SCOPED_TRACE(::testing::Message() << vname[var] << " polygon " << i);
			for(bool cull : {true, false}) {
				t->select(var, cull);
				t->clear();
				std::vector<mgl_vertex> v = polys[i];
				mgl_draw_poly(v.data(), (int)v.size());
				for(size_t p = (size_t)W * H; p < t->depth.size(); p++) ASSERT_EQ(t->zat((int)p), 65535);
			}
		}
	}
	// A vertex without a row draws nothing at all.
	for(int var = 0; var < 8; var++) {
		t->select(var, false);
		t->clear();
		uint64_t empty = t->hash();
		draw({rs_vertex(10, 10), rs_vertex(10, NAN), rs_vertex(60, 30)});
		EXPECT_EQ(t->hash(), empty) << vname[var];
	}
}

TEST_F(Rast, NonFinitePointsAreDroppedOrDefined)
{
	static const struct {
		float x, y, in;
		int pixel;
	} cases[] = {
		{1e30f, 5, 1, -1},
		{-1e30f, 5, 1, -1},
		{NAN, 5, 1, -1},
		{5, NAN, 1, -1},
		{INFINITY, 5, 1, -1},
		{5, -INFINITY, 1, -1},
		{3, 4, 1e20f, 0},
		{3, 4, NAN, 0},
	};
	for(auto &c : cases) {
		SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << " i " << c.in);
		t->clear(7);
		mgl_vertex v = rs_vertex(c.x, c.y, 0.5f, c.in, 0, 0, 64);
		mgl_draw_point(&v);
		for(int i = 0; i < W * H; i++) {
			int want = c.pixel >= 0 && i == 4 * W + 3 ? c.pixel : 7;
			ASSERT_EQ(t->pixels[i], want) << "pixel " << i;
		}
	}
}

// Polygons from under a pixel to many times the frame, convex and not, over
// a frame whose rows run from one depth tile into the next: spans of every
// length, rows of one polygon of unequal lengths side by side, starts left of
// the frame, in either winding with and without culling. Both pixel loops
// must draw the golden frames.
TEST_F(Rast, PolygonsOfEverySizeGiveTheGoldenFramesInEitherPixelLoop)
{
	open(160, 120);
	ASSERT_GT(W * H, MGL_ZTILE_SIZE);
	unsigned char tex[128 * 64];
	for(int i = 0; i < 128 * 64; i++) tex[i] = (unsigned char)(i * 37 + (i >> 7));
	rs_random r(4242);
	png_frame frames, depths;
	for(int var = 0; var < 8; var++) {
		SCOPED_TRACE(vname[var]);
		t->clear();
		for(int i = 0; i < 160; i++) {
			t->select(var, i & 1);
			t->st.cw = (i >> 1) & 1;
			if(has_t(var)) t->bind_texture(tex, 128, 64, 7, 6);
			t->st.color_range = (int)(r.next() % 64);
			// sizes from four times the frame down to a pixel's tenth,
			// the large first, so that the small show in every variant
			static const float sizes[][2] = {{60, 640}, {12, 60}, {2, 12}, {0.1f, 2}};
			const float *sz = sizes[i / 40];
			float cx = r.range(-40, W + 40.0f), cy = r.range(-40, H + 40.0f), size = r.range(sz[0], sz[1]);
			mgl_vertex v[8];
			int n = 3 + (int)(r.next() % 6);
			for(int k = 0; k < n; k++) {
				// one draw per statement, independent of evaluation order
				float a = 6.2831853f * k / n + r.range(-0.4f, 0.4f);
				float z = r.range(-0.2f, 1.2f), in = r.range(-0.2f, 1.2f);
				float u = r.range(-2, 2), tv = r.range(-2, 2);
				int index = (int)(r.next() % 8) * 32;
				v[k] = rs_vertex(cx + size * cosf(a), cy + size * sinf(a), z, in, u, tv, index);
			}
			mgl_draw_poly(v, n);
		}
		stack_frame(&frames, &depths);
	}
	// one frame per variant, in variant order, top to bottom
	EXPECT_EQ(golden_diff("rast_sizes", frames), "");
	EXPECT_EQ(golden_diff("rast_sizes_depth", depths), "");
}

// Both pixel loops, the SSE one and the portable one, are built and run
// against the same golden frames: polygons whose attributes take the values where
// the two could part (NaN, infinities, values beyond the int range, -0,
// denormals, halves) must give the same frame and depth bit for bit.
TEST_F(Rast, ExtremeAttributesGiveTheGoldenFramesInEitherPixelLoop)
{
	open(64, 48);
	static const float odd[] = {NAN, -NAN, INFINITY, -INFINITY, 1e30f, -1e30f, 3e9f, -3e9f,
		2147483648.0f, -2147483648.0f, 2147483520.0f, -0.0f, 1e-40f, -1e-40f, 0.49999997f,
		-0.5f, 0.5f, 65535.0f, 1.0f, nextafterf(1.0f, 0.0f)};
	const int nodd = sizeof odd / sizeof odd[0];
	unsigned char tex[16 * 8];
	for(int i = 0; i < 16 * 8; i++) tex[i] = (unsigned char)(i * 7);
	rs_random r(99);
	// One attribute in three is one of the values above, one position in
	// twelve; the rest are ordinary.
	auto attr = [&](float lo, float hi, int rate = 3) {
		uint32_t k = r.next() % (rate * nodd);
		return k < (uint32_t)nodd ? odd[k] : r.range(lo, hi);
	};
	png_frame frames, depths;
	for(int var = 0; var < 8; var++) {
		for(int i = 0; i < 600; i++) {
			t->select(var, i & 1);
			if(has_t(var)) t->bind_texture(tex, 16, 8, 4, 3);
			t->st.color_range = (int)(r.next() % 300) - 20;
			if(i % 50 == 0) t->clear();
			mgl_vertex v[4];
			int n = 3 + (int)(r.next() & 1);
			for(int k = 0; k < n; k++) {
				// one draw per statement, independent of evaluation order
				float x = attr(-10, 74, 12), y = attr(-10, 58, 12);
				float z = attr(-0.2f, 1.2f), in = attr(-0.5f, 1.5f);
				float u = attr(-3, 3), tv = attr(-3, 3);
				int index = (int)(r.next() % 256);
				v[k] = rs_vertex(x, y, z, in, u, tv, index);
			}
			mgl_draw_poly(v, n);
			if(i % 50 == 49) stack_frame(&frames, &depths);
		}
	}
	// twelve frames per variant, in variant order, top to bottom
	EXPECT_EQ(golden_diff("rast_extreme", frames), "");
	EXPECT_EQ(golden_diff("rast_extreme_depth", depths), "");
}

// Spans whose attributes start or step where the pixel loops' shortcuts
// begin and end: binade edges (0.5, 1, 2), zero and sign changes, z crossing
// 0 and 1, steps of a half or a quarter unit in the last place (whose sums
// are ties or round back), zero, subnormal, huge, infinite and NaN values
// and steps, spans clipped at the left side and spans that run into the
// next depth tile. Each case sets one attribute (z, u, v or intensity) of a
// one-row span over ordinary values of the others; the multipliers are large
// so that a sum one unit in the last place off changes a pixel. Both pixel
// loops must draw the golden frames.
TEST_F(Rast, SpansAtStepBoundariesGiveTheGoldenFramesInEitherPixelLoop)
{
	open(160, 120);
	ASSERT_GT(W * H, MGL_ZTILE_SIZE);
	const float ulp1 = 0x1p-23f; // one unit in the last place of values in [1, 2)
	static const struct {
		float a, d;
	} lanes[] = {
		{0.0f, 1.0f / 160},
		{0.25f, 0x1p-10f},
		{0.5f, -0x1p-12f},
		{0.999f, 0x1p-12f},
		{1.0f, -0x1p-13f},
		{1.99f, 1.0f / 256},
		{0.01f, -1.0f / 4096},
		{-0.3f, 1.0f / 512},
		{-0.0f, 0x1p-20f},
		{0.0f, 0.0f},
		{-0.0f, 0.0f},
		{0.7f, 0.0f},
		{1.0f, ulp1 / 2},
		{1.0f + ulp1, ulp1 / 2},
		{1.0f + ulp1, -ulp1 / 2},
		{0.75f, ulp1 * 3 / 4},
		{0.75f, -ulp1 / 4},
		{0.6f, ulp1 / 8},
		{1.0f - 10 * ulp1 / 2, ulp1 / 2},
		{2.0f - 5 * ulp1, ulp1 * 3 / 2},
		{0.5f, -ulp1 / 8},
		{0.5f, -ulp1 / 4},
		{0.5f + 10 * ulp1, -1.375f * ulp1 / 2},
		{1.0f - 10 * ulp1, 1.375f * ulp1 / 2},
		{1e-40f, 1e-41f},
		{0.3f, 1e-40f},
		{1e-40f, 0.01f},
		{1e30f, 1e28f},
		{3e9f, -1e8f},
		{2147483520.0f, 64.0f},
		{NAN, 0.01f},
		{0.5f, NAN},
		{INFINITY, 0.1f},
		{0.5f, INFINITY},
		{-INFINITY, 1.0f},
		{0.1f, 0.37f},
		{100.0f, -3.3f},
		{0.2f, 0x1p-24f},
		{-1.5f, 0.01f},
	};
	// Left end and width of the spans; -37 starts left of the frame, and
	// row 102, which runs into the second depth tile at column 64, is among
	// the rows of every page.
	static const struct {
		float x, w;
	} spans[] = {{0, 64}, {5, 128}, {-37, 128}, {100, 16}, {150, 8}, {0, 160}, {58, 9}, {1, 3}, {31, 100}};
	const float ordinary[4][2] = {{0.3f, 0x1p-12f}, {0.55f, 0x1p-10f}, {0.6f, -0x1p-11f}, {0.7f, 0x1p-11f}};
	// Sixteen texels of distinct values, addressed by the low four bits of
	// 2^24 u and 2^24 v; the shade is the low bits of 2^24 times intensity.
	unsigned char tex[16 * 16];
	for(int i = 0; i < 256; i++) tex[i] = (unsigned char)(i * 97 + 11);
	const int nlanes = sizeof lanes / sizeof lanes[0], nspans = sizeof spans / sizeof spans[0];
	const int pages = 2;
	ASSERT_LE(4 * nlanes, pages * H);
	rs_random r(1806);
	png_frame frames, depths;
	for(int var = 0; var < 8; var++) {
		for(int page = 0; page < pages; page++) {
			t->select(var, page & 1);
			t->st.color_range = 1 << 24;
			if(has_t(var)) {
				t->bind_texture(tex, 16, 16, 4, 4);
				t->st.tex_width = t->st.tex_height = 1 << 24;
			}
			t->clear();
			// Depths from 0.25 to 1 across the frame, for the rows to be
			// drawn over in part.
			draw(rect(0, 0, (float)W, (float)H, rs_vertex(0, 0, 0.25f, 0.3f), rs_vertex(0, 0, 1.0f, 0.9f)));
			for(int row = 0; row < H; row++) {
				int k = page * H + row;
				float a[4], d[4];
				for(int l = 0; l < 4; l++) {
					a[l] = ordinary[l][0];
					d[l] = ordinary[l][1];
				}
				if(k < 4 * nlanes) {
					a[k % 4] = lanes[k / 4].a;
					d[k % 4] = lanes[k / 4].d;
				} else {
					// the rest: every attribute one of the cases
					for(int l = 0; l < 4; l++) {
						int c = (int)(r.next() % nlanes);
						a[l] = lanes[c].a;
						d[l] = lanes[c].d;
					}
				}
				const auto &sp = spans[k % nspans];
				float w = sp.w, x1 = sp.x + w;
				// the far end's values, so that the span steps by d
				float b[4];
				for(int l = 0; l < 4; l++) b[l] = a[l] + d[l] * w;
				int index = (int)(r.next() % 8) * 32;
				draw(rect(sp.x, (float)row, x1, row + 1.0f, rs_vertex(0, 0, a[0], a[3], a[1], a[2], index),
					rs_vertex(0, 0, b[0], b[3], b[1], b[2], index)));
			}
			stack_frame(&frames, &depths);
		}
	}
	// two frames per variant, in variant order, top to bottom
	EXPECT_EQ(golden_diff("rast_steps", frames), "");
	EXPECT_EQ(golden_diff("rast_steps_depth", depths), "");
}

// The eight-pixel loop (AVX2) against the four-pixel one, which the golden
// frames above pin: one-row spans of 8 to 160 pixels whose attributes leave
// their binades (upward and downward, from zero, z through 0 and 1) at every
// distance from the span's start and end, so that runs end inside a group
// of eight, at its edge, a few pixels before the span's end or with it, and
// the span's last pixels follow a run or a group of float sums; over depths
// that pass and fail in turn, or over a cleared depth buffer (where a depth
// out of range must still not draw).
TEST_F(Rast, LongSpansDrawAlikeInTheEightAndFourPixelLoops)
{
#if defined(__x86_64__) || defined(__i386__)
	if(!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 here";
#endif
	open(160, 120);
	ASSERT_GT(W * H, MGL_ZTILE_SIZE);
	const int wide = mgl_rast_wide;
	unsigned char tex[16 * 16];
	for(int i = 0; i < 256; i++) tex[i] = (unsigned char)(i * 97 + 11);
	// Edges that values cross: binade edges, and z's range.
	static const float edges[] = {0.25f, 0.5f, 1.0f, 2.0f, -0.5f, -1.0f};
	static const float zedges[] = {0.0f, 1.0f, 0.5f, 0.25f};
	for(int var = 0; var < 8; var++) {
		SCOPED_TRACE(vname[var]);
		for(int frame = 0; frame < 4; frame++) {
			SCOPED_TRACE(frame);
			std::vector<unsigned char> pixels[2];
			std::vector<unsigned short> depth[2];
			for(int loop = 0; loop < 2; loop++) {
				rs_random r(1000 + 10 * var + frame);
				mgl_rast_wide = loop == 0 ? 1 : 0;
				t->select(var, false);
				t->st.color_range = 1 << 24;
				if(has_t(var)) {
					t->bind_texture(tex, 16, 16, 4, 4);
					t->st.tex_width = t->st.tex_height = 1 << 24;
				}
				t->clear();
				// depths from 0.3 to 0.9 across the frame, in every other frame
				if(frame & 1) draw(rect(0, 0, (float)W, (float)H, rs_vertex(0, 0, 0.3f), rs_vertex(0, 0, 0.9f)));
				for(int row = 0; row < H; row++) {
					int n = 8 + (int)(r.next() % (row % 5 == 0 ? 153 : 60));
					float x0 = (float)(int)(r.next() % (W - n + 1));
					if(row % 7 == 0) x0 -= (float)(r.next() % 12);
					float a[4], d[4];
					for(int l = 0; l < 4; l++) {
						// one draw per statement, independent of evaluation order
						uint32_t how = r.next() % 8;
						float c = (float)(int)(r.next() % (n + 3)) - 0.5f;
						int shift = 3 + (int)(r.next() % 7);
						if(how < 4) {
							// crossing an edge at about pixel c, up or down
							float e = l == 0 ? zedges[how] : edges[r.next() % 6];
							float step = ldexpf(e == 0.0f ? 1.0f : fabsf(e), -shift) * (r.next() & 1 ? 1.0f : -1.0f);
							a[l] = e - step * c;
							d[l] = step;
						} else if(how == 4) {
							a[l] = 0.0f;
							d[l] = ldexpf(1.0f, -shift) * (r.next() & 1 ? 1.0f : -1.0f);
						} else {
							a[l] = r.range(0.3f, 0.7f);
							d[l] = r.range(-0.004f, 0.004f);
						}
					}
					float w = (float)n, b[4];
					for(int l = 0; l < 4; l++) b[l] = a[l] + d[l] * w;
					int index = (int)(r.next() % 8) * 32;
					draw(rect(x0, (float)row, x0 + w, row + 1.0f, rs_vertex(0, 0, a[0], a[3], a[1], a[2], index),
						rs_vertex(0, 0, b[0], b[3], b[1], b[2], index)));
				}
				pixels[loop] = t->pixels;
				for(int i = 0; i < W * H; i++) depth[loop].push_back(t->zat(i));
			}
			EXPECT_EQ(pixels[0], pixels[1]);
			EXPECT_EQ(depth[0], depth[1]);
		}
	}
	mgl_rast_wide = wide;
}

// Small triangles placed where the row set-up changes course: spans of no
// pixel up to a few, ends on half pixels (corners on quarter pixels), spans
// cut by the frame's sides, rows above and below the frame, rows that run
// from one depth tile into the next, edges that are horizontal or round to
// two rows while too flat to step, corners that are NaN, infinite or far out.
struct small_tris {
	rs_random r;
	int w, h;
	// the pixel that starts the second depth tile
	int tile_x, tile_y;
	// how far the corners lie from the centre, across and down
	float reach_x = 4, reach_y = 3;

	small_tris(uint32_t seed, int w_, int h_) : r(seed), w(w_), h(h_), tile_x(MGL_ZTILE_SIZE % w_), tile_y(MGL_ZTILE_SIZE / w_) {}

	float quarter(float lo, float hi) { return floorf(r.range(lo, hi) * 4.0f) * 0.25f; }

	void next(mgl_vertex v[3])
	{
		float cx, cy;
		switch(r.next() % 5) {
		case 0: cx = quarter(-5, 5), cy = quarter(0, (float)h); break;
		case 1: cx = w + quarter(-8, 4), cy = quarter(0, (float)h); break;
		case 2: cx = tile_x + quarter(-6, 6), cy = tile_y + quarter(-2, 2); break;
		case 3: cx = quarter(0, (float)w), cy = r.next() & 1 ? quarter(-4, 3) : h + quarter(-3, 4); break;
		default: cx = quarter(0, (float)w), cy = quarter(0, (float)h); break;
		}
		for(int k = 0; k < 3; k++) {
			// one draw per statement, independent of evaluation order
			float x = cx + quarter(-reach_x, reach_x), y = cy + quarter(-reach_y, reach_y);
			float z = r.range(-0.1f, 1.1f), in = r.range(-0.2f, 1.2f);
			float u = r.range(-2, 2), tv = r.range(-2, 2);
			int index = (int)(r.next() % 8) * 32;
			v[k] = rs_vertex(x, y, z, in, u, tv, index);
		}
		uint32_t odd = r.next() % 32;
		if(odd == 0) v[1].y = v[0].y; // a horizontal edge
		if(odd == 1) {
			// too flat to step, its ends a row apart
			v[0].y = 10.4999995f;
			v[1].y = 10.5f;
		}
		static const float far[] = {NAN, INFINITY, -INFINITY, 1e30f, -5e6f, 4194304.0f, 4194303.5f};
		if(odd == 2) v[r.next() % 3].x = far[r.next() % 7];
		if(odd == 3) v[r.next() % 3].y = far[r.next() % 7];
		if(odd == 4) v[0].y = v[2].y = far[r.next() % 7];
		if(odd == 5) {
			v[0].y = INFINITY;
			v[1].y = -INFINITY;
		}
	}
};

// Both pixel loops must draw the golden frames for these triangles.
TEST_F(Rast, SmallTrianglesAtTheEdgesOfTheRowSetUpGiveTheGoldenFramesInEitherPixelLoop)
{
	open(160, 120);
	ASSERT_GT(W * H, MGL_ZTILE_SIZE);
	unsigned char tex[32 * 16];
	for(int i = 0; i < 32 * 16; i++) tex[i] = (unsigned char)(i * 13 + (i >> 5));
	small_tris gen(777, W, H);
	png_frame frames, depths;
	for(int var = 0; var < 8; var++) {
		SCOPED_TRACE(vname[var]);
		for(int frame = 0; frame < 3; frame++) {
			t->clear();
			for(int i = 0; i < 600; i++) {
				t->select(var, i & 1);
				t->st.cw = (i >> 1) & 1;
				if(has_t(var)) t->bind_texture(tex, 32, 16, 5, 4);
				t->st.color_range = (int)(gen.r.next() % 64);
				mgl_vertex v[3];
				gen.next(v);
				mgl_draw_poly(v, 3);
			}
			stack_frame(&frames, &depths);
		}
	}
	// three frames per variant, in variant order, top to bottom
	EXPECT_EQ(golden_diff("rast_small", frames), "");
	EXPECT_EQ(golden_diff("rast_small_depth", depths), "");
}

// Triangles drawn in one pass each into the fixture's target (160 x 120),
// and the same triangles into a second target with the shortcuts off: then
// they go through the edge tables and the pixel loops, as polygons of more
// corners and longer spans do.
struct RastShortcuts : Rast {
	std::unique_ptr<rs_target> other;
	unsigned char tex[32 * 16];

	void SetUp() override { open_both(160, 120); }

	void open_both(int w, int h)
	{
		other.reset();
		open(w, h);
		// the rasterizer holds the tables of the target initialised last
		mgl_rast_cleanup();
		other = std::make_unique<rs_target>(w, h);
		ASSERT_TRUE(other->ok);
		mgl_rast_cleanup();
		for(int i = 0; i < 32 * 16; i++) tex[i] = (unsigned char)(i * 13 + (i >> 5));
	}
	void TearDown() override { mgl_rast_init(&t->st, &t->fb); }

	void clear()
	{
		t->clear();
		other->clear();
	}

	// Draws v into both targets in variant var, cull and cw as given.
	void draw_both(const mgl_vertex v[3], int var, bool cull, int cw, int range)
	{
		for(rs_target *to : {t.get(), other.get()}) {
			ASSERT_EQ(mgl_rast_init(&to->st, &to->fb), 0);
			to->select(var, cull);
			to->st.cw = cw;
			if(has_t(var)) to->bind_texture(tex, 32, 16, 5, 4);
			to->st.color_range = range;
			mgl_vertex c[3] = {v[0], v[1], v[2]};
			mgl_shortcuts = to == t.get();
			mgl_draw_poly(c, 3);
			mgl_shortcuts = true;
			mgl_rast_cleanup();
		}
	}
};

// The triangles above, and wider ones whose rows reach past the longest
// span that is filled in groups of four.
TEST_F(RastShortcuts, SmallTrianglesDrawAsWithTheShortcutsOff)
{
	small_tris gen(31337, W, H);
	for(int var = 0; var < 8; var++) {
		SCOPED_TRACE(vname[var]);
		clear();
		for(int i = 0; i < 2000; i++) {
			mgl_vertex v[3];
			// every third triangle up to 24 pixels wide
			gen.reach_x = i % 3 == 2 ? 12.0f : 4.0f;
			gen.next(v);
			uint32_t range = gen.r.next() % 64;
			draw_both(v, var, i & 1, (i >> 1) & 1, (int)range);
			ASSERT_EQ(t->pixels, other->pixels) << "triangle " << i;
			ASSERT_EQ(t->depth, other->depth) << "triangle " << i;
		}
	}
}

// Triangles whose top row is 1 to 65 pixels long (the short spans' longest
// and one more, with AVX2) and whose rows end where the groups of four or
// eight pixels that fill short spans would or would not still fit: at the end of a frame row, and of the first depth tile (row
// 102, column 64). Some rows are filled, the rest are read and written back;
// with the shortcuts off, every pixel goes through the pixel loops. The same
// triangle is drawn again and again over itself, so that depths both pass
// and fail.
TEST_F(RastShortcuts, ShortSpansAtRowAndTileEndsDrawAsWithTheShortcutsOff)
{
	ASSERT_EQ(MGL_ZTILE_SIZE, 102 * 160 + 64);
	rs_random r(2718);
	for(int var = 0; var < 8; var++) {
		SCOPED_TRACE(vname[var]);
		clear();
		for(int len = 1; len <= 65; len++) {
			const int r4 = (len + 3) & ~3, r8 = (len + 7) & ~7;
			for(int room : {len, r4 - 1, r4, r4 + 1, r8 - 1, r8, r8 + 4}) {
				if(room < len) continue;
				// the row's end: the frame's side, or the tile's end on row 102
				for(int end : {W, 64}) {
					// 1, 3 and 7 rows, the last ending at the end
					for(int rows : {1, 3, 7}) {
						// the other rows end where the top one does, or begin
						// where it begins
						for(int right : {1, 0}) {
							SCOPED_TRACE(testing::Message() << "len " << len << " room " << room << " end " << end
												<< " rows " << rows << (right ? " right" : " left"));
							// (ending at the frame's last row, or at the first
							// tile's end, which the tiles of the target place at
							// the end of its allocation)
							float x0 = (float)(end - room), y = (float)((end == 64 ? 103 : H) - rows);
							mgl_vertex v[3];
							for(int k = 0; k < 3; k++) {
								// one draw per statement, independent of evaluation order
								float z = r.range(-0.1f, 1.1f), in = r.range(-0.2f, 1.2f);
								float u = r.range(-2, 2), tv = r.range(-2, 2);
								int index = (int)(r.next() % 8) * 32;
								v[k] = rs_vertex(0, 0, z, in, u, tv, index);
							}
							v[0].x = x0, v[0].y = y;
							v[1].x = x0 + len, v[1].y = y;
							v[2].x = right ? x0 + len : x0, v[2].y = y + rows;
							// the depth range's ends, at the top row's first pixel
							static const float zend[] = {1.0f, nextafterf(1.0f, 0.0f), 0.0f, -0.0f, -1e-30f, NAN};
							if(r.next() & 1) v[0].z = zend[r.next() % 6];
							int range = (int)(r.next() % 64);
							for(int again = 0; again < 3; again++) {
								draw_both(v, var, false, 0, range);
								ASSERT_EQ(t->pixels, other->pixels);
								ASSERT_EQ(t->depth, other->depth);
								v[1].z += 0.01f;
								v[2].z -= 0.01f;
							}
						}
					}
				}
			}
		}
	}
}

// Short rows that end at the frame's side where the eight pixels before
// that end do not all lie in the row (a frame 5 pixels wide, whose first row
// has no pixel before it), or not all in the row's depth tile (in a frame 110
// pixels wide the second tile begins at column 104 of row 148), and rows
// that begin just before such places or at them: each row's pixels and
// depth entries must come out as with the shortcuts off, and none outside
// the row's tile or the frame may be touched (which the sanitized build
// checks: the target's tiles lie at the ends of its allocation, the second
// first).
TEST_F(RastShortcuts, ShortRowsAtTheFrameSideNearARowOrTileStartDrawAsWithTheShortcutsOff)
{
	struct place {
		int w, h, row;
	};
	static const place places[] = {{5, 6, 0}, {5, 6, 3}, {110, 150, 148}, {110, 150, 147}};
	ASSERT_EQ(MGL_ZTILE_SIZE, 148 * 110 + 104);
	rs_random r(4242);
	for(const place &at : places) {
		open_both(at.w, at.h);
		for(int var = 0; var < 8; var++) {
			clear();
			for(int len = 1; len <= (at.w < 12 ? at.w : 12); len++) {
				for(int rows : {1, 2}) {
					SCOPED_TRACE(testing::Message() << vname[var] << " width " << at.w << " row " << at.row
									<< " len " << len << " rows " << rows);
					float x1 = (float)at.w, x0 = x1 - (float)len, y = (float)at.row;
					mgl_vertex v[3];
					for(int k = 0; k < 3; k++) {
						// one draw per statement, independent of evaluation order
						float z = r.range(-0.1f, 1.1f), in = r.range(-0.2f, 1.2f);
						float u = r.range(-2, 2), tv = r.range(-2, 2);
						v[k] = rs_vertex(0, 0, z, in, u, tv, (int)(r.next() % 8) * 32);
					}
					v[0].x = x0, v[0].y = y;
					v[1].x = x1, v[1].y = y;
					v[2].x = x1, v[2].y = y + (float)rows;
					for(int again = 0; again < 2; again++) {
						draw_both(v, var, false, 0, (int)(r.next() % 64));
						ASSERT_EQ(t->pixels, other->pixels);
						ASSERT_EQ(t->depth, other->depth);
						v[0].z -= 0.01f;
					}
				}
			}
		}
	}
}

// Rows whose ends lie beyond the int range, or just inside it, or are not
// numbers: the one-pass path takes every column from 2^31 - 128 up as that
// value (the float below 2^31), where rast_round gives INT_MAX; the rows
// must come out as those of the edge tables, cut at the frame or skipped.
// The triangles are tall, so that they are not too thin to draw.
TEST_F(RastShortcuts, RowEndsNearTheIntRangeDrawAsWithTheShortcutsOff)
{
	static const float far[] = {2147483520.0f, 2147483392.0f, 2147483648.0f, 4294967296.0f, 1e30f,
		-2147483648.0f, -2147483904.0f, NAN, INFINITY, -INFINITY};
	for(int var = 0; var < 8; var++) {
		for(float x : far) {
			SCOPED_TRACE(testing::Message() << vname[var] << " x " << x);
			clear();
			for(int shape = 0; shape < 4; shape++) {
				// one side at x, the third corner on the left or right of
				// the frame (shapes 0 to 2, the second side stepping its
				// x in 2), or all three beyond it (3)
				float near = shape == 1 ? 150.5f : 6.25f;
				mgl_vertex v[3] = {rs_vertex(x, -3000.0f, 0.3f, 0.2f, 0.5f, 1.5f, 64),
					rs_vertex(shape == 2 ? x + x * 0x1p-10f : x, 3000.0f, 0.6f, 0.9f, -1.0f, 0.25f, 96),
					rs_vertex(shape == 3 ? x * 1.5f : near, 60.25f, 0.1f, 0.5f, 2.0f, -0.5f, 32)};
				for(int facing = 0; facing < 4; facing++) {
					draw_both(v, var, facing & 1, facing >> 1, 17);
					ASSERT_EQ(t->pixels, other->pixels) << "shape " << shape << " facing " << facing;
					ASSERT_EQ(t->depth, other->depth) << "shape " << shape << " facing " << facing;
				}
			}
			// the rows ran to a side of the frame (farther out, the
			// triangles are too thin to draw, or their values not numbers)
			int n = 0;
			for(unsigned char p : t->pixels) n += p != 0;
			if(fabsf(x) < 1e10f) {
				EXPECT_GT(n, 0);
			}
		}
	}
}

} // namespace
