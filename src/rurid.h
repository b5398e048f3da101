// rurid: the software renderer's public interface, a GL-like immediate mode
// that draws into an 8-bit frame buffer of palette indices.

/** @file rurid.h
 * The rurid renderer: one context with a frame buffer of palette indices and
 * a 16-bit depth buffer, two matrix stacks, lighting, clip planes and an
 * immediate-mode vertex interface in the manner of OpenGL's fixed pipeline.
 *
 * Conventions: 4 x 4 float matrices in column-major order (element of row r,
 * column c at m[4c + r]) acting on column vectors; every matrix-building call
 * multiplies the current matrix on the right; angles in degrees; the eye
 * looks along -z; screen pixels grow right and down. A pixel holds
 * base + truncate(intensity x color_range), low 8 bits, where base is the
 * colour index (or the texel) and intensity 0 to 1; the projected depth
 * (clip z / clip w) from 0 up to, not including, 1 is stored as
 * truncate(z x 65535), smaller nearer.
 *
 * Everything works on one global context and is single-threaded. Nothing may
 * be called before mgl_init() nor after mgl_free(). Fatal misuse writes a
 * message to standard error and calls abort().
 */
#ifndef RURID_H_
#define RURID_H_

#include <stdint.h>

/** Flags of mgl_enable(), mgl_disable() and mgl_isenabled(); all off after
 * mgl_init(). The numbers are bits of a 32-bit set. */
enum {
	MGL_CULL_FACE = 0,  ///< polygons wound against the front-face setting are not drawn
	MGL_DEPTH_TEST = 1, ///< polygons and lines test and write depth, once the buffer exists
	MGL_SMOOTH = 2,     ///< Gouraud intensity; off: flat spans, lit once per primitive
	MGL_LIGHTING = 3,   ///< vertex intensity from the lights instead of mgl_color1f()
	MGL_TEXTURE_2D = 4, ///< polygons textured with the image of mgl_teximage()
	MGL_CLIP_PLANE0 = 5 ///< user clip plane i is MGL_CLIP_PLANE0 + i, i = 0 to 5
};

/** Primitives of mgl_begin(); each value is the number of vertices per
 * primitive. There are no strips or fans. */
enum {
	MGL_POINTS = 1,
	MGL_LINES = 2,
	MGL_TRIANGLES = 3,
	MGL_QUADS = 4
};

/** Matrix stacks of mgl_matrix_mode(). */
enum {
	MGL_MODELVIEW = 0, ///< object to eye coordinates
	MGL_PROJECTION = 1 ///< eye to clip coordinates (the mode after mgl_init())
};

#define MAX_LIGHTS 4          ///< lights are numbered 0 to MAX_LIGHTS - 1
#define MGL_NUM_CLIP_PLANES 7 ///< six user planes and the near plane (slot 6)

/* Room for one primitive and everything clipping can add to it: a quad cut by
 * all seven planes is 4 + 7 vertices; concave or non-planar input is capped
 * at this count by the clipper. */
#define MGL_MAX_POLY 16

/** One vertex of the pipeline. x, y, z, w are object coordinates as given,
 * eye coordinates once taken in, and after projection the screen position in
 * pixels (x, y, unrounded), clip z / clip w (z) and clip w (w). */
struct mgl_vertex {
	float x, y, z, w;
	float nx, ny, nz;
	float u, v;
	float intensity;
	int index;
};

/** A clip plane in eye coordinates: p is inside when normal . (p - point) >= 0. */
struct mgl_plane {
	float point[3];
	float normal[3];
};

/** The renderer's state. Read it if you must; change it only through the
 * calls below. */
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

/** The frame buffer: width x height palette indices, rows from the top, and
 * the depth buffer in tiles (null until the first mgl_clear_depth()). The
 * depth of pixel p = row x width + column is entry p % MGL_ZTILE_SIZE of tile
 * p / MGL_ZTILE_SIZE. */
struct mgl_fbuf {
	int width, height;
	unsigned char *pixels;
	unsigned short **ztiles;
	int num_ztiles;
};

#define MGL_ZTILE_SHIFT 14
#define MGL_ZTILE_SIZE (1 << MGL_ZTILE_SHIFT) ///< 16-bit entries in a depth tile

/** The renderer's one state record. */
extern mgl_state mgl_st;
/** The renderer's one frame buffer. */
extern mgl_fbuf mgl_fb;

