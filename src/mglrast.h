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

/* mgl_draw_poly for a polygon already known to pass its first tests: every
 * vertex's y is a number and mgl_poly_culled gives 0. The vertex pipeline,
 * which asks those before lighting, draws through this entry. */
void mgl_draw_poly_shown(mgl_vertex *v, int count);

/* Whether the polygon with these projected vertices draws nothing for its
 * facing: its area is zero (it is thinner than 1/256 pixel), or culling is on
 * and it is wound against cw. Only the screen positions decide, so the vertex
 * pipeline may ask before lighting and get the answer mgl_draw_poly acts on.
 * Polygons with a position NaN or infinite enough to leave the area undefined
 * are not rejected here; their rows decide as for any other polygon. */
int mgl_poly_culled(const mgl_vertex *v, int count);

/* Test hook, on unless a test clears it: with it off, the vertex pipeline
 * and mgl_poly_culled take only their general forms, which decide every
 * case; the shortcuts must give the same frames. */
extern bool mgl_shortcuts;

/* Whether the span loops may use AVX2 (x86-64 only): decided by the
 * processor at mgl_rast_init while negative; a test sets 0 to run the SSE2
 * loops. Either gives the same frames. */
extern int mgl_rast_wide;

#endif
