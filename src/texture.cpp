// texture: binary PPM images loaded in two steps (colours registered, then
// converted to palette base indices once the palette is built).
#include "texture.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "palman.h"
#include "rfile.h"

#define WHY_LEN 96

struct ppm_info {
	int width, height, maxval;
};

static bool is_space(int c)
{
	return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

/* Reads one header number: white space and "#" comments (to the end of
 * their line) before it, at least one of them, then decimal digits. Values
 * saturate at 99,999,999, beyond any accepted field. Leaves the byte after
 * the digits in *next. */
static bool read_field(FILE *fp, const char *name, int *val, int *next, char *why)
{
	int c = getc(fp);
	bool sep = false;
	for(;;) {
		if(c == '#') {
			while((c = getc(fp)) != EOF && c != '\n' && c != '\r') {
			}
			sep = true;
		} else if(is_space(c)) {
			sep = true;
			c = getc(fp);
		} else {
			break;
		}
	}
	if(c == EOF) {
		snprintf(why, WHY_LEN, "the file ends before the %s", name);
		return false;
	}
	if(!sep || c < '0' || c > '9') {
		snprintf(why, WHY_LEN, "the %s is not a number", name);
		return false;
	}
	long v = 0;
	for(; c >= '0' && c <= '9'; c = getc(fp)) {
		v = v * 10 + (c - '0');
		if(v > 99999999) v = 99999999;
	}
	*val = (int)v;
	*next = c;
	return true;
}

/* Reads the header as the format has it: "P6", then width, height and
 * maximum, each after white space or comments, then exactly one white-space
 * byte, after which the pixel data starts. On failure why says what is
 * wrong. */
static bool read_header(FILE *fp, ppm_info *h, char *why)
{
	if(getc(fp) != 'P' || getc(fp) != '6') {
		snprintf(why, WHY_LEN, "not a binary pixmap (P6)");
		return false;
	}
	int next;
	if(!read_field(fp, "width", &h->width, &next, why)) return false;
	ungetc(next, fp);
	if(!read_field(fp, "height", &h->height, &next, why)) return false;
	ungetc(next, fp);
	if(!read_field(fp, "maximum", &h->maxval, &next, why)) return false;
	if(h->width == 0 || h->height == 0) {
		snprintf(why, WHY_LEN, "the image is empty (%d x %d)", h->width, h->height);
		return false;
	}
	if(h->maxval == 0 || h->maxval > 65535) {
		snprintf(why, WHY_LEN, "maximum %d is not supported (1 to 65535)", h->maxval);
		return false;
	}
	if(!is_space(next)) {
		snprintf(why, WHY_LEN, "no white space after the maximum");
		return false;
	}
	return true;
}

/* The power of two up to TEX_MAX_SIDE that a side of the file is drawn
 * at: the next one up, so that no pixel is lost below the maximum. */
static int drawn_side(int side)
{
	int s = 1;
	while(s < side && s < TEX_MAX_SIDE) s *= 2;
	return s;
}

/* One sample scaled from 0..maxval to 0..255, rounded; a sample above the
 * maximum counts as the maximum. */
static unsigned char scale_sample(const unsigned char *p, int maxval)
{
	unsigned v = maxval > 255 ? (unsigned)p[0] << 8 | p[1] : p[0];
	if(v > (unsigned)maxval) v = (unsigned)maxval;
	if(maxval == 255) return (unsigned char)v;
	return (unsigned char)((v * 255 + (unsigned)maxval / 2) / (unsigned)maxval);
}

/* Reads the pixel data and calls fn(r, g, b) for every texel of the
 * dw x dh image it is drawn as, row by row; each texel takes the file pixel
 * nearest its centre, so resampling adds no colour the file does not hold.
 * Reads through the last row either way. Returns the data bytes read, short
 * of the whole when the file ends early, or -1 without memory. */
template<typename F>
static long read_texels(FILE *fp, const ppm_info &h, int dw, int dh, F fn)
{
	int bytes = h.maxval > 255 ? 2 : 1;
	size_t rowbytes = (size_t)h.width * 3 * bytes;
	unsigned char *row = (unsigned char *)malloc(rowbytes);
	if(!row) return -1;
	long got = 0;
	int y = 0;
	for(int sy = 0; sy < h.height; sy++) {
		size_t n = fread(row, 1, rowbytes, fp);
		got += (long)n;
		if(n < rowbytes) break;
		/* the drawn rows whose centres fall in this file row; sides of at
		 * most 4096 keep (2y + 1) x height within an int */
		for(; y < dh && (2 * y + 1) * h.height / (2 * dh) == sy; y++) {
			for(int x = 0; x < dw; x++) {
				const unsigned char *p = row + (size_t)((2 * x + 1) * h.width / (2 * dw)) * 3 * bytes;
				fn(scale_sample(p, h.maxval), scale_sample(p + bytes, h.maxval),
					scale_sample(p + 2 * bytes, h.maxval));
			}
		}
	}
	free(row);
	return got;
}

static texture *fail_load(texture *tex, FILE *fp)
{
	fclose(fp);
	free(tex->path);
	free(tex);
	return 0;
}

texture *load_texture(const char *path)
{
	texture *tex = (texture *)calloc(1, sizeof *tex);
	if(!tex) {
		return 0;
	}
	const char *refused;
	FILE *fp = rf_open(path, "rb", &refused);
	if(!fp) {
		fprintf(stderr, "failed to open texture: %s: %s\n", path, refused);
		free(tex);
		return 0;
	}
	ppm_info h;
	char why[WHY_LEN];
	if(!read_header(fp, &h, why)) {
		fprintf(stderr, "invalid pixmap: %s: %s\n", path, why);
		return fail_load(tex, fp);
	}
	if(h.width > TEX_MAX_FILE_SIDE || h.height > TEX_MAX_FILE_SIDE) {
		fprintf(stderr, "texture too large: %s: %d x %d, at most %d x %d\n", path, h.width, h.height,
			TEX_MAX_FILE_SIDE, TEX_MAX_FILE_SIDE);
		return fail_load(tex, fp);
	}
	size_t len = strlen(path) + 1;
	if(!(tex->path = (char *)malloc(len))) {
		return fail_load(tex, fp);
	}
	memcpy(tex->path, path, len);
	tex->file_width = h.width;
	tex->file_height = h.height;
	tex->width = drawn_side(h.width);
	tex->height = drawn_side(h.height);

	long want = (long)h.width * h.height * 3 * (h.maxval > 255 ? 2 : 1);
	long got = read_texels(fp, h, tex->width, tex->height, [](int r, int g, int b) {
		palm_add_texel(r, g, b); /* without memory a colour maps to its nearest at conversion */
	});
	if(got < 0) {
		return fail_load(tex, fp);
	}
	if(got < want) {
		fprintf(stderr, "unexpected EOF while reading: %s: %ld of %ld bytes of pixel data\n", path, got, want);
		return fail_load(tex, fp);
	}
	fclose(fp);
	if(tex->width != h.width || tex->height != h.height) {
		fprintf(stderr, "resampled texture: %s: %d x %d to %d x %d\n", path, h.width, h.height,
			tex->width, tex->height);
	}
	return tex;
}

unsigned char *get_texture_pixels(texture *tex)
{
	if(tex->pixels) {
		return tex->pixels;
	}
	if(!tex->path) {
		return 0;
	}
	size_t npix = (size_t)tex->width * tex->height;
	unsigned char *pix = (unsigned char *)malloc(npix);
	if(!pix) {
		return 0; /* still pending: a later call tries again */
	}

	/* the file was whole when it was loaded; it is read again here */
	char why[WHY_LEN] = "";
	ppm_info h;
	const char *refused;
	FILE *fp = rf_open(tex->path, "rb", &refused);
	long got = -1;
	if(!fp) {
		snprintf(why, WHY_LEN, "%s", refused);
	} else if(read_header(fp, &h, why)) {
		if(h.width != tex->file_width || h.height != tex->file_height) {
			snprintf(why, WHY_LEN, "now %d x %d, was %d x %d", h.width, h.height, tex->file_width,
				tex->file_height);
		} else {
			unsigned char *dst = pix;
			got = read_texels(fp, h, tex->width, tex->height, [&dst](int r, int g, int b) {
				*dst++ = (unsigned char)palm_texel_base(r, g, b);
			});
			/* if it has shrunk since, the missing texels take index 0 */
			if(got >= 0) memset(dst, 0, npix - (size_t)(dst - pix));
		}
	}
	if(fp) fclose(fp);
	if(got < 0) {
		if(fp && !why[0]) {
			free(pix);
			return 0; /* no memory for the row: still pending */
		}
		fprintf(stderr, "failed to read texture again: %s: %s\n", tex->path, why);
		free(pix);
		pix = 0;
	}
	free(tex->path);
	tex->path = 0;
	tex->pixels = pix;
	return pix;
}

void free_texture(texture *tex)
{
	if(!tex) {
		return;
	}
	free(tex->path);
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
	texture *tex = (texture *)calloc(1, sizeof *tex);
	unsigned char *pix = (unsigned char *)malloc((size_t)width * height);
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