/* context, buffers and state setters */
/** Creates the renderer with a width x height frame (pixels uninitialised;
 * no depth buffer yet) and resets the state: all flags off, projection mode,
 * identity matrices, viewport the whole frame, colour range 256, ambient 0.1,
 * lights off at direction (0, 0, 1), near clip plane at eye z = -0.5.
 * Call it once, or again only after mgl_free().
 * @return 0, or -1 when memory runs out or the size is below 1 or has more
 * than INT_MAX - MGL_ZTILE_SIZE pixels (nothing stays allocated). */
int mgl_init(int width, int height);
/** Releases the frame buffer, the depth tiles and the rasterizer's tables. */
void mgl_free();
/** The frame's width x height palette indices, rows from the top; valid until mgl_free(). */
unsigned char *mgl_framebuffer();
/** Sets every pixel to the low 8 bits of value. */
void mgl_clear(int value);
/** Sets every depth entry to 65535 (farthest), creating the depth tiles on
 * the first call; until then MGL_DEPTH_TEST has no effect. Aborts with
 * "failed to allocate ztile array" or "failed to allocate ztile N" when
 * memory runs out. */
void mgl_clear_depth();
/** Switches flag on (MGL_CULL_FACE ...); numbers outside 0 to 31 are ignored.
 * MGL_DEPTH_TEST, MGL_SMOOTH's interpolation and MGL_TEXTURE_2D take effect
 * at the next mgl_begin(), the others at once. */
void mgl_enable(int flag);
/** Switches flag off; numbers outside 0 to 31 are ignored. */
void mgl_disable(int flag);
/** Non-zero while flag is on: the flag's bit value (16 for MGL_TEXTURE_2D),
 * not 1; 0 for numbers outside 0 to 31. */
int mgl_isenabled(int flag);
/** 0 (the default): counter-clockwise polygons, as seen on the screen, are
 * front faces; non-zero: clockwise ones. Read at mgl_begin(). */
void mgl_front_face(int ff);
/** Non-zero (the default): MGL_CULL_FACE drops back faces; 0: it drops front
 * faces. Read at mgl_begin(). */
void mgl_cull_face(int cf);
/** Ambient intensity, the start of every lighting sum (0.1 after mgl_init()). */
void mgl_set_ambient(float a);
/** The ambient intensity. */
float mgl_get_ambient();
/** Multiplier from intensity to palette offset: a pixel is base +
 * truncate(intensity x range); 256 after mgl_init(). Give the shading range
 * length minus 1, so that intensity 1 selects a range's last entry. */
void mgl_color_range(int range);
/** Intensity of light ltidx (0 to 3); 1e-6 or less switches it off.
 * A light number outside 0 to 3 fails the assertion
 * "ltidx >= 0 && ltidx < 4" (src/rurid.cpp) and aborts. */
void mgl_light_intensity(int ltidx, float intensity);
/** Places light ltidx (0 to 3): (x, y, z, w) goes through the current
 * modelview matrix (whatever the matrix mode) and is stored in eye space.
 * w = 0 gives a direction (normalised; it points towards the light), any
 * other w a position (divided by w). Call it after setting the view, every
 * frame. A light number outside 0 to 3 aborts as mgl_light_intensity() does. */
void mgl_light_position(int ltidx, float x, float y, float z, float w);
/** Current intensity, 0 to 1 (1 after mgl_init()): the vertex intensity while
 * MGL_LIGHTING is off. */
void mgl_color1f(float intensity);
/** Current colour index: the first palette index of a shading range (see
 * palm_color_base()); 0 after mgl_init(). */
void mgl_index(int index);
/** Current normal, in object space; give unit normals (lighting does not normalise). */
void mgl_normal(float x, float y, float z);
/** Current texture coordinates: 0 to 1 spans the image once from its first
 * texel (top left); outside, the image repeats. */
void mgl_texcoord2f(float u, float v);
/** Maps normalised x -1..1 to pixels x..x + width and y 1..-1 to
 * y..y + height. The frame keeps its size, and nothing is drawn outside the
 * frame whatever the viewport. */
void mgl_viewport(int x, int y, int width, int height);

/* matrix stacks and projections */
/** Chooses the stack that the matrix calls act on: MGL_MODELVIEW or
 * MGL_PROJECTION; any other value keeps the current one. */
void mgl_matrix_mode(int mode);
/** Copies the current matrix one level up (8 levels per stack). Seven pushes
 * fit; the eighth without a pop aborts with "mgl_push_matrix: stack
 * overflow". */
void mgl_push_matrix();
/** Returns to the level below. A pop at the bottom aborts with
 * "mgl_pop_matrix: stack underflow". */
