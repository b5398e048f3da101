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

/* Whether the polygon with these projected vertices draws nothing for its
 * facing: its area is zero (it is thinner than 1/256 pixel), or culling is on
 * and it is wound against cw. Only the screen positions decide, so the vertex
 * pipeline may ask before lighting and get the answer mgl_draw_poly acts on.
 * Polygons with a position NaN or infinite enough to leave the area undefined
 * are not rejected here; their rows decide as for any other polygon. */
int mgl_poly_culled(const mgl_vertex *v, int count);

#endif
