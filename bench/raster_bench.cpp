// raster_bench: nanoseconds per filled pixel of each span variant, for a
// full-screen quad and for a field of small triangles at random depths.
// Each frame is checked against the golden frames the rasterizer tests expect.
#include <benchmark/benchmark.h>

#include <math.h>

#include <algorithm>
#include <string>

#include "pngimage.h"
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

// The frame the tests pin for the scene in this variant: its rows of the
// golden images (one frame per variant, stacked in variant order).
bool is_golden(rs_target &t, const std::string &scene, int variant)
{
	const std::string dir = MARLCREST_SOURCE_DIR "/tests/data/golden/";
	png_frame pixels, depths;
	if(!png_frame_read(dir + scene + ".png", &pixels) || !png_frame_read(dir + scene + "_depth.png", &depths)) {
		return false;
	}
	size_t n = t.pixels.size(), at = n * variant;
	if(pixels.samples.size() < at + n || depths.samples.size() < at + n) return false;
	for(size_t i = 0; i < n; i++) {
		if(pixels.samples[at + i] != t.pixels[i] || depths.samples[at + i] != t.zat((int)i)) return false;
	}
	return true;
}

void run(benchmark::State &state, std::vector<mgl_vertex> &polys, int nverts,
	long pixels, int variant, const char *scene)
{
	rs_target t(320, 200);
	t.select(variant);
	auto draw = [&] {
		for(size_t i = 0; i + nverts <= polys.size(); i += nverts) mgl_draw_poly(&polys[i], nverts);
	};
	t.clear();
	draw();
	if(!is_golden(t, scene, variant)) {
		state.SkipWithError("frame differs from the one the tests expect");
		return;
	}
	uint64_t want = t.hash();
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
	run(state, quad, 4, 320 * 200, variant, "rast_fullscreen");
}

void bm_field(benchmark::State &state, int variant)
{
	std::vector<mgl_vertex> tris = rs_field(320, 200, RS_FIELD_TRIS, 1);
	long pixels = filled_pixels(tris, variant);
	run(state, tris, 3, pixels, variant, "rast_field");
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
