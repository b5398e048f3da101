// rurid: the renderer's state record, frame and depth buffers, matrix stacks,
// immediate-mode vertex pipeline, texture binding and clip-plane set-up.
#include "rurid.h"

#include <assert.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "mglclip.h"
#include "mglrast.h"

mgl_state mgl_st;
mgl_fbuf mgl_fb;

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
	mgl_st.flags = 0;
	mgl_st.front_face = 0;
	mgl_st.cull_face = 1;
	mgl_st.cur_index = 0;
	mgl_st.cur_intensity = 1.0f;
	mgl_st.cur_normal[0] = mgl_st.cur_normal[1] = mgl_st.cur_normal[2] = 0.0f;

	if(!(mgl_fb.pixels = (unsigned char*)malloc((size_t)width * height))) {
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

	for(int i=0; i<2; i++) {
		mgl_st.stack_top[i] = 0;
		memcpy(mgl_st.mstack[i][0], id, sizeof id);
	}
	mgl_st.matrix_mode = MGL_PROJECTION;

	mgl_st.viewport[0] = mgl_st.viewport[1] = 0;
	mgl_st.viewport[2] = width;
	mgl_st.viewport[3] = height;
	mgl_st.color_range = 256;

	for(int i=0; i<MAX_LIGHTS; i++) {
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
		for(int i=0; i<mgl_fb.num_ztiles; i++) {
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
		if(!(mgl_fb.ztiles = (unsigned short**)malloc(mgl_fb.num_ztiles * sizeof *mgl_fb.ztiles))) {
			fprintf(stderr, "failed to allocate ztile array\n");
			abort();
		}
		for(int i=0; i<mgl_fb.num_ztiles; i++) {
			if(!(mgl_fb.ztiles[i] = (unsigned short*)malloc(MGL_ZTILE_SIZE * sizeof(unsigned short)))) {
				fprintf(stderr, "failed to allocate ztile %d\n", i);
				abort();
			}
			memset(mgl_fb.ztiles[i], 0xff, MGL_ZTILE_SIZE * sizeof(unsigned short));
		}
		return;
	}
	for(int i=0; i<mgl_fb.num_ztiles; i++) {
		memset(mgl_fb.ztiles[i], 0xff, MGL_ZTILE_SIZE * sizeof(unsigned short));
	}
}

// The bit of a flag number; numbers outside the 32-bit set have none, so
// enabling them does nothing and they never read as on.
static uint32_t flag_bit(int flag)
{
	return flag >= 0 && flag < 32 ? 1u << flag : 0;
}

void mgl_enable(int flag)
{
	mgl_st.flags |= flag_bit(flag);
}

void mgl_disable(int flag)
{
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
	mgl_st.light_intensity[ltidx] = intensity;
}

void mgl_light_position(int ltidx, float x, float y, float z, float w)
{
	assert(ltidx >= 0 && ltidx < 4);

	const float *m = mgl_st.mstack[MGL_MODELVIEW][mgl_st.stack_top[MGL_MODELVIEW]];
	float p[4];
	p[0] = m[0] * x + m[4] * y + m[8] * z + m[12] * w;
	p[1] = m[1] * x + m[5] * y + m[9] * z + m[13] * w;
	p[2] = m[2] * x + m[6] * y + m[10] * z + m[14] * w;
	p[3] = m[3] * x + m[7] * y + m[11] * z + m[15] * w;

	if(fabsf(p[3]) < 1e-6f) {
		float len = sqrtf(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
		if(fabsf(len) > 1e-6f) {
			float s = 1.0f / len;
			p[0] *= s;
			p[1] *= s;
			p[2] *= s;
		}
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

void mgl_normal(float x, float y, float z)
{
	mgl_st.cur_normal[0] = x;
	mgl_st.cur_normal[1] = y;
	mgl_st.cur_normal[2] = z;
}

void mgl_texcoord2f(float u, float v)
{
	mgl_st.cur_texcoord[0] = u;
	mgl_st.cur_texcoord[1] = v;
}

void mgl_viewport(int x, int y, int width, int height)
{
	mgl_st.viewport[0] = x;
	mgl_st.viewport[1] = y;
	mgl_st.viewport[2] = width;
	mgl_st.viewport[3] = height;
}

// ---------------------------------------------------------------------------
// Matrix stacks and projections

#define DEG_TO_RAD 0.017453292519943295

// The current matrix of the current mode; mgl_matrix_mode keeps the mode at
// 0 or 1, so the index never leaves the two stacks.
static float *cur_matrix()
{
	int mode = mgl_st.matrix_mode;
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

	for(int i=0; i<4; i++) {
		const float *col = m + 4 * i;
		for(int j=0; j<4; j++) {
			k[4 * i + j] = a[j] * col[0] + a[4 + j] * col[1] + a[8 + j] * col[2] + a[12 + j] * col[3];
		}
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

void mgl_begin(int prim)
{
	mgl_st.prim = prim;
	mgl_st.vcount = 0;
	if(mgl_st.cull_face) {
		mgl_st.cw = mgl_st.front_face;
	} else {
		mgl_st.cw = mgl_st.front_face == 0 ? 1 : 0;
	}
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
	float tnx = m[0] * nx + m[4] * ny + m[8] * nz;
	float tny = m[1] * nx + m[5] * ny + m[9] * nz;
	float tnz = m[2] * nx + m[6] * ny + m[10] * nz;
	float acc = mgl_st.ambient;

	for(int i=0; i<MAX_LIGHTS; i++) {
		float li = mgl_st.light_intensity[i];
		if(!(li > 1e-6f)) continue;

		const float *lp = mgl_st.light_pos[i];
		float lx = lp[0], ly = lp[1], lz = lp[2];
		if(lp[3] != 0.0f) {
			lx -= ex;
			ly -= ey;
			lz -= ez;
			float d = sqrtf(lx * lx + ly * ly + lz * lz);
			if(fabsf(d) > 1e-6f) {
				float s = 1.0f / d;
				lx *= s;
				ly *= s;
				lz *= s;
			}
		}
		float ndotl = tnx * lx + tny * ly + tnz * lz;
		if(ndotl > 0.0f) {
			acc += ndotl * li;
		}
	}
	return acc < 1.0f ? acc : 1.0f;
}

/* Eye space to screen: x, y in unrounded viewport pixels (y down), z = clip
 * z / clip w, w = clip w. Returns -1, with the position zeroed, when the
 * vertex is at or behind the eye plane and cannot be divided by w. */
static int vertex_proc_proj(mgl_vertex *v)
{
	const float *p = mgl_st.mstack[MGL_PROJECTION][mgl_st.stack_top[MGL_PROJECTION]];
	float cx = p[0] * v->x + p[4] * v->y + p[8] * v->z + p[12] * v->w;
	float cy = p[1] * v->x + p[5] * v->y + p[9] * v->z + p[13] * v->w;
	float cz = p[2] * v->x + p[6] * v->y + p[10] * v->z + p[14] * v->w;
	float cw = p[3] * v->x + p[7] * v->y + p[11] * v->z + p[15] * v->w;

	if((double)cw < 1e-6) {
		v->x = v->y = v->z = v->w = 0.0f;
		return -1;
	}
	float r = 1.0f / cw;
	v->w = cw;
	v->z = cz * r;

	const int *vp = mgl_st.viewport;
	v->x = (float)(vp[2] * 0.5 * ((double)cx * r + 1.0) + vp[0]);
	v->y = (float)(vp[3] * 0.5 * (1.0 - (double)cy * r) + vp[1]);
	return 0;
}

/* Projects the first n vertices in order; stops at the first one that cannot
 * be projected, which after clipping means the planes were set up wrongly. */
static int project_all(mgl_vertex *v, int n)
{
	for(int i=0; i<n; i++) {
		if(vertex_proc_proj(v + i) == -1) {
			printf("this shouldn't happen!\n");
			return -1;
		}
	}
	return 0;
}

static int plane_active(int slot)
{
	return slot == MGL_NUM_CLIP_PLANES - 1 || (mgl_st.flags & (1u << (MGL_CLIP_PLANE0 + slot)));
}

static float plane_dist(const mgl_plane *pl, const mgl_vertex *v)
{
	return (v->x - pl->point[0]) * pl->normal[0] + (v->y - pl->point[1]) * pl->normal[1] +
		(v->z - pl->point[2]) * pl->normal[2];
}

/* The parameter along a->b where the segment meets the plane, found as the
 * polygon clipper finds it so that lines and polygon edges cut alike. */
static float plane_cross(const mgl_plane *pl, const mgl_vertex *a, const mgl_vertex *b)
{
	float dx = b->x - a->x, dy = b->y - a->y, dz = b->z - a->z;
	float denom = dx * pl->normal[0] + dy * pl->normal[1] + dz * pl->normal[2];
	if(fabsf(denom) < 0.0001f) {
		return 0.0f;
	}
	return ((pl->point[0] - a->x) * pl->normal[0] + (pl->point[1] - a->y) * pl->normal[1] +
		(pl->point[2] - a->z) * pl->normal[2]) / denom;
}

static void lerp_vertex(mgl_vertex *out, const mgl_vertex *a, const mgl_vertex *b, float t)
{
	out->x = a->x + (b->x - a->x) * t;
	out->y = a->y + (b->y - a->y) * t;
	out->z = a->z + (b->z - a->z) * t;
	out->w = 1.0f;
	out->nx = a->nx + (b->nx - a->nx) * t;
	out->ny = a->ny + (b->ny - a->ny) * t;
	out->nz = a->nz + (b->nz - a->nz) * t;
	out->u = a->u + (b->u - a->u) * t;
	out->v = a->v + (b->v - a->v) * t;
	out->intensity = a->intensity + (b->intensity - a->intensity) * t;
	out->index = a->index;
}

/* Clips the segment v[0]-v[1] in place against the near plane and the
 * enabled user planes. Every cut is a parameter of the original segment, so
 * the order of the planes does not matter. Returns 0 when nothing is left. */
static int clip_line(mgl_vertex *v)
{
	const mgl_vertex a = v[0], b = v[1];
	float t0 = 0.0f, t1 = 1.0f;
	int cut0 = 0, cut1 = 0;

	for(int i=0; i<MGL_NUM_CLIP_PLANES; i++) {
		if(!plane_active(i)) continue;
		const mgl_plane *pl = mgl_st.clip_planes + i;
		float da = plane_dist(pl, &a);
		float db = plane_dist(pl, &b);
		if(da >= 0.0f && db >= 0.0f) continue;
		if(da < 0.0f && db < 0.0f) return 0;

		float t = plane_cross(pl, &a, &b);
		if(da < 0.0f) {
			cut0 = 1;
			if(t > t0) t0 = t;
		} else {
			cut1 = 1;
			if(t < t1) t1 = t;
		}
		if(t0 > t1) return 0;
	}
	if(cut0) lerp_vertex(v, &a, &b, t0);
	if(cut1) lerp_vertex(v + 1, &a, &b, t1);
	return 1;
}

static void finish_primitive()
{
	mgl_vertex *vb = mgl_st.vbuf;

	switch(mgl_st.prim) {
	case MGL_POINTS:
		/* a point at or behind the eye plane has no screen position */
		if(vertex_proc_proj(vb) == 0) {
			mgl_draw_point(vb);
		}
		break;

	case MGL_LINES:
		if(clip_line(vb) && project_all(vb, 2) == 0) {
			mgl_draw_line(vb, vb + 1);
		}
		break;

	case MGL_TRIANGLES:
	case MGL_QUADS: {
		int n = mgl_clip_poly(vb, mgl_st.prim);
		if(n > 0 && project_all(vb, n) == 0) {
			mgl_draw_poly(vb, n);
		}
		break;
	}

	default:
		fprintf(stderr, "invalid primitive: %d\n", mgl_st.prim);
		abort();
	}
}

void mgl_vertex4f(float x, float y, float z, float w)
{
	mgl_vertex *v = mgl_st.vbuf + mgl_st.vcount;
	const float *m = cur_modelview();

	v->nx = mgl_st.cur_normal[0];
	v->ny = mgl_st.cur_normal[1];
	v->nz = mgl_st.cur_normal[2];
	v->u = mgl_st.cur_texcoord[0];
	v->v = mgl_st.cur_texcoord[1];
	v->intensity = mgl_st.cur_intensity;
	v->index = mgl_st.cur_index;

	float ex = m[0] * x + m[4] * y + m[8] * z + m[12] * w;
	float ey = m[1] * x + m[5] * y + m[9] * z + m[13] * w;
	float ez = m[2] * x + m[6] * y + m[10] * z + m[14] * w;
	float ew = m[3] * x + m[7] * y + m[11] * z + m[15] * w;

	if(mgl_st.flags & (1u << MGL_LIGHTING)) {
		/* flat shading lights only the first vertex of each primitive */
		if((mgl_st.flags & (1u << MGL_SMOOTH)) || mgl_st.vcount == 0) {
			v->intensity = light_vertex(m, ex, ey, ez, v->nx, v->ny, v->nz);
		} else {
			v->intensity = mgl_st.vbuf[0].intensity;
		}
	}
	v->x = ex;
	v->y = ey;
	v->z = ez;
	v->w = ew;

	/* An invalid code larger than the buffer still ends when the buffer is
	 * full, so no vertex is ever stored past its end. */
	if(++mgl_st.vcount < mgl_st.prim && mgl_st.vcount < MGL_MAX_POLY) {
		return;
	}
	mgl_st.vcount = 0;
	finish_primitive();
}

void mgl_vertex3f(float x, float y, float z)
{
	mgl_vertex4f(x, y, z, 1.0f);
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
	for(int k=0; k<12; k++) {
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

	p->normal[0] = a;
	p->normal[1] = b;
	p->normal[2] = c;
	float len = sqrtf(a * a + b * b + c * c);
	if(fabsf(len) > 1e-6f) {
		float s = 1.0f / len;
		for(int i=0; i<3; i++) p->normal[i] *= s;
	}
	for(int i=0; i<3; i++) {
		p->point[i] = p->normal[i] * d;
	}

	printf("set clip plane %d -> n[%f %f %f]  p[%f %f %f]\n", slot,
			p->normal[0], p->normal[1], p->normal[2], p->point[0], p->point[1], p->point[2]);
}
