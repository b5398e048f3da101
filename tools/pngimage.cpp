// pngimage: single-channel PNG images read and written whole.
#include "pngimage.h"

#include <errno.h>
#include <png.h>
#include <stdio.h>

namespace {

/* Closes the file and frees libpng's records on every way out. */
struct png_file {
	FILE *fp;
	bool writing;
	png_structp png = 0;
	png_infop info = 0;
	png_file(const std::string &path, bool w) : fp(fopen(path.c_str(), w ? "wb" : "rb")), writing(w) {}
	~png_file()
	{
		// The destroy call must match the create call. Both accept null records, as left when the
		// file did not open or a create call failed.
		if(writing) {
			png_destroy_write_struct(&png, &info);
		} else {
			png_destroy_read_struct(&png, &info, 0);
		}
		if(fp) fclose(fp);
	}
};

/* libpng reports an error by a long jump back into these two: they hold
 * nothing that the jump could leave half-done. */
bool read_all(png_file &f)
{
	// setjmp gives 0 when first reached; an error in the libpng calls below returns here with a
	// nonzero value, so it must come before them.
	if(setjmp(png_jmpbuf(f.png))) return false;
	png_init_io(f.png, f.fp);
	png_read_png(f.png, f.info, PNG_TRANSFORM_IDENTITY, 0);
	return true;
}

bool write_all(png_file &f, const png_frame &img, png_colorp plte, int colors, png_bytepp rows)
{
	if(setjmp(png_jmpbuf(f.png))) return false;
	png_init_io(f.png, f.fp);
	png_set_IHDR(f.png, f.info, img.width, img.height, img.bits,
		colors ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_GRAY,
		PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
	if(colors) png_set_PLTE(f.png, f.info, plte, colors);
	png_set_rows(f.png, f.info, rows);
	png_write_png(f.png, f.info, PNG_TRANSFORM_IDENTITY, 0);
	return true;
}

} // namespace

bool png_frame_read(const std::string &path, png_frame *img)
{
	png_file f(path, false);
	if(!f.fp) return false;
	f.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, 0, 0, 0);
	f.info = f.png ? png_create_info_struct(f.png) : 0;
	if(!f.info || !read_all(f)) return false;
	int type = png_get_color_type(f.png, f.info), bits = png_get_bit_depth(f.png, f.info);
	bool palette = type == PNG_COLOR_TYPE_PALETTE && bits == 8;
	// Samples of fewer than 8 bits would arrive packed several to a byte, since the identity
	// transform leaves them so, and the copy loop could not index them. Up to here img is
	// untouched.
	if(!palette && !(type == PNG_COLOR_TYPE_GRAY && (bits == 8 || bits == 16))) return false;

	img->width = (int)png_get_image_width(f.png, f.info);
	img->height = (int)png_get_image_height(f.png, f.info);
	img->bits = bits;
	img->samples.resize((size_t)img->width * img->height);
	// The rows belong to libpng's records and go away with f, so the samples are copied out.
	png_bytepp rows = png_get_rows(f.png, f.info);
	for(int y = 0; y < img->height; y++) {
		uint16_t *out = &img->samples[(size_t)y * img->width];
		for(int x = 0; x < img->width; x++) {
			/* PNG samples are big-endian */
			out[x] = bits == 16 ? rows[y][2 * x] << 8 | rows[y][2 * x + 1] : rows[y][x];
		}
	}
	// Clearing first keeps a reused img from holding the colours of an earlier image when this one
	// is grey.
	img->palette.clear();
	png_colorp plte;
	int n;
	if(palette && png_get_PLTE(f.png, f.info, &plte, &n)) {
		for(int i = 0; i < n; i++) {
			img->palette.insert(img->palette.end(), {plte[i].red, plte[i].green, plte[i].blue});
		}
	}
	return true;
}

int png_frame_write(const std::string &path, const png_frame &img)
{
	int bytes = img.bits / 8;
	size_t stride = (size_t)img.width * bytes;
	// data owns the bytes and rows points into it. Both live in this function, not in write_all,
	// so a long jump skips no destructor.
	std::vector<png_byte> data(stride * img.height);
	std::vector<png_bytep> rows(img.height);
	for(int y = 0; y < img.height; y++) {
		rows[y] = &data[stride * y];
		const uint16_t *in = &img.samples[(size_t)y * img.width];
		for(int x = 0; x < img.width; x++) {
			if(bytes == 2) {
				// High byte first: 0x1234 is stored as 0x12, 0x34.
				rows[y][2 * x] = (png_byte)(in[x] >> 8);
				rows[y][2 * x + 1] = (png_byte)in[x];
			} else {
				// Only the low byte is kept, so 0x1FF would be written as 0xFF.
				rows[y][x] = (png_byte)in[x];
			}
		}
	}
	// An empty palette gives 0 colours, which makes write_all choose grey. An incomplete last
	// triple is dropped: 7 bytes give 2 colours.
	std::vector<png_color> plte(img.palette.size() / 3);
	for(size_t i = 0; i < plte.size(); i++) {
		plte[i].red = img.palette[3 * i];
		plte[i].green = img.palette[3 * i + 1];
		plte[i].blue = img.palette[3 * i + 2];
	}

	png_file f(path, true);
	if(!f.fp) return -1;
	f.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, 0, 0, 0);
	f.info = f.png ? png_create_info_struct(f.png) : 0;
	// Cleared so that a value left by an earlier call is not taken for the cause of a -2.
	errno = 0;
	if(!f.info || !write_all(f, img, plte.data(), (int)plte.size(), rows.data())) return -2;
	FILE *fp = f.fp;
	// Taken away from f so that its destructor does not close the file a second time. Closing here
	// lets a failure to flush the last buffered bytes be returned.
	f.fp = 0;
	return fclose(fp) == 0 ? 0 : -2;
}