void mgl_pop_matrix();
/** Replaces the current matrix with the 16 floats at m, column-major. */
void mgl_load_matrix(const float *m);
/** Current matrix = current x m (16 floats, column-major); m must not point
 * into the current matrix. */
void mgl_mult_matrix(const float *m);
/** Replaces the current matrix with the identity. */
void mgl_load_identity();
/** Multiplies by a translation. */
void mgl_translate(float x, float y, float z);
/** Multiplies by a rotation of angle degrees about the axis (x, y, z),
 * counter-clockwise looking from the axis' tip to the origin. The axis is
 * used as given: pass a unit vector. */
void mgl_rotate(float angle, float x, float y, float z);
/** Multiplies by a scaling. Lighting does not renormalise normals: scale only
 * unlit geometry or compensate in the normals. */
void mgl_scale(float x, float y, float z);
/** Multiplies by an orthographic projection of the box left..right,
 * bottom..top, -near..-far in eye space. The depth test keeps projected z
 * from 0 to 1, which here is eye distance (near + far) / 2 to far. Equal
 * bounds divide by zero. */
void gl_ortho(float left, float right, float bottom, float top, float near, float far);
/** Multiplies by a perspective projection of the frustum whose near
 * rectangle is left..right, bottom..top at distance near. The depth test
 * keeps projected z from 0 to 1, which here is eye distance
 * 2 far near / (far + near) (about twice near) to far: nearer pixels of
 * depth-tested polygons are not drawn. Equal bounds divide by zero. */
void mgl_frustum(float left, float right, float bottom, float top, float near, float far);
/** Multiplies by a symmetric perspective projection: fovy the vertical
 * field of view in degrees, aspect width / height; as mgl_frustum()
 * otherwise. Polygons and lines are clipped at eye z = -0.5 whatever near is
 * (see mgl_clip_plane()). */
void mgl_perspective(float fovy, float aspect, float near, float far);

/* immediate-mode vertex pipeline */
/** Starts a group of primitives (MGL_POINTS, MGL_LINES, MGL_TRIANGLES,
 * MGL_QUADS): every prim vertices form one, drawn as soon as it is complete.
 * Fixes the face orientation and chooses the span routines from the flags in
 * force now; vertices of an unfinished primitive are dropped. An invalid code
 * aborts with "invalid primitive: N" when its first primitive would complete
 * (after max(N, 1) vertices, at most 16). */
void mgl_begin(int prim);
/** mgl_vertex4f(x, y, 0, 1). */
void mgl_vertex2f(float x, float y);
/** mgl_vertex4f(x, y, z, 1). */
void mgl_vertex3f(float x, float y, float z);
/** Gives one vertex with the current normal, texture coordinates,
 * intensity and colour index: transformed by the current modelview matrix,
 * lit (with MGL_LIGHTING), and, completing a primitive, clipped, projected by
 * the current projection matrix and drawn. Lines are never textured; points
 * are neither clipped, textured nor depth-tested, and one at or behind the
 * eye is not drawn. */
void mgl_vertex4f(float x, float y, float z, float w);
/** Gives n vertices as, for each corner i in turn, mgl_normal(normals[i]),
 * mgl_texcoord2f(texcoords[i]) and mgl_vertex3f(positions[i]) would: the same
 * pixels and the same state afterwards, without a call per attribute.
 * positions and normals hold 3 floats a corner, texcoords 2; a null
 * texcoords gives every corner (0, 0). */
void mgl_vertex_array(int n, const float *positions, const float *normals, const float *texcoords);
/** Does nothing: a group lasts until the next mgl_begin(). */
void mgl_end();

/* texture binding and clip planes */
/** Binds a texture of width x height palette indices (colour indices, rows
 * from the top); the pointer is kept, not copied, and must stay valid while
 * bound. Sizes should be powers of two up to 2048; another size is read as
 * the largest power of two not above it. A size outside 1 to 4095 unbinds (null
 * pixels do too). Enable MGL_TEXTURE_2D as well; takes effect at the next
 * mgl_begin(). */
void mgl_teximage(int width, int height, unsigned char *pixels);
/** Sets clip plane slot plane - MGL_CLIP_PLANE0 (plane 5 to 11) in eye
 * coordinates: it keeps the points p with n . p >= d, n = (a, b, c)
 * normalised. Slots 0 to 5 act while enabled (mgl_enable(plane)); slot 6
 * (plane 11) is the near plane, always applied, at first n = (0, 0, -1),
 * d = 0.5. A zero normal keeps everything. Prints the plane on standard
 * output; other plane numbers are ignored. */
void mgl_clip_plane(int plane, float a, float b, float c, float d);

#endif
