// scene: the scene model (materials, de-indexed triangle meshes), the OBJ and
// MTL readers that fill it, and drawing it through the renderer.
#include "scene.h"

#include <errno.h>
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cvec.h"
#include "palman.h"
#include "rfile.h"
#include "rurid.h"

/* ---- shared line reader ---- */

#define LINE_BUF 256

struct line_reader {
	FILE *fp;
	const char *path;
	int lineno; /* line of the piece last returned, counted from 1 */
	int next_lineno;
	char buf[LINE_BUF];
};

static void lr_open(line_reader *lr, FILE *fp, const char *path)
{
	lr->fp = fp;
	lr->path = path;
	lr->lineno = 0;
	lr->next_lineno = 1;
}

/* Reads the next piece of at most LINE_BUF - 1 characters, ending at a line
 * feed; the rest of a longer line comes as a piece of its own. */
static int lr_piece(line_reader *lr)
{
	int n = 0, c = 0;
	while(n < LINE_BUF - 1 && (c = getc(lr->fp)) != EOF) {
		lr->buf[n++] = (char)c;
		if(c == '\n') break;
	}
	lr->buf[n] = 0;
	lr->lineno = lr->next_lineno;
	if(n > 0 && lr->buf[n - 1] == '\n') lr->next_lineno++;
	return n > 0;
}

