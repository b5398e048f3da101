// golden: frames compared with the golden images.
#include "golden.h"

#include <stdlib.h>
#include <sys/stat.h>

// Copies 8-bit pixels or 16-bit depths into a png_frame, can stack several into one tall image,
// and compares the result with the stored PNG of that name. golden_diff returns an empty string on
// a match, otherwise a message, after trying to save the differing image. With
// MARLCREST_GOLDEN_UPDATE set it overwrites the stored image and compares nothing.
png_frame golden_indices(const unsigned char *pixels, int w, int h)
{
	png_frame img;
	img.width = w;
	img.height = h;
	img.samples.assign(pixels, pixels + (size_t)w * h);
	return img;
}

png_frame golden_depths(const uint16_t *depths, int w, int h)
{
	png_frame img;
	img.width = w;
	img.height = h;
	img.bits = 16;
	img.samples.assign(depths, depths + (size_t)w * h);
	return img;
}

// Only height and samples grow, so b must have a's width and bits or the rows no longer line up.
void golden_stack(png_frame *a, const png_frame &b)
{
	if(a->samples.empty()) {
		*a = b;
		return;
	}
	a->height += b.height;
	a->samples.insert(a->samples.end(), b.samples.begin(), b.samples.end());
}

std::string golden_path(const std::string &name)
{
	return std::string(MARLCREST_SOURCE_DIR "/tests/data/golden/") + name + ".png";
}

static std::string size_of(const png_frame &img)
{
	return std::to_string(img.width) + " x " + std::to_string(img.height) + " of " +
		std::to_string(img.bits) + " bits";
}

std::string golden_diff(const std::string &name, const png_frame &got)
{
	if(getenv("MARLCREST_GOLDEN_UPDATE")) {
		return png_frame_write(golden_path(name), got) == 0 ? "" : "cannot write " + golden_path(name);
	}
	png_frame want;
	std::string what;
	if(!png_frame_read(golden_path(name), &want)) {
		what = "no golden image " + golden_path(name);
	} else if(want.width != got.width || want.height != got.height || want.bits != got.bits) {
		what = "the golden image is " + size_of(want) + ", the image got " + size_of(got);
	} else if(want.palette != got.palette) {
		what = "the palette differs";
	} else {
		size_t differ = 0, first = 0;
		for(size_t i = 0; i < got.samples.size(); i++) {
			// differ++ runs only on a mismatch, so first keeps the earliest index.
			if(got.samples[i] != want.samples[i] && differ++ == 0) first = i;
		}
		if(!differ) return "";
		// Samples run row by row: at width 320, index 645 is reported as (5, 2).
		what = std::to_string(differ) + (differ == 1 ? " pixel differs" : " pixels differ, the first") + " at (" +
			std::to_string(first % got.width) + ", " + std::to_string(first / got.width) +
			"): want " + std::to_string(want.samples[first]) + ", got " +
			std::to_string(got.samples[first]);
	}
	// This fails harmlessly if the directory exists; other failures surface in the write below.
	mkdir(MARLCREST_GOLDEN_GOT_DIR, 0777);
	std::string out = std::string(MARLCREST_GOLDEN_GOT_DIR "/") + name + ".png";
	what += png_frame_write(out, got) == 0 ? "; the image got is " + out : "; cannot write " + out;
	return what + " (if the change is meant, run scripts/golden.sh and review the images)";
}
