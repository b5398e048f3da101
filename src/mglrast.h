// mglrast: scan conversion of projected points, lines and polygons into the
// frame buffer through the span variant chosen at mgl_begin.
#ifndef MGLRAST_H_
#define MGLRAST_H_

#include <float.h>
#include <math.h>

#include "rurid.h"

// The straight-line triangle forms are taken where double arithmetic is
// SSE2's (each operation rounded to double, as written), not in the
// portable build.
#if defined(__SSE2__) && !defined(MGL_VEC_SCALAR) && !defined(MGL_RAST_SCALAR)
#include <emmintrin.h>
#define MGL_POLY_SSE2 1
#else
#define MGL_POLY_SSE2 0
#endif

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

/* mgl_poly_culled's decision from twice the signed area a2 (a number), the
 * longest edge's larger extent len and the largest coordinate magnitude mag,
 * with the state s. Zero area up to the precision of projected positions:
 * three corners on one line in a model come out of the projection a few
 * rounding steps off that line, and would draw a sliver of misplaced row
 * ends. a2 over the longest edge bounds the polygon's height above that
 * edge; the margin grows with the positions' magnitude, as their rounding
 * does. With an infinite position only the sign is known. */
static inline int mgl_culled_by_area(const mgl_state *s, double a2, double len, double mag)
{
	double thin = len * (1.0 / 256 + mag * 0x1p-20);
	if(fabs(a2) <= thin && thin <= DBL_MAX) {
		return 1;
	}
	// y grows downward: with cw 0 the filled winding has a negative area.
	int back = s->cw ? a2 < 0.0 : a2 > 0.0;
	return back && (s->flags & (1u << MGL_CULL_FACE));
}

#if MGL_POLY_SSE2
/* mgl_poly_culled for a triangle with finite positions p0, p1, p2 ((x, y) in
 * double), whose least and greatest x and y are lo and hi, in straight lines
 * instead of its loop, with the loop's own double operations: of the fan's
 * three terms the first and last multiply by a difference x0 - x0 or
 * y0 - y0, exactly zero, so a2 is the middle term (up to the sign of a zero,
 * which decides nothing); every pair of a triangle's corners is an edge and
 * rounding keeps order, so the longest extent is that of the bounds; and
 * maxima of finite values do not depend on their order. */
static inline int mgl_tri_culled(const mgl_state *s, __m128d p0, __m128d p1, __m128d p2, __m128d lo, __m128d hi)
{
	const __m128d sign = _mm_set1_pd(-0.0);
	__m128d d1 = _mm_sub_pd(p1, p0), d2 = _mm_sub_pd(p2, p0);
	/* (x1 - x0)(y2 - y0) and (y1 - y0)(x2 - x0) */
	__m128d prod = _mm_mul_pd(d1, _mm_shuffle_pd(d2, d2, 1));
	double a2 = _mm_cvtsd_f64(_mm_sub_sd(prod, _mm_unpackhi_pd(prod, prod)));
	__m128d ext = _mm_sub_pd(hi, lo);
	__m128d mag = _mm_max_pd(_mm_andnot_pd(sign, lo), _mm_andnot_pd(sign, hi));
	ext = _mm_max_sd(ext, _mm_unpackhi_pd(ext, ext));
	mag = _mm_max_sd(mag, _mm_unpackhi_pd(mag, mag));
	return mgl_culled_by_area(s, a2, _mm_cvtsd_f64(ext), _mm_cvtsd_f64(mag));
}
#endif

/* Test hook, on unless a test clears it: with it off, the vertex pipeline,
 * mgl_poly_culled and the span set-up take only their general forms, which
 * decide every case; the shortcuts must give the same frames. */
extern bool mgl_shortcuts;

/* Whether the span loops may use AVX2 (x86-64 only): decided by the
 * processor at mgl_rast_init while negative; a test sets 0 to run the SSE2
 * loops. Read by the span loops and by mgl_rast_prepare, which chooses the
 * triangle filler. Either gives the same frames. */
extern int mgl_rast_wide;

#endif
