// palman: turns the scene's base colours into one 256-entry palette in which
// every colour owns a run of shades from black up to itself.
#include "palman.h"

#include <string.h>

#define PALM_MAX	256

/* The one palette manager; all zero at program start. */
static struct {
	unsigned char colors[PALM_MAX][3];	/* colour list, in registration order */
	int ncol;
	unsigned char pal[PALM_MAX][3];	/* built palette */
	int pcol;	/* entries filled by the last build */
	int base_index[PALM_MAX];
	int range;	/* entries per colour, from the last build */
} palm;

void palm_clear()
{
	palm.ncol = 0;
}

int palm_add_color(int r, int g, int b)
{
	if(palm.ncol >= PALM_MAX) {
		return -1;
	}
	unsigned char *c = palm.colors[palm.ncol++];
	c[0] = (unsigned char)r;
	c[1] = (unsigned char)g;
	c[2] = (unsigned char)b;
	return 0;
}

int palm_color_index(int r, int g, int b)
{
	unsigned char cr = (unsigned char)r, cg = (unsigned char)g, cb = (unsigned char)b;
	for(int i = 0; i < palm.ncol; i++) {
		const unsigned char *c = palm.colors[i];
		if(c[0] == cr && c[1] == cg && c[2] == cb) {
			return i;
		}
	}
	return -1;
}

int palm_build()
{
	if(!palm.ncol) {
		return -1;
	}
	palm.range = PALM_MAX / palm.ncol;

	if(palm.range < 2) {
		/* no room for shades: every colour is a run of one entry */
		memcpy(palm.pal, palm.colors, (size_t)palm.ncol * 3);
		for(int i = 0; i < palm.ncol; i++) {
			palm.base_index[i] = i;
		}
		palm.pcol = palm.ncol;
		return 0;
	}

	for(int i = 0; i < palm.ncol; i++) {
		int base = i * palm.range;
		palm.base_index[i] = base;
		for(int j = 0; j < 3; j++) {
			/* step x (range - 1) <= c x 256 <= 65280, so the running sum
			 * fits 16 bits and its high byte is the shade */
			unsigned short step = (unsigned short)(palm.colors[i][j] * 256 / (palm.range - 1));
			unsigned short acc = 0;
			for(int k = 0; k < palm.range; k++) {
				palm.pal[base + k][j] = (unsigned char)(acc >> 8);
				acc = (unsigned short)(acc + step);
			}
		}
	}
	palm.pcol = palm.ncol * palm.range;
	return palm.pcol;
}

unsigned char *palm_palette()
{
	return palm.pal[0];
}

int palm_palette_size()
{
	return palm.pcol;
}

int palm_color_base(int r, int g, int b)
{
	int i = palm_color_index(r, g, b);
	return i < 0 ? -1 : palm.base_index[i];
}

int palm_color_range()
{
	return palm.range;
}
