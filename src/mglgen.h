// mglgen: ready-made solids (cube, sphere, torus) sent through the
// immediate-mode interface as quads.
#ifndef MGLGEN_H_
#define MGLGEN_H_

void mgl_cube(float size);
void mgl_sphere_part(int usub, int vsub, float rad, float umax, float vmax);
void mgl_sphere(int usub, int vsub, float rad);
void mgl_torus_part(int usub, int vsub, float rad, float ringrad, float umax, float vmin, float vmax);
void mgl_torus(int usub, int vsub, float rad, float ringrad);

#endif
