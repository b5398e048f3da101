// marlcrest-bench: frame rate of the walkthrough's own set-up, view and drawing
// over a fixed 1,000-frame camera path through the hall, with no window.
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "cvec.h"
#include "headless.h"
#include "rurid.h"
#include "walk.h"

namespace {

const int frames = 1000;
const int runs = 7;

typedef walk_pose pose;

/* One lap of an ellipse over 60% of the hall's floor, looking ahead along
 * the lap while glancing left and right, up and down. */
std::vector<pose> hall_path()
{
	float xmin = 1e30f, xmax = -1e30f, zmin = 1e30f, zmax = -1e30f;
	for(mesh *m = scn.meshes; m; m = m->next) {
		int n = cvec_size(m->positions);
		for(int i=0; i<n; i++) {
			xmin = std::min(xmin, m->positions[i].x);
			xmax = std::max(xmax, m->positions[i].x);
			zmin = std::min(zmin, m->positions[i].z);
			zmax = std::max(zmax, m->positions[i].z);
		}
	}
	float cx = (xmin + xmax) / 2, cz = (zmin + zmax) / 2;
	float rx = (xmax - xmin) * 0.3f, rz = (zmax - zmin) * 0.3f;

	std::vector<pose> path;
	for(int i=0; i<frames; i++) {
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
	uint64_t h = 14695981039346656037ull;	/* FNV-1a */
	for(int i=0; i<mgl_fb.width * mgl_fb.height; i++) {
		h = (h ^ mgl_fb.pixels[i]) * 1099511628211ull;
	}
	return h;
}

double run(const std::vector<pose> &path)
{
	auto start = std::chrono::steady_clock::now();
	for(const pose &p : path) {
		walk_show_pose(p);
	}
	std::chrono::duration<double> t = std::chrono::steady_clock::now() - start;
	return t.count();
}

}	// namespace

int main()
{
	if(headless_walk_start() == -1) {
		return 1;
	}
	std::vector<pose> path = hall_path();
	if(!scn.meshes) {
		fprintf(stderr, "marlcrest-bench: the hall has no meshes\n");
		return 1;
	}

	run(path);	/* the first frame converts the textures; keep it out */
	std::vector<double> secs;
	for(int i=0; i<runs; i++) {
		secs.push_back(run(path));
	}
	std::sort(secs.begin(), secs.end());
	double med = secs[runs / 2];
	printf("hall path, %d frames, median of %d runs: %.4f ms/frame, %.0f fps"
		" (fastest %.0f, slowest %.0f fps)\n", frames, runs, med * 1000 / frames,
		frames / med, frames / secs.front(), frames / secs.back());
	printf("last frame hash: %016llx\n", (unsigned long long)frame_hash());
	scn_destroy(&scn);
	mgl_free();
	return 0;
}
