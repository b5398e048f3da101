// mglclip: eye-space clipping of triangles and quads against the user clip
// planes and the always-on near plane (one Sutherland-Hodgman pass per plane).
#include "mglclip.h"

#include <assert.h>
#include <math.h>
#include <string.h>

static mgl_state *st;

int mgl_clip_init(mgl_state *state)
{
	st = state;
	memset(st->clip_planes, 0, sizeof st->clip_planes);
	mgl_plane *near = st->clip_planes + MGL_NUM_CLIP_PLANES - 1;
	near->point[2] = -0.5f;
	near->normal[2] = -1.0f;
	return 0;
}

// Signed distance of v from the plane, over x, y, z.
static inline float plane_dist(const mgl_vertex *v, const mgl_plane *pl)
{
	return (v->x - pl->point[0]) * pl->normal[0] + (v->y - pl->point[1]) * pl->normal[1] +
		(v->z - pl->point[2]) * pl->normal[2];
}

// The point where the edge a-b meets the plane; an edge nearly parallel to
// it yields a itself. The position is eye space, so w restarts at 1.
static void intersect(mgl_vertex *res, const mgl_vertex *a, const mgl_vertex *b, const mgl_plane *pl)
{
	const float *m = pl->normal;
	float dx = b->x - a->x;
	float dy = b->y - a->y;
	float dz = b->z - a->z;
	float denom = dx * m[0] + dy * m[1] + dz * m[2];
	float t = 0.0f;
	if(fabsf(denom) >= 0.0001f) {
		t = ((pl->point[0] - a->x) * m[0] + (pl->point[1] - a->y) * m[1] +
				(pl->point[2] - a->z) * m[2]) / denom;
	}

	res->x = a->x + dx * t;
	res->y = a->y + dy * t;
	res->z = a->z + dz * t;
	res->w = 1.0f;
	res->nx = a->nx + (b->nx - a->nx) * t;
	res->ny = a->ny + (b->ny - a->ny) * t;
	res->nz = a->nz + (b->nz - a->nz) * t;
	res->u = a->u + (b->u - a->u) * t;
	res->v = a->v + (b->v - a->v) * t;
	res->intensity = a->intensity + (b->intensity - a->intensity) * t;
	res->index = a->index;
}

// One Sutherland-Hodgman pass of the n vertices of vin against the plane,
// into vout (room for MGL_MAX_POLY vertices). A convex polygon gains at most
// one vertex per pass; a concave or non-planar one can gain more, so emission
// stops at MGL_MAX_POLY while the edges are still counted. Returns the count
// emitted; *clipped is the number of edges that crossed the plane.
static int clip_polygon(mgl_vertex *vout, const mgl_vertex *vin, int n, const mgl_plane *pl, int *clipped)
{
	int nout = 0;
	int edges_clipped = 0;

	float da = plane_dist(vin, pl);
	for(int k=0; k<n; k++) {
		const mgl_vertex *a = vin + k;
		const mgl_vertex *b = vin + (k + 1 == n ? 0 : k + 1);
		float db = plane_dist(b, pl);

		if(da >= 0.0f) {
			if(db >= 0.0f) {
				if(nout < MGL_MAX_POLY) vout[nout++] = *b;
			} else {
				if(nout < MGL_MAX_POLY) intersect(vout + nout++, a, b, pl);
				edges_clipped++;
			}
		} else if(db >= 0.0f) {
			if(nout < MGL_MAX_POLY) intersect(vout + nout++, a, b, pl);
			if(nout < MGL_MAX_POLY) vout[nout++] = *b;
			edges_clipped++;
		}
		da = db;
	}

	if(nout == 0) {
		// every clipped edge emits its intersection
		assert(edges_clipped == 0);
	}
	*clipped = edges_clipped;
	return nout;
}

// v has room for MGL_MAX_POLY vertices (the pipeline passes vbuf); the result
// never holds more.
int mgl_clip_poly(mgl_vertex *v, int n)
{
	mgl_vertex tmp[MGL_MAX_POLY];

	for(int i=0; i<MGL_NUM_CLIP_PLANES; i++) {
		if(i < MGL_NUM_CLIP_PLANES - 1 && !(st->flags & (1u << (MGL_CLIP_PLANE0 + i)))) {
			continue;
		}
		if(n <= 0) {
			return 0;
		}

		int clipped;
		int nout = clip_polygon(tmp, v, n, st->clip_planes + i, &clipped);
		if(nout == 0) {
			return 0;
		}
		if(clipped) {
			memcpy(v, tmp, nout * sizeof *v);
			n = nout;
		}
	}
	return n;
}
