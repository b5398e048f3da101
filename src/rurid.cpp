// rurid: the renderer's state record, frame and depth buffers, matrix stacks,
// immediate-mode vertex pipeline, texture binding and clip-plane set-up.
#include "rurid.h"

#include <assert.h>
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "mglclip.h"
#include "mglrast.h"
#include "mglvec.h"

#if defined(__SSE2__) && !defined(MGL_VEC_SCALAR)
#include <emmintrin.h>
#define RURID_SSE2 1
#else
#define RURID_SSE2 0
#endif

// On x86-64 the arrays' lanes are also compiled for AVX2, taken where the
// rasterizer takes its AVX2 loops (mgl_rast_wide): the same operations in
// the same order, in three-operand form.
#if RURID_SSE2 && defined(__x86_64__)
#define RURID_AVX2 1
#else
#define RURID_AVX2 0
#endif

mgl_state mgl_st;
mgl_fbuf mgl_fb;

static void settle_lighting();

#if RURID_SSE2
// The packed shortcuts keep the state they read ready in lanes; every call
// that changes any of it (a matrix, the viewport, the clip planes, culling,
// the facing rule or the frame) marks it to be made again.
static bool lanes_stale = true;
static inline void lanes_changed()
{
	lanes_stale = true;
}
#else
static inline void lanes_changed()
{
}
#endif

// clang-format off
static const float id[16] = {
	1, 0, 0, 0,
	0, 1, 0, 0,
	0, 0, 1, 0,
	0, 0, 0, 1
};
// clang-format on

// ---------------------------------------------------------------------------
// Context, buffers and state setters

int mgl_init(int width, int height)
{
	settle_lighting();
	lanes_changed();
	mgl_st.flags = 0;
	mgl_st.front_face = 0;
	mgl_st.cull_face = 1;
	mgl_st.cur_index = 0;
	mgl_st.cur_intensity = 1.0f;
	mgl_st.cur_normal[0] = mgl_st.cur_normal[1] = mgl_st.cur_normal[2] = 0.0f;

	/* Pixels and depth entries are indexed with ints: a frame needs at least
	 * one pixel, and no more than an int can count with its last depth tile. */
	if(width < 1 || height < 1 || (long long)width * height > INT_MAX - MGL_ZTILE_SIZE) {
		return -1;
	}
	if(!(mgl_fb.pixels = (unsigned char *)malloc((size_t)width * height))) {
		return -1;
	}
	mgl_fb.width = width;
	mgl_fb.height = height;
	mgl_fb.ztiles = 0;

	if(mgl_rast_init(&mgl_st, &mgl_fb) == -1) {
		free(mgl_fb.pixels);
		mgl_fb.pixels = 0;
		return -1;
	}

	for(int i = 0; i < 2; i++) {
		mgl_st.stack_top[i] = 0;
		memcpy(mgl_st.mstack[i][0], id, sizeof id);
	}
	mgl_st.matrix_mode = MGL_PROJECTION;

	mgl_st.viewport[0] = mgl_st.viewport[1] = 0;
	mgl_st.viewport[2] = width;
	mgl_st.viewport[3] = height;
	mgl_st.color_range = 256;

	for(int i = 0; i < MAX_LIGHTS; i++) {
		mgl_st.light_pos[i][0] = mgl_st.light_pos[i][1] = 0.0f;
		mgl_st.light_pos[i][2] = 1.0f;
		mgl_st.light_pos[i][3] = 0.0f;
		mgl_st.light_intensity[i] = 0.0f;
	}
	mgl_st.ambient = 0.1f;

	mgl_clip_init(&mgl_st);
	return 0;
}

void mgl_free()
{
	mgl_rast_cleanup();
	free(mgl_fb.pixels);
	mgl_fb.pixels = 0;
	if(mgl_fb.ztiles) {
		for(int i = 0; i < mgl_fb.num_ztiles; i++) {
			free(mgl_fb.ztiles[i]);
		}
		free(mgl_fb.ztiles);
		mgl_fb.ztiles = 0;
	}
}

unsigned char *mgl_framebuffer()
{
	return mgl_fb.pixels;
}

void mgl_clear(int value)
{
	memset(mgl_fb.pixels, value & 0xff, (size_t)mgl_fb.width * mgl_fb.height);
}

void mgl_clear_depth()
{
	if(!mgl_fb.ztiles) {
		mgl_fb.num_ztiles = (mgl_fb.width * mgl_fb.height + MGL_ZTILE_SIZE - 1) / MGL_ZTILE_SIZE;
		if(!(mgl_fb.ztiles = (unsigned short **)malloc(mgl_fb.num_ztiles * sizeof *mgl_fb.ztiles))) {
			fprintf(stderr, "failed to allocate ztile array\n");
			abort();
		}
		for(int i = 0; i < mgl_fb.num_ztiles; i++) {
			if(!(mgl_fb.ztiles[i] = (unsigned short *)malloc(MGL_ZTILE_SIZE * sizeof(unsigned short)))) {
				fprintf(stderr, "failed to allocate ztile %d\n", i);
				abort();
			}
			memset(mgl_fb.ztiles[i], 0xff, MGL_ZTILE_SIZE * sizeof(unsigned short));
		}
		return;
	}
	for(int i = 0; i < mgl_fb.num_ztiles; i++) {
		memset(mgl_fb.ztiles[i], 0xff, MGL_ZTILE_SIZE * sizeof(unsigned short));
	}
}

// The bit of a flag number; numbers outside the 32-bit set have none, so
// enabling them does nothing and they never read as on.
static uint32_t flag_bit(int flag)
{
	return flag >= 0 && flag < 32 ? 1u << flag : 0;
}

// Of the flags, the lanes keep only culling (the clip planes' flags are read
// at each use).
void mgl_enable(int flag)
{
	settle_lighting();
	if(flag == MGL_CULL_FACE) {
		lanes_changed();
	}
	mgl_st.flags |= flag_bit(flag);
}

void mgl_disable(int flag)
{
	settle_lighting();
	if(flag == MGL_CULL_FACE) {
		lanes_changed();
	}
	mgl_st.flags &= ~flag_bit(flag);
}

int mgl_isenabled(int flag)
{
	return mgl_st.flags & flag_bit(flag);
}

void mgl_front_face(int ff)
{
	mgl_st.front_face = ff;
}

void mgl_cull_face(int cf)
{
	mgl_st.cull_face = cf;
}

void mgl_set_ambient(float a)
{
	settle_lighting();
	lanes_changed();
	mgl_st.ambient = a;
}

float mgl_get_ambient()
{
	return mgl_st.ambient;
}

void mgl_color_range(int range)
{
	mgl_st.color_range = range;
}

void mgl_light_intensity(int ltidx, float intensity)
{
	assert(ltidx >= 0 && ltidx < 4);
	settle_lighting();
	lanes_changed();
	mgl_st.light_intensity[ltidx] = intensity;
}

void mgl_light_position(int ltidx, float x, float y, float z, float w)
{
	assert(ltidx >= 0 && ltidx < 4);
	settle_lighting();
	lanes_changed();

	const float *m = mgl_st.mstack[MGL_MODELVIEW][mgl_st.stack_top[MGL_MODELVIEW]];
	float p[4];
	mgl_xform4(m, x, y, z, w, p);

	if(fabsf(p[3]) < 1e-6f) {
		mgl_normalize3(p);
	} else {
		p[0] /= p[3];
		p[1] /= p[3];
		p[2] /= p[3];
	}
	memcpy(mgl_st.light_pos[ltidx], p, sizeof p);
}

void mgl_color1f(float intensity)
{
	mgl_st.cur_intensity = intensity;
}

void mgl_index(int index)
{
	mgl_st.cur_index = index;
}

// Stored as mgl_vertex4f loads them: x and y together, z alone, u and v
// together.
void mgl_normal(float x, float y, float z)
{
#if RURID_SSE2
	_mm_storel_pi((__m64 *)mgl_st.cur_normal, _mm_setr_ps(x, y, 0.0f, 0.0f));
#else
	mgl_st.cur_normal[0] = x;
	mgl_st.cur_normal[1] = y;
#endif
	mgl_st.cur_normal[2] = z;
}

void mgl_texcoord2f(float u, float v)
{
#if RURID_SSE2
	_mm_storel_pi((__m64 *)mgl_st.cur_texcoord, _mm_setr_ps(u, v, 0.0f, 0.0f));
#else
	mgl_st.cur_texcoord[0] = u;
	mgl_st.cur_texcoord[1] = v;
#endif
}

void mgl_viewport(int x, int y, int width, int height)
{
	lanes_changed();
	mgl_st.viewport[0] = x;
	mgl_st.viewport[1] = y;
	mgl_st.viewport[2] = width;
	mgl_st.viewport[3] = height;
}

// ---------------------------------------------------------------------------
// Matrix stacks and projections

#define DEG_TO_RAD 0.017453292519943295

// Before a change of the current matrix or level: a modelview change must
// first settle the lighting of vertices given under the old one.
static void matrix_changes(int mode)
{
	lanes_changed();
	if(mode == MGL_MODELVIEW) {
		settle_lighting();
	}
}

// The current matrix of the current mode, about to be written; mgl_matrix_mode
// keeps the mode at 0 or 1, so the index never leaves the two stacks.
static float *cur_matrix()
{
	int mode = mgl_st.matrix_mode;
	matrix_changes(mode);
	return mgl_st.mstack[mode][mgl_st.stack_top[mode]];
}

void mgl_matrix_mode(int mode)
{
	// only the two stacks exist: any other value keeps the previous mode
	if(mode == MGL_MODELVIEW || mode == MGL_PROJECTION) {
		mgl_st.matrix_mode = mode;
	}
}

void mgl_push_matrix()
{
	int mode = mgl_st.matrix_mode;
	int top = mgl_st.stack_top[mode];
	if(top >= 7) {
		fputs("mgl_push_matrix: stack overflow\n", stderr);
		abort();
	}
	matrix_changes(mode);
	memcpy(mgl_st.mstack[mode][top + 1], mgl_st.mstack[mode][top], 16 * sizeof(float));
	mgl_st.stack_top[mode] = top + 1;
}

void mgl_pop_matrix()
{
	int mode = mgl_st.matrix_mode;
	if(mgl_st.stack_top[mode] <= 0) {
		fputs("mgl_pop_matrix: stack underflow\n", stderr);
		abort();
	}
	matrix_changes(mode);
	mgl_st.stack_top[mode]--;
}

void mgl_load_matrix(const float *m)
{
	memcpy(cur_matrix(), m, 16 * sizeof(float));
}

void mgl_mult_matrix(const float *m)
{
	float *k = cur_matrix();
	float a[16];
	memcpy(a, k, sizeof a);

	// column i of K x M is K times column i of M
	for(int i = 0; i < 4; i++) {
		const float *col = m + 4 * i;
		mgl_xform4(a, col[0], col[1], col[2], col[3], k + 4 * i);
	}
}

void mgl_load_identity()
{
	memcpy(cur_matrix(), id, sizeof id);
}

void mgl_translate(float x, float y, float z)
{
	float m[16];
	memcpy(m, id, sizeof m);
	m[12] = x;
	m[13] = y;
	m[14] = z;
	mgl_mult_matrix(m);
}

