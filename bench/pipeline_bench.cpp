// Benchmarks of the vertex pipeline: vertices per second from mgl_vertex3f to
// the frame buffer, for a lit, smooth, depth-tested sphere and for lines, and
// the cost of triangles that draw nothing.
#include <benchmark/benchmark.h>

#include <math.h>

#include <vector>

#include "mglgen.h"
#include "rurid.h"

namespace {

// The walkthrough's renderer set-up: 320 x 200, perspective projection,
// culling, smooth shading, lighting and the depth test, one positional light.
void setup()
{
	mgl_init(320, 200);
	mgl_clear(0);
	mgl_clear_depth();
	mgl_enable(MGL_CULL_FACE);
	mgl_enable(MGL_SMOOTH);
	mgl_enable(MGL_LIGHTING);
	mgl_enable(MGL_DEPTH_TEST);
	mgl_color_range(31);
	mgl_matrix_mode(MGL_PROJECTION);
	mgl_load_identity();
	mgl_perspective(60, 1.6f, 0.5f, 200);
	mgl_matrix_mode(MGL_MODELVIEW);
	mgl_load_identity();
	mgl_light_position(0, 0, 5, 0, 1);
	mgl_light_intensity(0, 1);
	mgl_index(32);
}

void BM_LitSphere(benchmark::State &state)
{
	setup();
	mgl_translate(0, 0, -3);
	int frames = 0;
	for(auto _ : state) {
		/* a fresh depth buffer now and then, so the depth test keeps passing
		 * some pixels instead of rejecting all of them */
		if(++frames % 64 == 0) mgl_clear_depth();
		mgl_sphere(64, 64, 1);
	}
	state.SetItemsProcessed(state.iterations() * 64 * 64 * 4);
	benchmark::DoNotOptimize(mgl_framebuffer()[100 * 320 + 160]);
	mgl_free();
}
BENCHMARK(BM_LitSphere);

// A fan of 256 lines across the frame at varying depth, 512 vertices.
void BM_Lines(benchmark::State &state)
{
	setup();
	mgl_disable(MGL_LIGHTING);
	int frames = 0;
	for(auto _ : state) {
		if(++frames % 64 == 0) mgl_clear_depth();
		mgl_begin(MGL_LINES);
		for(int i = 0; i < 256; i++) {
			float t = i / 255.0f;
			mgl_color1f(t);
			mgl_vertex3f(-1.5f + 3 * t, -1, -2);
			mgl_color1f(1 - t);
			mgl_vertex3f(1.5f - 3 * t, 1, -3);
		}
		mgl_end();
	}
	state.SetItemsProcessed(state.iterations() * 512);
	benchmark::DoNotOptimize(mgl_framebuffer()[100 * 320 + 160]);
	mgl_free();
}
BENCHMARK(BM_Lines);

// ---------------------------------------------------------------------------
// Triangles that draw nothing, submitted as a mesh is: normal, texture
// coordinate and vertex for every corner, all inside one begin/end, with the
// walkthrough's state and a bound texture; by the single calls and by the
// array call that scene drawing makes.

struct corner {
	float n[3], tc[2], p[3];
};

const int field_tris = 1024;

// field_tris small triangles on a grid in the plane z = depth, each wound
// counter-clockwise on screen (a front face) unless back is set; the grid
// spans x0..x1, y0..y1 in eye space.
std::vector<corner> field(float x0, float x1, float y0, float y1, float depth, bool back)
{
	std::vector<corner> c;
	const int side = 32;
	for(int i = 0; i < field_tris; i++) {
		float fx = x0 + (x1 - x0) * (i % side) / side;
		float fy = y0 + (y1 - y0) * (i / side) / side;
		float s = (x1 - x0) / side * 0.8f;
		float p[3][2] = {{fx, fy}, {fx + s, fy}, {fx, fy + s}};
		if(back) std::swap(p[1], p[2]);
		for(int k = 0; k < 3; k++) {
			float nx = 0.3f * (float)sin(i + k), ny = 0.2f * (float)cos(i * 3 + k);
			float nz = sqrtf(1 - nx * nx - ny * ny);
			c.push_back({{nx, ny, nz}, {0.25f * k, 0.5f * (i & 1)}, {p[k][0], p[k][1], depth}});
		}
	}
	return c;
}

// Argument 0: the single calls; 1: the same corners through mgl_vertex_array,
// as scene drawing gives a mesh.
void draw_nothing(benchmark::State &state, const std::vector<corner> &tris)
{
	static unsigned char texels[64 * 64];
	std::vector<float> pos, nrm, tc;
	for(const corner &c : tris) {
		pos.insert(pos.end(), c.p, c.p + 3);
		nrm.insert(nrm.end(), c.n, c.n + 3);
		tc.insert(tc.end(), c.tc, c.tc + 2);
	}
	bool array = state.range(0);
	setup();
	mgl_teximage(64, 64, texels);
	mgl_enable(MGL_TEXTURE_2D);
	for(auto _ : state) {
		mgl_begin(MGL_TRIANGLES);
		if(array) {
			mgl_vertex_array((int)tris.size(), pos.data(), nrm.data(), tc.data());
		} else {
			for(const corner &c : tris) {
				mgl_normal(c.n[0], c.n[1], c.n[2]);
				mgl_texcoord2f(c.tc[0], c.tc[1]);
				mgl_vertex3f(c.p[0], c.p[1], c.p[2]);
			}
		}
		mgl_end();
	}
	state.SetItemsProcessed(state.iterations() * field_tris);
	state.counters["ns/tri"] = benchmark::Counter((double)state.iterations() * field_tris,
		benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
	/* nothing may have been drawn */
	const unsigned char *px = mgl_framebuffer();
	for(int i = 0; i < 320 * 200; i++) {
		if(px[i]) {
			state.SkipWithError("a triangle that should draw nothing drew a pixel");
			break;
		}
	}
	mgl_free();
}

// Between the eye and the near plane (eye z -0.5), and behind the eye.
void BM_NothingBehindNearPlane(benchmark::State &state)
{
	static const std::vector<corner> tris = [] {
		std::vector<corner> a = field(-1, 1, -1, 1, -0.25f, false);
		std::vector<corner> b = field(-1, 1, -1, 1, 3, false);
		a.resize(a.size() / 2);
		a.insert(a.end(), b.begin(), b.begin() + b.size() / 2);
		return a;
	}();
	draw_nothing(state, tris);
}
BENCHMARK(BM_NothingBehindNearPlane)->Arg(0)->Arg(1);

// In view, wound clockwise on screen: culled.
void BM_NothingBackFacing(benchmark::State &state)
{
	static const std::vector<corner> tris = field(-2, 2, -1.5f, 1.5f, -4, true);
	draw_nothing(state, tris);
}
BENCHMARK(BM_NothingBackFacing)->Arg(0)->Arg(1);

// In front of the eye, entirely beside or above the frame.
void BM_NothingOffScreen(benchmark::State &state)
{
	static const std::vector<corner> tris = [] {
		std::vector<corner> a = field(6, 10, -2, 2, -4, false);
		std::vector<corner> b = field(-3, 3, 3, 5, -4, false);
		a.resize(a.size() / 2);
		a.insert(a.end(), b.begin(), b.begin() + b.size() / 2);
		return a;
	}();
	draw_nothing(state, tris);
}
BENCHMARK(BM_NothingOffScreen)->Arg(0)->Arg(1);

}

BENCHMARK_MAIN();
