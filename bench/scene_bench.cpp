// Load-time benchmarks of the scene readers: the shipped hall, and a
// generated scene of about 200,000 triangles with all three references.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "palman.h"
#include "scene.h"

namespace {

/* The loader prints a line per mesh and material; keep them out of the
 * benchmark's own report while it runs. */
struct quiet_stdout {
	int saved;
	quiet_stdout()
	{
		fflush(stdout);
		saved = dup(1);
		int null = open("/dev/null", O_WRONLY);
		dup2(null, 1);
		close(null);
	}
	~quiet_stdout()
	{
		fflush(stdout);
		dup2(saved, 1);
		close(saved);
	}
};

void load(benchmark::State &state, const char *path)
{
	quiet_stdout quiet;
	long tris = 0;
	for(auto _ : state) {
		palm_clear();
		palm_add_color(255, 255, 255);
		scene scn;
		scn_init(&scn);
		if(scn_load(&scn, path) != 0) {
			state.SkipWithError("load failed");
			return;
		}
		tris = 0;
		for(mesh *m = scn.meshes; m; m = m->next) tris += m->faces;
		scn_destroy(&scn);
	}
	state.counters["triangles"] = (double)tris;
	state.counters["tri/s"] = benchmark::Counter((double)tris * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_LoadHall(benchmark::State &state)
{
	load(state, "data/hall.obj");
}
BENCHMARK(BM_LoadHall)->Unit(benchmark::kMillisecond);

/* A 317 x 317 grid of quads on a wavy surface, in 8 objects: 200,978
 * triangles, each corner with position, texture-coordinate and normal. */
std::string big_scene()
{
	std::string path = "/tmp/scene_bench." + std::to_string(getpid()) + ".obj";
	FILE *f = fopen(path.c_str(), "wb");
	if(!f) return "";
	const int n = 318;
	for(int j = 0; j < n; j++)
		for(int i = 0; i < n; i++) {
			fprintf(f, "v %.4f %.4f %.4f\n", i * 0.25, 0.1 * ((i * 7 + j * 3) % 11), j * -0.25);
			fprintf(f, "vt %.4f %.4f\n", i / 8.0, j / 8.0);
			fprintf(f, "vn %.4f %.4f %.4f\n", 0.0, 1.0, 0.0);
		}
	for(int j = 0; j + 1 < n; j++) {
		if(j % 40 == 0) fprintf(f, "o part%d\n", j / 40);
		for(int i = 0; i + 1 < n; i++) {
			int a = j * n + i + 1, b = a + 1, c = a + n + 1, d = a + n;
			fprintf(f, "f %d/%d/%d %d/%d/%d %d/%d/%d\n", a, a, a, d, d, d, c, c, c);
			fprintf(f, "f %d/%d/%d %d/%d/%d %d/%d/%d\n", a, a, a, c, c, c, b, b, b);
		}
	}
	fclose(f);
	return path;
}

void BM_LoadLarge(benchmark::State &state)
{
	static std::string path = big_scene();
	if(path.empty()) {
		state.SkipWithError("cannot write the scene file");
		return;
	}
	load(state, path.c_str());
}
BENCHMARK(BM_LoadLarge)->Unit(benchmark::kMillisecond);

/* n untextured materials in one library, each used by one triangle: the
 * loader looks every name up once, so the time per material stays flat as
 * n grows. */
std::string material_scene(int n)
{
	std::string base = "/tmp/scene_bench." + std::to_string(getpid()) + ".m" + std::to_string(n);
	FILE *lib = fopen((base + ".mtl").c_str(), "wb");
	FILE *obj = fopen((base + ".obj").c_str(), "wb");
	if(!lib || !obj) {
		if(lib) fclose(lib);
		if(obj) fclose(obj);
		return "";
	}
	fprintf(obj, "mtllib %s.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\n", base.c_str());
	for(int i = 0; i < n; i++) {
		fprintf(lib, "newmtl material_%d\nKd %.3f %.3f %.3f\n", i, (i % 7) / 7.0, (i % 11) / 11.0, (i % 13) / 13.0);
		fprintf(obj, "usemtl material_%d\nf 1 2 3\n", i);
	}
	fclose(lib);
	fclose(obj);
	return base + ".obj";
}

void BM_LoadMaterials(benchmark::State &state)
{
	int n = (int)state.range(0);
	std::string path = material_scene(n);
	if(path.empty()) {
		state.SkipWithError("cannot write the scene files");
		return;
	}
	load(state, path.c_str());
	state.counters["materials/s"] = benchmark::Counter((double)n * state.iterations(), benchmark::Counter::kIsRate);
	unlink(path.c_str());
	path.replace(path.size() - 3, 3, "mtl");
	unlink(path.c_str());
}
BENCHMARK(BM_LoadMaterials)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

/* The palette build for a scene of 100,000 distinct texel colours, each
 * used by 1 to 4 texels: the reduction to base colours is what it times. */
void BM_PaletteBuild(benchmark::State &state)
{
	int n = (int)state.range(0);
	palm_clear();
	palm_add_color(255, 255, 255);
	unsigned seed = 1;
	for(int added = 0; added < n;) {
		seed = seed * 1103515245u + 12345u;
		int r = seed >> 24, g = seed >> 16 & 255, b = seed >> 8 & 255;
		if(palm_color_index(r, g, b) >= 0) continue;
		for(int k = 0; k <= (int)(seed & 3); k++) palm_add_texel(r, g, b);
		added++;
	}
	/* the build reports the reduction on standard error each time */
	fflush(stderr);
	int saved = dup(2), null = open("/dev/null", O_WRONLY);
	dup2(null, 2);
	close(null);
	for(auto _ : state) benchmark::DoNotOptimize(palm_build());
	fflush(stderr);
	dup2(saved, 2);
	close(saved);
	state.counters["colours"] = n;
	state.counters["shades"] = palm_color_range();
}
BENCHMARK(BM_PaletteBuild)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
	/* the hall names its library and textures relative to the top */
	if(chdir(MARLCREST_SOURCE_DIR) != 0) return 1;
	benchmark::Initialize(&argc, argv);
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	char path[64];
	snprintf(path, sizeof path, "/tmp/scene_bench.%d.obj", (int)getpid());
	unlink(path);
	return 0;
}
