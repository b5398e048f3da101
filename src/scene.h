// scene: materials and de-indexed triangle meshes, the OBJ and MTL readers
// that fill them, and drawing through the renderer.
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
	vec3 *positions;	/* cvec handles */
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

int scn_init(scene *scn);
void scn_destroy(scene *scn);
void scn_add_mesh(scene *scn, mesh *m);
void scn_add_material(scene *scn, material *mtl);
material *scn_find_material(scene *scn, const char *name);
int scn_load(scene *scn, const char *path);
void scn_render(scene *scn);

int mtl_init(material *mtl);
void mtl_destroy(material *mtl);
int mtl_set_name(material *mtl, const char *name);

int mesh_init(mesh *m);
void mesh_destroy(mesh *m);
void mesh_add_vertex(mesh *m, vec3 pos);
void mesh_add_normal(mesh *m, vec3 norm);
void mesh_add_texcoord(mesh *m, vec2 tc);
void mesh_draw(mesh *m);

#endif
