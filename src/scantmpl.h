// scantmpl: the edge walker and the span filler, written once over the three
// span features (depth test, interpolated intensity, texture) for mglrast.
//
// Included only by mglrast.cpp, after its module state (st, fb, vleft, vright
// and their entry type rast_edge), which the routines below work on. The
// pixel loops that fill a set-up span are in scanpix.h, included below
// between the span set-up and the row fillers that call them.
#ifndef SCANTMPL_H_
#define SCANTMPL_H_

#include <assert.h>
#include <limits.h>
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "rurid.h"

// The pixel loops use SSE2 where the compiler offers it; MGL_RAST_SCALAR
// selects the portable loops (which the tests also build and run).
#if defined(__SSE2__) && !defined(MGL_RAST_SCALAR)
#define RAST_SSE 1
#include <emmintrin.h>
#else
#define RAST_SSE 0
#endif

// On x86-64 the packed span loop also comes in an AVX2 form, eight pixels a
// step, taken where the processor has it (mgl_rast_wide).
#if RAST_SSE && defined(__x86_64__)
#define RAST_AVX2 1
#include <immintrin.h>
#else
#define RAST_AVX2 0
#endif

// ---------------------------------------------------------------------------
// Float to int conversions. Every conversion of the rasterizer goes through
// one of these, so that their behaviour for any float is decided in one place;
// the SSE pixel loops make the same truncations four lanes at a time.

// Truncation toward zero, defined for every float: a value outside the int
// range, or NaN, gives INT_MIN (what the SSE conversion gives, so that both
// pixel loops agree).
static inline int rast_trunc(float f)
{
#if RAST_SSE
	return _mm_cvtt_ss2si(_mm_set_ss(f));
#else
	return f >= -2147483648.0f && f < 2147483648.0f ? (int)f : INT_MIN;
#endif
}

// Nearest integer, halves away from zero, in single precision: f + 0.5 for
// f >= 0 (-0 included, which gives 0 either way), f - 0.5 below, truncated.
// Saturates, so that it stays monotonic for values beyond the int range; NaN
// gives INT_MIN. Every f below 2^31 stays below it after adding 0.5, so the
// truncation gives INT_MIN for a positive f only when f is at least 2^31.
static inline int rast_round(float f)
{
	int r = rast_trunc(f + copysignf(0.5f, f));
	return r == INT_MIN && f > 0.0f ? INT_MAX : r;
}

#if RAST_SSE
// rast_round of lanes 0 to 2, at once: the same sum and truncation, but a
// value from 2^31 - 128 (the float below 2^31) up, not NaN, gives 2^31 - 128
// rather than INT_MAX. Columns are compared with each other, with 0 and
// with the width, and a span's pixel count is taken from one clamped inside
// the frame: for every such use a column beyond the width may stand for
// any other beyond it in the same order, and the clamp keeps the order (a
// minimum, with the value's NaN passed through). Lane 3 is not rounded:
// its constants are 0, so that each constant is an operand in memory (GCC
// makes one of four equal floats from a single float and a shuffle).
static inline __m128i rast_round3(__m128 f)
{
	f = _mm_min_ps(_mm_setr_ps(2147483520.0f, 2147483520.0f, 2147483520.0f, 0.0f), f);
	const __m128 half = _mm_or_ps(_mm_and_ps(f, _mm_setr_ps(-0.0f, -0.0f, -0.0f, 0.0f)),
		_mm_setr_ps(0.5f, 0.5f, 0.5f, 0.0f));
	return _mm_cvttps_epi32(_mm_add_ps(f, half));
}
#endif

// 16-bit depth of a z already known to lie in [0, 1).
static inline unsigned short rast_depth(float z)
{
	return (unsigned short)rast_trunc(z * 65535.0f);
}

// Low 8 bits of base + shade; unsigned so that no sum can overflow.
static inline unsigned char rast_pixel(int base, int shade)
{
	return (unsigned char)((unsigned)base + (unsigned)shade);
}

// The bound texture as one polygon reads it.
struct rast_tex {
	const unsigned char *pixels;
	float width, height;
	int xshift, xmask, ymask;
};

// Texel at (u, v): the coordinates wrap through the masks, so any column and
// row that the conversions yield stays inside the image.
static inline unsigned char rast_texel(const rast_tex &t, float u, float v)
{
	int col = rast_trunc(t.width * u) & t.xmask;
	int row = rast_trunc(t.height * v) & t.ymask;
	return t.pixels[(row << t.xshift) + col];
}

// ---------------------------------------------------------------------------
// The four stepped attributes, in the lane order of rast_edge::a: depth,
// texture u and v, intensity. Each operation is the same single-precision
// operation on every lane, so a packed add, subtract, multiply or divide
// rounds each attribute exactly as the scalar operation on it would.

