// texture: binary PPM images loaded in two steps (colours registered, then
// converted to palette base indices once the palette is built).
#include "texture.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "palman.h"
#include "rfile.h"

/* Header lines are read in pieces of at most 63 characters; the rest of a
 * longer line comes back as the next line. */
#define HDR_LINE	64

/* Reads a base-10 int the way "%d" does (leading blanks, optional sign),
 * refusing values outside the int range instead of letting them wrap. */
static bool read_int(const char *s, const char **end, int *val)
{
	char *e;
	errno = 0;
	long long v = strtoll(s, &e, 10);
	if(e == s || errno == ERANGE || v < INT_MIN || v > INT_MAX) {
		return false;
	}
	*end = e;
	*val = (int)v;
	return true;
}

/* Reads the header up to the byte after the maximum's line; the image size
 * is refused unless width x height x 3 fits an int, so that neither pass
 * over the pixel data nor the index array can overflow. */
static bool read_header(FILE *fp, int *width, int *height)
{
	char line[HDR_LINE];
	int state = 0;
	while(state < 3) {
		if(!fgets(line, sizeof line, fp)) {
			return false;
		}
		if(line[0] == '#') {
			continue;
		}
		const char *p;
		int w, h, max;
		switch(state) {
		case 0:
			if(line[0] != 'P' || line[1] != '6') return false;
			break;
		case 1:
			if(!read_int(line, &p, &w) || !read_int(p, &p, &h)) return false;
			if(w <= 0 || h <= 0 || (long long)w * h * 3 > INT_MAX) return false;
			*width = w;
			*height = h;
			break;
		case 2:
			if(!read_int(line, &p, &max) || max != 255) return false;
			break;
		}
		state++;
	}
	return true;
}

/* Calls fn(r, g, b) for each of npix pixels in file order; returns the
 * number of pixels that were read whole before the data ran out. */
template<typename F>
static int read_pixels(FILE *fp, int npix, F fn)
{
	unsigned char buf[3 * 1024];
	int done = 0;
	while(done < npix) {
		int want = npix - done < 1024 ? npix - done : 1024;
		int got = (int)(fread(buf, 1, (size_t)want * 3, fp) / 3);
		for(int i = 0; i < got; i++) {
			fn(buf[i * 3], buf[i * 3 + 1], buf[i * 3 + 2]);
		}
		done += got;
		if(got < want) break;
	}
	return done;
}

static texture *fail_load(texture *tex, const char *msg, const char *path)
{
	fprintf(stderr, msg, path);
	fclose(tex->file);
	free(tex);
	return 0;
}

texture *load_texture(const char *path)
{
	texture *tex = (texture*)calloc(1, sizeof *tex);
	if(!tex) {
		return 0;
	}
	const char *why;
	if(!(tex->file = rf_open(path, "rb", &why))) {
		fprintf(stderr, "failed to open texture: %s: %s\n", path, why);
		free(tex);
		return 0;
	}
	if(!read_header(tex->file, &tex->width, &tex->height)) {
		return fail_load(tex, "invalid pixmap: %s\n", path);
	}
	long start = ftell(tex->file);

	int npix = tex->width * tex->height;
	int got = read_pixels(tex->file, npix, [](int r, int g, int b) {
		if(palm_color_index(r, g, b) == -1) {
			palm_add_color(r, g, b);	/* a full list leaves the colour without a run */
		}
	});
	if(got < npix) {
		return fail_load(tex, "unexpected EOF while reading: %s\n", path);
	}
	fseek(tex->file, start, SEEK_SET);
	return tex;
}

unsigned char *get_texture_pixels(texture *tex)
{
	if(tex->pixels) {
		return tex->pixels;
	}
	if(!tex->file) {
		return 0;
	}
	int npix = tex->width * tex->height;
	unsigned char *pix = (unsigned char*)malloc(npix);
	if(!pix) {
		return 0;	/* still pending: a later call tries again */
	}

	unsigned char *dst = pix;
	int got = read_pixels(tex->file, npix, [&dst](int r, int g, int b) {
		int base = palm_color_base(r, g, b);
		*dst++ = base < 0 ? 0 : (unsigned char)base;
	});
	/* The file was whole when it was loaded; if it has shrunk since, the
	 * missing pixels take index 0 like any unknown colour. */
	memset(pix + got, 0, npix - got);

	fclose(tex->file);
	tex->file = 0;
	tex->pixels = pix;
	return pix;
}

void free_texture(texture *tex)
{
	if(!tex) {
		return;
	}
	if(tex->file) {
		fclose(tex->file);
	}
	free(tex->pixels);
	free(tex);
}

texture *tex_gen_checker(int width, int height, int xshift, int yshift, int color1, int color2)
{
	/* refuse sizes the index array cannot hold and shifts that C leaves undefined */
	if(width <= 0 || height <= 0 || (long long)width * height > INT_MAX ||
			xshift < 0 || xshift > 31 || yshift < 0 || yshift > 31) {
		return 0;
	}
	texture *tex = (texture*)calloc(1, sizeof *tex);
	unsigned char *pix = (unsigned char*)malloc((size_t)width * height);
	if(!tex || !pix) {
		free(tex);
		free(pix);
		return 0;
	}
	tex->width = width;
	tex->height = height;
	tex->pixels = pix;

	unsigned char c[2] = {(unsigned char)color1, (unsigned char)color2};
	for(int y = 0; y < height; y++) {
		int ybit = y >> yshift;
		for(int x = 0; x < width; x++) {
			*pix++ = c[((x >> xshift) ^ ybit) & 1];
		}
	}
	return tex;
}
