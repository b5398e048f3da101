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

#include "headless.h"
#include "pngimage.h"
#include "rurid.h"
#include "walk.h"

namespace {

const char *usage =
	"usage: marlcrest-capture [-s SCALE] -o FILE.png X Z YAW PITCH\n"
	"       marlcrest-capture [-s SCALE] -o PREFIX -p PATHFILE\n"
	"Run from the directory that holds data/hall.obj. X and Z place the eye\n"
	"(at height 2), YAW and PITCH turn it in degrees (pitch -90 to 90, positive\n"
	"looks down). A path file holds one pose \"X Z YAW PITCH\" per line ('#'\n"
	"starts a comment); its frames go to PREFIX0000.png, PREFIX0001.png, ...\n"
	"SCALE (1 to 16, default 1) enlarges each pixel to SCALE x SCALE.\n";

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
		img.palette.insert(img.palette.end(), {(uint8_t)hl.palette[i].r, (uint8_t)hl.palette[i].g,
			(uint8_t)hl.palette[i].b});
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

}	// namespace

int main(int argc, char **argv)
{
	const char *out = 0, *path = 0;
	int scale = 1;
	std::vector<const char*> args;
	for(int i=1; i<argc; i++) {
		const char *a = argv[i];
		if((!strcmp(a, "-o") || !strcmp(a, "-p") || !strcmp(a, "-s")) && i + 1 < argc) {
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
	if(path) {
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
		for(int i=0; i<4; i++) {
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

	if(headless_walk_start() == -1) {
		return 1;
	}

	int status = 0;
	for(size_t i=0; i<poses.size() && !status; i++) {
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
