// mglvec: the renderer's small vector arithmetic, each piece written once: a
// column-major 4 x 4 matrix times a vector, its upper 3 x 3 part times a
// vector, and the guarded normalisation.
#ifndef MGLVEC_H_
#define MGLVEC_H_

#include <math.h>

// MGL_VEC_SCALAR selects the portable forms (which the tests also build and
// run).
#if defined(__SSE__) && !defined(MGL_VEC_SCALAR)
#include <xmmintrin.h>
#define MGL_VEC_SSE 1
#else
#define MGL_VEC_SSE 0
#endif

// out[r] = m[r] x + m[4 + r] y + m[8 + r] z, summed left to right, for rows
// 0 to 2 (out has room for 4; out[3] is the fourth row's sum, unused).
// The packed form adds whole columns in that same order, so every lane takes
// the scalar expression's operations in the scalar order and gives its bits.
#if MGL_VEC_SSE
static inline __m128 mgl_xform3_cols(__m128 c0, __m128 c1, __m128 c2, float x, float y, float z)
{
	__m128 r = _mm_mul_ps(c0, _mm_set1_ps(x));
	r = _mm_add_ps(r, _mm_mul_ps(c1, _mm_set1_ps(y)));
	return _mm_add_ps(r, _mm_mul_ps(c2, _mm_set1_ps(z)));
}

static inline __m128 mgl_xform3_ps(const float *m, float x, float y, float z)
{
	return mgl_xform3_cols(_mm_loadu_ps(m), _mm_loadu_ps(m + 4), _mm_loadu_ps(m + 8), x, y, z);
}
#endif

static inline void mgl_xform3(const float *m, float x, float y, float z, float *out)
{
#if MGL_VEC_SSE
	_mm_storeu_ps(out, mgl_xform3_ps(m, x, y, z));
#else
	for(int i = 0; i < 4; i++) {
		out[i] = m[i] * x + m[4 + i] * y + m[8 + i] * z;
	}
#endif
}

// out = m x (x, y, z, w): out[r] = m[r] x + m[4 + r] y + m[8 + r] z +
// m[12 + r] w, summed left to right. out may be where x, y, z, w came from.
#if MGL_VEC_SSE
// With the matrix's columns c0 to c3 at hand.
static inline __m128 mgl_xform4_cols(__m128 c0, __m128 c1, __m128 c2, __m128 c3, float x, float y, float z, float w)
{
	return _mm_add_ps(mgl_xform3_cols(c0, c1, c2, x, y, z), _mm_mul_ps(c3, _mm_set1_ps(w)));
}

// The same for w = 1: m[12 + r] 1 is m[12 + r] itself (a NaN made quiet,
// which the sum does anyway), so the product is left out.
static inline __m128 mgl_xform4_cols1(__m128 c0, __m128 c1, __m128 c2, __m128 c3, float x, float y, float z)
{
	return _mm_add_ps(mgl_xform3_cols(c0, c1, c2, x, y, z), c3);
}

static inline __m128 mgl_xform4_ps(const float *m, float x, float y, float z, float w)
{
	return mgl_xform4_cols(_mm_loadu_ps(m), _mm_loadu_ps(m + 4), _mm_loadu_ps(m + 8), _mm_loadu_ps(m + 12), x, y, z, w);
}
#endif

static inline void mgl_xform4(const float *m, float x, float y, float z, float w, float *out)
{
#if MGL_VEC_SSE
	_mm_storeu_ps(out, mgl_xform4_ps(m, x, y, z, w));
#else
	float r[4];
	mgl_xform3(m, x, y, z, r);
	for(int i = 0; i < 4; i++) {
		out[i] = r[i] + m[12 + i] * w;
	}
#endif
}

// Scales v[0..2] to unit length, unless the length is 1e-6 or less (or NaN):
// such a vector stays as it is.
static inline void mgl_normalize3(float *v)
{
	float len = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
	if(fabsf(len) > 1e-6f) {
		float s = 1.0f / len;
		v[0] *= s;
		v[1] *= s;
		v[2] *= s;
	}
}

#endif