void mgl_rotate(float angle, float x, float y, float z)
{
	float a = (float)(angle * DEG_TO_RAD);
	float c = cosf(a);
	float s = sinf(a);
	float ic = 1.0f - c;
	float m[16] = {0};

	m[0] = x * x + (1.0f - x * x) * c;
	m[1] = x * y * ic + z * s;
	m[2] = x * z * ic - y * s;
	m[4] = x * y * ic - z * s;
	m[5] = y * y + (1.0f - y * y) * c;
	m[6] = y * z * ic + x * s;
	m[8] = x * z * ic + y * s;
	m[9] = y * z * ic - x * s;
	m[10] = z * z + (1.0f - z * z) * c;
	m[15] = 1.0f;
	mgl_mult_matrix(m);
}

void mgl_scale(float x, float y, float z)
{
	float m[16] = {0};
	m[0] = x;
	m[5] = y;
	m[10] = z;
	m[15] = 1.0f;
	mgl_mult_matrix(m);
}

void gl_ortho(float left, float right, float bottom, float top, float near, float far)
{
	float dx = right - left;
	float dy = top - bottom;
	float dz = far - near;
	float m[16] = {0};

	m[0] = 2.0f / dx;
	m[5] = 2.0f / dy;
	m[10] = -2.0f / dz;
	m[12] = -(right + left) / dx;
	m[13] = -(top + bottom) / dy;
	m[14] = -(far + near) / dz;
	m[15] = 1.0f;
	mgl_mult_matrix(m);
}

// The ratios are taken in double and rounded once, so each element is
// within one unit in the last place of its exact value.
static void frustum_matrix(double left, double right, double bottom, double top, double near, double far)
{
	double dx = right - left;
	double dy = top - bottom;
	double dz = far - near;
	float m[16] = {0};

	m[0] = (float)(2.0 * near / dx);
	m[5] = (float)(2.0 * near / dy);
	m[8] = (float)((right + left) / dx);
	m[9] = (float)((top + bottom) / dy);
	m[10] = (float)(-(far + near) / dz);
	m[11] = -1.0f;
	m[14] = (float)(-2.0 * far * near / dz);
	mgl_mult_matrix(m);
}

void mgl_frustum(float left, float right, float bottom, float top, float near, float far)
{
	frustum_matrix(left, right, bottom, top, near, far);
}

void mgl_perspective(float fovy, float aspect, float near, float far)
{
	double t = near * tan(fovy * 0.5 * DEG_TO_RAD);
	double x = aspect * t;
	frustum_matrix(-x, x, -t, t, near, far);
}

// ---------------------------------------------------------------------------
// Immediate-mode vertex pipeline and lighting

static const float *cur_modelview()
{
	return mgl_st.mstack[MGL_MODELVIEW][mgl_st.stack_top[MGL_MODELVIEW]];
}

// Lighting waits until a primitive is known to show: vbuf[light_from] up to
// the last vertex given are not lit yet. Every call that changes what
// lighting reads (the flags, the modelview matrix, the lights, the ambient)
// settles them first, so each vertex is still lit with the state in force
// when it was given.
static int light_from;

// The number of vertices that completes a primitive of the current group:
// its code, but at least 1, and at most what vbuf holds (an invalid code
// larger than the buffer still ends when the buffer is full, so no vertex is
// ever stored past its end).
static int prim_size = 1;

void mgl_begin(int prim)
{
	mgl_st.prim = prim;
	mgl_st.vcount = 0;
	prim_size = prim < 1 ? 1 : prim < MGL_MAX_POLY ? prim : MGL_MAX_POLY;
	light_from = 0;
	int cw = mgl_st.cull_face ? mgl_st.front_face : mgl_st.front_face == 0;
	if(cw != mgl_st.cw) {
		lanes_changed();
	}
	mgl_st.cw = cw;
	mgl_rast_prepare();
}

void mgl_end()
{
}

/* Intensity at eye position e for the object-space normal n. The normal goes
 * through the upper 3x3 of the modelview matrix unnormalised: callers give
 * unit normals and matrices without scaling. */
static float light_vertex(const float *m, float ex, float ey, float ez,
	float nx, float ny, float nz)
{
	float tn[4];
	mgl_xform3(m, nx, ny, nz, tn);
	float acc = mgl_st.ambient;

	for(int i = 0; i < MAX_LIGHTS; i++) {
		float li = mgl_st.light_intensity[i];
		if(!(li > 1e-6f)) continue;

		const float *lp = mgl_st.light_pos[i];
		float l[3] = {lp[0], lp[1], lp[2]};
		if(lp[3] != 0.0f) {
			l[0] -= ex;
			l[1] -= ey;
			l[2] -= ez;
			mgl_normalize3(l);
		}
		float ndotl = tn[0] * l[0] + tn[1] * l[1] + tn[2] * l[2];
		if(ndotl > 0.0f) {
			acc += ndotl * li;
		}
	}
	return acc < 1.0f ? acc : 1.0f;
}

#if MGL_VEC_SSE
/* The lights that are on, as light_lanes takes them: the ambient, and each
 * light's position and intensity in all four lanes, and whether it is a
 * point (its position's w not 0). */
struct lanes_lights {
	int n;
	__m128 ambient;
	struct {
		__m128 x, y, z, li;
		bool point;
	} l[MAX_LIGHTS];
};

static void lanes_lights_now(lanes_lights &o)
{
	o.n = 0;
	o.ambient = _mm_set1_ps(mgl_st.ambient);
	for(int i = 0; i < MAX_LIGHTS; i++) {
		float li = mgl_st.light_intensity[i];
		if(!(li > 1e-6f)) continue;

		const float *lp = mgl_st.light_pos[i];
		auto &l = o.l[o.n++];
		l.x = _mm_set1_ps(lp[0]);
		l.y = _mm_set1_ps(lp[1]);
		l.z = _mm_set1_ps(lp[2]);
		l.li = _mm_set1_ps(li);
		l.point = lp[3] != 0.0f;
	}
}

/* light_vertex for up to four vertices at once, one in each lane, with the
 * lights ls: the eye-space normals (nx, ny, nz), as mgl_xform3 gives them,
 * and the eye positions (ex, ey, ez). Every lane takes light_vertex's
 * operations in its order (packed square root and division round as the
 * scalar ones), and the choices it makes (light on or off, normalise or
 * not, add or not, clamp) become per-lane selections. */
static inline __m128 light_lanes(const lanes_lights &ls, __m128 nx, __m128 ny, __m128 nz, __m128 ex, __m128 ey,
	__m128 ez)
{
	const __m128 zero = _mm_setzero_ps(), sign = _mm_set1_ps(-0.0f);
	__m128 acc = ls.ambient;

	for(int i = 0; i < ls.n; i++) {
		__m128 lx = ls.l[i].x, ly = ls.l[i].y, lz = ls.l[i].z;
		if(ls.l[i].point) {
			lx = _mm_sub_ps(lx, ex);
			ly = _mm_sub_ps(ly, ey);
			lz = _mm_sub_ps(lz, ez);
			__m128 len = _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(lx, lx), _mm_mul_ps(ly, ly)),
				_mm_mul_ps(lz, lz)));
			__m128 scale = _mm_cmpgt_ps(_mm_andnot_ps(sign, len), _mm_set1_ps(1e-6f));
			__m128 s = _mm_div_ps(_mm_set1_ps(1.0f), len);
			lx = _mm_or_ps(_mm_and_ps(scale, _mm_mul_ps(lx, s)), _mm_andnot_ps(scale, lx));
			ly = _mm_or_ps(_mm_and_ps(scale, _mm_mul_ps(ly, s)), _mm_andnot_ps(scale, ly));
			lz = _mm_or_ps(_mm_and_ps(scale, _mm_mul_ps(lz, s)), _mm_andnot_ps(scale, lz));
		}
		__m128 ndotl = _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, lx), _mm_mul_ps(ny, ly)), _mm_mul_ps(nz, lz));
		__m128 lit = _mm_cmpgt_ps(ndotl, zero);
		__m128 sum = _mm_add_ps(acc, _mm_mul_ps(ndotl, ls.l[i].li));
		acc = _mm_or_ps(_mm_and_ps(lit, sum), _mm_andnot_ps(lit, acc));
	}
	/* acc < 1 ? acc : 1, NaN included: minps gives its second operand
	 * whenever the comparison fails */
	return _mm_min_ps(acc, _mm_set1_ps(1.0f));
}
#endif

/* Lights vbuf[from] to vbuf[to - 1], whose eye positions are at eye, eye +
 * stride, ... (floats). Flat shading lights only the first vertex of each
 * primitive; the others take its result. */
static void light_vertices(int from, int to, const float *eye, int stride)
{
	if(!(mgl_st.flags & (1u << MGL_LIGHTING))) {
		return; /* the vertices keep the current colour */
	}
	const float *m = cur_modelview();
	bool smooth = mgl_st.flags & (1u << MGL_SMOOTH);
#if MGL_VEC_SSE
	if(smooth && to - from > 1 && to - from <= 4) {
		// Lanes past the last vertex repeat it; their results are dropped.
		float tn[4][4], e[4][4];
		for(int k = 0; k < 4; k++) {
			int i = from + k < to ? from + k : to - 1;
			const mgl_vertex *v = mgl_st.vbuf + i;
			const float *p = eye + (i - from) * stride;
			mgl_xform3(m, v->nx, v->ny, v->nz, tn[k]);
			e[k][0] = p[0];
			e[k][1] = p[1];
			e[k][2] = p[2];
			e[k][3] = 0.0f;
		}
		__m128 nx = _mm_loadu_ps(tn[0]), ny = _mm_loadu_ps(tn[1]);
		__m128 nz = _mm_loadu_ps(tn[2]), nw = _mm_loadu_ps(tn[3]);
		_MM_TRANSPOSE4_PS(nx, ny, nz, nw);
		__m128 ex = _mm_loadu_ps(e[0]), ey = _mm_loadu_ps(e[1]);
		__m128 ez = _mm_loadu_ps(e[2]), ew = _mm_loadu_ps(e[3]);
		_MM_TRANSPOSE4_PS(ex, ey, ez, ew);
		lanes_lights ls;
		lanes_lights_now(ls);
		float out[4];
		_mm_storeu_ps(out, light_lanes(ls, nx, ny, nz, ex, ey, ez));
		for(int i = from; i < to; i++) {
			mgl_st.vbuf[i].intensity = out[i - from];
		}
		return;
	}
#endif
	for(int i = from; i < to; i++, eye += stride) {
		mgl_vertex *v = mgl_st.vbuf + i;
		if(smooth || i == 0) {
			v->intensity = light_vertex(m, eye[0], eye[1], eye[2], v->nx, v->ny, v->nz);
		} else {
			v->intensity = mgl_st.vbuf[0].intensity;
		}
	}
}

// Lights, in eye space, the vertices of the primitive being collected that
// wait for it.
static void settle_lighting()
{
	int n = mgl_st.vcount;
	if(light_from < n) {
		light_vertices(light_from, n, &mgl_st.vbuf[light_from].x, sizeof(mgl_vertex) / sizeof(float));
		light_from = n;
	}
}

// The viewport mapping's constants, exact in double: half the width and
// height, and the origin.
struct viewport_map {
#if RURID_SSE2
	__m128d half, origin;
#else
	double hw, hh, x0, y0;
#endif
};

static viewport_map viewport_mapping()
{
	const int *vp = mgl_st.viewport;
#if RURID_SSE2
	return viewport_map{_mm_setr_pd(vp[2] * 0.5, vp[3] * 0.5), _mm_setr_pd(vp[0], vp[1])};
#else
	return viewport_map{vp[2] * 0.5, vp[3] * 0.5, (double)vp[0], (double)vp[1]};
#endif
}