enum {
	RAST_Z,
	RAST_U,
	RAST_V,
	RAST_I
};

#if RAST_SSE
typedef __m128 rast_v4;
static inline rast_v4 v4_load(const float *p) { return _mm_loadu_ps(p); }
static inline void v4_store(float *p, rast_v4 a) { _mm_storeu_ps(p, a); }
static inline rast_v4 v4_zero() { return _mm_setzero_ps(); }
static inline rast_v4 v4_add(rast_v4 a, rast_v4 b) { return _mm_add_ps(a, b); }
static inline rast_v4 v4_sub(rast_v4 a, rast_v4 b) { return _mm_sub_ps(a, b); }
static inline rast_v4 v4_scale(rast_v4 a, float s) { return _mm_mul_ps(a, _mm_set1_ps(s)); }
static inline rast_v4 v4_div(rast_v4 a, float s) { return _mm_div_ps(a, _mm_set1_ps(s)); }

// A vertex's depth, u, v and intensity: the last three lie side by side in
// the record, after nz, and z takes nz's lane.
static inline rast_v4 v4_vertex(const mgl_vertex *p)
{
	static_assert(offsetof(mgl_vertex, u) == offsetof(mgl_vertex, nz) + 4 &&
			offsetof(mgl_vertex, v) == offsetof(mgl_vertex, nz) + 8 &&
			offsetof(mgl_vertex, intensity) == offsetof(mgl_vertex, nz) + 12,
		"mgl_vertex layout");
	return _mm_move_ss(_mm_loadu_ps(&p->nz), _mm_load_ss(&p->z));
}

// Lane L's value.
template<int L>
static inline float v4_lane(rast_v4 a) { return _mm_cvtss_f32(_mm_shuffle_ps(a, a, _MM_SHUFFLE(L, L, L, L))); }

// The lanes of the features a variant has; the others become +0.
template<bool Z, bool E, bool T>
static inline rast_v4 v4_keep(rast_v4 a)
{
	if(Z && E && T) return a;
	const __m128i m = _mm_setr_epi32(Z ? -1 : 0, T ? -1 : 0, T ? -1 : 0, E ? -1 : 0);
	return _mm_and_ps(a, _mm_castsi128_ps(m));
}
#else
struct rast_v4 {
	float f[4];
};
static inline rast_v4 v4_load(const float *p) { return {{p[0], p[1], p[2], p[3]}}; }
static inline void v4_store(float *p, rast_v4 a) { memcpy(p, a.f, sizeof a.f); }
static inline rast_v4 v4_zero() { return {{0.0f, 0.0f, 0.0f, 0.0f}}; }
static inline rast_v4 v4_vertex(const mgl_vertex *p) { return {{p->z, p->u, p->v, p->intensity}}; }
static inline rast_v4 v4_add(rast_v4 a, rast_v4 b)
{
	return {{a.f[0] + b.f[0], a.f[1] + b.f[1], a.f[2] + b.f[2], a.f[3] + b.f[3]}};
}
static inline rast_v4 v4_sub(rast_v4 a, rast_v4 b)
{
	return {{a.f[0] - b.f[0], a.f[1] - b.f[1], a.f[2] - b.f[2], a.f[3] - b.f[3]}};
}
static inline rast_v4 v4_scale(rast_v4 a, float s) { return {{a.f[0] * s, a.f[1] * s, a.f[2] * s, a.f[3] * s}}; }
static inline rast_v4 v4_div(rast_v4 a, float s) { return {{a.f[0] / s, a.f[1] / s, a.f[2] / s, a.f[3] / s}}; }
template<int L>
static inline float v4_lane(rast_v4 a) { return a.f[L]; }

template<bool Z, bool E, bool T>
static inline rast_v4 v4_keep(rast_v4 a)
{
	return {{Z ? a.f[0] : 0.0f, T ? a.f[1] : 0.0f, T ? a.f[2] : 0.0f, E ? a.f[3] : 0.0f}};
}
#endif

// ---------------------------------------------------------------------------
// Edge walker: records, for every frame row from round(ytop) up to but not
// including round(ybottom), the edge's x and attributes in vleft (edges
// running down the screen, with cw 0) or vright (running up).
//
// The attributes a variant does not interpolate have a step of +0, so they
// keep the upper vertex's value (a -0 may become +0, which no conversion
// tells apart).

// Whether an edge is too flat to step, |dy| < 1e-6 (NaN is not). The SSE
// build asks with one compare, a branch seldom taken; the x87 build keeps
// the two compares, and the register use its frames were pinned with.
static inline bool rast_flat(float dy)
{
#if RAST_SSE
	return fabsf(dy) < 1e-6f;
#else
	return dy > -1e-6f && dy < 1e-6f;
#endif
}

