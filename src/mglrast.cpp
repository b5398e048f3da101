// mglrast: scan conversion of projected points, lines and polygons into the
// frame buffer through the span variant chosen at mgl_begin.
#include "mglrast.h"

#include <float.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

// An edge table entry: where one polygon edge crosses a row, and its values
// there. a holds depth, texture u and v and intensity, in the order in which
// the pixel loops step them.
struct rast_edge {
	float a[4];
	float x;
	int index;
};

bool mgl_shortcuts = true;
int mgl_rast_wide = -1;

static mgl_state *st;
static mgl_fbuf *fb;
static rast_edge *vleft, *vright;

#include "scantmpl.h"

typedef void (*scan_edge_func)(mgl_vertex *a, mgl_vertex *b);
typedef void (*scan_line_func)(int y0, int y1);

// The variants, named by their features: z depth test, e interpolated
// intensity, t texture.
static constexpr scan_edge_func scan_edge_flat = scan_edge_tmpl<false, false, false>;
static constexpr scan_edge_func scan_edge_z = scan_edge_tmpl<true, false, false>;
static constexpr scan_edge_func scan_edge_e = scan_edge_tmpl<false, true, false>;
static constexpr scan_edge_func scan_edge_ze = scan_edge_tmpl<true, true, false>;
static constexpr scan_edge_func scan_edge_t = scan_edge_tmpl<false, false, true>;
static constexpr scan_edge_func scan_edge_zt = scan_edge_tmpl<true, false, true>;
static constexpr scan_edge_func scan_edge_et = scan_edge_tmpl<false, true, true>;
static constexpr scan_edge_func scan_edge_zet = scan_edge_tmpl<true, true, true>;

static constexpr scan_line_func scan_line_flat = scan_line_tmpl<false, false, false>;
static constexpr scan_line_func scan_line_z = scan_line_tmpl<true, false, false>;
static constexpr scan_line_func scan_line_e = scan_line_tmpl<false, true, false>;
static constexpr scan_line_func scan_line_ze = scan_line_tmpl<true, true, false>;
static constexpr scan_line_func scan_line_t = scan_line_tmpl<false, false, true>;
static constexpr scan_line_func scan_line_zt = scan_line_tmpl<true, false, true>;
static constexpr scan_line_func scan_line_et = scan_line_tmpl<false, true, true>;
static constexpr scan_line_func scan_line_zet = scan_line_tmpl<true, true, true>;

// Indexed by the variant: 1 depth test, 2 smooth, 4 textured.
static const scan_edge_func sedge[8] = {
	scan_edge_flat, scan_edge_z, scan_edge_e, scan_edge_ze,
	scan_edge_t, scan_edge_zt, scan_edge_et, scan_edge_zet};
static const scan_line_func sline[8] = {
	scan_line_flat, scan_line_z, scan_line_e, scan_line_ze,
	scan_line_t, scan_line_zt, scan_line_et, scan_line_zet};

static scan_edge_func scan_edge = scan_edge_flat;
static scan_line_func scan_line = scan_line_flat;

#if RAST_SSE
typedef int (*scan_tri_func)(mgl_vertex *v);
static const scan_tri_func stri[8] = {
	scan_tri_tmpl<false, false, false>, scan_tri_tmpl<true, false, false>,
	scan_tri_tmpl<false, true, false>, scan_tri_tmpl<true, true, false>,
	scan_tri_tmpl<false, false, true>, scan_tri_tmpl<true, false, true>,
	scan_tri_tmpl<false, true, true>, scan_tri_tmpl<true, true, true>};
#if RAST_AVX2
static const scan_tri_func stri_wide[8] = {
	scan_tri_wide<false, false, false>, scan_tri_wide<true, false, false>,
	scan_tri_wide<false, true, false>, scan_tri_wide<true, true, false>,
	scan_tri_wide<false, false, true>, scan_tri_wide<true, false, true>,
	scan_tri_wide<false, true, true>, scan_tri_wide<true, true, true>};
#endif
static scan_tri_func scan_tri = stri[0];
#endif

