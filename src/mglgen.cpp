// mglgen: ready-made solids (cube, sphere, torus) sent through the
// immediate-mode interface as quads, wound counter-clockwise seen from outside.
#include "mglgen.h"

#include <assert.h>
#include <math.h>

#include "rurid.h"

// Builds each solid as one begin/end batch of quads, sending normal and texture coordinates ahead
// of the vertex they belong to. The curved shapes walk a grid in u and v, where 1 is a full turn
// (half a turn for the sphere's v), and a helper turns each grid corner into a vertex. The full
// shapes are the partial ones run over the whole range. Nothing is kept between calls.
static const float two_pi = 6.283185307179586f;
static const float pi = 3.141592653589793f;

void mgl_cube(float size)
{
	/* per face: the normal, then the four corners as signs of h; the texture
	 * corners are the same for every face */
	// clang-format off
	static const signed char faces[6][3 + 12] = {
		{0, 0, 1,   -1, 1, 1,   -1, -1, 1,   1, -1, 1,   1, 1, 1},
		{0, 0, -1,  1, 1, -1,   1, -1, -1,   -1, -1, -1, -1, 1, -1},
		{1, 0, 0,   1, 1, 1,    1, -1, 1,    1, -1, -1,  1, 1, -1},
		{-1, 0, 0,  -1, 1, -1,  -1, -1, -1,  -1, -1, 1,  -1, 1, 1},
		{0, 1, 0,   -1, 1, -1,  -1, 1, 1,    1, 1, 1,    1, 1, -1},
		{0, -1, 0,  1, -1, -1,  1, -1, 1,    -1, -1, 1,  -1, -1, -1}
	};
	// clang-format on
	static const float tc[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
	float h = 0.5f * size;

	mgl_begin(MGL_QUADS);
	for(int i = 0; i < 6; i++) {
		const signed char *f = faces[i];
		// Sent once per face: the four corners that follow share it, which keeps the faces flat
		// and the edges hard.
		mgl_normal(f[0], f[1], f[2]);
		for(int j = 0; j < 4; j++) {
			const signed char *c = f + 3 + j * 3;
			mgl_texcoord2f(tc[j][0], tc[j][1]);
			mgl_vertex3f(c[0] * h, c[1] * h, c[2] * h);
		}
	}
	mgl_end();
}

static void sphere_vertex(float u, float v, float rad)
{
	// v runs from the +y pole (0) to the -y pole (1), so vmax 0.5 gives the upper half, left open
	// underneath.
	float theta = two_pi * u;
	float phi = pi * v;
	float sphi = sinf(phi);
	float nx = sphi * cosf(theta);
	float ny = cosf(phi);
	float nz = sphi * sinf(theta);

	mgl_normal(nx, ny, nz);
	mgl_texcoord2f(u, v);
	// The normal has unit length, so scaling it by the radius gives the position.
	mgl_vertex3f(nx * rad, ny * rad, nz * rad);
}

void mgl_sphere_part(int usub, int vsub, float rad, float umax, float vmax)
{
	assert(usub > 2);
	assert(vsub > 2);

	float du = umax / usub;
	float dv = vmax / vsub;

	mgl_begin(MGL_QUADS);
	float ua = 0.0f;
	for(int i = 0; i < usub; i++) {
		float ub = ua + du;
		float va = 0.0f;
		for(int j = 0; j < vsub; j++) {
			float vb = va + dv;
			// In the first row both va corners fall on the pole, so the quad narrows to a
			// triangle. Swapping the corner order would turn the faces inward.
			sphere_vertex(ua, va, rad);
			sphere_vertex(ub, va, rad);
			sphere_vertex(ub, vb, rad);
			sphere_vertex(ua, vb, rad);
			va = vb;
		}
		// Carrying ub over gives neighbouring columns bit-identical edges, so no cracks open
		// between them.
		ua = ub;
	}
	mgl_end();
}

void mgl_sphere(int usub, int vsub, float rad)
{
	mgl_sphere_part(usub, vsub, rad, 1.0f, 1.0f);
}

static void torus_vertex(float u, float v, float rad, float ringrad)
{
	float theta = two_pi * u;
	float phi = two_pi * v;
	float ct = cosf(theta), st = sinf(theta);
	float sphi = sinf(phi);
	float nx = ct * sphi;
	float ny = cosf(phi);
	float nz = st * sphi;

	mgl_normal(nx, ny, nz);
	mgl_texcoord2f(u, v);
	// The ring lies in the xz plane. With rad 1 and ringrad 0.25, at u 0, v 0.25 gives x 1.25
	// (outer rim) and v 0.75 gives x 0.75 (inner rim).
	mgl_vertex3f(rad * ct + ringrad * nx, ringrad * ny, rad * st + ringrad * nz);
}

void mgl_torus_part(int usub, int vsub, float rad, float ringrad, float umax, float vmin, float vmax)
{
	assert(usub > 2);
	assert(vsub > 2);

	float du = umax / usub;
	// v starts at vmin, so 0 to 0.5 covers just the outer half of the tube.
	float dv = (vmax - vmin) / vsub;

	mgl_begin(MGL_QUADS);
	float ua = 0.0f;
	for(int i = 0; i < usub; i++) {
		float ub = ua + du;
		float va = vmin;
		for(int j = 0; j < vsub; j++) {
			float vb = va + dv;
			torus_vertex(ua, va, rad, ringrad);
			torus_vertex(ub, va, rad, ringrad);
			torus_vertex(ub, vb, rad, ringrad);
			torus_vertex(ua, vb, rad, ringrad);
			va = vb;
		}
		ua = ub;
	}
	mgl_end();
}

void mgl_torus(int usub, int vsub, float rad, float ringrad)
{
	mgl_torus_part(usub, vsub, rad, ringrad, 1.0f, 0.0f, 1.0f);
}