// An edge's set-up: its values x and at at row y, their steps dx and d per
// row, the rows [y, yend) inside the frame that it covers, its table and
// base index. (Locals of the caller, each passed on its own: the x87 build
// keeps them in registers, as its frames expect.)
template<bool Z, bool E, bool T>
static inline void edge_start(const mgl_vertex *a, const mgl_vertex *b, float &x, float &dx, rast_v4 &at,
	rast_v4 &d, int &y, int &yend, int &index, rast_edge *&tab)
{
	float dy = b->y - a->y;
	dx = 0.0f;
	d = v4_zero();
	// A horizontal edge is not stepped, but its ends may still round to
	// different rows (10.499999 and 10.5): it then writes those rows with its
	// upper vertex's values, so that the drive loop never fills a row from
	// entries left by an earlier polygon.
	if(!rast_flat(dy)) {
		dx = (b->x - a->x) / dy;
		d = v4_keep<Z, E, T>(v4_div(v4_sub(v4_vertex(b), v4_vertex(a)), dy));
	}

	// Down (dy > 0), the edge goes to vleft with cw 0; up, with cw 1.
	const int down = dy > 0.0f;
#if RAST_SSE
	// An edge runs down or up as often as not: its ends and table are
	// picked by index, not by a branch. (The x87 build keeps the branch,
	// and the register use its frames were pinned with.)
	const mgl_vertex *const ends[2] = {b, a};
	const mgl_vertex *top = ends[down];
	float ytop = top->y, ybot = ends[1 - down]->y;
	rast_edge *const tabs[2] = {vright, vleft};
	tab = tabs[down ^ (st->cw != 0)];
#else
	const mgl_vertex *top;
	float ytop, ybot;
	if(down) {
		top = a;
		ytop = a->y;
		ybot = b->y;
		tab = st->cw ? vright : vleft;
	} else {
		top = b;
		ytop = b->y;
		ybot = a->y;
		tab = st->cw ? vleft : vright;
	}
#endif

	y = rast_round(ytop);
	yend = rast_round(ybot);
	x = top->x;
	at = v4_vertex(top);
	if(y < 0) {
		// Start at the edge's values at y = 0, not at the clipped vertex.
		// The kept lanes only: off may be infinite, and off * 0 is NaN.
		float off = -ytop;
		x += off * dx;
		at = v4_add(at, v4_keep<Z, E, T>(v4_scale(d, off)));
		y = 0;
	}
	if(yend > fb->height) {
		yend = fb->height;
	}
	index = top->index;
}

template<bool Z, bool E, bool T>
static void scan_edge_tmpl(mgl_vertex *a, mgl_vertex *b)
{
	float x, dx;
	rast_v4 at, d;
	int y, yend, index;
	rast_edge *tab;
	edge_start<Z, E, T>(a, b, x, dx, at, d, y, yend, index, tab);
	for(; y < yend; y++) {
		rast_edge *e = tab + y;
		e->x = x;
		v4_store(e->a, at);
		e->index = index;
		x += dx;
		at = v4_add(at, d);
	}
}

// ---------------------------------------------------------------------------
// Span filler: fills row y from column max(round(L.x), 0) up to but not
// including min(round(R.x), width).

// One row's span, set up and ready to fill: its first pixel and depth index,
// the pixel count, the values at the first pixel and their steps.
struct rast_span {
	unsigned char *pix;
	int p, count;
	int base, shade;
	rast_v4 a, d;
};

// What the span fillers read of the module state, copied once per polygon:
// a pixel store may alias any memory, so the compiler would otherwise load
// every field again after each one.
struct rast_frame {
	const rast_edge *vleft, *vright;
	unsigned char *pixels;
	unsigned short *const *ztiles;
	int width;
};

#if RAST_SSE
// The longest span that span_short fills, and (RAST_SHORT_WIDE) that it
// fills in a function compiled for AVX2, where it takes eight pixels at a
// time: a span of up to 64 pixels costs fewer instructions and less time
// that way than through span_fill (in the hall: 32 fills faster than 16, 48
// than 32, 64 than 48 or 96).
enum { RAST_SHORT_MAX = 16, RAST_SHORT_WIDE = 64 };
#endif

// One end of a row: where an edge crosses it, the edge's values there and
// its base index (a table entry's, or those of an edge kept in registers).
struct rast_end {
	float x;
	rast_v4 a;
	int index;
};

static inline rast_end rast_end_of(const rast_edge *e)
{
	return {e->x, v4_load(e->a), e->index};
}

static inline const rast_end &rast_end_of(const rast_end &e)
{
	return e;
}

// Puts a row's ends, whose columns are xl and xr, in left-to-right order
// (End is an entry's address or a rast_end); false when the row is skipped.
// A row whose ends cross is wound against cw. With culling on, back faces
// never get here (mgl_poly_culled drops them); a front face's ends can still
// cross in a row next to a vertex, and that row is skipped.
template<class End>
static inline bool rast_row_order(End &left, End &right, int &xl, int &xr, int cull)
{
	if(__builtin_expect(xl <= xr, 1))
		return true;
	if(cull)
		return false;
	const End te = left;
	left = right;
	right = te;
	int ti = xl;
	xl = xr;
	xr = ti;
	return true;
}

