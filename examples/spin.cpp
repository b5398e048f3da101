// spin: a cube, a sphere and a torus, lit, depth-tested and turning, drawn
// with the rurid renderer and written as PNG images spin0000.png, ...
//
//   usage: spin [FRAMES [PREFIX]]      (default 36 frames, prefix "spin")
#include <png.h>
#include <stdio.h>
#include <stdlib.h>

#include <mglgen.h>
#include <palman.h>
#include <rurid.h>

const int width = 320, height = 200;

// Saves the frame: one palette index per pixel, with the built palette.
static bool save_png(const char *path)
{
	png_image img = {};
	img.version = PNG_IMAGE_VERSION;
	img.width = width;
	img.height = height;
	img.format = PNG_FORMAT_RGB_COLORMAP;
	img.colormap_entries = palm_palette_size();
	return png_image_write_to_file(&img, path, 0, mgl_framebuffer(), width, palm_palette());
}

int main(int argc, char **argv)
{
	int frames = argc > 1 ? atoi(argv[1]) : 36;
	const char *prefix = argc > 2 ? argv[2] : "spin";

	if(mgl_init(width, height) == -1) {
		fprintf(stderr, "spin: out of memory\n");
		return 1;
	}

	// Three base colours; each gets a run of shades from black up to itself.
	// The renderer draws base index + intensity x (run length - 1).
	palm_add_color(230, 120, 40);
	palm_add_color(60, 180, 200);
	palm_add_color(170, 90, 220);
	palm_build();
	mgl_color_range(palm_color_range() - 1);
	int orange = palm_color_base(230, 120, 40);
	int teal = palm_color_base(60, 180, 200);
	int violet = palm_color_base(170, 90, 220);

	mgl_enable(MGL_DEPTH_TEST);
	mgl_enable(MGL_LIGHTING);
	mgl_enable(MGL_SMOOTH);
	mgl_enable(MGL_CULL_FACE);

	mgl_matrix_mode(MGL_PROJECTION);
	mgl_load_identity();
	mgl_perspective(50, (float)width / height, 0.5f, 100); // degrees, aspect, near, far
	mgl_matrix_mode(MGL_MODELVIEW);

	for(int f = 0; f < frames; f++) {
		float angle = 360.0f * f / frames;

		mgl_clear(0); // palette index 0: the first run's black
		mgl_clear_depth();

		// The light is given in eye space here: the modelview matrix is the
		// identity. w = 0 makes it a direction: from up, left and in front.
		mgl_load_identity();
		mgl_light_position(0, -1, 1, 1, 0);
		mgl_light_intensity(0, 0.9f);

		mgl_translate(0, 0, -7); // the eye looks along -z
		mgl_rotate(20, 1, 0, 0);

		mgl_push_matrix();
		mgl_translate(-2.6f, 0, 0);
		mgl_rotate(angle, 0, 1, 0);
		mgl_rotate(30, 1, 0, 0);
		mgl_index(orange);
		mgl_cube(1.6f);
		mgl_pop_matrix();

		mgl_push_matrix();
		mgl_rotate(angle, 0, 1, 0);
		mgl_index(teal);
		mgl_sphere(16, 12, 1.1f);
		mgl_pop_matrix();

		mgl_push_matrix();
		mgl_translate(2.6f, 0, 0);
		mgl_rotate(2 * angle, 1, 0, 0);
		mgl_index(violet);
		mgl_torus(20, 10, 0.8f, 0.3f);
		mgl_pop_matrix();

		char path[4096];
		snprintf(path, sizeof path, "%s%04d.png", prefix, f);
		if(!save_png(path)) {
			fprintf(stderr, "spin: cannot write %s\n", path);
			mgl_free();
			return 1;
		}
	}
	mgl_free();
	return 0;
}