int mgl_rast_init(mgl_state *state, mgl_fbuf *fbuf)
{
	st = state;
	fb = fbuf;
	/* zeroed once: the packed span loop loads every attribute of an entry,
	 * also those the chosen variant's edges never write */
	if(!(vleft = (rast_edge *)calloc(fb->height, sizeof *vleft))) {
		return -1;
	}
	if(!(vright = (rast_edge *)calloc(fb->height, sizeof *vright))) {
		free(vleft);
		vleft = 0;
		return -1;
	}
	scan_edge = scan_edge_flat;
	scan_line = scan_line_flat;
	if(mgl_rast_wide < 0) {
#if RAST_AVX2
		mgl_rast_wide = __builtin_cpu_supports("avx2");
#else
		mgl_rast_wide = 0;
#endif
	}
#if RAST_SSE
	scan_tri = stri[0];
#endif
	return 0;
}

void mgl_rast_cleanup()
{
	free(vleft);
	free(vright);
	vleft = vright = 0;
}

void mgl_rast_prepare()
{
	int idx = 0;
	if((st->flags & (1u << MGL_TEXTURE_2D)) && st->tex_pixels) {
		idx += 4;
	}
	if(st->flags & (1u << MGL_SMOOTH)) {
		idx += 2;
	}
	if((st->flags & (1u << MGL_DEPTH_TEST)) && fb->ztiles) {
		idx += 1;
	}
	scan_edge = sedge[idx];
	scan_line = sline[idx];
#if RAST_AVX2
	scan_tri = mgl_rast_wide > 0 ? stri_wide[idx] : stri[idx];
#elif RAST_SSE
	scan_tri = stri[idx];
#endif
}

void mgl_draw_point(mgl_vertex *v)
{
	int x = rast_round(v->x);
	int y = rast_round(v->y);
	if(x < 0 || x >= fb->width || y < 0 || y >= fb->height) {
		return;
	}
	float c = (float)st->color_range * v->intensity + (float)v->index;
	fb->pixels[y * fb->width + x] = (unsigned char)rast_trunc(c);
}

#if MGL_POLY_SSE2
/* A triangle's positions for mgl_tri_culled, when they are all finite;
 * returns -1 otherwise, for the loop to decide. */
static inline int tri_culled(const mgl_vertex *v)
{
	__m128d p0 = _mm_cvtps_pd(_mm_loadl_pi(_mm_setzero_ps(), (const __m64 *)&v[0].x));
	__m128d p1 = _mm_cvtps_pd(_mm_loadl_pi(_mm_setzero_ps(), (const __m64 *)&v[1].x));
	__m128d p2 = _mm_cvtps_pd(_mm_loadl_pi(_mm_setzero_ps(), (const __m64 *)&v[2].x));
	const __m128d sign = _mm_set1_pd(-0.0), lim = _mm_set1_pd(DBL_MAX);
	/* (NaN fails the comparison) */
	__m128d finite = _mm_and_pd(_mm_cmple_pd(_mm_andnot_pd(sign, p0), lim), _mm_cmple_pd(_mm_andnot_pd(sign, p1), lim));
	finite = _mm_and_pd(finite, _mm_cmple_pd(_mm_andnot_pd(sign, p2), lim));
	if(_mm_movemask_pd(finite) != 3) {
		return -1;
	}
	__m128d lo = _mm_min_pd(_mm_min_pd(p0, p1), p2), hi = _mm_max_pd(_mm_max_pd(p0, p1), p2);
	return mgl_tri_culled(st, p0, p1, p2, lo, hi);
}
#endif

int mgl_poly_culled(const mgl_vertex *v, int count)
{
	if(count < 3) {
		return 1;
	}
#if MGL_POLY_SSE2
	if(count == 3 && mgl_shortcuts) {
		int r = tri_culled(v);
		if(r >= 0) return r;
	}
#endif
	// Twice the signed area, as a fan about the first vertex, in double: the
	// differences of float positions of like magnitude are exact there, and
	// the sum's rounding cannot flip its sign outside the thinness margin.
	double x0 = v[0].x, y0 = v[0].y;
	double a2 = 0.0, len = 0.0, mag = 0.0;
	for(int i = 0; i < count; i++) {
		const mgl_vertex &p = v[i], &q = v[i + 1 < count ? i + 1 : 0];
		a2 += ((double)p.x - x0) * ((double)q.y - y0) - ((double)p.y - y0) * ((double)q.x - x0);
		// (a NaN compares false and leaves len and mag, as a2 is NaN then)
		double ex = fabs((double)q.x - p.x), ey = fabs((double)q.y - p.y);
		double mx = fabs((double)p.x), my = fabs((double)p.y);
		if(ex > len) len = ex;
		if(ey > len) len = ey;
		if(mx > mag) mag = mx;
		if(my > mag) mag = my;
	}
	if(a2 != a2) {
		return 0;
	}
	return mgl_culled_by_area(st, a2, len, mag);
}