// The steps per pixel of a span from the values a at column x to those b at
// column xb.
template<bool Z, bool E, bool T>
static inline rast_v4 span_steps(const rast_v4 &a, float x, const rast_v4 &b, float xb)
{
	float w = xb - x;
	return v4_keep<Z, E, T>(v4_div(v4_sub(b, a), w));
}

// Sets up the span of the row that starts at pixel row (its y times the
// width) between its ends, in order, at columns xl and xr; returns 0 when the
// row is left untouched. The SSE build returns 2 for a span that span_short
// fills (of up to Max pixels), and with Max RAST_SHORT_WIDE 3 for one that
// span_short_end fills. steps, when given, are span_steps' from left to
// right, made already.
template<bool Z, bool E, bool T, int Max>
static inline int span_setup(const rast_frame &f, const rast_end &left, const rast_end &right, int xl, int xr,
	int row, float range, rast_span &s, const rast_v4 *steps = 0)
{
	if(xr > f.width) {
		xr = f.width;
	}
	int x0 = xl < 0 ? 0 : xl;
	s.count = xr - x0;
	if(s.count <= 0) {
		return 0;
	}
	s.a = left.a;
	s.d = v4_zero();
	// A span of one pixel that starts inside the frame takes the left
	// entry's values and never steps them. This is also every span narrower
	// than half a pixel (its ends round at most one column apart and it
	// cannot start left of the frame), so such spans close the gaps between
	// their neighbours without a division by their width. (The SSE build
	// divides for every row, the branch costing more than the division; the
	// steps of a span of one pixel or none are never used.)
	if(RAST_SSE || s.count > 1 || xl < 0) {
		// The ends round at least two columns apart here, or one left
		// of the frame and one inside it: their distance is at least 1
		// (or NaN).
		s.d = steps ? *steps : span_steps<Z, E, T>(s.a, left.x, right.a, right.x);
		if(xl < 0) {
			// Start at the span's values at x = 0.
			s.a = v4_add(s.a, v4_keep<Z, E, T>(v4_scale(s.d, -left.x)));
		}
	}
	s.base = left.index;
	s.shade = E ? 0 : rast_trunc(range * v4_lane<RAST_I>(left.a));
	s.p = row + x0;
	s.pix = f.pixels + s.p;
#if RAST_SSE
	// the pixels from x0 on in the row and, with depth, in the tile, and
	// those that span_short touches: the span's, up to a multiple of four
	int room = f.width - x0;
	const int tile = MGL_ZTILE_SIZE - (s.p & (MGL_ZTILE_SIZE - 1));
	if(Z && tile < room) room = tile;
	int touched = (s.count + 3) & ~3;
	if((s.count <= Max) & (touched <= room)) return 2;
#if RAST_AVX2
	// A short span for span_short_end: it lies in its row and tile, but
	// ends within four pixels of the row's or the tile's end (mostly the
	// frame's right edge); the eight pixels up to its end lie in both.
	if(Max == RAST_SHORT_WIDE && s.count <= Max && s.count <= room && x0 + s.count >= 8 &&
		(!Z || (s.p & (MGL_ZTILE_SIZE - 1)) + s.count >= 8))
		return 3;
#endif
	return 1;
#else
	return 1;
#endif
}

// The pixel loops that fill a set-up span.
#include "scanpix.h"

// The polygon-wide inputs of the row fillers below.
template<bool T>
struct rast_rows {
	rast_frame f;
	int cull;
	float range;
	rast_tex tex;
#if RAST_SSE
	// whether span_short may fill (mgl_shortcuts)
	bool shorts;
	rast_lanes lanes;
#endif
#if RAST_AVX2
	// span_short8's group of four that waits for another, and its
	// multipliers and masks
	rast_quad quad;
	rast_run8 k8;
#endif
};

#if RAST_AVX2
// r.k8, made once a polygon.
template<bool T>
static inline __attribute__((target("avx2"))) void rows_open8(rast_rows<T> &r)
{
	r.k8 = rast_run8_of(r.range, r.tex);
}
#endif

// W: inside a function compiled for AVX2.
template<bool Z, bool E, bool T, bool W = false>
static inline void rows_open(rast_rows<T> &r)
{
	r.cull = (st->flags & (1u << MGL_CULL_FACE)) != 0;
	r.f = {vleft, vright, fb->pixels, fb->ztiles, fb->width};
	r.range = (float)st->color_range;
	r.tex = {};
	if(T) {
		r.tex.pixels = st->tex_pixels;
		r.tex.width = (float)st->tex_width;
		r.tex.height = (float)st->tex_height;
		r.tex.xshift = st->tex_xshift;
		r.tex.xmask = st->tex_xmask;
		r.tex.ymask = st->tex_ymask;
	}
#if RAST_SSE
	r.shorts = mgl_shortcuts;
	r.lanes = rast_lanes_of(r.range, r.tex);
#endif
#if RAST_AVX2
	r.quad.n = 0;
	if(W) rows_open8(r);
#endif
}

