// scantmpl: the edge walker and the span filler, written once over the three
// span features (depth test, interpolated intensity, texture) for mglrast.
//
// Included only by mglrast.cpp, after its module state (st, fb, vleft, vright),
// which the routines below work on.
#ifndef SCANTMPL_H_
#define SCANTMPL_H_

#include <assert.h>
#include <limits.h>
#include <string.h>

#include "rurid.h"

// The pixel loop uses SSE2 where the compiler offers it; MGL_RAST_SCALAR
// selects the portable loop (which the tests also build and run).
#if defined(__SSE2__) && !defined(MGL_RAST_SCALAR)
#define RAST_SSE 1
#include <emmintrin.h>
#else
#define RAST_SSE 0
#endif

// ---------------------------------------------------------------------------
// Float to int conversions. Every conversion of the rasterizer goes through
// one of these, so that their behaviour for any float is decided in one place;
// the SSE pixel loop makes the same truncations four lanes at a time.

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

// Nearest integer, halves away from zero, in single precision. Saturates, so
// that it stays monotonic for values beyond the int range; NaN gives INT_MIN.
static inline int rast_round(float f)
{
	if(f >= 0.0f) {
		return f < 2147483648.0f ? rast_trunc(f + 0.5f) : INT_MAX;
	}
	return f > -2147483648.0f ? rast_trunc(f - 0.5f) : INT_MIN;
}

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

// The bound texture as one span reads it.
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
// Edge walker: records, for every frame row from round(ytop) up to but not
// including round(ybottom), the edge's x and attributes in vleft (edges
// running down the screen, with cw 0) or vright (running up).