/* Eye space to screen by the projection matrix p: x, y in unrounded viewport
 * pixels (y down), z = clip z / clip w, w = clip w. Returns -1, with the
 * position zeroed, when the vertex is at or behind the eye plane and cannot
 * be divided by w. */
static int project(mgl_vertex *v, const float *p, const viewport_map &vm)
{
	float c[4];
	mgl_xform4(p, v->x, v->y, v->z, v->w, c);
	float cz = c[2], cw = c[3];

	if((double)cw < 1e-6) {
		v->x = v->y = v->z = v->w = 0.0f;
		return -1;
	}
	float r = 1.0f / cw;
	v->w = cw;
	v->z = cz * r;
#if RURID_SSE2
	// x and y side by side: x = hw (cx r + 1) + x0 and y = hh (1 - cy r) + y0,
	// the latter as hh ((-cy) r + 1) + y0, which is the same sum exactly.
	__m128d t = _mm_xor_pd(_mm_cvtps_pd(_mm_loadl_pi(_mm_setzero_ps(), (const __m64 *)c)),
		_mm_setr_pd(0.0, -0.0));
	t = _mm_add_pd(_mm_mul_pd(t, _mm_set1_pd(r)), _mm_set1_pd(1.0));
	t = _mm_add_pd(_mm_mul_pd(vm.half, t), vm.origin);
	_mm_storel_pi((__m64 *)&v->x, _mm_cvtpd_ps(t));
#else
	v->x = (float)(vm.hw * ((double)c[0] * r + 1.0) + vm.x0);
	v->y = (float)(vm.hh * (1.0 - (double)c[1] * r) + vm.y0);
#endif
	return 0;
}

static const float *cur_projection()
{
	return mgl_st.mstack[MGL_PROJECTION][mgl_st.stack_top[MGL_PROJECTION]];
}

static int vertex_proc_proj(mgl_vertex *v)
{
	return project(v, cur_projection(), viewport_mapping());
}

/* Projects the first n vertices in order; stops at the first one that cannot
 * be projected, which after clipping means the planes were set up wrongly. */
static int project_all(mgl_vertex *v, int n)
{
	const float *p = cur_projection();
	viewport_map vm = viewport_mapping();
	for(int i = 0; i < n; i++) {
		if(project(v + i, p, vm) == -1) {
			printf("this shouldn't happen!\n");
			return -1;
		}
	}
	return 0;
}

/* Whether the projected polygon lies wholly beyond one side of the frame, so
 * that the rasterizer would draw none of it. Rows are filled between the
 * corners' rounded y, so above or below the frame is decided on the corners
 * themselves. In a row, columns are filled between the rounded x of two
 * edge-table entries, stepped down the polygon's edges from a corner: exact
 * values lie within the corners' x range, and the rounding of the steps
 * (at most one per frame row, plus the set-up's few operations) moves them
 * by less than (height + 10) x 2^-24 x the largest |x|. The margin is four
 * times that, plus two pixels for the rounding to columns. Corners beyond
 * 2^24 in magnitude, infinite or NaN are never judged here: they take the
 * full path. */
static bool beyond_frame(const mgl_vertex *v, int n)
{
	const float limit = 16777216.0f;
	float w = (float)mgl_fb.width, h = (float)mgl_fb.height;
#if MGL_VEC_SSE
	// The same as below with (x, y) pairs in the two low lanes: packed
	// minima, maxima and comparisons of values that are all finite.
	const __m128 lim = _mm_set1_ps(limit), sign = _mm_set1_ps(-0.0f);
	__m128 p = _mm_loadl_pi(_mm_setzero_ps(), (const __m64 *)&v[0].x);
	__m128 lo = p, hi = p, big = _mm_setzero_ps();
	__m128 judged = _mm_cmpeq_ps(big, big);
	for(int i = 0; i < n; i++) {
		p = _mm_loadl_pi(p, (const __m64 *)&v[i].x);
		__m128 a = _mm_andnot_ps(sign, p);
		judged = _mm_and_ps(judged, _mm_cmple_ps(a, lim));
		big = _mm_max_ps(big, a);
		lo = _mm_min_ps(lo, p);
		hi = _mm_max_ps(hi, p);
	}
	if((_mm_movemask_ps(judged) & 3) != 3) {
		return false;
	}
	float margin = 2.0f + _mm_cvtss_f32(big) * ((h + 10.0f) * 0x1p-22f);
	__m128 out = _mm_or_ps(_mm_cmplt_ps(hi, _mm_setr_ps(-margin, -2.0f, 0.0f, 0.0f)),
		_mm_cmpgt_ps(lo, _mm_setr_ps(w + margin, h + 2.0f, 0.0f, 0.0f)));
	return _mm_movemask_ps(out) & 3;
#else
	float xmin = v[0].x, xmax = v[0].x, ymin = v[0].y, ymax = v[0].y, big = 0.0f;
	bool judged = true;
	for(int i = 0; i < n; i++) {
		float x = v[i].x, y = v[i].y, ax = fabsf(x), ay = fabsf(y);
		judged &= ax <= limit && ay <= limit;
		big = ax > big ? ax : big;
		xmin = x < xmin ? x : xmin;
		xmax = x > xmax ? x : xmax;
		ymin = y < ymin ? y : ymin;
		ymax = y > ymax ? y : ymax;
	}
	float margin = 2.0f + big * ((h + 10.0f) * 0x1p-22f);
	return judged && (ymax < -2.0f || ymin > h + 2.0f || xmax < -margin || xmin > w + margin);
#endif
}

#if RURID_SSE2
/* The common case of a triangle or quad, taken with one corner in each lane
 * (a triangle's third corner fills the fourth lane too, so minima, maxima
 * and all-lane tests see only its corners). Each lane takes the scalar
 * path's operations on the same operands in the same order, so every value
 * keeps its bits, and each decision is the full path's own, made on the same
 * values. A polygon cut by the near plane goes to the clipper; anything else
 * the lanes do not decide exactly (a user clip plane on, a corner that cannot
 * be projected, a screen position beyond 2^24, infinite or NaN) goes to the
 * full path, which starts again from the eye positions. */

/* The constants of lanes_sure, from the viewport, the frame and the facing
 * rule. The test is taken only with a viewport and frame of at most 4096
 * pixels a side at origins within 4096, which its error bounds assume. */
struct lanes_bounds {
	bool ok;
	int facing;      /* culled for sure when facing a2 > D: 1, or a2 < -D: -1, or not judged: 0 */
	__m128 hw, hh;   /* half the viewport's width and height */
	__m128 cx, cy;   /* the screen x and y of normalised 0, exact in float */
	__m128 x_lo, x_hi; /* -2 - k A - S and width + 2 + k A + S */
	__m128 y_lo, y_hi; /* -2 - S and height + 2 + S */
	__m128 lo_xy, hi_xy; /* (x_lo, y_lo, 0, 0) and (x_hi, y_hi, 0, 0) */
	__m128 c1;       /* 1 + the larger of |cx|, |cy| */
};

static lanes_bounds lanes_bounds_now()
{
	lanes_bounds b;
	const int *vp = mgl_st.viewport;
	int w = mgl_fb.width, h = mgl_fb.height;
	auto within = [](int v, int lim) { return v >= -lim && v <= lim; };
	b.ok = within(vp[0], 4096) && within(vp[1], 4096) && within(vp[2], 8192) && within(vp[3], 8192) && w <= 4096 &&
		h <= 4096;
	bool cull = mgl_st.flags & (1u << MGL_CULL_FACE);
	b.facing = !cull ? 0 : mgl_st.cw ? -1 : 1;
	float hw = (float)(vp[2] * 0.5), hh = (float)(vp[3] * 0.5);
	float cx = (float)(vp[2] * 0.5 + vp[0]), cy = (float)(vp[3] * 0.5 + vp[1]);
	b.hw = _mm_set1_ps(hw);
	b.hh = _mm_set1_ps(hh);
	b.cx = _mm_set1_ps(cx);
	b.cy = _mm_set1_ps(cy);
	float c = fabsf(cx) > fabsf(cy) ? fabsf(cx) : fabsf(cy);
	float a = 65.0f * (fabsf(hw) > fabsf(hh) ? fabsf(hw) : fabsf(hh)) + 2.0f * c;
	float s = 1.0f / 64 + 0x1p-12f * (a + c + (float)(w > h ? w : h));
	float k = ((float)h + 10.0f) * 0x1p-22f;
	b.x_lo = _mm_set1_ps(-(2.0f + k * a + s));
	b.x_hi = _mm_set1_ps((float)w + (2.0f + k * a + s));
	b.y_lo = _mm_set1_ps(-(2.0f + s));
	b.y_hi = _mm_set1_ps((float)h + (2.0f + s));
	b.lo_xy = _mm_unpacklo_ps(_mm_move_ss(_mm_setzero_ps(), b.x_lo), _mm_move_ss(_mm_setzero_ps(), b.y_lo));
	b.hi_xy = _mm_unpacklo_ps(_mm_move_ss(_mm_setzero_ps(), b.x_hi), _mm_move_ss(_mm_setzero_ps(), b.y_hi));
	b.c1 = _mm_set1_ps(c + 1.0f);
	return b;
}

// The state the lanes read, each element in all four lanes (the frame
// bounds and margin factor in their first lanes, as beyond_frame takes them),
// kept ready from one polygon to the next while nothing it is made from
// changes (see lanes_changed).
struct lane_setup {
	__m128 mvc_[4]; /* modelview columns, for mgl_xform4_cols */
	__m128 mv_[16]; /* modelview; the fourth column times w = 1 */
	__m128 pj_[16]; /* projection */
	__m128 near_pt_[3], near_n_[3];
	bool near_z_; /* the near plane's normal is along z: x and y parts 0 */
	__m128d half_x_, half_y_, org_x_, org_y_;
	__m128 frame_lo_, frame_hi_, margin_k_;
	lanes_bounds bounds_;
	lanes_lights lights_;

	__m128 mv(int i) const { return mv_[i]; }
	__m128 pj(int i) const { return pj_[i]; }
	__m128 near_pt(int i) const { return near_pt_[i]; }
	__m128 near_n(int i) const { return near_n_[i]; }
	bool near_z() const { return near_z_; }
	__m128d half_x() const { return half_x_; }
	__m128d half_y() const { return half_y_; }
	__m128d org_x() const { return org_x_; }
	__m128d org_y() const { return org_y_; }
	__m128 frame_lo() const { return frame_lo_; }
	__m128 frame_hi() const { return frame_hi_; }
	__m128 margin_k() const { return margin_k_; }
	const lanes_bounds &bounds() const { return bounds_; }
};

static bool lanes_usable()
{
	return mgl_shortcuts &&
		!(mgl_st.flags >> MGL_CLIP_PLANE0 & ((1u << (MGL_NUM_CLIP_PLANES - 1)) - 1));
}

static lane_setup lanes_kept;

// The eye positions of the primitive being collected, as in vbuf, again in
// aligned vectors, which the shortcuts read back: vbuf's records lie 44 bytes
// apart, so a position there may straddle a cache line, and a load from a
// store just made that straddles one is slow.
static __m128 eye_kept[MGL_MAX_POLY];