// Fills what span_short8 left (W: inside a function compiled for AVX2).
template<bool Z, bool E, bool T, bool W>
static inline __attribute__((always_inline)) void rows_close(rast_rows<T> &r)
{
#if RAST_AVX2
	if(W && r.quad.n) {
		span_quad<Z, E, T>(r.quad.pix, r.quad.zp, r.quad.n, r.quad.a, r.quad.d, _mm_set1_epi8((char)r.quad.flat),
			r.lanes, r.tex);
	}
#else
	(void)r;
#endif
}

// Fills the flat variant's row that starts at pixel row between its ends,
// in order, at columns xl and xr, with base + shade of its left end.
template<bool T>
static inline __attribute__((always_inline)) void rows_flat(const rast_rows<T> &r, int xl, int xr, int index,
	float intensity, int row)
{
	const int width = r.f.width;
	if(xr > width) xr = width;
	int x0 = xl < 0 ? 0 : xl;
	int len = xr - x0;
	if(len > 0) {
		unsigned char *pix = r.f.pixels + row + x0;
		unsigned char px = rast_pixel(index, rast_trunc(r.range * intensity));
#if RAST_SSE
		if(len <= 8 && width - x0 >= 8 && r.shorts) {
			// Eight bytes at once rather than a call: the bytes past the
			// span are written back unchanged (this polygon fills the
			// row only here).
			uint64_t word, m = len == 8 ? ~(uint64_t)0 : ((uint64_t)1 << 8 * len) - 1;
			memcpy(&word, pix, 8);
			word = (word & ~m) | ((uint64_t)0x0101010101010101u * px & m);
			memcpy(pix, &word, 8);
			return;
		}
#endif
		memset(pix, px, len);
	}
}

#if RAST_AVX2
// Fills a set-up span of 1 to RAST_SHORT_WIDE pixels whose last eight pixels
// and depth entries lie in its row and tile, but not those up to the next
// multiple of four that span_short8 touches: its groups of eight from the
// left as span_short8's, all drawn, and its last 1 to 8 pixels as the last
// lanes of the eight that end the span. The lanes before those, pixels this
// span drew already or that lie left of it in the row, are left out: read
// and written back as they were (the row is this polygon's only here).
// Each pixel's values are the sums span_short8 gives it, moved to its lane.
template<bool Z, bool E, bool T>
static inline __attribute__((target("avx2"))) void span_short_end(rast_rows<T> &r, const rast_span &s)
{
	unsigned short *zp = 0;
	if(Z) zp = r.f.ztiles[s.p >> MGL_ZTILE_SHIFT] + (s.p & (MGL_ZTILE_SIZE - 1));
	rast_run8 &k = r.k8;
	if(!E || !T) k.flat = _mm256_set1_epi32(rast_flat_byte<E, T>(s));
	unsigned char *pix = s.pix;
	__m128 a = s.a;
	int n = s.count;
	for(; n > 8; n -= 8) {
		span_oct<Z, E, T>(pix, zp, 8, a, s.d, k);
		pix += 8;
		if(Z) zp += 8;
	}
	__m256i z, u, v, in;
	sums8(a, s.d, z, u, v, in);
	// lane 8 - n + j takes pixel j's values (the lanes left out, any)
	const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
	const __m256i from = _mm256_sub_epi32(lane, _mm256_set1_epi32(8 - n));
	z = _mm256_permutevar8x32_epi32(z, from);
	u = _mm256_permutevar8x32_epi32(u, from);
	v = _mm256_permutevar8x32_epi32(v, from);
	in = _mm256_permutevar8x32_epi32(in, from);
	__m256i draw = _mm256_cmpgt_epi32(lane, _mm256_set1_epi32(7 - n));
	if(Z) draw = _mm256_and_si256(draw, depth_ok8(z));
	span_eight<Z, E, T, true>(k, pix, zp, n - 8, z, u, v, in, draw);
}
#endif

