// mglrast: scan conversion of projected points, lines and polygons into the
// frame buffer through the span variant chosen at mgl_begin.
#ifndef MGLRAST_H_
#define MGLRAST_H_

#include "rurid.h"

int mgl_rast_init(mgl_state *st, mgl_fbuf *fb);
void mgl_rast_cleanup();
void mgl_rast_prepare();
void mgl_draw_point(mgl_vertex *v);
void mgl_draw_line(mgl_vertex *a, mgl_vertex *b);
void mgl_draw_poly(mgl_vertex *v, int count);

#endif
