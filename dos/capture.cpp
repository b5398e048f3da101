// MCAPTURE.EXE: the DOS build of the frame capture. It starts the walkthrough
// on the window-less platform services, as the capture tool does, shows each
// pose of a path file ("X Z YAW PITCH" a line, '#' starts a comment) and
// writes the frames as OUTDIR\F0000.PGM, F0001.PGM, ... (palette indices as
// grey levels) with the palette in OUTDIR\PALETTE.PAL (256 RGB triples, 0-255).
//   MCAPTURE PATHFILE OUTDIR
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "headless.h"
#include "rurid.h"
#include "walk.h"

static bool write_file(const char *name, const void *head, size_t nhead, const void *data, size_t n)
{
	FILE *fp = fopen(name, "wb");
	if(!fp) {
		perror(name);
		return false;
	}
	bool ok = fwrite(head, 1, nhead, fp) == nhead && fwrite(data, 1, n, fp) == n;
	if(fclose(fp) != 0 || !ok) {
		perror(name);
		return false;
	}
	return true;
}

int main(int argc, char **argv)
{
	if(argc != 3) {
		fprintf(stderr, "usage: MCAPTURE PATHFILE OUTDIR\n");
		return 2;
	}
	FILE *path = fopen(argv[1], "r");
	if(!path) {
		perror(argv[1]);
		return 1;
	}
	if(headless_walk_start() == -1)
		return 1;

	char name[128], line[256];
	int frames = 0, lineno = 0;
	while(fgets(line, sizeof line, path)) {
		lineno++;
		char *hash = strchr(line, '#');
		if(hash)
			*hash = 0;
		walk_pose p;
		char rest;
		int n = sscanf(line, "%f %f %f %f %c", &p.x, &p.z, &p.yaw, &p.pitch, &rest);
		if(n == EOF || (n <= 0 && strspn(line, " \t\r\n") == strlen(line)))
			continue;
		if(n != 4) {
			fprintf(stderr, "%s:%d: expected X Z YAW PITCH\n", argv[1], lineno);
			return 1;
		}
		walk_show_pose(p);
		char head[32];
		int nhead = snprintf(head, sizeof head, "P5\n%d %d\n255\n", mgl_fb.width, mgl_fb.height);
		snprintf(name, sizeof name, "%s\\F%04d.PGM", argv[2], frames);
		if(!write_file(name, head, (size_t)nhead, hl.last_frame, (size_t)mgl_fb.width * mgl_fb.height))
			return 1;
		frames++;
	}
	fclose(path);

	unsigned char pal[256 * 3];
	for(int i = 0; i < 256; i++) {
		pal[3 * i] = (unsigned char)hl.palette[i].r;
		pal[3 * i + 1] = (unsigned char)hl.palette[i].g;
		pal[3 * i + 2] = (unsigned char)hl.palette[i].b;
	}
	snprintf(name, sizeof name, "%s\\PALETTE.PAL", argv[2]);
	if(!write_file(name, "", 0, pal, sizeof pal))
		return 1;
	printf("%d frames\n", frames);
	scn_destroy(&scn);
	mgl_free();
	return 0;
}
