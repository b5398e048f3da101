// texture: binary PPM images loaded in two steps (colours registered, then
// converted to palette base indices once the palette is built).

/** @file texture.h
 * Texture images from PPM files ("P6", maximum 1 to 65535), in two steps
 * because the palette can be built only once every colour is known:
 * load_texture() registers the image's colours with the palette manager,
 * and get_texture_pixels(), after palm_build(), reads the file again as
 * colour indices. Bind the result with
 * mgl_teximage(tex->width, tex->height, get_texture_pixels(tex)).
 */
#ifndef TEXTURE_H_
#define TEXTURE_H_

/* Loaded images are drawn at powers of two up to this size; files up to
 * TEX_MAX_FILE_SIDE on a side are resampled to it. */
#define TEX_MAX_SIDE 2048
#define TEX_MAX_FILE_SIDE 4096

struct texture {
	int width, height; /* as drawn */
	unsigned char *pixels;
	/* until converted, the image file (read again then, so that no file
	 * stays open between loading and the first frame) and its size in the
	 * file; null once converted and for generated images */
	char *path;
	int file_width, file_height;
};

/** Reads the image's header and registers its colours; a side that is not a
 * power of two up to 2048 is resampled to the next one (at most 2048), with
 * a "resampled texture" line on standard error. Files up to 4096 on a side.
 * @return the record, or null after a message on standard error ("failed to
 * open texture", "invalid pixmap", "texture too large", "unexpected EOF
 * while reading", each with the path and the reason); null without one when
 * memory runs out. */
texture *load_texture(const char *path);
/** The image as width x height colour indices, rows from the top: converted
 * from the file on the first call (colours never registered take their
 * nearest base colour), the same array afterwards.
 * @return null when memory runs out (a later call tries again) or, after
 * "failed to read texture again: PATH: REASON", when the file changed or
 * went (for good). */
unsigned char *get_texture_pixels(texture *tex);
/** Frees the record and its pixels; null is accepted. */
void free_texture(texture *tex);
/** A width x height checkerboard of the palette indices color1 and color2
 * (low 8 bits), squares of 2^xshift x 2^yshift texels.
 * @return null for a size below 1 or beyond the int range, a shift outside
 * 0 to 31, or no memory. */
texture *tex_gen_checker(int width, int height, int xshift, int yshift, int color1, int color2);

#endif
