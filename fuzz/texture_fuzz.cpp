// Fuzz target for the texture loader: any bytes as a PPM file, loaded,
// converted after a palette build and freed, with no file handle left open.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "palman.h"
#include "texture.h"

static char path[64];
static int free_fd = -1; /* lowest free descriptor at start; a leak moves it */

static void remove_file()
{
	unlink(path);
}

static int lowest_free_fd()
{
	int fd = dup(0);
	close(fd);
	return fd;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	snprintf(path, sizeof path, "/tmp/texture_fuzz.%d.ppm", (int)getpid());
	atexit(remove_file);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	FILE *fp = fopen(path, "wb");
	if(!fp) abort();
	fwrite(data, 1, size, fp);
	fclose(fp);
	if(free_fd < 0) free_fd = lowest_free_fd();

	palm_clear();
	palm_add_color(255, 255, 255);
	texture *tex = load_texture(path);
	if(tex) {
		if(tex->width <= 0 || tex->height <= 0 || !tex->path || tex->pixels) abort();
		/* drawn at powers of two the renderer samples */
		if(tex->width & (tex->width - 1) || tex->height & (tex->height - 1) || tex->width > TEX_MAX_SIDE || tex->height > TEX_MAX_SIDE) abort();
		palm_build();
		unsigned char *pix = get_texture_pixels(tex);
		if(!pix || tex->path || get_texture_pixels(tex) != pix) abort();
		/* every texel is a base index of the built palette */
		int n = tex->width * tex->height, top = palm_palette_size();
		for(int i = 0; i < n; i++) {
			if(pix[i] >= top) abort();
		}
		free_texture(tex);
	}
	if(lowest_free_fd() != free_fd) abort();
	return 0;
}