static void draw_tables(mgl_vertex *v, int count);

void mgl_draw_poly(mgl_vertex *v, int count)
{
#if MGL_POLY_SSE2
	if(count == 3 && mgl_shortcuts) {
		// Positions all finite (else -1): the tests below, decided at once.
		int r = tri_culled(v);
		if(r >= 0) {
			if(!r) mgl_draw_poly_shown(v, 3);
			return;
		}
	}
#endif
	// A vertex without a row has no place on screen; it would also break the
	// pairing of rows between the two tables.
	for(int i = 0; i < count; i++) {
		if(v[i].y != v[i].y) {
			return;
		}
	}
	if(mgl_poly_culled(v, count)) {
		return;
	}
	mgl_draw_poly_shown(v, count);
}

void mgl_draw_poly_shown(mgl_vertex *v, int count)
{
#if RAST_SSE
	if(count == 3 && mgl_shortcuts && scan_tri(v)) {
		return;
	}
#endif
	draw_tables(v, count);
}

// The polygon's edges walked into the tables, then its rows filled. (A
// function of its own, so that the triangles drawn in one pass do not save
// and restore the registers this takes.)
static __attribute__((noinline)) void draw_tables(mgl_vertex *v, int count)
{
	int ymin = fb->height, ymax = 0;
	for(int i = 0; i < count; i++) {
		scan_edge(v + i, v + (i + 1 < count ? i + 1 : 0));
		int r = rast_round(v[i].y);
		if(r > ymax) ymax = r;
		if(r < ymin) ymin = r;
	}
	if(ymin < 0) {
		ymin = 0;
	}
	if(ymax > fb->height) {
		ymax = fb->height;
	}
	if(ymin < ymax) {
		scan_line(ymin, ymax);
	}
}

// The variant index that mgl_rast_prepare installed, recovered from the
// installed span filler so that lines follow the same choice as polygons.
static int installed_variant()
{
	for(int i = 0; i < 8; i++) {
		if(scan_line == sline[i]) return i;
	}
	return 0;
}

// Ends farther out than this are first pulled in along the line, so that the
// integer stepping below cannot overflow; such ends lie far off the frame and
// the pulled-in segment covers the same frame pixels up to rounding.
static const double line_guard = 67108864.0; /* 2^26 */

// Cuts the screen-space segment a-b to the square |x|, |y| <= line_guard,
// carrying z and intensity along. Returns 0 when nothing is left.
static int guard_line(mgl_vertex *a, mgl_vertex *b)
{
	double p[2] = {a->x, a->y};
	double d[2] = {(double)b->x - a->x, (double)b->y - a->y};
	double t0 = 0.0, t1 = 1.0;
	for(int k = 0; k < 2; k++) {
		for(int side = -1; side <= 1; side += 2) {
			/* keep side * (p + d t) <= line_guard */
			double q = line_guard - side * p[k];
			double r = side * d[k];
			if(r == 0.0) {
				if(q < 0.0) return 0;
				continue;
			}
			double t = q / r;
			if(r > 0.0) {
				if(t < t1) t1 = t;
			} else {
				if(t > t0) t0 = t;
			}
		}
	}
	if(t0 > t1) return 0;

	mgl_vertex na = *a, nb = *b;
	double dz = (double)b->z - a->z, di = (double)b->intensity - a->intensity;
	na.x = (float)(p[0] + d[0] * t0);
	na.y = (float)(p[1] + d[1] * t0);
	na.z = (float)(a->z + dz * t0);
	na.intensity = (float)(a->intensity + di * t0);
	nb.x = (float)(p[0] + d[0] * t1);
	nb.y = (float)(p[1] + d[1] * t1);
	nb.z = (float)(a->z + dz * t1);
	nb.intensity = (float)(a->intensity + di * t1);
	*a = na;
	*b = nb;
	return 1;
}