static __attribute__((noinline)) void lanes_prepare()
{
	lane_setup &s = lanes_kept;
	const float *m = cur_modelview();
	for(int i = 0; i < 4; i++) {
		s.mvc_[i] = _mm_loadu_ps(m + 4 * i);
	}
	for(int i = 0; i < 12; i++) {
		s.mv_[i] = _mm_set1_ps(m[i]);
	}
	for(int i = 12; i < 16; i++) {
		s.mv_[i] = _mm_mul_ps(_mm_set1_ps(m[i]), _mm_set1_ps(1.0f));
	}
	const float *p = cur_projection();
	for(int i = 0; i < 16; i++) {
		s.pj_[i] = _mm_set1_ps(p[i]);
	}
	const mgl_plane *nr = mgl_st.clip_planes + MGL_NUM_CLIP_PLANES - 1;
	for(int i = 0; i < 3; i++) {
		s.near_pt_[i] = _mm_set1_ps(nr->point[i]);
		s.near_n_[i] = _mm_set1_ps(nr->normal[i]);
	}
	s.near_z_ = nr->normal[0] == 0.0f && nr->normal[1] == 0.0f;
	const int *vp = mgl_st.viewport;
	s.half_x_ = _mm_set1_pd(vp[2] * 0.5);
	s.half_y_ = _mm_set1_pd(vp[3] * 0.5);
	s.org_x_ = _mm_set1_pd(vp[0]);
	s.org_y_ = _mm_set1_pd(vp[1]);
	s.frame_lo_ = _mm_setr_ps(0.0f, -2.0f, 0.0f, 0.0f);
	s.frame_hi_ = _mm_setr_ps((float)mgl_fb.width, (float)mgl_fb.height + 2.0f, 0.0f, 0.0f);
	s.margin_k_ = _mm_set_ss(((float)mgl_fb.height + 10.0f) * 0x1p-22f);
	s.bounds_ = lanes_bounds_now();
	lanes_lights_now(s.lights_);
	lanes_stale = false;
}

// The kept set-up, made again first if something it is made from changed.
static inline const lane_setup &lanes_setup()
{
	if(lanes_stale) {
		lanes_prepare();
	}
	return lanes_kept;
}

// Three corners' (x, y, z) from nine floats in corner order, as lanes
// (x0, x1, x2, x2) and so on.
static inline void lanes_gather(const float *p, __m128 &x, __m128 &y, __m128 &z)
{
	__m128 a = _mm_loadu_ps(p), b = _mm_loadu_ps(p + 4), c = _mm_load_ss(p + 8);
	x = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 2, 3, 0));
	y = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 0, 1, 1));
	y = _mm_shuffle_ps(y, y, _MM_SHUFFLE(3, 3, 2, 0));
	z = _mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 1, 2, 2));
	z = _mm_shuffle_ps(z, c, _MM_SHUFFLE(0, 0, 2, 0));
}

// Row r of mgl_xform3 by the modelview, in every lane.
static inline __m128 lanes_xform3(const lane_setup &s, int r, __m128 x, __m128 y, __m128 z)
{
	__m128 t = _mm_mul_ps(s.mv_[r], x);
	t = _mm_add_ps(t, _mm_mul_ps(s.mv_[4 + r], y));
	return _mm_add_ps(t, _mm_mul_ps(s.mv_[8 + r], z));
}

// The eye positions of three corners from nine floats: mgl_xform4 with w = 1
// in every lane.
static inline __attribute__((always_inline)) void lanes_eye(const lane_setup &s, const float *p, __m128 &ex, __m128 &ey, __m128 &ez, __m128 &ew)
{
	__m128 x, y, z;
	lanes_gather(p, x, y, z);
	ex = _mm_add_ps(lanes_xform3(s, 0, x, y, z), s.mv_[12]);
	ey = _mm_add_ps(lanes_xform3(s, 1, x, y, z), s.mv_[13]);
	ez = _mm_add_ps(lanes_xform3(s, 2, x, y, z), s.mv_[14]);
	ew = _mm_add_ps(lanes_xform3(s, 3, x, y, z), s.mv_[15]);
}

enum {
	LANES_NONE, /* draws nothing */
	LANES_FULL, /* for the full path, from the eye positions in vbuf */
	LANES_CUT, /* cut by the near plane: for the clipper (as LANES_FULL would) */
	LANES_SHOWN /* projected: light it and draw its rows */
};

// The projected corners, (x, y) and (z, w) of corners 0 and 1, then 2 and 3.
struct lanes_proj {
	__m128 xy01, xy23, zw01, zw23;
};

// Stores the projected corners in vbuf[0..n-1], as project_all does.
static inline void lanes_store(const lanes_proj &o, int n)
{
	mgl_vertex *vb = mgl_st.vbuf;
	_mm_storeu_ps(&vb[0].x, _mm_movelh_ps(o.xy01, o.zw01));
	_mm_storeu_ps(&vb[1].x, _mm_movehl_ps(o.zw01, o.xy01));
	_mm_storeu_ps(&vb[2].x, _mm_movelh_ps(o.xy23, o.zw23));
	if(n == 4) {
		_mm_storeu_ps(&vb[3].x, _mm_movehl_ps(o.zw23, o.xy23));
	}
}

// The lanes where the near plane's distance is >= 0 (inside), as
// mgl_clip_classify finds it.
static inline __m128 lanes_near_in(const lane_setup &s, __m128 ex, __m128 ey, __m128 ez)
{
	__m128 d = _mm_mul_ps(_mm_sub_ps(ex, s.near_pt(0)), s.near_n(0));
	d = _mm_add_ps(d, _mm_mul_ps(_mm_sub_ps(ey, s.near_pt(1)), s.near_n(1)));
	d = _mm_add_ps(d, _mm_mul_ps(_mm_sub_ps(ez, s.near_pt(2)), s.near_n(2)));
	return _mm_cmpge_ps(d, _mm_setzero_ps());
}

// Row r of the clip position, as project's mgl_xform4 gives it.
static inline __m128 lanes_clip(const lane_setup &s, int r, __m128 ex, __m128 ey, __m128 ez, __m128 ew)
{
	__m128 t = _mm_mul_ps(s.pj(r), ex);
	t = _mm_add_ps(t, _mm_mul_ps(s.pj(4 + r), ey));
	t = _mm_add_ps(t, _mm_mul_ps(s.pj(8 + r), ez));
	return _mm_add_ps(t, _mm_mul_ps(s.pj(12 + r), ew));
}

// (double)cw < 1e-6 exactly when cw is at most the float below 1e-6.
static_assert((double)0x1.0c6f7ap-20f < 1e-6 && (double)0x1.0c6f7cp-20f >= 1e-6 &&
		0x1.0c6f7ap-20f + 0x1p-43f == 0x1.0c6f7cp-20f,
	"the floats either side of 1e-6");
static const float cw_least = 0x1.0c6f7cp-20f;

// The lanes whose corner lanes_sure may judge: projectable, and |cx|, |cy|
// at most 64 cw.
static inline __m128 lanes_small(__m128 cx, __m128 cy, __m128 cw)
{
	const __m128 sign = _mm_set1_ps(-0.0f);
	__m128 lim = _mm_mul_ps(cw, _mm_set1_ps(64.0f));
	__m128 small = _mm_and_ps(_mm_cmple_ps(_mm_andnot_ps(sign, cx), lim), _mm_cmple_ps(_mm_andnot_ps(sign, cy), lim));
	return _mm_and_ps(small, _mm_and_ps(_mm_cmpge_ps(cw, _mm_set1_ps(cw_least)), _mm_cmple_ps(cw, _mm_set1_ps(0x1p100f))));
}

// The approximate screen position xa, ya of lanes_sure, from r = 1 / cw.
static inline void lanes_approx(const lanes_bounds &b, __m128 cx, __m128 cy, __m128 r, __m128 &xa, __m128 &ya)
{
	xa = _mm_add_ps(_mm_mul_ps(b.hw, _mm_mul_ps(cx, r)), b.cx);
	ya = _mm_add_ps(_mm_mul_ps(b.hh, _mm_mul_ps(_mm_xor_ps(cy, _mm_set1_ps(-0.0f)), r)), b.cy);
}

// The facing test of lanes_sure (below): culled for sure, from the float
// area fa, the largest |xa| or |ya| a and the largest extent len.
static inline __m128 lanes_back(const lanes_bounds &b, __m128 fa, __m128 a, __m128 len)
{
	__m128 g = _mm_add_ps(a, b.c1);
	__m128 d = _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(0x1p-16f), g), _mm_add_ps(len, _mm_set1_ps(8.0f)));
	d = _mm_add_ps(d, _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(0x1p-20f), len), len));
	return b.facing > 0 ? _mm_cmpgt_ps(fa, d) : _mm_cmplt_ps(fa, _mm_xor_ps(d, _mm_set1_ps(-0.0f)));
}

/* The lanes of triangles that surely draw nothing, each lane a triangle
 * whose corners all lie inside the near plane and pass lanes_small, from the
 * bounds of its approximate screen positions (xa, ya) and the differences
 * x1 - x0, x2 - x0, y1 - y0, y2 - y0 of those: it lies beyond the frame, or
 * is culled for its facing, as the full decisions find on the exact screen
 * positions X. The positions xa = hw (cx r) + cx0 (and y alike, from -cy)
 * are taken in float, without the double mapping; with |cx|, |cy| at most
 * 64 cw, every |xa| is at most A = 65 max(|hw|, |hh|) + 2 c (c the larger of
 * |cx0|, |cy0|), and every position is finite and below 2^23. Within the
 * viewport and frame sizes that lanes_bounds admits, the rounding of r, of
 * the mapping and of xa give |xa - X| <= E = 2^-21 (a + c) + 2^-27, a the
 * triangle's largest |xa| or |ya|.
 * - Frame: beyond_frame rejects when X's bounds pass -2 - k max|X| and
 *   width + 2 + k max|X| in x, -2 and height + 2 in y. The approximate
 *   bounds are held S = 1/64 + 2^-12 (A + c + max(width, height)) farther
 *   out (and k A for k max|X|); S exceeds E, k E and the relative rounding
 *   (a few 2^-24) of both sides many times.
 * - Facing: twice the area a2 of X, in double, differs from fa, the float
 *   area of xa, by at most 8 E L + 8 E^2 + 8.1 2^-24 L^2 and the double
 *   rounding, L the largest extent of xa; D = 2^-16 (a + c + 1)(L + 8) +
 *   2^-20 L^2 bounds that with room to spare. fa > D means a2 > 0, and
 *   fa < -D a2 < 0: with culling on, one of them is the back face, culled
 *   whatever the thinness test finds.
 * Triangles not surely rejected take the exact path. */
static inline __m128 lanes_sure(const lanes_bounds &b, __m128 xmin, __m128 xmax, __m128 ymin, __m128 ymax,
	__m128 dx1, __m128 dx2, __m128 dy1, __m128 dy2)
{
	__m128 out = _mm_or_ps(_mm_cmplt_ps(xmax, b.x_lo), _mm_cmpgt_ps(xmin, b.x_hi));
	out = _mm_or_ps(out, _mm_or_ps(_mm_cmplt_ps(ymax, b.y_lo), _mm_cmpgt_ps(ymin, b.y_hi)));
	if(b.facing == 0) {
		return out;
	}
	const __m128 sign = _mm_set1_ps(-0.0f);
	__m128 fa = _mm_sub_ps(_mm_mul_ps(dx1, dy2), _mm_mul_ps(dx2, dy1));
	__m128 a = _mm_max_ps(_mm_max_ps(_mm_andnot_ps(sign, xmin), _mm_andnot_ps(sign, xmax)),
		_mm_max_ps(_mm_andnot_ps(sign, ymin), _mm_andnot_ps(sign, ymax)));
	__m128 len = _mm_max_ps(_mm_sub_ps(xmax, xmin), _mm_sub_ps(ymax, ymin));
	return _mm_or_ps(out, lanes_back(b, fa, a, len));
}

