// marlcrest-capture: renders the walkthrough with no window, through its own
// set-up, view and drawing code, and writes the frames as PNG images.
#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cvec.h"
#include "headless.h"
#include "pngimage.h"
#include "rurid.h"
#include "walk.h"

namespace {

const char *usage =
	"usage: marlcrest-capture [-s SCALE] [--scene FILE.obj] -o FILE.png X Z YAW PITCH\n"
	"       marlcrest-capture [-s SCALE] [--scene FILE.obj] -o PREFIX -p PATHFILE\n"
	"       marlcrest-capture [-s SCALE] [--scene FILE.obj] --fit -o FILE.png [YAW PITCH]\n"
	"Renders the scene (default data/hall.obj; the paths inside it are taken\n"
	"relative to the working directory) as the walkthrough shows it. X and Z\n"
	"place the eye (at height 2), YAW and PITCH turn it in degrees (pitch -90 to\n"
	"90, positive looks down). A path file holds one pose \"X Z YAW PITCH\" per\n"
	"line ('#' starts a comment); its frames go to PREFIX0000.png, PREFIX0001.png,\n"
	"... --fit looks at the whole scene from outside, from YAW and PITCH (default\n"
	"30 25), with the light at the eye. SCALE (1 to 16, default 1) enlarges each\n"
	"pixel to SCALE x SCALE.\n";

typedef walk_pose pose;

/* Finite numbers, and a pitch the mouse could reach. */
bool valid_pose(const pose &p)
{
	return isfinite(p.x) && isfinite(p.z) && isfinite(p.yaw) && p.pitch >= -90 && p.pitch <= 90;
}

/* Parses "X Z YAW PITCH" with nothing after it but blanks. */
bool parse_pose(const std::string &text, pose *p)
{
	std::istringstream in(text);
	in >> p->x >> p->z >> p->yaw >> p->pitch;
	if(in.fail()) {
		return false;
	}
	std::string rest;
	in >> rest;
	return rest.empty() && valid_pose(*p);
}

bool parse_number(const char *s, float *val)
{
	char *end;
	errno = 0;
	*val = strtof(s, &end);
	return end != s && !*end && !errno;
}

/* Reads the poses of a path file; false with a message on a bad line. */
bool read_path(const char *fname, std::vector<pose> *poses)
{
	std::ifstream in(fname);
	if(!in) {
		fprintf(stderr, "marlcrest-capture: cannot open %s: %s\n", fname, strerror(errno));
		return false;
	}
	std::string line;
	for(int lineno = 1; std::getline(in, line); lineno++) {
		size_t hash = line.find('#');
		if(hash != std::string::npos) line.erase(hash);
		if(line.find_first_not_of(" \t\r") == std::string::npos) continue;
		pose p;
		if(!parse_pose(line, &p)) {
			fprintf(stderr, "marlcrest-capture: %s:%d: expected X Z YAW PITCH, pitch -90 to 90\n",
				fname, lineno);
			return false;
		}
		poses->push_back(p);
	}
	if(poses->empty()) {
		fprintf(stderr, "marlcrest-capture: %s holds no pose\n", fname);
		return false;
	}
	return true;
}

/* Writes the frame buffer as an 8-bit palette image with the palette the
 * walkthrough uploaded, each pixel enlarged to scale x scale. */
bool write_png(const char *fname, int scale)
{
	int w = mgl_fb.width, h = mgl_fb.height;
	png_frame img;
	img.width = w * scale;
	img.height = h * scale;
	img.samples.resize((size_t)img.width * img.height);
	for(int y = 0; y < img.height; y++) {
		const unsigned char *src = mgl_fb.pixels + (size_t)(y / scale) * w;
		for(int x = 0; x < img.width; x++) {
			img.samples[(size_t)y * img.width + x] = src[x / scale];
		}
	}
	for(int i = 0; i < 256; i++) {
		img.palette.insert(img.palette.end(), {(uint8_t)hl.palette[i].r, (uint8_t)hl.palette[i].g, (uint8_t)hl.palette[i].b});
	}
	int res = png_frame_write(fname, img);
	if(res == -1) {
		fprintf(stderr, "marlcrest-capture: cannot create %s: %s\n", fname, strerror(errno));
	} else if(res == -2 && errno) {
		fprintf(stderr, "marlcrest-capture: failed to write %s: %s\n", fname, strerror(errno));
	} else if(res == -2) {
		fprintf(stderr, "marlcrest-capture: failed to write %s\n", fname);
	}
	return res == 0;
}

bool capture(const pose &p, const char *fname, int scale)
{
	walk_show_pose(p);
	return write_png(fname, scale);
}

/* The view from yaw and pitch that shows the scene's whole bounding box,
 * with the light at the eye, and a projection whose near and far planes
 * enclose the box. False when the scene holds no triangle. */
bool fit_view(float yaw, float pitch, walk_view *v)
{
	float lo[3] = {HUGE_VALF, HUGE_VALF, HUGE_VALF}, hi[3] = {-HUGE_VALF, -HUGE_VALF, -HUGE_VALF};
	for(mesh *m = scn.meshes; m; m = m->next) {
		for(int i = 0; i < cvec_size(m->positions); i++) {
			const float p[3] = {m->positions[i].x, m->positions[i].y, m->positions[i].z};
			if(!isfinite(p[0]) || !isfinite(p[1]) || !isfinite(p[2])) continue;
			for(int a = 0; a < 3; a++) {
				lo[a] = fminf(lo[a], p[a]);
				hi[a] = fmaxf(hi[a], p[a]);
			}
		}
	}
	if(lo[0] > hi[0]) {
		return false;
	}
	/* Looking at the box's centre along fwd, the eye goes back until every
	 * corner lies within nine tenths of the view's half-widths. */
	double t = yaw * M_PI / 180, ph = pitch * M_PI / 180;
	const double fwd[3] = {cos(ph) * sin(t), -sin(ph), -cos(ph) * cos(t)};
	const double right[3] = {cos(t), 0, sin(t)};
	const double up[3] = {sin(ph) * sin(t), cos(ph), -sin(ph) * cos(t)};
	double tan_y = 0.9 * tan(WALK_FOVY * M_PI / 360), tan_x = WALK_ASPECT * tan_y;
	double c[3], dist = 1e-3;
	for(int a = 0; a < 3; a++) c[a] = 0.5 * ((double)lo[a] + hi[a]);
	double depth[8];
	for(int k = 0; k < 8; k++) {
		double q[3], f = 0, x = 0, y = 0;
		for(int a = 0; a < 3; a++) {
			q[a] = (k >> a & 1 ? hi[a] : lo[a]) - c[a];
			f += q[a] * fwd[a];
			x += q[a] * right[a];
			y += q[a] * up[a];
		}
		depth[k] = f;
		dist = fmax(dist, fmax(fabs(x) / tan_x, fabs(y) / tan_y) - f);
	}
	double znear = HUGE_VAL, zfar = 0;
	for(int k = 0; k < 8; k++) {
		znear = fmin(znear, dist + depth[k]);
		zfar = fmax(zfar, dist + depth[k]);
	}
	v->x = (float)(c[0] - dist * fwd[0]);
	v->y = (float)(c[1] - dist * fwd[1]);
	v->z = (float)(c[2] - dist * fwd[2]);
	v->yaw = yaw;
	v->pitch = pitch;
	v->light[0] = v->x;
	v->light[1] = v->y;
	v->light[2] = v->z;
	mgl_matrix_mode(MGL_PROJECTION);
	mgl_load_identity();
	/* depth is kept for points from twice the near plane's distance
	 * (2fn / (f + n) < 2n) to the far plane, so the near plane goes at
	 * under half the nearest corner's distance */
	mgl_perspective(WALK_FOVY, WALK_ASPECT, (float)fmax(0.45 * znear, 1e-3 * dist), (float)(1.1 * zfar + 1e-3));
	return true;
}

} // namespace

