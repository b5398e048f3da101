// mglrast: scan conversion of projected points, lines and polygons into the
// frame buffer through the span variant chosen at mgl_begin.
#include "mglrast.h"

#include <stdlib.h>

static mgl_state *st;
static mgl_fbuf *fb;
static mgl_vertex *vleft, *vright;

int mgl_rast_init(mgl_state *state, mgl_fbuf *fbuf)
{
	st = state;
	fb = fbuf;
	if(!(vleft = (mgl_vertex*)malloc(fb->height * sizeof *vleft))) {
		return -1;
	}
	if(!(vright = (mgl_vertex*)malloc(fb->height * sizeof *vright))) {
		free(vleft);
		vleft = 0;
		return -1;
	}
	return 0;
}

void mgl_rast_cleanup()
{
	free(vleft);
	free(vright);
	vleft = vright = 0;
}
