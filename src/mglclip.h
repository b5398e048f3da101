// mglclip: eye-space clipping of triangles, quads and lines against the user
// clip planes and the always-on near plane.
#ifndef MGLCLIP_H_
#define MGLCLIP_H_

#include "rurid.h"

// What mgl_clip_poly would do with a polygon, found without changing it.
enum {
	MGL_CLIP_OUTSIDE, /* it returns 0 */
	MGL_CLIP_INSIDE,  /* it returns the polygon untouched */
	MGL_CLIP_CUT      /* it cuts the polygon */
};

int mgl_clip_init(mgl_state *st);
int mgl_clip_classify(const mgl_vertex *v, int n);
int mgl_clip_poly(mgl_vertex *v, int n);
int mgl_clip_line(mgl_vertex *v);

#endif