// Fills a set-up span (how as span_setup returns it): at once, when short;
// else through span_fill. W: inside a function compiled for AVX2.
template<bool Z, bool E, bool T, bool W>
static inline __attribute__((always_inline)) void rows_span(rast_rows<T> &r, const rast_span &s, int how)
{
#if RAST_SSE
	if(how == 2 && r.shorts) {
		span_short<Z, E, T, W>(r, s);
		return;
	}
#if RAST_AVX2
	if(W && how == 3) {
		span_short_end<Z, E, T>(r, s);
		return;
	}
#endif
#else
	(void)how;
#endif
	// span_fill works on copies, so that neither s nor r need be kept in
	// memory for the spans that span_short fills: with r's address passed
	// on, a pixel store could change r as far as the compiler knows, and it
	// keeps copies of r's vectors of its own besides
	rast_span rest = s;
	const rast_frame f = r.f;
	const rast_tex tex = r.tex;
	span_fill<Z, E, T>(f, rest, r.range, tex);
}

// Fills the row that starts at pixel row between its two ends (entries'
// addresses or rast_end values), at columns xl and xr, not yet in order;
// steps, when given, are span_steps' from left to right, made already.
template<bool Z, bool E, bool T, bool W = false, class End>
static inline __attribute__((always_inline)) void rows_fill(rast_rows<T> &r, End left, End right, int xl, int xr,
	int row, const rast_v4 *steps = 0)
{
	// (ends that change places make their steps anew)
	if(xl > xr) steps = 0;
	if(!rast_row_order(left, right, xl, xr, r.cull)) return;
	const rast_end &l = rast_end_of(left);
	if(!Z && !E && !T) {
		rows_flat(r, xl, xr, l.index, v4_lane<RAST_I>(l.a), row);
		return;
	}
	rast_span s;
#if RAST_SSE
	const int max = W ? RAST_SHORT_WIDE : RAST_SHORT_MAX;
#else
	const int max = 0;
#endif
	int how = span_setup<Z, E, T, max>(r.f, l, rast_end_of(right), xl, xr, row, r.range, s, steps);
	if(how) rows_span<Z, E, T, W>(r, s, how);
}

// Fills rows y0 up to but not including y1 of the polygon whose edges were
// just walked, each row from its vleft to its vright entry.
template<bool Z, bool E, bool T>
static void scan_line_tmpl(int y0, int y1)
{
	assert(y0 >= 0 && y1 <= fb->height);
	if(T && !st->tex_pixels) {
		// The texture was unbound inside the group: draw what the
		// untextured variant would, from the same table entries.
		scan_line_tmpl<Z, E, false>(y0, y1);
		return;
	}
	rast_rows<T> r;
	rows_open<Z, E, T>(r);
	for(int y = y0; y < y1; y++) {
		const rast_edge *left = r.f.vleft + y, *right = r.f.vright + y;
		rows_fill<Z, E, T>(r, left, right, rast_round(left->x), rast_round(right->x), y * r.f.width);
	}
}

#if RAST_SSE
// An edge of a triangle, set up as edge_start sets it up: its x and values
// at row y, their steps per row, and its base index.
struct rast_tri_edge {
	float x, dx;
	rast_v4 a, d;
	int y, index;
};

// The set-up of edge i, from v[i] to the next vertex, given the three
// edges' dy and dx (lanes of the same subtractions and division that
// edge_start makes, dx 0 where the edge is too flat to step), which of them
// run down (bit i) and the vertices' rounded y.
template<bool Z, bool E, bool T>
static inline __attribute__((always_inline)) rast_tri_edge tri_edge(const mgl_vertex *v, int i, int down,
	const float *dy, const float *dx, const int *ry)
{
	const int j = i == 2 ? 0 : i + 1, top = down >> i & 1 ? i : j;
	rast_tri_edge e;
	e.dx = dx[i];
	e.d = v4_zero();
	if(!rast_flat(dy[i])) e.d = v4_keep<Z, E, T>(v4_div(v4_sub(v4_vertex(v + j), v4_vertex(v + i)), dy[i]));
	e.x = v[top].x;
	e.a = v4_vertex(v + top);
	e.y = ry[top];
	e.index = v[top].index;
	if(e.y < 0) {
		// as in edge_start
		float off = -v[top].y;
		e.x += off * e.dx;
		e.a = v4_add(e.a, v4_keep<Z, E, T>(v4_scale(e.d, off)));
		e.y = 0;
	}
	return e;
}

// The edge walker's step, x += dx and at += d.
static inline void tri_step(rast_tri_edge &e)
{
	e.x += e.dx;
	e.a = v4_add(e.a, e.d);
}

// A triangle's left and right edges at the current row, held in registers
// from row to row: lanes 0 and 1 of x and dx are the left and right edge's
// x and its step (the others 0), a and d their values and steps.
struct rast_sides {
	__m128 x, dx;
	rast_v4 la, ld, ra, rd;
	int lindex, rindex;
};

// a, b, 0, 0. In a function compiled for AVX2 (W) made of two vectors of
// one value: GCC makes the other form of it with a move between registers
// whose encoding valgrind 3.19 does not know (66 0F D6), which stops
// callgrind.
template<bool W>
static inline __m128 v4_two(float a, float b)
{
	return W ? _mm_unpacklo_ps(_mm_set_ss(a), _mm_set_ss(b)) : _mm_setr_ps(a, b, 0.0f, 0.0f);
}