/* lanes_sure for one triangle, its corners in the lanes. It takes the same
 * values in the same operations (minima and maxima, then the extents, the
 * differences and the area), so it decides as lanes_sure would; they sit in
 * the low lanes of a few registers instead of in one lane of many. */
static inline __attribute__((always_inline)) bool lanes_reject(const lanes_bounds &b, __m128 cx, __m128 cy, __m128 cw, __m128 r)
{
	if(!b.ok || _mm_movemask_ps(lanes_small(cx, cy, cw)) != 15) {
		return false;
	}
	__m128 xa, ya;
	lanes_approx(b, cx, cy, r, xa, ya);
	__m128 p01 = _mm_unpacklo_ps(xa, ya), p23 = _mm_unpackhi_ps(xa, ya);
	__m128 lo = _mm_min_ps(p01, p23), hi = _mm_max_ps(p01, p23);
	/* (xmin, ymin) and (xmax, ymax) in the two low lanes */
	lo = _mm_min_ps(lo, _mm_movehl_ps(lo, lo));
	hi = _mm_max_ps(hi, _mm_movehl_ps(hi, hi));
	__m128 out = _mm_or_ps(_mm_cmplt_ps(hi, b.lo_xy), _mm_cmpgt_ps(lo, b.hi_xy));
	if(_mm_movemask_ps(out) & 3) {
		return true;
	}
	if(b.facing == 0) {
		return false;
	}
	/* lane 0: the largest |xa| or |ya|, the largest extent */
	const __m128 sign = _mm_set1_ps(-0.0f);
	__m128 m = _mm_max_ps(_mm_andnot_ps(sign, lo), _mm_andnot_ps(sign, hi));
	__m128 a = _mm_max_ps(m, _mm_shuffle_ps(m, m, 1));
	__m128 e = _mm_sub_ps(hi, lo);
	__m128 len = _mm_max_ps(e, _mm_shuffle_ps(e, e, 1));
	/* (0, x1 - x0, x2 - x0, .) and the same in y; then lane 0:
	 * (x1 - x0)(y2 - y0) - (x2 - x0)(y1 - y0) */
	__m128 dx = _mm_sub_ps(xa, _mm_shuffle_ps(xa, xa, 0)), dy = _mm_sub_ps(ya, _mm_shuffle_ps(ya, ya, 0));
	__m128 t = _mm_mul_ps(dx, _mm_shuffle_ps(dy, dy, _MM_SHUFFLE(1, 1, 2, 0)));
	__m128 fa = _mm_sub_ps(_mm_shuffle_ps(t, t, 1), _mm_movehl_ps(t, t));
	return _mm_movemask_ps(lanes_back(b, fa, a, len)) & 1;
}

/* What lanes_four_none made for a group's triangles when one of them lies
 * wholly inside the near plane, corner k of triangle j in [k][j]: the eye
 * positions, the clip w, x and y, and 1 / clip w, each by lanes_eye's,
 * lanes_clip's and lanes_decide's operations, so that the triangles it
 * passes need not make them again. */
struct lanes_four {
	int inside; /* the bits of the triangles wholly inside */
	bool made;  /* the values below made, for all four triangles */
	alignas(16) float ex[3][4], ey[3][4], ez[3][4], ew[3][4], cw[3][4], cx[3][4], cy[3][4], r[3][4];
};

/* For four triangles of a group (36 floats from p, corners in order), the
 * bit of each that surely draws nothing, one triangle a lane, corner by
 * corner: wholly outside the near plane (each lane the exact distances), or
 * wholly inside and turned down by lanes_sure. What it made for the others
 * that lie wholly inside goes to g. */
static inline __attribute__((always_inline)) int lanes_four_none(const lane_setup &s, const float *p, lanes_four &g)
{
	g.inside = 0;
	g.made = false;
	__m128 a0 = _mm_loadu_ps(p), a1 = _mm_loadu_ps(p + 9), a2 = _mm_loadu_ps(p + 18), a3 = _mm_loadu_ps(p + 27);
	_MM_TRANSPOSE4_PS(a0, a1, a2, a3); /* x0, y0, z0, x1 */
	__m128 b0 = _mm_loadu_ps(p + 4), b1 = _mm_loadu_ps(p + 13), b2 = _mm_loadu_ps(p + 22), b3 = _mm_loadu_ps(p + 31);
	_MM_TRANSPOSE4_PS(b0, b1, b2, b3); /* y1, z1, x2, y2 */
	__m128 z2 = _mm_setr_ps(p[8], p[17], p[26], p[35]);
	/* corner k at (xk, yk, zk): eye positions, and the lanes inside the near
	 * plane */
	struct eye {
		__m128 x, y, z, in;
	};
	auto eye_z = [&](__m128 x, __m128 y, __m128 z) { return _mm_add_ps(lanes_xform3(s, 2, x, y, z), s.mv(14)); };
	__m128 ez0 = eye_z(a0, a1, a2), ez1 = eye_z(a3, b0, b1), ez2 = eye_z(b2, b3, z2);
	if(s.near_z()) {
		/* With the near plane's normal along z, lanes_near_in's distance
		 * is (x part + y part) + z part with the first two each 0 or NaN:
		 * a corner whose z part is below 0 lies outside whatever its x
		 * and y. Four triangles wholly behind are known from z alone. */
		auto behind = [&](__m128 ez) {
			return _mm_cmplt_ps(_mm_mul_ps(_mm_sub_ps(ez, s.near_pt(2)), s.near_n(2)), _mm_setzero_ps());
		};
		if(_mm_movemask_ps(_mm_and_ps(_mm_and_ps(behind(ez0), behind(ez1)), behind(ez2))) == 15) {
			return 15;
		}
	}
	auto to_eye = [&](__m128 x, __m128 y, __m128 z, __m128 ez) {
		eye e;
		e.x = _mm_add_ps(lanes_xform3(s, 0, x, y, z), s.mv(12));
		e.y = _mm_add_ps(lanes_xform3(s, 1, x, y, z), s.mv(13));
		e.z = ez;
		e.in = lanes_near_in(s, e.x, e.y, e.z);
		return e;
	};
	eye e0 = to_eye(a0, a1, a2, ez0), e1 = to_eye(a3, b0, b1, ez1), e2 = to_eye(b2, b3, z2, ez2);
	__m128 in_all = _mm_and_ps(_mm_and_ps(e0.in, e1.in), e2.in);
	int none = ~_mm_movemask_ps(_mm_or_ps(_mm_or_ps(e0.in, e1.in), e2.in)) & 15;
	const lanes_bounds &b = s.bounds();
	if(none == 15 || !b.ok || !_mm_movemask_ps(in_all)) {
		return none;
	}
	/* the approximate screen position of corner k, and whether it may be
	 * judged */
	struct screen {
		__m128 x, y, small;
	};
	auto to_screen = [&](int k, const eye &e, __m128 x, __m128 y, __m128 z) __attribute__((always_inline)) {
		__m128 ew = _mm_add_ps(lanes_xform3(s, 3, x, y, z), s.mv(15));
		__m128 cw = lanes_clip(s, 3, e.x, e.y, e.z, ew);
		__m128 cx = lanes_clip(s, 0, e.x, e.y, e.z, ew);
		__m128 cy = lanes_clip(s, 1, e.x, e.y, e.z, ew);
		__m128 r = _mm_div_ps(_mm_set1_ps(1.0f), cw);
		_mm_store_ps(g.ex[k], e.x);
		_mm_store_ps(g.ey[k], e.y);
		_mm_store_ps(g.ez[k], e.z);
		_mm_store_ps(g.ew[k], ew);
		_mm_store_ps(g.cw[k], cw);
		_mm_store_ps(g.cx[k], cx);
		_mm_store_ps(g.cy[k], cy);
		_mm_store_ps(g.r[k], r);
		screen q;
		q.small = lanes_small(cx, cy, cw);
		lanes_approx(b, cx, cy, r, q.x, q.y);
		return q;
	};
	screen q0 = to_screen(0, e0, a0, a1, a2), q1 = to_screen(1, e1, a3, b0, b1), q2 = to_screen(2, e2, b2, b3, z2);
	g.inside = _mm_movemask_ps(in_all);
	g.made = true;
	__m128 judged = _mm_and_ps(in_all, _mm_and_ps(_mm_and_ps(q0.small, q1.small), q2.small));
	__m128 sure = lanes_sure(b, _mm_min_ps(_mm_min_ps(q0.x, q1.x), q2.x), _mm_max_ps(_mm_max_ps(q0.x, q1.x), q2.x),
		_mm_min_ps(_mm_min_ps(q0.y, q1.y), q2.y), _mm_max_ps(_mm_max_ps(q0.y, q1.y), q2.y),
		_mm_sub_ps(q1.x, q0.x), _mm_sub_ps(q2.x, q0.x), _mm_sub_ps(q1.y, q0.y), _mm_sub_ps(q2.y, q0.y));
	return none | _mm_movemask_ps(_mm_and_ps(judged, sure));
}

/* project's viewport mapping of clip positions (cx, cy) with r = 1 / cw, in
 * double: x = hw (cx r + 1) + x0, and y as project's packed form takes it,
 * hh ((-cy) r + 1) + y0. */
static inline void lanes_map(const lane_setup &s, __m128 cx, __m128 cy, __m128 r, __m128 &x, __m128 &y)
{
	__m128d r01 = _mm_cvtps_pd(r), r23 = _mm_cvtps_pd(_mm_movehl_ps(r, r));
	const __m128d one = _mm_set1_pd(1.0);
	auto map = [&](__m128 cv, __m128d half, __m128d org) {
		__m128d lo = _mm_cvtps_pd(cv), hi = _mm_cvtps_pd(_mm_movehl_ps(cv, cv));
		lo = _mm_add_pd(_mm_mul_pd(half, _mm_add_pd(_mm_mul_pd(lo, r01), one)), org);
		hi = _mm_add_pd(_mm_mul_pd(half, _mm_add_pd(_mm_mul_pd(hi, r23), one)), org);
		return _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi));
	};
	x = map(cx, s.half_x(), s.org_x());
	y = map(_mm_xor_ps(cy, _mm_set1_ps(-0.0f)), s.half_y(), s.org_y());
}

/* beyond_frame's verdict on the bounds of judged corners, (xmin, ymin) in
 * the low lanes of lo and (xmax, ymax) in those of hi: the margin 2 + k max
 * |x| as its packed form takes it, in lane 0. */
static inline bool lanes_beyond(const lane_setup &s, __m128 lo, __m128 hi)
{
	const __m128 sign = _mm_set1_ps(-0.0f);
	__m128 big = _mm_max_ss(_mm_andnot_ps(sign, lo), _mm_andnot_ps(sign, hi));
	__m128 m = _mm_add_ss(_mm_set_ss(2.0f), _mm_mul_ss(big, s.margin_k()));
	__m128 out = _mm_or_ps(_mm_cmplt_ps(hi, _mm_sub_ps(s.frame_lo(), m)), _mm_cmpgt_ps(lo, _mm_add_ps(s.frame_hi(), m)));
	return _mm_movemask_ps(out) & 3;
}

/* lanes_decide's decisions after the division, for N corners all inside the
 * near plane with every clip w at least cw_least, from their clip w, x and y
 * (cw, cx, cy) and r = 1 / cw. */
