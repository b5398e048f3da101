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

static const float id[16] = {
	1, 0, 0, 0,
	0, 1, 0, 0,
	0, 0, 1, 0,
	0, 0, 0, 1
};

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

/* Flags are the bits of a 32-bit set; other numbers name no flag and are
 * ignored rather than shifted out of range. */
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
	return (int)(mgl_st.flags & flag_bit(flag));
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


// ---------------------------------------------------------------------------
// Immediate-mode vertex pipeline and lighting


// ---------------------------------------------------------------------------
// Texture binding and clip planes

