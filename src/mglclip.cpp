// mglclip: eye-space clipping of triangles, quads and lines against the user
// clip planes and the always-on near plane (one Sutherland-Hodgman pass per
// plane for polygons, one parameter range for lines).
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

// The near plane (the last slot) always applies; a user plane while its
// flag is on.
static inline bool plane_active(int slot)
{
	return slot == MGL_NUM_CLIP_PLANES - 1 || (st->flags & (1u << (MGL_CLIP_PLANE0 + slot)));
}

// Signed distance of v from the plane, over x, y, z; inside is >= 0, so a
// NaN distance counts as outside.
static inline float plane_dist(const mgl_vertex *v, const mgl_plane *pl)
{
	return (v->x - pl->point[0]) * pl->normal[0] + (v->y - pl->point[1]) * pl->normal[1] +
		(v->z - pl->point[2]) * pl->normal[2];
}

// The edge a-b's direction dotted with the plane's normal.
static inline float edge_dot(const mgl_vertex *a, const mgl_vertex *b, const mgl_plane *pl)
{
	const float *m = pl->normal;
	return (b->x - a->x) * m[0] + (b->y - a->y) * m[1] + (b->z - a->z) * m[2];
}

// The parameter along a-b (0 at a, 1 at b) where the edge meets the plane,
// from den = edge_dot(a, b, pl); an edge nearly parallel to the plane, or
// one whose den is NaN, gives 0, its start.
static inline float edge_param(const mgl_vertex *a, const mgl_plane *pl, float den)
{
	if(!(fabsf(den) >= 0.0001f)) {
		return 0.0f;
	}
	const float *m = pl->normal;
	return ((pl->point[0] - a->x) * m[0] + (pl->point[1] - a->y) * m[1] +
		       (pl->point[2] - a->z) * m[2]) /
		den;
}

// The vertex at parameter t along a-b. The position is eye space, so w
// restarts at 1; the colour index is a's.
static void lerp_vertex(mgl_vertex *out, const mgl_vertex *a, const mgl_vertex *b, float t)
{
	out->x = a->x + (b->x - a->x) * t;
	out->y = a->y + (b->y - a->y) * t;
	out->z = a->z + (b->z - a->z) * t;
	out->w = 1.0f;
	out->nx = a->nx + (b->nx - a->nx) * t;
	out->ny = a->ny + (b->ny - a->ny) * t;
	out->nz = a->nz + (b->nz - a->nz) * t;
	out->u = a->u + (b->u - a->u) * t;
	out->v = a->v + (b->v - a->v) * t;
	out->intensity = a->intensity + (b->intensity - a->intensity) * t;
	out->index = a->index;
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
	for(int k = 0; k < n; k++) {
		const mgl_vertex *a = vin + k;
		const mgl_vertex *b = vin + (k + 1 == n ? 0 : k + 1);
		float db = plane_dist(b, pl);

		if(da >= 0.0f) {
			if(db >= 0.0f) {
				if(nout < MGL_MAX_POLY) vout[nout++] = *b;
			} else {
				if(nout < MGL_MAX_POLY) lerp_vertex(vout + nout++, a, b, edge_param(a, pl, edge_dot(a, b, pl)));
				edges_clipped++;
			}
		} else if(db >= 0.0f) {
			if(nout < MGL_MAX_POLY) lerp_vertex(vout + nout++, a, b, edge_param(a, pl, edge_dot(a, b, pl)));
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

// What one pass against the plane does, decided from the distances alone: a
// pass with every vertex inside leaves the polygon as it is, one with every
// vertex outside emits nothing, anything else cuts.
static int classify_plane(const mgl_vertex *v, int n, const mgl_plane *pl)
{
	int inside = 0;
	for(int k = 0; k < n; k++) {
		inside += plane_dist(v + k, pl) >= 0.0f;
	}
	return inside == 0 ? MGL_CLIP_OUTSIDE : inside < n ? MGL_CLIP_CUT
							   : MGL_CLIP_INSIDE;
}

// The passes of mgl_clip_poly in their order, up to the first that is not a
// no-op: a polygon inside every active plane, or inside those before one
// that it lies wholly outside, is known without a pass.
int mgl_clip_classify(const mgl_vertex *v, int n)
{
	if(n <= 0) {
		return MGL_CLIP_OUTSIDE;
	}
	uint32_t user = st->flags >> MGL_CLIP_PLANE0 & ((1u << (MGL_NUM_CLIP_PLANES - 1)) - 1);
	for(int i = 0; user; i++, user >>= 1) {
		if(user & 1) {
			int r = classify_plane(v, n, st->clip_planes + i);
			if(r != MGL_CLIP_INSIDE) return r;
		}
	}
	return classify_plane(v, n, st->clip_planes + MGL_NUM_CLIP_PLANES - 1);
}

// v has room for MGL_MAX_POLY vertices (the pipeline passes vbuf); the result
// never holds more.
int mgl_clip_poly(mgl_vertex *v, int n)
{
	mgl_vertex tmp[MGL_MAX_POLY];

	for(int i = 0; i < MGL_NUM_CLIP_PLANES; i++) {
		if(!plane_active(i)) continue;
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

// Clips the segment v[0]-v[1] in place against the same planes. Every cut is
// a parameter of the original segment, so the order of the planes does not
// matter. Returns 0 when nothing is left.
int mgl_clip_line(mgl_vertex *v)
{
	const mgl_vertex a = v[0], b = v[1];
	float t0 = 0.0f, t1 = 1.0f;
	int cut0 = 0, cut1 = 0;

	for(int i = 0; i < MGL_NUM_CLIP_PLANES; i++) {
		if(!plane_active(i)) continue;
		const mgl_plane *pl = st->clip_planes + i;
		float da = plane_dist(&a, pl);
		float db = plane_dist(&b, pl);
		if(da >= 0.0f && db >= 0.0f) continue;
		if(da < 0.0f && db < 0.0f) return 0;

		// A direction that is not a number moves neither end (NaN fails
		// both comparisons below), where a polygon edge would cut at its
		// start.
		float den = edge_dot(&a, &b, pl);
		float t = den == den ? edge_param(&a, pl, den) : NAN;
		if(da < 0.0f) {
			cut0 = 1;
			if(t > t0) t0 = t;
		} else {
			cut1 = 1;
			if(t < t1) t1 = t;
		}
		if(t0 > t1) return 0;
	}
	if(cut0) lerp_vertex(v, &a, &b, t0);
	if(cut1) lerp_vertex(v + 1, &a, &b, t1);
	return 1;
}