template<int N, bool Store>
static inline __attribute__((always_inline)) int lanes_decide_inside(const lane_setup &s, lanes_proj &o, __m128 ex,
	__m128 ey, __m128 ez, __m128 ew, __m128 cw, __m128 cx, __m128 cy, __m128 r)
{
	__m128 z = _mm_mul_ps(lanes_clip(s, 2, ex, ey, ez, ew), r);
	__m128 x, y;
	lanes_map(s, cx, cy, r, x, y);

	// beyond_frame, on the (x, y) pairs of the corners
	o.xy01 = _mm_unpacklo_ps(x, y);
	o.xy23 = _mm_unpackhi_ps(x, y);
	const __m128 sign = _mm_set1_ps(-0.0f), lim = _mm_set1_ps(16777216.0f);
	__m128 judged = _mm_and_ps(_mm_cmple_ps(_mm_andnot_ps(sign, o.xy01), lim),
		_mm_cmple_ps(_mm_andnot_ps(sign, o.xy23), lim));
	if(_mm_movemask_ps(judged) != 15) {
		return LANES_FULL;
	}
	o.zw01 = _mm_unpacklo_ps(z, cw);
	o.zw23 = _mm_unpackhi_ps(z, cw);
	if(Store || N == 4) {
		lanes_store(o, N);
	}
	__m128 lo = _mm_min_ps(o.xy01, o.xy23), hi = _mm_max_ps(o.xy01, o.xy23);
	lo = _mm_min_ps(lo, _mm_movehl_ps(lo, lo));
	hi = _mm_max_ps(hi, _mm_movehl_ps(hi, hi));
	if(lanes_beyond(s, lo, hi)) {
		return LANES_NONE;
	}
	int culled;
	if(N == 3) {
		/* positions within 2^24: mgl_poly_culled's triangle form */
		__m128d p0 = _mm_cvtps_pd(o.xy01), p1 = _mm_cvtps_pd(_mm_movehl_ps(o.xy01, o.xy01));
		culled = mgl_tri_culled(&mgl_st, p0, p1, _mm_cvtps_pd(o.xy23), _mm_cvtps_pd(lo), _mm_cvtps_pd(hi));
	} else {
		culled = mgl_poly_culled(mgl_st.vbuf, N);
	}
	return culled ? LANES_NONE : LANES_SHOWN;
}

/* finish_polygon's decisions for the N (3 or 4) corners with these eye
 * positions, no user plane being on; the projection goes to o. Sure asks
 * lanes_reject first (a triangle that lanes_four_none passed has been
 * asked). With Store, the projection is stored in vbuf once it is made, as
 * project_all does;
 * without, vbuf is not written (a quad's facing is decided from vbuf, so
 * quads always store). A triangle that lanes_reject turns down is never
 * projected. The eye positions stay the caller's. */
template<int N, bool Store, bool Sure>
static inline __attribute__((always_inline)) int lanes_decide(const lane_setup &s, lanes_proj &o, __m128 ex, __m128 ey, __m128 ez, __m128 ew)
{
	static_assert(N == 3 || N == 4, "triangles and quads");
	// mgl_clip_classify, no user plane being on
	int inside = _mm_movemask_ps(lanes_near_in(s, ex, ey, ez));
	if(inside == 0) {
		return LANES_NONE;
	}
	if(inside != 15) {
		return LANES_CUT;
	}

	// project: clip position by mgl_xform4, then the division and the
	// viewport mapping in double
	__m128 cw = lanes_clip(s, 3, ex, ey, ez, ew);
	if(_mm_movemask_ps(_mm_cmpge_ps(cw, _mm_set1_ps(cw_least))) != 15) {
		return LANES_FULL; /* project_all stops at such a corner; a NaN takes the full path too */
	}
	__m128 cx = lanes_clip(s, 0, ex, ey, ez, ew), cy = lanes_clip(s, 1, ex, ey, ez, ew);
	__m128 r = _mm_div_ps(_mm_set1_ps(1.0f), cw);
	if(N == 3 && Sure && lanes_reject(s.bounds(), cx, cy, cw, r)) {
		return LANES_NONE;
	}
	return lanes_decide_inside<N, Store>(s, o, ex, ey, ez, ew, cw, cx, cy, r);
}

/* For lanes_cut_beyond: the corners (x, y, z, w) in the lanes of keep,
 * projected as project_all projects them, their screen (x, y) pairs taken
 * into the bounds lo and hi; the lanes kept that project_all would stop at,
 * or that lie beyond 2^24, infinite or NaN, are returned. */
static inline __attribute__((always_inline)) __m128 lanes_cut_clip(const lane_setup &s, __m128 keep, __m128 cw,
	__m128 cx, __m128 cy, __m128 r, __m128 &lo, __m128 &hi)
{
	const __m128 sign = _mm_set1_ps(-0.0f), lim = _mm_set1_ps(16777216.0f), inf = _mm_set1_ps(INFINITY);
	__m128 sx, sy;
	lanes_map(s, cx, cy, r, sx, sy);
	__m128 ok = _mm_and_ps(_mm_cmpge_ps(cw, _mm_set1_ps(cw_least)),
		_mm_and_ps(_mm_cmple_ps(_mm_andnot_ps(sign, sx), lim), _mm_cmple_ps(_mm_andnot_ps(sign, sy), lim)));
	/* corners not kept count as +inf in lo and -inf in hi */
	__m128 k01 = _mm_unpacklo_ps(keep, keep), k23 = _mm_unpackhi_ps(keep, keep);
	__m128 xy01 = _mm_unpacklo_ps(sx, sy), xy23 = _mm_unpackhi_ps(sx, sy);
	__m128 ninf = _mm_xor_ps(inf, sign);
	lo = _mm_min_ps(lo, _mm_or_ps(_mm_and_ps(k01, xy01), _mm_andnot_ps(k01, inf)));
	lo = _mm_min_ps(lo, _mm_or_ps(_mm_and_ps(k23, xy23), _mm_andnot_ps(k23, inf)));
	hi = _mm_max_ps(hi, _mm_or_ps(_mm_and_ps(k01, xy01), _mm_andnot_ps(k01, ninf)));
	hi = _mm_max_ps(hi, _mm_or_ps(_mm_and_ps(k23, xy23), _mm_andnot_ps(k23, ninf)));
	return _mm_andnot_ps(ok, keep);
}

// lanes_cut_clip from eye positions.
static inline __attribute__((always_inline)) __m128 lanes_cut_screen(const lane_setup &s, __m128 keep, __m128 x,
	__m128 y, __m128 z, __m128 w, __m128 &lo, __m128 &hi)
{
	__m128 cw = lanes_clip(s, 3, x, y, z, w);
	__m128 cx = lanes_clip(s, 0, x, y, z, w), cy = lanes_clip(s, 1, x, y, z, w);
	return lanes_cut_clip(s, keep, cw, cx, cy, _mm_div_ps(_mm_set1_ps(1.0f), cw), lo, hi);
}

/* Whether the full path, given a triangle that the near plane cuts (corners
 * in lanes 0 to 2, the third again in lane 3), would draw nothing for
 * beyond_frame's verdict on the clipped polygon: polygon_cut then leaves
 * nothing to draw, however the corners were lit. The clipped polygon's
 * corners are the triangle's corners inside the plane and, on each edge k to
 * k + 1 (mod 3) whose ends lie on both sides, the point lerp_vertex makes
 * from corner k with edge_param's parameter. Lane k takes edge k, each value
 * by the clipper's own operations in its order; every corner is then
 * projected as project_all projects it and the bounds judged as beyond_frame
 * judges them, whose verdict the corners' order does not change. A corner
 * that project_all would stop at (and report), or a position beyond 2^24,
 * infinite or NaN, leaves the decision to the full path. */
static inline __attribute__((always_inline)) bool lanes_cut_beyond_clip(const lane_setup &s, __m128 ex, __m128 ey,
	__m128 ez, __m128 cw, __m128 cx, __m128 cy, __m128 r)
{
	const __m128 sign = _mm_set1_ps(-0.0f), inf = _mm_set1_ps(INFINITY);
	/* the edge's other end: corner k + 1 in lane k */
	auto next = [](__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 0, 2, 1)); };
	__m128 in = lanes_near_in(s, ex, ey, ez);
	__m128 cross = _mm_xor_ps(in, next(in));
	__m128 dx = _mm_sub_ps(next(ex), ex), dy = _mm_sub_ps(next(ey), ey), dz = _mm_sub_ps(next(ez), ez);
	/* edge_dot, edge_param (0 for a nearly parallel edge or a NaN) and
	 * lerp_vertex's position, w restarting at 1 */
	__m128 den = _mm_mul_ps(dx, s.near_n(0));
	den = _mm_add_ps(den, _mm_mul_ps(dy, s.near_n(1)));
	den = _mm_add_ps(den, _mm_mul_ps(dz, s.near_n(2)));
	__m128 num = _mm_mul_ps(_mm_sub_ps(s.near_pt(0), ex), s.near_n(0));
	num = _mm_add_ps(num, _mm_mul_ps(_mm_sub_ps(s.near_pt(1), ey), s.near_n(1)));
	num = _mm_add_ps(num, _mm_mul_ps(_mm_sub_ps(s.near_pt(2), ez), s.near_n(2)));
	__m128 t = _mm_and_ps(_mm_cmpge_ps(_mm_andnot_ps(sign, den), _mm_set1_ps(0.0001f)), _mm_div_ps(num, den));
	__m128 px = _mm_add_ps(ex, _mm_mul_ps(dx, t)), py = _mm_add_ps(ey, _mm_mul_ps(dy, t));
	__m128 pz = _mm_add_ps(ez, _mm_mul_ps(dz, t));

	__m128 lo = inf, hi = _mm_xor_ps(inf, sign);
	__m128 bad = lanes_cut_clip(s, in, cw, cx, cy, r, lo, hi);
	bad = _mm_or_ps(bad, lanes_cut_screen(s, cross, px, py, pz, _mm_set1_ps(1.0f), lo, hi));
	if(_mm_movemask_ps(bad)) {
		return false;
	}
	lo = _mm_min_ps(lo, _mm_movehl_ps(lo, lo));
	hi = _mm_max_ps(hi, _mm_movehl_ps(hi, hi));
	return lanes_beyond(s, lo, hi);
}

// lanes_cut_beyond_clip from the corners' eye positions alone.
static inline __attribute__((always_inline)) bool lanes_cut_beyond(const lane_setup &s, __m128 ex, __m128 ey,
	__m128 ez, __m128 ew)
{
	__m128 cw = lanes_clip(s, 3, ex, ey, ez, ew);
	__m128 cx = lanes_clip(s, 0, ex, ey, ez, ew), cy = lanes_clip(s, 1, ex, ey, ez, ew);
	return lanes_cut_beyond_clip(s, ex, ey, ez, cw, cx, cy, _mm_div_ps(_mm_set1_ps(1.0f), cw));
}
#endif

/* A polygon of n vertices in vbuf that the planes cut, lit: clipped,
 * projected and drawn. */
static void polygon_cut(int n)
{
	mgl_vertex *vb = mgl_st.vbuf;
	n = mgl_clip_poly(vb, n);
	if(n > 0 && project_all(vb, n) == 0 && !beyond_frame(vb, n)) {
		mgl_draw_poly(vb, n);
	}
}

/* A triangle or quad, lit up to vbuf[from - 1], all of it given: the path
 * that decides every case. */
