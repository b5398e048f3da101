// pngimage: single-channel PNG images read and written whole: 8-bit palette
// indices (with their palette, or as grey levels) or 16-bit grey values. The
// capture tool writes its frames this way and the tests read them back.
#ifndef PNGIMAGE_H_
#define PNGIMAGE_H_

#include <stdint.h>

#include <string>
#include <vector>

struct png_frame {
	int width = 0, height = 0;
	int bits = 8;                  /* 8 or 16 */
	std::vector<uint16_t> samples; /* row by row */
	std::vector<uint8_t> palette;  /* RGB triples of an 8-bit image; none: grey levels */
};

/* False when the file cannot be read or is not such an image. */
bool png_frame_read(const std::string &path, png_frame *img);
/* 0 when written; -1 when the file cannot be created, -2 when writing it
 * fails (errno set, or 0 for an error of the image itself). */
int png_frame_write(const std::string &path, const png_frame &img);

#endif
