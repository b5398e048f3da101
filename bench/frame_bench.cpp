// marlcrest-bench: frame rate of the walkthrough's own set-up, view and drawing
// over a fixed 1,000-frame camera path through the hall, with no window.
//
//     marlcrest-bench [--copies N] [--runs N]
//
// --copies N draws N halls each frame: the walked one and N - 1 copies laid
// out beside it on a grid, nearest cells first, so that the cost of a larger
// scene can be compared per triangle. --runs sets how many timed laps give
// the median (7).
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "cvec.h"
#include "headless.h"
#include "rurid.h"
#include "walk.h"

namespace {

const int frames = 1000;

typedef walk_pose pose;

struct extent {
	float xmin = 1e30f, xmax = -1e30f, zmin = 1e30f, zmax = -1e30f;
};

extent hall_extent()
{
	extent e;
	for(mesh *m = scn.meshes; m; m = m->next) {
		int n = cvec_size(m->positions);
		for(int i = 0; i < n; i++) {
			e.xmin = std::min(e.xmin, m->positions[i].x);
			e.xmax = std::max(e.xmax, m->positions[i].x);
			e.zmin = std::min(e.zmin, m->positions[i].z);
			e.zmax = std::max(e.zmax, m->positions[i].z);
		}
	}
	return e;
}

/* One lap of an ellipse over 60% of the hall's floor, looking ahead along
 * the lap while glancing left and right, up and down. */
std::vector<pose> hall_path()
{
	extent e = hall_extent();
	float xmin = e.xmin, xmax = e.xmax, zmin = e.zmin, zmax = e.zmax;
	float cx = (xmin + xmax) / 2, cz = (zmin + zmax) / 2;
	float rx = (xmax - xmin) * 0.3f, rz = (zmax - zmin) * 0.3f;

	std::vector<pose> path;
	for(int i = 0; i < frames; i++) {
		double a = 2 * M_PI * i / frames;
		pose p;
		p.x = (float)(cx + rx * cos(a));
		p.z = (float)(cz + rz * sin(a));
		/* the lap runs counter-clockwise seen from above: ahead is its tangent */
		double dx = -rx * sin(a), dz = rz * cos(a);
		p.yaw = (float)(atan2(dx, -dz) * 180 / M_PI + 40 * sin(3 * a));
		p.pitch = (float)(20 * sin(5 * a));
		path.push_back(p);
	}
	return path;
}

uint64_t frame_hash()
{
	uint64_t h = 14695981039346656037ull; /* FNV-1a */
	for(int i = 0; i < mgl_fb.width * mgl_fb.height; i++) {
		h = (h ^ mgl_fb.pixels[i]) * 1099511628211ull;
	}
	return h;
}

/* World offsets of the copies beyond the walked hall: the cells of a grid
 * spaced a hall and a tenth apart, nearest to the walked cell first. */
std::vector<vec3> copy_offsets(int copies)
{
	extent e = hall_extent();
	float sx = (e.xmax - e.xmin) * 1.1f, sz = (e.zmax - e.zmin) * 1.1f;
	std::vector<std::pair<int, int>> cells;
	for(int r = 1; (int)cells.size() < copies - 1; r++) {
		for(int i = -r; i <= r; i++) {
			for(int j = -r; j <= r; j++) {
				if(std::max(abs(i), abs(j)) == r) cells.push_back({i, j});
			}
		}
	}
	std::stable_sort(cells.begin(), cells.end(), [](std::pair<int, int> a, std::pair<int, int> b) {
		return a.first * a.first + a.second * a.second < b.first * b.first + b.second * b.second;
	});
	std::vector<vec3> off;
	for(int k = 0; k < copies - 1; k++) off.push_back({cells[k].first * sx, 0, cells[k].second * sz});
	return off;
}

double run(const std::vector<pose> &path, const std::vector<vec3> &offsets)
{
	auto start = std::chrono::steady_clock::now();
	for(const pose &p : path) {
		if(offsets.empty()) {
			walk_show_pose(p);
			continue;
		}
		walk_set_pose(p);
		walk_frame();
		/* walk_frame leaves the view as the modelview matrix */
		for(const vec3 &o : offsets) {
			mgl_push_matrix();
			mgl_translate(o.x, o.y, o.z);
			scn_render(&scn);
			mgl_pop_matrix();
		}
		copy_frame(mgl_framebuffer());
	}
	std::chrono::duration<double> t = std::chrono::steady_clock::now() - start;
	return t.count();
}

} // namespace

int usage()
{
	fprintf(stderr, "usage: marlcrest-bench [--copies N] [--runs N]\n");
	return 2;
}

int main(int argc, char **argv)
{
	int copies = 1, runs = 7;
	for(int i = 1; i < argc; i++) {
		int *opt = !strcmp(argv[i], "--copies") ? &copies : !strcmp(argv[i], "--runs") ? &runs
											       : 0;
		if(!opt || i + 1 >= argc) return usage();
		char *end;
		long v = strtol(argv[++i], &end, 10);
		if(*end || v < 1 || v > 10000) return usage();
		*opt = (int)v;
	}

	if(headless_walk_start() == -1) {
		return 1;
	}
	std::vector<pose> path = hall_path();
	if(!scn.meshes) {
		fprintf(stderr, "marlcrest-bench: the hall has no meshes\n");
		return 1;
	}
	std::vector<vec3> offsets = copy_offsets(copies);
	long tris = 0;
	for(mesh *m = scn.meshes; m; m = m->next) tris += cvec_size(m->positions) / 3;
	tris *= copies;

	run(path, offsets); /* the first frame converts the textures; keep it out */
	std::vector<double> secs;
	for(int i = 0; i < runs; i++) {
		secs.push_back(run(path, offsets));
	}
	std::sort(secs.begin(), secs.end());
	double med = secs[runs / 2];
	printf("hall path x%d (%ld triangles), %d frames, median of %d runs: %.4f ms/frame,"
	       " %.1f ns/triangle, %.0f fps (fastest %.0f, slowest %.0f fps)\n",
		copies, tris, frames,
		runs, med * 1000 / frames, med * 1e9 / frames / tris, frames / med,
		frames / secs.front(), frames / secs.back());
	printf("last frame hash: %016llx\n", (unsigned long long)frame_hash());
	scn_destroy(&scn);
	mgl_free();
	return 0;
}