static void finish_polygon_full(int from)
{
	mgl_vertex *vb = mgl_st.vbuf;
	int n = mgl_st.prim;

	switch(mgl_clip_classify(vb, n)) {
	case MGL_CLIP_OUTSIDE:
		return; /* e.g. wholly before the near plane: nothing to light */

	case MGL_CLIP_CUT:
		/* the cut interpolates intensities, so light first */
		light_vertices(from, n, &vb[from].x, sizeof(mgl_vertex) / sizeof(float));
		polygon_cut(n);
		return;

	default: {
		/* Untouched by the planes: projected first, and lit from the
		 * saved eye positions only if it can show: not beyond the frame,
		 * not culled for its facing or zero area (the rasterizer's own
		 * decision, asked early). */
		float eye[4][3];
		for(int i = 0; i < n; i++) {
			eye[i][0] = vb[i].x;
			eye[i][1] = vb[i].y;
			eye[i][2] = vb[i].z;
		}
		if(project_all(vb, n) == -1 || beyond_frame(vb, n) || mgl_poly_culled(vb, n)) {
			return;
		}
		light_vertices(from, n, eye[from], 3);
		mgl_draw_poly(vb, n);
		return;
	}
	}
}

#if RURID_SSE2
/* A triangle or quad of the lanes that shows: it is projected in vbuf; lit
 * from the eye positions kept, and drawn. */
static __attribute__((noinline)) void polygon_shown(int n)
{
	int from = light_from;
	light_from = 0;
	light_vertices(from, n, (const float *)&eye_kept[from], 4);
	mgl_draw_poly_shown(mgl_st.vbuf, n);
}
#endif

/* A triangle (N = 3) or quad (4) in vbuf, all of it given, lit up to
 * vbuf[light_from - 1]. */
template<int N>
static void finish_polygon()
{
#if RURID_SSE2
	if(lanes_usable()) {
		/* the lanes are fresh: every vertex has made sure */
		assert(!lanes_stale);
		__m128 ex = eye_kept[0], ey = eye_kept[1], ez = eye_kept[2];
		__m128 ew = N == 4 ? eye_kept[3] : ez;
		_MM_TRANSPOSE4_PS(ex, ey, ez, ew);
		lanes_proj o;
		int r = lanes_decide<N, true, N == 3>(lanes_kept, o, ex, ey, ez, ew);
		if(r == LANES_NONE) {
			light_from = 0;
			return;
		}
		if(r == LANES_SHOWN) {
			polygon_shown(N);
			return;
		}
		if(r == LANES_CUT) {
			/* finish_polygon_full's cut, known without classifying */
			int from = light_from;
			light_from = 0;
			light_vertices(from, N, &mgl_st.vbuf[from].x, sizeof(mgl_vertex) / sizeof(float));
			polygon_cut(N);
			return;
		}
	}
#endif
	int from = light_from;
	light_from = 0;
	finish_polygon_full(from);
}

/* Out of line, so that a vertex that does not complete a primitive costs
 * only its store and transform. */
static __attribute__((noinline)) void finish_primitive()
{
	if(mgl_st.prim == MGL_TRIANGLES) {
		finish_polygon<3>();
		return;
	}
	if(mgl_st.prim == MGL_QUADS) {
		finish_polygon<4>();
		return;
	}
	mgl_vertex *vb = mgl_st.vbuf;
	int from = light_from;
	light_from = 0;

	switch(mgl_st.prim) {
	case MGL_POINTS:
		light_vertices(from, 1, &vb[from].x, 0);
		/* a point at or behind the eye plane has no screen position */
		if(vertex_proc_proj(vb) == 0) {
			mgl_draw_point(vb);
		}
		break;

	case MGL_LINES:
		light_vertices(from, 2, &vb[from].x, sizeof(mgl_vertex) / sizeof(float));
		if(mgl_clip_line(vb) && project_all(vb, 2) == 0) {
			mgl_draw_line(vb, vb + 1);
		}
		break;

	default:
		fprintf(stderr, "invalid primitive: %d\n", mgl_st.prim);
		abort();
	}
}

// Vertex i of vbuf at the eye position of (x, y, z, w) by the modelview
// matrix; W1: w is 1.
template<bool W1 = false>
static inline void vertex_eye(int i, float x, float y, float z, float w)
{
#if RURID_SSE2
	const lane_setup &s = lanes_kept; /* fresh: the callers make sure */
	__m128 e = W1 ? mgl_xform4_cols1(s.mvc_[0], s.mvc_[1], s.mvc_[2], s.mvc_[3], x, y, z)
		      : mgl_xform4_cols(s.mvc_[0], s.mvc_[1], s.mvc_[2], s.mvc_[3], x, y, z, w);
	_mm_storeu_ps(&mgl_st.vbuf[i].x, e);
	eye_kept[i] = e;
#else
	mgl_xform4(cur_modelview(), x, y, z, w, &mgl_st.vbuf[i].x);
#endif
}

#if RURID_SSE2
// The first vertex after a change of state: out of line, so that the others
// need no room for a call.
static __attribute__((noinline)) void vertex_after_change(float x, float y, float z, float w)
{
	lanes_prepare();
	mgl_vertex4f(x, y, z, w);
}
#endif

#if defined(__GNUC__) && !defined(__clang__)
#define VERTEX_COPIES __attribute__((optimize("no-tree-slp-vectorize")))
#else
#define VERTEX_COPIES
#endif

/* mgl_vertex4f, W1 when w is 1. The vertex takes the current attributes just
 * stored by mgl_normal and mgl_texcoord2f. Each load matches one of those
 * stores (a load that spans two stores, as GCC's merged copies would, could
 * not be served from them and would wait for them to reach the cache). The
 * entry points carry VERTEX_COPIES too: GCC inlines only between functions
 * of the same options. */
template<bool W1>
VERTEX_COPIES static inline __attribute__((always_inline)) void vertex(float x, float y, float z, float w)
{
#if RURID_SSE2
	if(lanes_stale) {
		vertex_after_change(x, y, z, w);
		return;
	}
#endif
	int i = mgl_st.vcount;
	mgl_vertex *v = mgl_st.vbuf + i;

#if RURID_SSE2
	_mm_storel_epi64((__m128i *)&v->nx, _mm_loadl_epi64((const __m128i *)mgl_st.cur_normal));
	v->nz = mgl_st.cur_normal[2];
	_mm_storel_epi64((__m128i *)&v->u, _mm_loadl_epi64((const __m128i *)mgl_st.cur_texcoord));
#else
	v->nx = mgl_st.cur_normal[0];
	v->ny = mgl_st.cur_normal[1];
	v->nz = mgl_st.cur_normal[2];
	v->u = mgl_st.cur_texcoord[0];
	v->v = mgl_st.cur_texcoord[1];
#endif
	v->intensity = mgl_st.cur_intensity;
	v->index = mgl_st.cur_index;
	vertex_eye<W1>(i, x, y, z, w);

	if(++i < prim_size) {
		mgl_st.vcount = i;
		return;
	}
	mgl_st.vcount = 0;
	finish_primitive();
}

VERTEX_COPIES void mgl_vertex4f(float x, float y, float z, float w)
{
	vertex<false>(x, y, z, w);
}

// One triangle of a group, three corners of the arrays from p, nv and t (t
// stepping by tstep floats): the corners stored as the single calls store
// them, the position only when eye is true (in eye space, as mgl_vertex4f
// transforms it).
static void array_corners(const float *p, const float *nv, const float *t, int tstep, bool eye)
{
#if RURID_SSE2
	lanes_setup();
#endif
	for(int k = 0; k < 3; k++) {
		mgl_vertex *v = mgl_st.vbuf + k;
		v->nx = nv[3 * k];
		v->ny = nv[3 * k + 1];
		v->nz = nv[3 * k + 2];
		v->u = t[tstep * k];
		v->v = t[tstep * k + 1];
		v->intensity = mgl_st.cur_intensity;
		v->index = mgl_st.cur_index;
		if(eye) {
			vertex_eye<true>(k, p[3 * k], p[3 * k + 1], p[3 * k + 2], 1.0f);
		}
	}
}

#if RURID_SSE2
/* The corners of a group's triangle that shows, as the rasterizer reads them
 * (it needs no normals): each corner's nz, u, v and intensity (lane k of in)
 * in one store, as it loads them back (a load that spans several stores just
 * made would wait for them to reach the cache), and the colour index. */
static inline void array_shown_corners(const float *nv, const float *t, int tstep, __m128 in)
{
	auto store = [&](int k, __m128 ik) {
		const float *tk = t + tstep * k;
		__m128 nzu = _mm_unpacklo_ps(_mm_load_ss(nv + 3 * k + 2), _mm_load_ss(tk));
		_mm_storeu_ps(&mgl_st.vbuf[k].nz, _mm_movelh_ps(nzu, _mm_unpacklo_ps(_mm_load_ss(tk + 1), ik)));
		mgl_st.vbuf[k].index = mgl_st.cur_index;
	};
	store(0, in);
	store(1, _mm_shuffle_ps(in, in, 1));
	store(2, _mm_movehl_ps(in, in));
}

/* light_vertices' lanes for a triangle of a group, smooth: its corners'
 * normals from nv, as mgl_xform3 turns them, and eye positions. */
static inline __m128 array_light(const lane_setup &s, const float *nv, __m128 ex, __m128 ey, __m128 ez)
{
	__m128 nx, ny, nz;
	lanes_gather(nv, nx, ny, nz);
	__m128 tx = lanes_xform3(s, 0, nx, ny, nz), ty = lanes_xform3(s, 1, nx, ny, nz);
	__m128 tz = lanes_xform3(s, 2, nx, ny, nz);
	return light_lanes(s.lights_, tx, ty, tz, ex, ey, ez);
}

static inline __attribute__((always_inline)) void array_shown(const lane_setup &s, const lanes_proj &o,
	const float *p, const float *nv, const float *t, int tstep, __m128 ex, __m128 ey, __m128 ez, __m128 ew);
static inline __attribute__((always_inline)) void array_cut(const lane_setup &s, const float *p, const float *nv,
	const float *t, int tstep, __m128 ex, __m128 ey, __m128 ez);
static inline __attribute__((always_inline)) void array_decided(int r, const lane_setup &s, const lanes_proj &o,
	const float *p, const float *nv, const float *t, int tstep, __m128 ex, __m128 ey, __m128 ez, __m128 ew);

/* One triangle of a group in lanes, read straight from the arrays as
 * array_corners reads them; Sure as for lanes_decide. */
template<bool Sure>
static inline __attribute__((always_inline)) void array_triangle_in(const lane_setup &s, const float *p,
	const float *nv, const float *t, int tstep)
{
	__m128 ex, ey, ez, ew;
	lanes_eye(s, p, ex, ey, ez, ew);
	lanes_proj o;
	int r = lanes_decide<3, false, Sure>(s, o, ex, ey, ez, ew);
	if(r == LANES_CUT) {
		if(!lanes_cut_beyond(s, ex, ey, ez, ew)) {
			array_cut(s, p, nv, t, tstep, ex, ey, ez);
		}
		return;
	}
	array_decided(r, s, o, p, nv, t, tstep, ex, ey, ez, ew);
}

/* A group's triangle that the near plane cuts and that may show:
 * finish_polygon_full's cut, known without classifying; smooth lighting in
 * lanes as array_shown lights. */
static inline __attribute__((always_inline)) void array_cut(const lane_setup &s, const float *p, const float *nv,
	const float *t, int tstep, __m128 ex, __m128 ey, __m128 ez)
{
	array_corners(p, nv, t, tstep, true);
	if((mgl_st.flags & (1u << MGL_LIGHTING)) && (mgl_st.flags & (1u << MGL_SMOOTH))) {
		float out[4];
		_mm_storeu_ps(out, array_light(s, nv, ex, ey, ez));
		for(int k = 0; k < 3; k++) {
			mgl_st.vbuf[k].intensity = out[k];
		}
	} else {
		light_vertices(0, 3, &mgl_st.vbuf[0].x, sizeof(mgl_vertex) / sizeof(float));
	}
	polygon_cut(3);
}