// One pixel per step along the major axis, from a's rounded end to b's, both
// ends included; the minor coordinate is the exact line's, rounded at each
// step (ties away from a). Base colour is a's index; intensity is stepped
// from a to b in the smooth variants and a's otherwise; the depth variants
// test and write depth as the span fillers do. Lines are never textured.
void mgl_draw_line(mgl_vertex *va, mgl_vertex *vb)
{
	mgl_vertex a = *va, b = *vb;
	if(!(fabsf(a.x) <= FLT_MAX && fabsf(a.y) <= FLT_MAX && fabsf(b.x) <= FLT_MAX && fabsf(b.y) <= FLT_MAX)) {
		return; /* not finite: no position on screen */
	}
	if(fabsf(a.x) > line_guard || fabsf(a.y) > line_guard ||
		fabsf(b.x) > line_guard || fabsf(b.y) > line_guard) {
		if(!guard_line(&a, &b)) return;
	}

	int x0 = rast_round(a.x), y0 = rast_round(a.y);
	int x1 = rast_round(b.x), y1 = rast_round(b.y);
	int adx = abs(x1 - x0), ady = abs(y1 - y0);
	int xmajor = adx >= ady;
	int n = xmajor ? adx : ady; /* steps; n + 1 pixels */
	int dmin = xmajor ? ady : adx;

	/* major and minor coordinates, their signs and frame extents */
	int ma = xmajor ? x0 : y0, mi = xmajor ? y0 : x0;
	int sma = (xmajor ? x1 - x0 : y1 - y0) < 0 ? -1 : 1;
	int smi = (xmajor ? y1 - y0 : x1 - x0) < 0 ? -1 : 1;
	int masize = xmajor ? fb->width : fb->height;
	int misize = xmajor ? fb->height : fb->width;

	/* the steps whose major coordinate lies inside the frame */
	long long first = sma > 0 ? -(long long)ma : (long long)ma - (masize - 1);
	long long last = sma > 0 ? (long long)masize - 1 - ma : (long long)ma;
	if(first < 0) first = 0;
	if(last > n) last = n;
	if(first > last) return;

	/* minor offset at step i is floor((2 i dmin + n) / 2n): i dmin / n
	 * rounded half up; acc carries the remainder from step to step */
	long long two_n = 2LL * (n > 0 ? n : 1);
	long long acc = 2LL * first * dmin + n;
	mi += smi * (int)(acc / two_n);
	acc %= two_n;
	ma += sma * (int)first;

	int variant = installed_variant();
	int depth = variant & 1;
	int smooth = variant & 2;
	float z = a.z, inten = a.intensity, dz = 0.0f, di = 0.0f;
	if(n > 0) {
		dz = (b.z - a.z) / (float)n;
		di = (b.intensity - a.intensity) / (float)n;
		z += (float)first * dz;
		inten += (float)first * di;
	}
	if(!smooth) {
		inten = a.intensity;
		di = 0.0f;
	}
	float range = (float)st->color_range;
	int base = a.index;
	int width = fb->width;

	for(long long i = first; i <= last; i++) {
		if(mi >= 0 && mi < misize) {
			int x = xmajor ? ma : mi;
			int y = xmajor ? mi : ma;
			int p = y * width + x;
			int draw = 1;
			if(depth) {
				draw = 0;
				if(z >= 0.0f && z < 1.0f) {
					unsigned short d = rast_depth(z);
					unsigned short *zp = fb->ztiles[p >> MGL_ZTILE_SHIFT] + (p & (MGL_ZTILE_SIZE - 1));
					if(d <= *zp) {
						*zp = d;
						draw = 1;
					}
				}
			}
			if(draw) {
				fb->pixels[p] = rast_pixel(base, rast_trunc(range * inten));
			}
		}
		ma += sma;
		acc += 2LL * dmin;
		if(acc >= two_n) {
			acc -= two_n;
			mi += smi;
		}
		z += dz;
		inten += di;
	}
}
