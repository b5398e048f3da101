// Fuzz target for the OBJ reader: any bytes as a scene file, loaded and
// destroyed; every mesh must come out as whole, readable triangles.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "cvec.h"
#include "palman.h"
#include "scene.h"

static char path[64];

static void remove_file()
{
	unlink(path);
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	snprintf(path, sizeof path, "/tmp/obj_fuzz.%d.obj", (int)getpid());
	atexit(remove_file);
	/* one progress line per mesh and material would drown the fuzzer */
	if(!freopen("/dev/null", "w", stdout)) abort();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	FILE *fp = fopen(path, "wb");
	if(!fp) abort();
	fwrite(data, 1, size, fp);
	fclose(fp);

	palm_clear();
	scene scn;
	scn_init(&scn);
	if(scn_load(&scn, path) != 0) abort();
	for(mesh *m = scn.meshes; m; m = m->next) {
		int n = cvec_size(m->positions);
		if(m->faces <= 0 || n != 3 * m->faces) abort();
		if(cvec_size(m->normals) > n || cvec_size(m->texcoords) > n) abort();
		/* touch every stored value so that a bad copy shows up */
		volatile float sum = 0;
		for(int i = 0; i < n; i++) sum = sum + m->positions[i].x;
		for(int i = 0; i < cvec_size(m->normals); i++) sum = sum + m->normals[i].z;
		for(int i = 0; i < cvec_size(m->texcoords); i++) sum = sum + m->texcoords[i].v;
	}
	scn_destroy(&scn);
	return 0;
}