static int is_blank(char c)
{
	return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

static const char *const DELIM = " \t\n\r";

/* Next line worth looking at: leading white space skipped, blank lines and
 * "#" comments dropped. The keyword ends at the first delimiter; the
 * argument is everything after that one delimiter, cut at the first carriage
 * return or else the first line feed, and not trimmed. */
static int lr_next(line_reader *lr, char **keyword, char **arg)
{
	while(lr_piece(lr)) {
		char *s = lr->buf;
		while(is_blank(*s)) s++;
		if(!*s || *s == '#') continue;
		char *end = s + strcspn(s, DELIM);
		char *a = end;
		if(*end) {
			*end = 0;
			a = end + 1;
		}
		char *cut = strchr(a, '\r');
		if(!cut) cut = strchr(a, '\n');
		if(cut) *cut = 0;
		*keyword = s;
		*arg = a;
		return 1;
	}
	return 0;
}

/* ---- materials, meshes, scene lists ---- */

int mtl_init(material *mtl)
{
	memset(mtl, 0, sizeof *mtl);
	return 0;
}

void mtl_destroy(material *mtl)
{
	free(mtl->name);
	mtl->name = 0;
	free_texture(mtl->tex);
	mtl->tex = 0;
}

int mtl_set_name(material *mtl, const char *name)
{
	size_t len = strlen(name) + 1;
	char *copy = (char *)malloc(len);
	if(!copy) {
		/* malloc fails only for lack of memory */
		fprintf(stderr, "failed to allocate material name: %s\n", strerror(ENOMEM));
		return -1;
	}
	memcpy(copy, name, len);
	free(mtl->name);
	mtl->name = copy;
	return 0;
}

int mesh_init(mesh *m)
{
	memset(m, 0, sizeof *m);
	m->positions = (vec3 *)cvec_alloc(0, sizeof(vec3));
	m->normals = (vec3 *)cvec_alloc(0, sizeof(vec3));
	m->texcoords = (vec2 *)cvec_alloc(0, sizeof(vec2));
	if(!m->positions || !m->normals || !m->texcoords) {
		mesh_destroy(m);
		return -1;
	}
	return 0;
}

void mesh_destroy(mesh *m)
{
	/* also called on a half-initialised mesh, hence the null tests */
	if(m->positions) cvec_free(m->positions);
	if(m->normals) cvec_free(m->normals);
	if(m->texcoords) cvec_free(m->texcoords);
	m->positions = 0;
	m->normals = 0;
	m->texcoords = 0;
}

void mesh_add_vertex(mesh *m, vec3 pos)
{
	m->positions = (vec3 *)cvec_append(m->positions, &pos);
}

void mesh_add_normal(mesh *m, vec3 norm)
{
	m->normals = (vec3 *)cvec_append(m->normals, &norm);
}

void mesh_add_texcoord(mesh *m, vec2 tc)
{
	m->texcoords = (vec2 *)cvec_append(m->texcoords, &tc);
}

int scn_init(scene *scn)
{
	memset(scn, 0, sizeof *scn);
	return 0;
}

void scn_destroy(scene *scn)
{
	while(scn->materials) {
		material *m = scn->materials;
		scn->materials = m->next;
		mtl_destroy(m);
		free(m);
	}
	while(scn->meshes) {
		mesh *m = scn->meshes;
		scn->meshes = m->next;
		mesh_destroy(m);
		free(m);
	}
	free(scn->mtl_slots);
	scn->mtl_slots = 0;
	scn->mtl_nslots = scn->mtl_used = scn->mtl_index_lost = 0;
}

void scn_add_mesh(scene *scn, mesh *m)
{
	printf("adding mesh: %d faces\n", m->faces);
	m->next = scn->meshes;
	scn->meshes = m;
}

/* FNV-1a over the name's bytes */
static unsigned name_hash(const char *name)
{
	unsigned h = 2166136261u;
	for(const unsigned char *p = (const unsigned char *)name; *p; p++) h = (h ^ *p) * 16777619u;
	return h;
}

/* The slot that holds name, or the empty one where it would go. */
static material **mtl_slot(material **slots, int nslots, const char *name)
{
	unsigned mask = (unsigned)nslots - 1;
	for(unsigned i = name_hash(name) & mask;; i = (i + 1) & mask)
		if(!slots[i] || strcmp(slots[i]->name, name) == 0) return slots + i;
}

/* Puts mtl into the name index, in place of an older one of its name; the
 * table doubles at half full. Returns -1 when it cannot grow. */
static int mtl_index(scene *scn, material *mtl)
{
	if(2 * (scn->mtl_used + 1) > scn->mtl_nslots) {
		if(scn->mtl_nslots > INT_MAX / 4) return -1;
		int n = scn->mtl_nslots ? 2 * scn->mtl_nslots : 64;
		material **slots = (material **)calloc((size_t)n, sizeof *slots);
		if(!slots) return -1;
		for(int i = 0; i < scn->mtl_nslots; i++) {
			material *m = scn->mtl_slots[i];
			if(m) *mtl_slot(slots, n, m->name) = m;
		}
		free(scn->mtl_slots);
		scn->mtl_slots = slots;
		scn->mtl_nslots = n;
	}
	material **slot = mtl_slot(scn->mtl_slots, scn->mtl_nslots, mtl->name);
	if(!*slot) scn->mtl_used++;
	*slot = mtl;
	return 0;
}

void scn_add_material(scene *scn, material *mtl)
{
	printf("adding material: %s\n", mtl->name ? mtl->name : "(unnamed)");
	mtl->next = scn->materials;
	scn->materials = mtl;
	/* a material without a name is never found, so it needs no entry */
	if(mtl->name && !scn->mtl_index_lost && mtl_index(scn, mtl) == -1) scn->mtl_index_lost = 1;
}

material *scn_find_material(scene *scn, const char *name)
{
	if(scn->mtl_index_lost) {
		for(material *m = scn->materials; m; m = m->next)
			if(m->name && strcmp(m->name, name) == 0) return m;
		return 0;
	}
	return scn->mtl_nslots ? *mtl_slot(scn->mtl_slots, scn->mtl_nslots, name) : 0;
}

/* ---- material library reader ---- */

/* "Kd" component to 0-255: clamped to 0..1 first, since a value outside
 * would wrap round to an unrelated colour in the palette (and NaN or a huge
 * value would not convert to int at all). */
static int kd_component(float c)
{
	if(!(c > 0.0f)) c = 0.0f;
	if(c > 1.0f) c = 1.0f;
	return (int)(c * 255.0);
}

static void mtl_finish(scene *scn, material *mtl)
{
	if(!mtl->tex) palm_add_color(mtl->red, mtl->green, mtl->blue);
	scn_add_material(scn, mtl);
}

static void mtl_load(scene *scn, const char *path)
{
	const char *why;
	FILE *fp = rf_open(path, "r", &why);
	if(!fp) {
		fprintf(stderr, "failed to load material file: %s: %s\n", path, why);
		return;
	}
	line_reader lr;
	lr_open(&lr, fp, path);
	material *cur = 0;
	char *kw, *arg;
	while(lr_next(&lr, &kw, &arg)) {
		if(strcmp(kw, "newmtl") == 0) {
			if(cur) mtl_finish(scn, cur);
			cur = (material *)malloc(sizeof *cur);
			if(cur) {
				mtl_init(cur);
				mtl_set_name(cur, arg);
			}
		} else if(!cur) {
			/* "Kd" and "map_Kd" have no material to act on yet */
		} else if(strcmp(kw, "Kd") == 0) {
			float r, g, b;
			if(sscanf(arg, "%f %f %f", &r, &g, &b) == 3) {
				cur->red = kd_component(r);
				cur->green = kd_component(g);
				cur->blue = kd_component(b);
			}
		} else if(strcmp(kw, "map_Kd") == 0) {
			free_texture(cur->tex);
			cur->tex = load_texture(arg);
			if(!cur->tex) fprintf(stderr, "failed to load texture: `%s'\n", arg);
		}
	}
	if(cur) mtl_finish(scn, cur);
	fclose(fp);
}

/* ---- OBJ loader ---- */

struct obj_lists {
	vec3 *positions;
	vec3 *normals;
	vec2 *texcoords;
};

/* Reads the numbers of one face corner, "v", "v/vt", "v/vt/vn" or "v//vn",
 * into ref[]; returns how many fields were given. An empty texture-coordinate
 * field reads as 0, which counts as absent. strtol saturates instead of
 * overflowing. */
static int parse_corner(const char *s, long ref[3])
{
	int n = 0;
	while(n < 3) {
		char *end;
		long v = strtol(s, &end, 10);
		if(end == s) {
			if(n != 1 || *s != '/') break;
			v = 0; /* "v//vn" */
		}
		ref[n++] = v;
		if(n == 3 || *end != '/') break;
		s = end + 1;
	}
	return n;
}

/* Turns a reference as written (1-based, or negative counting back from the
 * end) into an index below count, or -1 when it names nothing. */
static int resolve(long ref, int count)
{
	if(ref > 0) return ref <= count ? (int)(ref - 1) : -1;
	if(ref < 0) return ref >= -(long)count ? (int)(count + ref) : -1;
	return -1;
}

/* One "f" line: the triangle of its first three corners. Returns 0 when
 * added, or the reason it was skipped. */
static const char *obj_face(mesh *m, const obj_lists *l, char *arg)
{
	int pi[3], ti[3], ni[3];
	int npos = cvec_size(l->positions), ntex = cvec_size(l->texcoords), nnrm = cvec_size(l->normals);
	for(int k = 0; k < 3; k++) {
		/* the line reader does not tokenise, so strtok's state is ours */
		char *tok = strtok(k ? 0 : arg, DELIM);
		if(!tok) return "fewer than three corners";
		long ref[3];
		int n = parse_corner(tok, ref);
		if(n == 0) return "corner is not a number";
		pi[k] = resolve(ref[0], npos);
		/* -2: no texture-coordinate or normal reference (a 0 counts as
		 * none); -1: a reference that names nothing */
		ti[k] = n >= 2 && ref[1] != 0 ? resolve(ref[1], ntex) : -2;
		ni[k] = n >= 3 && ref[2] != 0 ? resolve(ref[2], nnrm) : -2;
		if(pi[k] < 0 || ti[k] == -1 || ni[k] == -1) return "reference out of range";
	}
	for(int k = 0; k < 3; k++) {
		mesh_add_vertex(m, l->positions[pi[k]]);
		if(ni[k] >= 0) mesh_add_normal(m, l->normals[ni[k]]);
		if(ti[k] >= 0) mesh_add_texcoord(m, l->texcoords[ti[k]]);
	}
	m->faces++;
	return 0;
}

static mesh *obj_new_mesh()
{
	mesh *m = (mesh *)malloc(sizeof *m);
	if(m && mesh_init(m) == -1) {
		free(m);
		m = 0;
	}
	return m;
}

static void obj_free_lists(obj_lists *l)
{
	if(l->positions) cvec_free(l->positions);
	if(l->normals) cvec_free(l->normals);
	if(l->texcoords) cvec_free(l->texcoords);
}

static long scn_faces(const scene *scn)
{
	long n = 0;
	for(const mesh *m = scn->meshes; m; m = m->next) n += m->faces;
	return n;
}

int scn_load(scene *scn, const char *path)
{
	const char *why;
	FILE *fp = rf_open(path, "rb", &why);
	if(!fp) {
		fprintf(stderr, "failed to open scene file: %s: %s\n", path, why);
		return -1;
	}
	long faces_before = scn_faces(scn);
	obj_lists l;
	l.positions = (vec3 *)cvec_alloc(0, sizeof(vec3));
	l.normals = (vec3 *)cvec_alloc(0, sizeof(vec3));
	l.texcoords = (vec2 *)cvec_alloc(0, sizeof(vec2));
	/* without the vertex lists nothing can be read: same exit as a mesh */
	mesh *cur = l.positions && l.normals && l.texcoords ? obj_new_mesh() : 0;
	material *mtl = 0; /* of the last "usemtl" */
	if(!cur) goto fail;

	line_reader lr;
	lr_open(&lr, fp, path);
	char *kw, *arg;
	while(lr_next(&lr, &kw, &arg)) {
		if(strcmp(kw, "mtllib") == 0) {
			if(!*arg) fprintf(stderr, "invalid mtllib directive\n");
			else mtl_load(scn, arg);
		} else if(strcmp(kw, "usemtl") == 0) {
			/* a material holds for the faces after it, up to the next
			 * "usemtl", across "o" and "g": one that changes inside a
			 * mesh starts a new mesh */
			if(!*arg) continue;
			mtl = scn_find_material(scn, arg);
			if(mtl != cur->mtl && cvec_size(cur->positions) > 0) {
				scn_add_mesh(scn, cur);
				if(!(cur = obj_new_mesh())) goto fail;
			}
			cur->mtl = mtl;
		} else if(strcmp(kw, "o") == 0 || strcmp(kw, "g") == 0) {
			if(cvec_size(cur->positions) > 0) {
				scn_add_mesh(scn, cur);
				if(!(cur = obj_new_mesh())) goto fail;
				cur->mtl = mtl;
			}
		} else if(strcmp(kw, "v") == 0 || strcmp(kw, "vn") == 0) {
			vec3 v;
			if(sscanf(arg, "%f %f %f\n", &v.x, &v.y, &v.z) == 3) {
				if(kw[1]) l.normals = (vec3 *)cvec_append(l.normals, &v);
				else l.positions = (vec3 *)cvec_append(l.positions, &v);
			}
		} else if(strcmp(kw, "vt") == 0) {
			vec2 t;
			if(sscanf(arg, "%f %f\n", &t.u, &t.v) == 2) {
				t.v = 1.0f - t.v;
				l.texcoords = (vec2 *)cvec_append(l.texcoords, &t);
			}
		} else if(strcmp(kw, "f") == 0) {
			const char *why = obj_face(cur, &l, arg);
			if(why) fprintf(stderr, "%s:%d: face skipped: %s\n", path, lr.lineno, why);
		}
	}
	fclose(fp);
	if(cvec_size(cur->positions) > 0) {
		scn_add_mesh(scn, cur);
	} else {
		mesh_destroy(cur);
		free(cur);
	}
	obj_free_lists(&l);
	/* an empty scene is valid, but a black window needs a word of why */
	if(scn_faces(scn) == faces_before) fprintf(stderr, "%s: no faces\n", path);
	return 0;

fail:
	fprintf(stderr, "meshed up\n");
	fclose(fp);
	obj_free_lists(&l);
	return -1;
}
/* ---- drawing ---- */

void scn_render(scene *scn)
{
	if(!scn->prepared) {
		/* the palette is built by now: textures become base indices, and
		 * untextured materials look up their colour once */
		for(material *m = scn->materials; m; m = m->next) {
			if(m->tex) get_texture_pixels(m->tex);
			else m->color_index = palm_color_base(m->red, m->green, m->blue);
		}
		scn->prepared = 1;
	}
	for(mesh *m = scn->meshes; m; m = m->next) mesh_draw(m);
}

void mesh_draw(mesh *m)
{
	material *mtl = m->mtl;
	texture *tex = mtl ? mtl->tex : 0;
	if(tex) {
		mgl_enable(MGL_TEXTURE_2D);
		mgl_teximage(tex->width, tex->height, tex->pixels);
	} else {
		/* without a material: white, the colour the program registers first */
		mgl_index(mtl ? mtl->color_index : palm_color_base(255, 255, 255));
	}

	const vec3 *pos = m->positions, *nrm = m->normals;
	const vec2 *tc = m->texcoords;
	int n = cvec_size(pos);
	/* The arrays line up only when every corner carried both references;
	 * otherwise normals come from each triangle's winding and texture
	 * coordinates are (0, 0), so nothing is read past an array. */
	bool own_normals = cvec_size(nrm) >= n;
	bool own_texcoords = cvec_size(tc) >= n;
	mgl_begin(MGL_TRIANGLES);
	if(own_normals) {
		static_assert(sizeof(vec3) == 3 * sizeof(float) && sizeof(vec2) == 2 * sizeof(float),
			"the renderer reads the arrays as plain floats");
		if(n > 0) mgl_vertex_array(n, &pos[0].x, &nrm[0].x, own_texcoords ? &tc[0].u : 0);
	} else {
		for(int i = 0; i + 2 < n; i += 3) {
			vec3 a = pos[i], b = pos[i + 1], c = pos[i + 2];
			float ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
			float vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
			float gx = uy * vz - uz * vy, gy = uz * vx - ux * vz, gz = ux * vy - uy * vx;
			float len = sqrtf(gx * gx + gy * gy + gz * gz);
			/* a degenerate triangle covers no pixels; it keeps a zero normal */
			if(len > 0 && isfinite(len)) {
				gx /= len;
				gy /= len;
				gz /= len;
			} else {
				gx = gy = gz = 0;
			}
			for(int k = 0; k < 3; k++) {
				mgl_normal(gx, gy, gz);
				if(own_texcoords) mgl_texcoord2f(tc[i + k].u, tc[i + k].v);
				else mgl_texcoord2f(0, 0);
				mgl_vertex3f(pos[i + k].x, pos[i + k].y, pos[i + k].z);
			}
		}
	}
	mgl_end();
	if(tex) mgl_disable(MGL_TEXTURE_2D);
}
