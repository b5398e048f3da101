// texture: binary PPM images loaded in two steps (colours registered, then
// converted to palette base indices once the palette is built).
#ifndef TEXTURE_H_
#define TEXTURE_H_

#include <stdio.h>

struct texture {
	int width, height;
	unsigned char *pixels;
	FILE *file;	/* pending file, positioned at the pixel data; null once converted */
};

texture *load_texture(const char *path);
unsigned char *get_texture_pixels(texture *tex);
void free_texture(texture *tex);
texture *tex_gen_checker(int width, int height, int xshift, int yshift, int color1, int color2);

#endif
