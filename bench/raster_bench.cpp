// raster_bench: nanoseconds per filled pixel of each span variant, for a
// full-screen quad and for a field of small triangles at random depths.
// Each frame is checked against the hash that the rasterizer tests expect.
#include <benchmark/benchmark.h>

#include <math.h>

#include <algorithm>
#include <string>

#include "rastscene.h"

namespace {

const char *const vname[8] = {"flat", "z", "e", "ze", "t", "zt", "et", "zet"};

// Pixels that the variant's spans cover, each triangle counted on its own
// (hidden pixels included): drawn one by one with a shade of 0, a base of 1
// and no depth test, counted and wiped inside its bounding box.
long filled_pixels(const std::vector<mgl_vertex> &tris, int variant)
{
	rs_target t(320, 200);
	std::vector<unsigned char> ones(RS_TEX_W * RS_TEX_H, 1);
	t.select(variant & ~1);
	if(variant & 4) t.bind_texture(ones.data(), RS_TEX_W, RS_TEX_H, 6, 6);
	t.st.color_range = 0;
	t.clear();
	long n = 0;
	for(size_t i = 0; i + 3 <= tris.size(); i += 3) {
		mgl_vertex v[3] = {tris[i], tris[i + 1], tris[i + 2]};
		float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
		for(auto &p : v) {
			p.index = 1;
			x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
			y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
		}
		mgl_draw_poly(v, 3);
		int cx0 = std::max(0, (int)floorf(x0) - 1), cx1 = std::min(319, (int)ceilf(x1) + 1);
		int cy0 = std::max(0, (int)floorf(y0) - 1), cy1 = std::min(199, (int)ceilf(y1) + 1);
		for(int y = cy0; y <= cy1; y++) {
			for(int x = cx0; x <= cx1; x++) {
				unsigned char &p = t.pixels[y * 320 + x];
				n += p != 0;
				p = 0;
			}
		}
	}
	return n;
}

void run(benchmark::State &state, std::vector<mgl_vertex> &polys, int nverts,
	long pixels, int variant, uint64_t want)
{
	rs_target t(320, 200);
	t.select(variant);
	auto draw = [&] {
		for(size_t i = 0; i + nverts <= polys.size(); i += nverts) mgl_draw_poly(&polys[i], nverts);
	};
	t.clear();
	draw();
	if(t.hash() != want) {
		state.SkipWithError("frame differs from the one the tests expect");
		return;
	}
	for(auto _ : state) {
		draw();
		benchmark::ClobberMemory();
	}
	// Drawing the same polygons again over their own depths leaves the frame as it was.
	if(t.hash() != want) {
		state.SkipWithError("frame changed while repeating");
		return;
	}
	state.counters["px"] = (double)pixels;
	state.counters["ns/px"] = benchmark::Counter(pixels * 1e-9,
		benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void bm_fullscreen(benchmark::State &state, int variant)
{
	std::vector<mgl_vertex> quad = rs_fullscreen(320, 200);
	run(state, quad, 4, 320 * 200, variant, rs_fullscreen_hash[variant]);
}

void bm_field(benchmark::State &state, int variant)
{
	std::vector<mgl_vertex> tris = rs_field(320, 200, RS_FIELD_TRIS, 1);
	long pixels = filled_pixels(tris, variant);
	run(state, tris, 3, pixels, variant, rs_field_hash[variant]);
}

} // namespace

int main(int argc, char **argv)
{
	for(int v = 0; v < 8; v++) {
		benchmark::RegisterBenchmark((std::string("fullscreen/") + vname[v]).c_str(), bm_fullscreen, v);
	}
	for(int v = 0; v < 8; v++) {
		benchmark::RegisterBenchmark((std::string("field/") + vname[v]).c_str(), bm_field, v);
	}
	benchmark::Initialize(&argc, argv);
	if(benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	return 0;
}
