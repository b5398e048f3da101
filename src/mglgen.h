// mglgen: ready-made solids (cube, sphere, torus) sent through the
// immediate-mode interface as quads.

/** @file mglgen.h
 * Solids around the origin, sent through mgl_begin(MGL_QUADS), mgl_normal(),
 * mgl_texcoord2f() and mgl_vertex3f() as an application would: the current
 * matrices, lighting, colour index and texture apply, and the current normal
 * and texture coordinates keep the last values sent. Quads run
 * counter-clockwise seen from outside, with unit normals pointing out; y is
 * the sphere's polar axis and the torus's axis.
 */
#ifndef MGLGEN_H_
#define MGLGEN_H_

/** An axis-aligned cube of edge size: 6 quads, each face textured 0 to 1
 * (on the four side faces (0, 0) is the top left seen from outside with y
 * up, v growing down). */
void mgl_cube(float size);
/** Part of a sphere of radius rad: usub x vsub quads covering the fraction
 * umax of the turn around y (from +x towards +z) and vmax of the arc from the
 * pole at +y (v = 0) to the one at -y (v = 1); texture coordinates (u, v).
 * usub or vsub of 2 or less fails the assertion "usub > 2" or "vsub > 2"
 * (src/mglgen.cpp) and aborts. */
void mgl_sphere_part(int usub, int vsub, float rad, float umax, float vmax);
/** The whole sphere: mgl_sphere_part(usub, vsub, rad, 1, 1). */
void mgl_sphere(int usub, int vsub, float rad);
/** Part of a torus around y: rad from the centre to the middle of the tube,
 * ringrad the tube's radius; usub x vsub quads covering the fraction umax of
 * the turn around y and the tube angle from vmin to vmax (fractions of a
 * turn: 0 the tube's top, 0.25 its outer equator, 0.5 its bottom); texture
 * coordinates (u, v). usub or vsub of 2 or less aborts as for
 * mgl_sphere_part(). */
void mgl_torus_part(int usub, int vsub, float rad, float ringrad, float umax, float vmin, float vmax);
/** The whole torus: mgl_torus_part(usub, vsub, rad, ringrad, 1, 0, 1). */
void mgl_torus(int usub, int vsub, float rad, float ringrad);

#endif
