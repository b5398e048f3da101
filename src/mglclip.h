// mglclip: eye-space clipping of triangles and quads against the user clip
// planes and the always-on near plane.
#ifndef MGLCLIP_H_
#define MGLCLIP_H_

#include "rurid.h"

int mgl_clip_init(mgl_state *st);
int mgl_clip_poly(mgl_vertex *v, int n);

#endif