int main(int argc, char **argv)
{
	const char *out = 0, *path = 0, *scene_path = WALK_SCENE;
	bool fit = false;
	int scale = 1;
	std::vector<const char *> args;
	for(int i = 1; i < argc; i++) {
		const char *a = argv[i];
		if(!strcmp(a, "--scene") && i + 1 < argc) {
			scene_path = argv[++i];
		} else if(!strcmp(a, "--fit")) {
			fit = true;
		} else if((!strcmp(a, "-o") || !strcmp(a, "-p") || !strcmp(a, "-s")) && i + 1 < argc) {
			const char *val = argv[++i];
			if(a[1] == 'o') {
				out = val;
			} else if(a[1] == 'p') {
				path = val;
			} else {
				char *end;
				long s = strtol(val, &end, 10);
				if(end == val || *end || s < 1 || s > 16) {
					fprintf(stderr, "marlcrest-capture: bad scale %s\n%s", val, usage);
					return 2;
				}
				scale = (int)s;
			}
		} else if(!strcmp(a, "-h") || !strcmp(a, "--help")) {
			fputs(usage, stdout);
			return 0;
		} else {
			args.push_back(a);
		}
	}

	std::vector<pose> poses;
	float fit_turn[2] = {30, 25}; /* yaw and pitch of --fit */
	if(fit) {
		if(!out || path || (args.size() != 0 && args.size() != 2)) {
			fputs(usage, stderr);
			return 2;
		}
		for(size_t i = 0; i < args.size(); i++) {
			if(!parse_number(args[i], &fit_turn[i])) {
				fprintf(stderr, "marlcrest-capture: bad number %s\n%s", args[i], usage);
				return 2;
			}
		}
		pose p = {0, 0, fit_turn[0], fit_turn[1]};
		if(!valid_pose(p)) {
			fprintf(stderr, "marlcrest-capture: bad pose: pitch must be between -90 and 90\n");
			return 2;
		}
	} else if(path) {
		if(!out || !args.empty()) {
			fputs(usage, stderr);
			return 2;
		}
		if(!read_path(path, &poses)) {
			return 1;
		}
	} else {
		pose p;
		float *vals[] = {&p.x, &p.z, &p.yaw, &p.pitch};
		if(!out || args.size() != 4) {
			fputs(usage, stderr);
			return 2;
		}
		for(int i = 0; i < 4; i++) {
			if(!parse_number(args[i], vals[i])) {
				fprintf(stderr, "marlcrest-capture: bad number %s\n%s", args[i], usage);
				return 2;
			}
		}
		if(!valid_pose(p)) {
			fprintf(stderr, "marlcrest-capture: bad pose: pitch must be between -90 and 90\n");
			return 2;
		}
		poses.push_back(p);
	}

	if(headless_walk_start(scene_path) == -1) {
		return 1;
	}

	int status = 0;
	if(fit) {
		walk_view v;
		if(!fit_view(fit_turn[0], fit_turn[1], &v)) {
			fprintf(stderr, "marlcrest-capture: %s holds no triangle to look at\n", scene_path);
			status = 1;
		} else {
			walk_show_view(v);
			status = write_png(out, scale) ? 0 : 1;
		}
	}
	for(size_t i = 0; i < poses.size() && !status && !fit; i++) {
		std::string fname = out;
		if(path) {
			char num[16];
			snprintf(num, sizeof num, "%04d.png", (int)i);
			fname += num;
		}
		if(!capture(poses[i], fname.c_str(), scale)) {
			status = 1;
		}
	}
	scn_destroy(&scn);
	mgl_free();
	return status;
}
