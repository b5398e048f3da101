// dos-golden: judges the frames that MCAPTURE.EXE wrote in DOSBox (F0000.PGM,
// ... and PALETTE.PAL). Each must equal the DOS golden image of its pose
// exactly (indices and palette), and may differ from the Linux golden of the
// pose in at most 0.5% of its pixels' colours: the x87 arithmetic of the DOS
// build rounds differently from SSE2, nothing else may change the picture.
//   dos-golden check FRAMES DOS_GOLDEN LINUX_GOLDEN N
//   dos-golden pin FRAMES DOS_GOLDEN N       (writes DOS_GOLDEN/0000.png, ...)
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <string>

#include "pngimage.h"

namespace {

const double MAX_DIFFERENT = 0.005;

std::string numbered(const std::string &dir, const char *fmt, int i)
{
	char name[32];
	snprintf(name, sizeof name, fmt, i);
	return dir + "/" + name;
}

std::string slurp(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// F%04d.PGM (binary grey map: the indices) with PALETTE.PAL beside it
bool read_dos_frame(const std::string &dir, int i, png_frame *f)
{
	std::string pgm = slurp(numbered(dir, "F%04d.PGM", i));
	std::string pal = slurp(dir + "/PALETTE.PAL");
	int w, h, maxval, used = 0;
	if(sscanf(pgm.c_str(), "P5 %d %d %d%n", &w, &h, &maxval, &used) != 3 || maxval != 255 || w <= 0 || h <= 0 || pgm.size() != (size_t)used + 1 + (size_t)w * h || pal.size() != 768) {
		fprintf(stderr, "dos-golden: %s: not a frame of MCAPTURE.EXE\n", numbered(dir, "F%04d.PGM", i).c_str());
		return false;
	}
	f->width = w;
	f->height = h;
	f->bits = 8;
	f->samples.assign(pgm.begin() + used + 1, pgm.end());
	for(auto &s : f->samples)
		s = (uint8_t)s;
	f->palette.assign(pal.begin(), pal.end());
	return true;
}

bool read_png(const std::string &path, png_frame *f)
{
	if(!png_frame_read(path, f) || f->palette.empty()) {
		fprintf(stderr, "dos-golden: %s: cannot read it as a palette image\n", path.c_str());
		return false;
	}
	return true;
}

// pixels whose colours differ; -1 when the sizes differ
long colour_differences(const png_frame &a, const png_frame &b)
{
	if(a.width != b.width || a.height != b.height)
		return -1;
	long n = 0;
	for(size_t p = 0; p < a.samples.size(); p++) {
		size_t ia = 3 * (size_t)a.samples[p], ib = 3 * (size_t)b.samples[p];
		if(ia + 3 > a.palette.size() || ib + 3 > b.palette.size() || memcmp(&a.palette[ia], &b.palette[ib], 3) != 0)
			n++;
	}
	return n;
}

bool check(const std::string &frames, const std::string &dos_dir, const std::string &linux_dir, int i)
{
	png_frame got, dos, lin;
	if(!read_dos_frame(frames, i, &got))
		return false;
	std::string dos_path = numbered(dos_dir, "%04d.png", i);
	if(!read_png(dos_path, &dos) || !read_png(numbered(linux_dir, "%04d.png", i), &lin))
		return false;
	bool ok = true;
	if(got.width != dos.width || got.height != dos.height || got.samples != dos.samples || got.palette != dos.palette) {
		ok = false;
		size_t p = 0;
		while(p < got.samples.size() && p < dos.samples.size() && got.samples[p] == dos.samples[p])
			p++;
		std::string out = numbered(frames, "got_%04d.png", i);
		png_frame_write(out, got);
		if(got.palette != dos.palette && got.samples == dos.samples)
			fprintf(stderr, "pose %d: the palette differs from %s (got: %s)\n", i, dos_path.c_str(), out.c_str());
		else
			fprintf(stderr, "pose %d: differs from %s first at pixel (%d, %d) (got: %s)\n", i,
				dos_path.c_str(), (int)(p % got.width), (int)(p / got.width), out.c_str());
	}
	long diff = colour_differences(got, lin);
	long limit = (long)(MAX_DIFFERENT * got.width * got.height);
	printf("pose %d: %ld of %d pixels differ from the Linux golden (at most %ld)\n", i, diff,
		got.width * got.height, limit);
	if(diff < 0 || diff > limit) {
		fprintf(stderr, "pose %d: too far from the Linux golden\n", i);
		ok = false;
	}
	return ok;
}

} // namespace

int main(int argc, char **argv)
{
	if(argc == 6 && !strcmp(argv[1], "check")) {
		int n = atoi(argv[5]);
		bool ok = n > 0;
		for(int i = 0; i < n; i++)
			ok = check(argv[2], argv[3], argv[4], i) && ok;
		return ok ? 0 : 1;
	}
	if(argc == 5 && !strcmp(argv[1], "pin")) {
		int n = atoi(argv[4]);
		for(int i = 0; i < n; i++) {
			png_frame f;
			if(!read_dos_frame(argv[2], i, &f) || png_frame_write(numbered(argv[3], "%04d.png", i), f) != 0)
				return 1;
		}
		return 0;
	}
	fprintf(stderr, "usage: dos-golden check FRAMES DOS_GOLDEN LINUX_GOLDEN N\n"
			"       dos-golden pin FRAMES DOS_GOLDEN N\n");
	return 2;
}
