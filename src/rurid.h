// rurid: the software renderer's public interface, a GL-like immediate mode
// that draws into an 8-bit frame buffer of palette indices.
#ifndef RURID_H_
#define RURID_H_

#include <stdint.h>

enum {
	MGL_CULL_FACE = 0,
	MGL_DEPTH_TEST = 1,
	MGL_SMOOTH = 2,
	MGL_LIGHTING = 3,
	MGL_TEXTURE_2D = 4,
	MGL_CLIP_PLANE0 = 5
};

enum {
	MGL_POINTS = 1,
	MGL_LINES = 2,
	MGL_TRIANGLES = 3,
	MGL_QUADS = 4
};

enum {
	MGL_MODELVIEW = 0,
	MGL_PROJECTION = 1
};

#define MAX_LIGHTS 4
#define MGL_NUM_CLIP_PLANES 7	/* six user planes and the near plane */

/* Room for one primitive and everything clipping can add to it: a quad cut by
 * all seven planes is 4 + 7 vertices; concave or non-planar input is capped
 * at this count by the clipper. */
#define MGL_MAX_POLY 16

struct mgl_vertex {
	float x, y, z, w;
	float nx, ny, nz;
	float u, v;
	float intensity;
	int index;
};

struct mgl_plane {
	float point[3];
	float normal[3];
};

struct mgl_state {
	uint32_t flags;
	int cw;
	int front_face;
	int cull_face;
	int matrix_mode;
	int stack_top[2];
	float mstack[2][8][16];
	int prim;
	float cur_normal[3];
	float cur_texcoord[2];
	float cur_intensity;
	int cur_index;
	mgl_vertex vbuf[MGL_MAX_POLY];
	int vcount;
	int viewport[4];
	int color_range;
	float light_pos[MAX_LIGHTS][4];
	float light_intensity[MAX_LIGHTS];
	float ambient;
	mgl_plane clip_planes[MGL_NUM_CLIP_PLANES];
	int tex_width, tex_height;
	int tex_xshift, tex_yshift;
	int tex_xmask, tex_ymask;
	unsigned char *tex_pixels;
};

struct mgl_fbuf {
	int width, height;
	unsigned char *pixels;
	unsigned short **ztiles;
	int num_ztiles;
};

/* A depth tile holds this many 16-bit entries. */
#define MGL_ZTILE_SHIFT 14
#define MGL_ZTILE_SIZE (1 << MGL_ZTILE_SHIFT)

/* The renderer's one state record and frame buffer. */
extern mgl_state mgl_st;
extern mgl_fbuf mgl_fb;

/* context, buffers and state setters */
int mgl_init(int width, int height);
void mgl_free();
unsigned char *mgl_framebuffer();
void mgl_clear(int value);
void mgl_clear_depth();
void mgl_enable(int flag);
void mgl_disable(int flag);
int mgl_isenabled(int flag);
void mgl_front_face(int ff);
void mgl_cull_face(int cf);
void mgl_set_ambient(float a);
float mgl_get_ambient();
void mgl_color_range(int range);
void mgl_light_intensity(int ltidx, float intensity);
void mgl_light_position(int ltidx, float x, float y, float z, float w);
void mgl_color1f(float intensity);
void mgl_index(int index);
void mgl_normal(float x, float y, float z);
void mgl_texcoord2f(float u, float v);
void mgl_viewport(int x, int y, int width, int height);

/* matrix stacks and projections */
void mgl_matrix_mode(int mode);
void mgl_push_matrix();
void mgl_pop_matrix();
void mgl_load_matrix(const float *m);
void mgl_mult_matrix(const float *m);
void mgl_load_identity();
void mgl_translate(float x, float y, float z);
void mgl_rotate(float angle, float x, float y, float z);
void mgl_scale(float x, float y, float z);
void gl_ortho(float left, float right, float bottom, float top, float near, float far);
void mgl_frustum(float left, float right, float bottom, float top, float near, float far);
void mgl_perspective(float fovy, float aspect, float near, float far);

/* immediate-mode vertex pipeline */
void mgl_begin(int prim);
void mgl_vertex2f(float x, float y);
void mgl_vertex3f(float x, float y, float z);
void mgl_vertex4f(float x, float y, float z, float w);
void mgl_end();

/* texture binding and clip planes */
void mgl_teximage(int width, int height, unsigned char *pixels);
void mgl_clip_plane(int plane, float a, float b, float c, float d);

#endif