template<bool Z, bool E, bool T>
static void scan_edge_tmpl(mgl_vertex *a, mgl_vertex *b)
{
	float dy = b->y - a->y;
	float dx = 0.0f, dz = 0.0f, di = 0.0f, du = 0.0f, dv = 0.0f;
	// A horizontal edge is not stepped, but its ends may still round to
	// different rows (10.499999 and 10.5): it then writes those rows with its
	// upper vertex's values, so that the drive loop never fills a row from
	// entries left by an earlier polygon.
	if(!(dy > -1e-6f && dy < 1e-6f)) {
		dx = (b->x - a->x) / dy;
		if(Z) dz = (b->z - a->z) / dy;
		if(E) di = (b->intensity - a->intensity) / dy;
		if(T) {
			du = (b->u - a->u) / dy;
			dv = (b->v - a->v) / dy;
		}
	}

	mgl_vertex *top, *tab;
	float ytop, ybot;
	if(dy > 0.0f) {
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

	int y = rast_round(ytop);
	int yend = rast_round(ybot);
	float x = top->x, z = top->z, in = top->intensity, u = top->u, v = top->v;
	if(y < 0) {
		// Start at the edge's values at y = 0, not at the clipped vertex.
		float off = -ytop;
		x += off * dx;
		if(Z) z += off * dz;
		if(E) in += off * di;
		if(T) {
			u += off * du;
			v += off * dv;
		}
		y = 0;
	}
	if(yend > fb->height) {
		yend = fb->height;
	}
	int index = top->index;

	for(; y < yend; y++) {
		mgl_vertex *e = tab + y;
		e->x = x;
		if(Z) e->z = z;
		e->intensity = in;
		if(T) {
			e->u = u;
			e->v = v;
		}
		e->index = index;
		x += dx;
		if(Z) z += dz;
		if(E) in += di;
		if(T) {
			u += du;
			v += dv;
		}
	}
}

// ---------------------------------------------------------------------------
// Span filler: fills row y from column max(round(L.x), 0) up to but not
// including min(round(R.x), width).

// Attribute values stepped across one span.
struct rast_span {
	float z, in, u, v;
	float dz, di, du, dv;
};

// n pixels from pix on, with their depth entries from zp on (Z only).
#if RAST_SSE
// The four stepped values ride in one SSE register (z, u, v, intensity): a
// packed add, multiply and truncation round each lane exactly as the scalar
// single-precision operations would, so frames do not depend on the path.
template<bool Z, bool E, bool T>
static inline __attribute__((always_inline)) void span_run(unsigned char *pix,
	unsigned short *zp, int n, rast_span &s, int base, int shade, float range,
	const rast_tex &tex)
{
	__m128 a = _mm_setr_ps(s.z, s.u, s.v, s.in);
	const __m128 d = _mm_setr_ps(Z ? s.dz : 0.0f, T ? s.du : 0.0f, T ? s.dv : 0.0f, E ? s.di : 0.0f);
	const __m128 k = _mm_setr_ps(65535.0f, tex.width, tex.height, range);
	const __m128i m = _mm_setr_epi32(-1, tex.xmask, tex.ymask, -1);
	for(int i = 0; i < n; i++) {
		if(Z) {
			// 0 <= z < 1 on the bits: below 1.0f as unsigned, or -0.0f;
			// negative values and NaN fail.
			unsigned zb = (unsigned)_mm_cvtsi128_si32(_mm_castps_si128(a));
			if(zb >= 0x3f800000u && zb != 0x80000000u) goto next;
		}
		{
			// Truncation of every lane; out-of-range lanes give INT_MIN.
			__m128i c = _mm_and_si128(_mm_cvttps_epi32(_mm_mul_ps(a, k)), m);
			if(Z) {
				unsigned short dv = (unsigned short)_mm_cvtsi128_si32(c);
				if(dv > zp[i]) goto next;
				zp[i] = dv;
			}
			int b = base, sh = shade;
			if(T) {
				int col = _mm_cvtsi128_si32(_mm_shuffle_epi32(c, 1));
				int row = _mm_cvtsi128_si32(_mm_shuffle_epi32(c, 2));
				b = tex.pixels[(row << tex.xshift) + col];
			}
			if(E) sh = _mm_cvtsi128_si32(_mm_shuffle_epi32(c, 3));
			pix[i] = rast_pixel(b, sh);
		}
next:
		a = _mm_add_ps(a, d);
	}
	float out[4];
	_mm_storeu_ps(out, a);
	s.z = out[0];
	s.u = out[1];
	s.v = out[2];
	s.in = out[3];
}
#else
template<bool Z, bool E, bool T>
static inline __attribute__((always_inline)) void span_run(unsigned char *pix,
	unsigned short *zp, int n, rast_span &s, int base, int shade, float range,
	const rast_tex &tex)
{
	float z = s.z, in = s.in, u = s.u, v = s.v;
	for(int i = 0; i < n; i++) {
		if(Z) {
			// Written so that a NaN depth fails too.
			if(!(z >= 0.0f && z < 1.0f)) goto next;
			unsigned short d = rast_depth(z);
			if(d > zp[i]) goto next;
			zp[i] = d;
		}
		{
			int b = T ? rast_texel(tex, u, v) : base;
			int sh = E ? rast_trunc(range * in) : shade;
			pix[i] = rast_pixel(b, sh);
		}
next:
		if(Z) z += s.dz;
		if(E) in += s.di;
		if(T) {
			u += s.du;
			v += s.dv;
		}
	}
	s.z = z;
	s.in = in;
	s.u = u;
	s.v = v;
}
#endif

template<bool Z, bool E, bool T>
static void scan_line_tmpl(int y, unsigned char *sline)
{
	assert(y >= 0 && y < fb->height);
	if(T && !st->tex_pixels) {
		// The texture was unbound inside the group: draw what the
		// untextured variant would, from the same table entries.
		scan_line_tmpl<Z, E, false>(y, sline);
		return;
	}
	mgl_vertex *left = vleft + y, *right = vright + y;
	int xl = rast_round(left->x);
	int xr = rast_round(right->x);
	if(xl > xr) {
		// Wound against cw: a back face.
		if(st->flags & (1u << MGL_CULL_FACE)) {
			return;
		}
		mgl_vertex *tv = left;
		left = right;
		right = tv;
		int ti = xl;
		xl = xr;
		xr = ti;
	}
	if(xr > fb->width) {
		xr = fb->width;
	}

	if(!Z && !E && !T) {
		int x0 = xl < 0 ? 0 : xl;
		int len = xr - x0;
		if(len > 0) {
			unsigned char c = rast_pixel(left->index,
				rast_trunc((float)st->color_range * left->intensity));
			memset(sline + x0, c, len);
		}
		return;
	}

	int x0 = xl < 0 ? 0 : xl;
	int count = xr - x0;
	if(count <= 0) {
		return;
	}
	rast_span s;
	s.z = left->z;
	s.in = left->intensity;
	s.u = left->u;
	s.v = left->v;
	s.dz = s.di = s.du = s.dv = 0.0f;
	// A span of one pixel that starts inside the frame takes the left
	// entry's values and never steps them. This is also every span narrower
	// than half a pixel (its ends round at most one column apart and it
	// cannot start left of the frame), so such spans close the gaps between
	// their neighbours without a division by their width.
	if(count > 1 || xl < 0) {
		// The ends round at least two columns apart here, or one left
		// of the frame and one inside it: w is at least 1 (or NaN).
		float w = right->x - left->x;
		s.dz = Z ? (right->z - left->z) / w : 0.0f;
		s.di = E ? (right->intensity - left->intensity) / w : 0.0f;
		s.du = T ? (right->u - left->u) / w : 0.0f;
		s.dv = T ? (right->v - left->v) / w : 0.0f;
		if(xl < 0) {
			// Start at the span's values at x = 0.
			float off = -left->x;
			if(Z) s.z += off * s.dz;
			if(E) s.in += off * s.di;
			if(T) {
				s.u += off * s.du;
				s.v += off * s.dv;
			}
		}
	}

	float range = (float)st->color_range;
	int shade = E ? 0 : rast_trunc(range * left->intensity);
	rast_tex tex = {};
	if(T) {
		tex.pixels = st->tex_pixels;
		tex.width = (float)st->tex_width;
		tex.height = (float)st->tex_height;
		tex.xshift = st->tex_xshift;
		tex.xmask = st->tex_xmask;
		tex.ymask = st->tex_ymask;
	}
	unsigned char *pix = sline + x0;

	if(!Z) {
		span_run<Z, E, T>(pix, 0, count, s, left->index, shade, range, tex);
		return;
	}
	// Split the span where it runs into the next depth tile.
	int p = y * fb->width + x0;
	while(count > 0) {
		int off = p & (MGL_ZTILE_SIZE - 1);
		int n = MGL_ZTILE_SIZE - off;
		if(n > count) n = count;
		span_run<Z, E, T>(pix, fb->ztiles[p >> MGL_ZTILE_SHIFT] + off, n, s,
			left->index, shade, range, tex);
		pix += n;
		p += n;
		count -= n;
	}
}

#endif