// The span steps of a row between sides at x with values la and ra.
template<bool Z, bool E, bool T>
static inline rast_v4 sides_steps(__m128 x, const rast_v4 &la, const rast_v4 &ra)
{
	return span_steps<Z, E, T>(la, v4_lane<0>(x), ra, v4_lane<1>(x));
}

// The sides of edges l and r (W as v4_two's).
template<bool W>
static inline rast_sides sides_of(const rast_tri_edge &l, const rast_tri_edge &r)
{
	return {v4_two<W>(l.x, r.x), v4_two<W>(l.dx, r.dx), l.a, l.d, r.a, r.d, l.index, r.index};
}

// Edge w in the place of the left side (lane 0) or the right.
template<bool W>
static inline void sides_set(rast_sides &e, const rast_tri_edge &w, bool left)
{
	if(left) {
		e.x = v4_two<W>(w.x, v4_lane<1>(e.x));
		e.dx = v4_two<W>(w.dx, v4_lane<1>(e.dx));
		e.la = w.a;
		e.ld = w.d;
		e.lindex = w.index;
	} else {
		e.x = v4_two<W>(v4_lane<0>(e.x), w.x);
		e.dx = v4_two<W>(v4_lane<0>(e.dx), w.dx);
		e.ra = w.a;
		e.rd = w.d;
		e.rindex = w.index;
	}
}

// Fills the row that starts at pixel row between the two sides, whose x
// round to the columns c (rast_round3) and whose span steps are steps
// (sides_steps), and steps them to the next row: the walker's adds, a lane
// each. With ahead, c and steps become the next row's, made before this row
// is filled, so that its conversion and division are done by the time its
// tests and span need them; without (the last row, or the last before the
// sides change), they are left.
template<bool Z, bool E, bool T, bool W>
static inline __attribute__((always_inline)) void sides_row(rast_rows<T> &r, rast_sides &e, __m128i &c,
	rast_v4 &steps, int row, bool ahead)
{
	const __m128 x = _mm_add_ps(e.x, e.dx);
	const rast_v4 la = v4_add(e.la, e.ld), ra = v4_add(e.ra, e.rd);
	__m128i cn = c;
	rast_v4 sn = steps;
	if(ahead) {
		cn = rast_round3(x);
		sn = sides_steps<Z, E, T>(x, la, ra);
	}
	const rast_end left = {v4_lane<0>(e.x), e.la, e.lindex}, right = {v4_lane<1>(e.x), e.ra, e.rindex};
	rows_fill<Z, E, T, W>(r, left, right, _mm_cvtsi128_si32(c), _mm_cvtsi128_si32(_mm_shuffle_epi32(c, 1)), row,
		&steps);
	e.x = x;
	e.la = la;
	e.ra = ra;
	c = cn;
	steps = sn;
}

