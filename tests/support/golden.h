// golden: frames compared with the golden images in tests/data/golden/, the
// one form in which the tests pin frames: PNGs of 8-bit palette indices (with
// the palette they were shown in, or as grey levels) or of 16-bit depth
// values. A difference names the first differing pixel and writes the image
// got to golden-got/ in the build tree; with MARLCREST_GOLDEN_UPDATE set the
// image got becomes the golden one instead (scripts/golden.sh).
#ifndef GOLDEN_H_
#define GOLDEN_H_

#include <stdint.h>

#include <string>
#include <vector>

#include "pngimage.h"
#include "rurid.h"

/* w x h palette indices or depth values. */
png_frame golden_indices(const unsigned char *pixels, int w, int h);
png_frame golden_depths(const uint16_t *depths, int w, int h);
/* Appends b's rows below a's, to pin several frames in one image. */
void golden_stack(png_frame *a, const png_frame &b);

/* The renderer's frame buffer and, in pixel order, its depth buffer. */
inline png_frame golden_framebuffer()
{
	return golden_indices(mgl_fb.pixels, mgl_fb.width, mgl_fb.height);
}
inline png_frame golden_depthbuffer()
{
	std::vector<uint16_t> d((size_t)mgl_fb.width * mgl_fb.height);
	for(size_t i = 0; i < d.size(); i++) d[i] = mgl_fb.ztiles[i >> MGL_ZTILE_SHIFT][i & (MGL_ZTILE_SIZE - 1)];
	return golden_depths(d.data(), mgl_fb.width, mgl_fb.height);
}

/* The path of the golden image NAME. */
std::string golden_path(const std::string &name);
/* "" when got is the golden image NAME; otherwise what differs (size,
 * palette, or the first differing pixel and how many differ) and where the
 * image got was written. */
std::string golden_diff(const std::string &name, const png_frame &got);

#endif
