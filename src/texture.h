// texture: binary PPM images loaded in two steps (colours registered, then
// converted to palette base indices once the palette is built).
#ifndef TEXTURE_H_
#define TEXTURE_H_

/* Loaded images are drawn at powers of two up to this size; files up to
 * TEX_MAX_FILE_SIDE on a side are resampled to it. */
#define TEX_MAX_SIDE	2048
#define TEX_MAX_FILE_SIDE	4096

struct texture {
	int width, height;	/* as drawn */
	unsigned char *pixels;
	/* until converted, the image file (read again then, so that no file
	 * stays open between loading and the first frame) and its size in the
	 * file; null once converted and for generated images */
	char *path;
	int file_width, file_height;
};

texture *load_texture(const char *path);
unsigned char *get_texture_pixels(texture *tex);
void free_texture(texture *tex);
texture *tex_gen_checker(int width, int height, int xshift, int yshift, int color1, int color2);

#endif
