// scene: materials and de-indexed triangle meshes, the OBJ and MTL readers
// that fill them, and drawing through the renderer.

/** @file scene.h
 * A scene of materials and triangle meshes, read from a Wavefront OBJ file
 * and its MTL libraries and drawn through the renderer. Paths are used as
 * written, relative to the working folder. Progress lines ("adding material:
 * NAME", "adding mesh: N faces") go to standard output, problems to
 * standard error.
 */
#ifndef SCENE_H_
#define SCENE_H_

#include "texture.h"

struct vec3 {
	float x, y, z;
};

struct vec2 {
	float u, v;
};

struct material {
	char *name;
	int red, green, blue;
	int color_index;
	texture *tex;
	material *next;
};

struct mesh {
	int faces;
	vec3 *positions; /* cvec handles */
	vec3 *normals;
	vec2 *texcoords;
	material *mtl;
	mesh *next;
};

struct scene {
	int prepared;
	material *materials;
	mesh *meshes;
	/* materials by name, so that "usemtl" finds one in constant time: open
	 * addressing over nslots (a power of two, or 0), the newest of each
	 * name; index_lost is set once a material could not be indexed for lack
	 * of memory, and lookups then search the list */
	material **mtl_slots;
	int mtl_nslots, mtl_used, mtl_index_lost;
};

/** Empties the record. @return 0. */
int scn_init(scene *scn);
/** Frees every material, texture and mesh of the scene. */
void scn_destroy(scene *scn);
/** Puts the mesh at the head of the list (the scene owns it from now on). */
void scn_add_mesh(scene *scn, mesh *m);
/** Puts the material at the head of the list (the scene owns it). */
void scn_add_material(scene *scn, material *mtl);
/** The newest material of this name, or null. */
material *scn_find_material(scene *scn, const char *name);
/** Reads an OBJ file (v, vn, vt, f, o, g, usemtl, mtllib) and the MTL
 * libraries it names (newmtl, Kd, map_Kd), registering every texture's and
 * every untextured material's colours with the palette manager. A face is
 * the triangle of its first three corners; references may count back from
 * the end. Faces that cannot be read are skipped with "PATH:LINE: face
 * skipped: REASON"; a library or texture that cannot be read is reported and
 * left out. @return 0, or -1 after "failed to open scene file: PATH: REASON"
 * or, when memory runs out, "meshed up" (what was read stays in the scene). */
int scn_load(scene *scn, const char *path);
/** Draws every mesh with MGL_TRIANGLES, its texture bound (MGL_TEXTURE_2D on
 * and off around it) or its colour index set. The first call converts the
 * textures and looks up the colour indices: build the palette before it.
 * Set the matrices, flags and lights first. */
void scn_render(scene *scn);

/** Empties the record. @return 0. */
int mtl_init(material *mtl);
/** Frees the name and the texture. */
void mtl_destroy(material *mtl);
/** Copies the name. @return 0, or -1 after "failed to allocate material
 * name: REASON" when memory runs out (the old name stays). */
int mtl_set_name(material *mtl, const char *name);

/** Empties the record and makes its three arrays.
 * @return 0, or -1 when memory runs out (nothing stays allocated). */
int mesh_init(mesh *m);
/** Frees the arrays (also those of a half-made mesh). */
void mesh_destroy(mesh *m);
/** Appends one triangle corner's position; every three make a triangle. */
void mesh_add_vertex(mesh *m, vec3 pos);
/** Appends a corner's normal. */
void mesh_add_normal(mesh *m, vec3 norm);
/** Appends a corner's texture coordinates. */
void mesh_add_texcoord(mesh *m, vec2 tc);
/** Draws one mesh as scn_render() does. Without a material it uses
 * palm_color_base(255, 255, 255); without a normal (or texture coordinates)
 * for every corner, face normals (or (0, 0)). */
void mesh_draw(mesh *m);

#endif