// Draws a triangle in one pass down its rows, the three edges stepped along
// instead of walked into the tables first; returns 0, having drawn nothing,
// for a triangle it leaves to the edge walker and scan_line_tmpl.
//
// It fills the same spans from the same entries. Each edge's entries are
// the ones the walker would write: the same set-up, then one add per row.
// And each row's two entries are found without the tables: the edges
// running down the screen go to one table, the others to the other, and
// their rows [round(ytop), round(ybottom)) cover every row of the triangle
// once in each. With y finite, a difference of two y is positive exactly
// when the first is the larger, so one edge runs against the other two: it
// spans the triangle's rows, top vertex to bottom vertex, and the other two
// meet at the middle vertex, covering the rows above and from its row on.
// (Rows that round to the same place leave an edge no rows; rows of every
// polygon are covered this way, so no row reads what an earlier polygon
// left in the tables, and leaving them unwritten here changes nothing.)
template<bool Z, bool E, bool T, bool W = false>
static int scan_tri_tmpl(mgl_vertex *v)
{
	// the vertices' y and x, the first again in lane 3
	const __m128 ys = _mm_setr_ps(v[0].y, v[1].y, v[2].y, v[0].y);
	// beyond this, or not finite, the edge walker takes it
	const __m128 ay = _mm_and_ps(ys, _mm_castsi128_ps(_mm_set1_epi32(INT_MAX)));
	// (lane 3, v[0].y again, has a looser bound, so that the constant is an
	// operand: see rast_round3)
	if(_mm_movemask_ps(_mm_cmplt_ps(ay, _mm_setr_ps(4194304.0f, 4194304.0f, 4194304.0f, 8388608.0f))) != 0xf) return 0;
	if(T && !st->tex_pixels) return 0;
	// The three edges' set-up as edge_start makes it, a lane each: dy and
	// dx, which edges run down, and the rounded y (exactly rast_round's at
	// these magnitudes).
	const __m128 xs = _mm_setr_ps(v[0].x, v[1].x, v[2].x, v[0].x);
	const __m128 dys = _mm_sub_ps(_mm_shuffle_ps(ys, ys, _MM_SHUFFLE(0, 0, 2, 1)), ys);
	const __m128 flat = _mm_cmplt_ps(_mm_and_ps(dys, _mm_castsi128_ps(_mm_set1_epi32(INT_MAX))), _mm_setr_ps(1e-6f, 1e-6f, 1e-6f, 0.0f));
	const __m128 dxs = _mm_andnot_ps(flat, _mm_div_ps(_mm_sub_ps(_mm_shuffle_ps(xs, xs, _MM_SHUFFLE(0, 0, 2, 1)), xs), dys));
	const int m = _mm_movemask_ps(_mm_cmpgt_ps(dys, _mm_setzero_ps())) & 7;
	float dy[4], dx[4];
	int ry[4];
	_mm_storeu_ps(dy, dys);
	_mm_storeu_ps(dx, dxs);
	_mm_storeu_si128((__m128i *)ry, rast_round3(ys));
	// The long edge k goes to a table alone (with all three in one table
	// the three y are equal and no row is filled). It runs down from the
	// top vertex v[k] to v[k + 1], or up from the bottom vertex v[k] to the
	// top v[k + 1]; either way v[k + 2] is the middle vertex, and the upper
	// short edge is the one that meets the long edge at the top. It covers
	// the rows above round(middle y), the lower one those from there on.
	// Indexed by which edges run down (bit i for edge i): k, and the upper
	// and lower short edges.
	static const signed char pick[8][3] = {
		{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}, {1, 2, 0}, {0, 1, 2}, {0, 1, 2}};
	const int k = pick[m][0];
	rast_tri_edge lo = tri_edge<Z, E, T>(v, k, m, dy, dx, ry);
	// the long edge's last row: its lower vertex's, in the frame (picked
	// without a branch: the edge runs down as often as not)
	const int kn = k == 2 ? 0 : k + 1;
	int yend = ry[k ^ ((k ^ kn) & -(m >> k & 1))];
	if(yend > fb->height) yend = fb->height;
	int y = lo.y;
	if(y >= yend) return 1;
	rast_tri_edge lower = tri_edge<Z, E, T>(v, pick[m][2], m, dy, dx, ry);
	const int ymid = lower.y;
	// (the upper short edge is set up only where it has rows)
	rast_tri_edge upper = lo;
	if(y < ymid) upper = tri_edge<Z, E, T>(v, pick[m][1], m, dy, dx, ry);
	rast_rows<T> r;
	rows_open<Z, E, T, W>(r);
	// (mgl_draw_poly_shown takes this path with the shortcuts on only)
	r.shorts = true;
	// Row y, filled from the upper short edge, has both ends at the top
	// vertex unless it was clipped: x values that compare equal round alike
	// (+0 and -0 included), so the row would be skipped for having no
	// pixel. It is stepped over at once.
	if(y < ymid && lo.x == upper.x) {
		tri_step(lo);
		tri_step(upper);
		y++;
	}
	// The long edge on its side, the upper short edge on the other, and
	// from ymid on the lower one in its place. (The edge walker's table for
	// an edge running down is vleft with cw 0.)
	const bool ll = (m >> k & 1) != (st->cw != 0);
	rast_sides e = ll ? sides_of<W>(lo, upper) : sides_of<W>(upper, lo);
	// (the row where the sides change: none, when they change at once)
	int yset = ymid;
	if(y >= ymid) {
		sides_set<W>(e, lower, !ll);
		yset = -1;
	}
	__m128i c = rast_round3(e.x);
	rast_v4 steps = sides_steps<Z, E, T>(e.x, e.la, e.ra);
	for(int row = y * r.f.width; y < yend; y++, row += r.f.width) {
		if(y == yset) {
			sides_set<W>(e, lower, !ll);
			c = rast_round3(e.x);
			steps = sides_steps<Z, E, T>(e.x, e.la, e.ra);
		}
		sides_row<Z, E, T, W>(r, e, c, steps, row, y + 1 != yset && y + 1 != yend);
	}
	rows_close<Z, E, T, W>(r);
	return 1;
}

#if RAST_AVX2
// scan_tri_tmpl compiled for AVX2 (mgl_rast_wide), its short spans filled
// eight pixels at a time. Flattened: what it calls is compiled into it, as
// AVX2 code (the AVX2 functions cannot be inlined into the others on the
// way); span_wide stays a call.
template<bool Z, bool E, bool T>
static __attribute__((target("avx2"), flatten)) int scan_tri_wide(mgl_vertex *v)
{
	return scan_tri_tmpl<Z, E, T, true>(v);
}
#endif
#endif

#endif
