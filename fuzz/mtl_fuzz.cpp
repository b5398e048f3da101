// Fuzz target for the MTL reader: any bytes as a material library, named by
// a small fixed scene file, then the first render's texture conversion.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "palman.h"
#include "scene.h"

static char lib_path[64], obj_path[64];

/* A 2 x 2 texture that seeds can name as "map_Kd mtl_fuzz.ppm". */
static const char TEXTURE[] = "mtl_fuzz.ppm";

static void remove_files()
{
	unlink(lib_path);
	unlink(obj_path);
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	snprintf(lib_path, sizeof lib_path, "/tmp/mtl_fuzz.%d.mtl", (int)getpid());
	snprintf(obj_path, sizeof obj_path, "/tmp/mtl_fuzz.%d.obj", (int)getpid());
	atexit(remove_files);
	FILE *fp = fopen(obj_path, "wb");
	if(!fp) abort();
	fprintf(fp, "mtllib %s\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl a\nf 1 2 3\n", lib_path);
	fclose(fp);
	fp = fopen(TEXTURE, "wb");
	if(!fp) abort();
	fprintf(fp, "P6\n2 2\n255\n");
	static const unsigned char px[12] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 0, 0};
	fwrite(px, 1, sizeof px, fp);
	fclose(fp);
	if(!freopen("/dev/null", "w", stdout)) abort();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	FILE *fp = fopen(lib_path, "wb");
	if(!fp) abort();
	fwrite(data, 1, size, fp);
	fclose(fp);

	palm_clear();
	palm_add_color(255, 255, 255);
	scene scn;
	scn_init(&scn);
	if(scn_load(&scn, obj_path) != 0) abort();
	palm_build();
	for(material *m = scn.materials; m; m = m->next) {
		if(m->red < 0 || m->red > 255 || m->green < 0 || m->green > 255 || m->blue < 0 || m->blue > 255)
			abort();
		if(m->tex && !get_texture_pixels(m->tex)) abort();
	}
	scn_destroy(&scn);
	return 0;
}
