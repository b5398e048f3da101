// Benchmarks of the vertex pipeline: vertices per second from mgl_vertex3f to
// the frame buffer, for a lit, smooth, depth-tested sphere and for lines.
#include <benchmark/benchmark.h>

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

}

BENCHMARK_MAIN();