/* A group's triangle that shows, projected in o: stored, lit and drawn. */
static inline __attribute__((always_inline)) void array_shown(const lane_setup &s, const lanes_proj &o,
	const float *p, const float *nv, const float *t, int tstep, __m128 ex, __m128 ey, __m128 ez, __m128 ew)
{
	lanes_store(o, 3);
	mgl_vertex *vb = mgl_st.vbuf;
	if(!(mgl_st.flags & (1u << MGL_LIGHTING))) {
		/* the corners keep the current colour */
		array_shown_corners(nv, t, tstep, _mm_set1_ps(mgl_st.cur_intensity));
	} else if(mgl_st.flags & (1u << MGL_SMOOTH)) {
		array_shown_corners(nv, t, tstep, array_light(s, nv, ex, ey, ez));
	} else {
		array_corners(p, nv, t, tstep, false);
		_MM_TRANSPOSE4_PS(ex, ey, ez, ew);
		float eye[4][4];
		_mm_storeu_ps(eye[0], ex);
		_mm_storeu_ps(eye[1], ey);
		_mm_storeu_ps(eye[2], ez);
		light_vertices(0, 3, eye[0], 4);
	}
	mgl_draw_poly_shown(vb, 3);
}

/* A group's triangle decided in lanes as not cut (r, LANES_NONE, LANES_FULL
 * or LANES_SHOWN with o made): turned down, given to the full path, or
 * drawn. */
static inline __attribute__((always_inline)) void array_decided(int r, const lane_setup &s, const lanes_proj &o,
	const float *p, const float *nv, const float *t, int tstep, __m128 ex, __m128 ey, __m128 ez, __m128 ew)
{
	if(r == LANES_NONE) {
		return;
	}
	if(r == LANES_FULL) {
		array_corners(p, nv, t, tstep, true);
		finish_polygon_full(0);
		return;
	}
	array_shown(s, o, p, nv, t, tstep, ex, ey, ez, ew);
}

/* Lane j of the corners' values v[0..2] of lanes_four, as lanes (corner 0,
 * 1, 2, 2). */
static inline __m128 lanes_pick(const float (*v)[4], int j)
{
	return _mm_setr_ps(v[0][j], v[1][j], v[2][j], v[2][j]);
}

/* array_triangle_in for triangle j of a group that lanes_four_none passed,
 * with g made: the same values as array_triangle_in makes, from g, and the
 * same decisions on them. A triangle passed that does not lie wholly inside
 * the near plane has a corner inside it: it is cut. */
static inline __attribute__((always_inline)) void array_inside_in(const lane_setup &s, const lanes_four &g, int j,
	const float *p, const float *nv, const float *t, int tstep)
{
	__m128 cw = lanes_pick(g.cw, j);
	__m128 ex = lanes_pick(g.ex, j), ey = lanes_pick(g.ey, j), ez = lanes_pick(g.ez, j), ew = lanes_pick(g.ew, j);
	if(!(g.inside >> j & 1)) {
		if(!lanes_cut_beyond_clip(s, ex, ey, ez, cw, lanes_pick(g.cx, j), lanes_pick(g.cy, j), lanes_pick(g.r, j))) {
			array_cut(s, p, nv, t, tstep, ex, ey, ez);
		}
		return;
	}
	lanes_proj o;
	int r = LANES_FULL; /* project_all stops at a corner below cw_least; a NaN takes the full path too */
	if(_mm_movemask_ps(_mm_cmpge_ps(cw, _mm_set1_ps(cw_least))) == 15) {
		r = lanes_decide_inside<3, false>(s, o, ex, ey, ez, ew, cw, lanes_pick(g.cx, j), lanes_pick(g.cy, j),
			lanes_pick(g.r, j));
	}
	array_decided(r, s, o, p, nv, t, tstep, ex, ey, ez, ew);
}

/* array_triangle_in out of line, so that the loop that turns triangles down
 * four at a time keeps its registers; W: compiled for AVX2 with all it calls
 * in this file. */
template<bool Sure, bool W>
static __attribute__((noinline)) void array_triangle(const lane_setup &s, const float *p, const float *nv,
	const float *t, int tstep)
{
	array_triangle_in<Sure>(s, p, nv, t, tstep);
}

// array_inside_in out of line, as array_triangle.
template<bool W>
static __attribute__((noinline)) void array_inside(const lane_setup &s, const lanes_four &g, int j, const float *p,
	const float *nv, const float *t, int tstep)
{
	array_inside_in(s, g, j, p, nv, t, tstep);
}

#if RURID_AVX2
template<>
__attribute__((noinline, target("avx2"), flatten)) void array_inside<true>(const lane_setup &s, const lanes_four &g,
	int j, const float *p, const float *nv, const float *t, int tstep)
{
	array_inside_in(s, g, j, p, nv, t, tstep);
}

template<>
__attribute__((noinline, target("avx2"), flatten)) void array_triangle<false, true>(const lane_setup &s,
	const float *p, const float *nv, const float *t, int tstep)
{
	array_triangle_in<false>(s, p, nv, t, tstep);
}

template<>
__attribute__((noinline, target("avx2"), flatten)) void array_triangle<true, true>(const lane_setup &s,
	const float *p, const float *nv, const float *t, int tstep)
{
	array_triangle_in<true>(s, p, nv, t, tstep);
}
#endif

/* mgl_vertex_array's triangles in lanes, n floats of positions from p (and
 * normals from nv, texture coordinates from t): all but the last triangle,
 * four at a time first to turn down those that surely draw nothing. Returns
 * the number of corners taken. */
template<bool W>
static inline __attribute__((always_inline)) int array_lanes(const lane_setup &s, int n, const float *p,
	const float *nv, const float *t, int tstep)
{
	int i = 0;
	lanes_four g;
	for(; i + 15 <= n; i += 12, p += 36, nv += 36, t += 12 * tstep) {
		for(unsigned left = ~lanes_four_none(s, p, g) & 15; left; left &= left - 1) {
			int k = __builtin_ctz(left);
			if(g.made) {
				array_inside<W>(s, g, k, p + 9 * k, nv + 9 * k, t + 3 * k * tstep, tstep);
			} else {
				array_triangle<false, W>(s, p + 9 * k, nv + 9 * k, t + 3 * k * tstep, tstep);
			}
		}
	}
	for(; i + 6 <= n; i += 3, p += 9, nv += 9, t += 3 * tstep) {
		array_triangle<true, W>(s, p, nv, t, tstep);
	}
	return i;
}

#if RURID_AVX2
static __attribute__((noinline, target("avx2"), flatten)) int array_lanes_avx2(const lane_setup &s, int n,
	const float *p, const float *nv, const float *t, int tstep)
{
	return array_lanes<true>(s, n, p, nv, t, tstep);
}
#endif
#endif

// A triangle group fed from arrays: whole triangles are written straight into
// the primitive buffer, as mgl_vertex4f writes them, and finished as it
// finishes them. Nothing changes state between the corners, so the
// current normal and texture coordinates need to be set only once, at the
// end. A primitive already begun, any other group and a last partial
// triangle go through the single calls.
void mgl_vertex_array(int n, const float *pos, const float *nrm, const float *tc)
{
	static const float no_tc[2] = {0.0f, 0.0f};
	int i = 0;
	auto one = [&](int k) {
		const float *t = tc ? tc + 2 * k : no_tc;
		mgl_normal(nrm[3 * k], nrm[3 * k + 1], nrm[3 * k + 2]);
		mgl_texcoord2f(t[0], t[1]);
		mgl_vertex3f(pos[3 * k], pos[3 * k + 1], pos[3 * k + 2]);
	};
	for(; i < n && mgl_st.vcount != 0; i++) {
		one(i);
	}
	if(mgl_st.prim == MGL_TRIANGLES && i + 3 <= n) {
		const float *p = pos + 3 * i, *nv = nrm + 3 * i;
		const float *t = tc ? tc + 2 * i : no_tc;
		int tstep = tc ? 2 : 0;
#if RURID_SSE2
		/* All but the last triangle in lanes, four at a time first to turn
		 * down those that surely draw nothing; the last is stored as the
		 * single calls store it, so that the group leaves vbuf as they
		 * do. */
		if(lanes_usable()) {
			const lane_setup &s = lanes_setup();
			int k;
#if RURID_AVX2
			if(mgl_rast_wide > 0) {
				k = array_lanes_avx2(s, n - i, p, nv, t, tstep);
			} else
#endif
			{
				k = array_lanes<false>(s, n - i, p, nv, t, tstep);
			}
			i += k;
			p += 3 * k;
			nv += 3 * k;
			t += k * tstep;
		}
#endif
		for(; i + 3 <= n; i += 3, p += 9, nv += 9, t += 3 * tstep) {
			array_corners(p, nv, t, tstep, true);
			finish_polygon<3>();
		}
		mgl_normal(nv[-3], nv[-2], nv[-1]);
		t -= tstep;
		mgl_texcoord2f(t[0], t[1]);
	}
	for(; i < n; i++) {
		one(i);
	}
}

VERTEX_COPIES void mgl_vertex3f(float x, float y, float z)
{
	vertex<true>(x, y, z, 1.0f);
}

void mgl_vertex2f(float x, float y)
{
	mgl_vertex4f(x, y, 0.0f, 1.0f);
}


// ---------------------------------------------------------------------------
// Texture binding and clip planes

// Stores the shift and mask of the largest power of two not above size: the
// k from 0 to 11 with size >> k == 1. Returns 0, or -1 (storing nothing) for a
// size outside 1..4095.
static int size_shift(int size, int *shift, int *mask)
{
	if(size < 1) return -1;
	for(int k = 0; k < 12; k++) {
		if((size >> k) == 1) {
			*shift = k;
			*mask = (1 << k) - 1;
			return 0;
		}
	}
	return -1;
}

void mgl_teximage(int width, int height, unsigned char *pixels)
{
	mgl_st.tex_width = width;
	mgl_st.tex_height = height;
	mgl_st.tex_pixels = pixels;

	// a rejected width leaves the height's fields alone
	if(size_shift(width, &mgl_st.tex_xshift, &mgl_st.tex_xmask) == -1 ||
		size_shift(height, &mgl_st.tex_yshift, &mgl_st.tex_ymask) == -1) {
		mgl_st.tex_pixels = 0;
	}
}

void mgl_clip_plane(int plane, float a, float b, float c, float d)
{
	// range test before the subtraction, which could overflow
	if(plane < MGL_CLIP_PLANE0 || plane >= MGL_CLIP_PLANE0 + MGL_NUM_CLIP_PLANES) {
		return;
	}
	int slot = plane - MGL_CLIP_PLANE0;
	mgl_plane *p = mgl_st.clip_planes + slot;
	lanes_changed();

	p->normal[0] = a;
	p->normal[1] = b;
	p->normal[2] = c;
	mgl_normalize3(p->normal);
	for(int i = 0; i < 3; i++) {
		p->point[i] = p->normal[i] * d;
	}

	printf("set clip plane %d -> n[%f %f %f]  p[%f %f %f]\n", slot,
		p->normal[0], p->normal[1], p->normal[2], p->point[0], p->point[1], p->point[2]);
}
