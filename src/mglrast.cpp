// mglrast: scan conversion of projected points, lines and polygons into the
// frame buffer through the span variant chosen at mgl_begin.
#include "mglrast.h"

#include <stdio.h>
#include <stdlib.h>

static mgl_state *st;
static mgl_fbuf *fb;
static mgl_vertex *vleft, *vright;

#include "scantmpl.h"

typedef void (*scan_edge_func)(mgl_vertex *a, mgl_vertex *b);
typedef void (*scan_line_func)(int y, unsigned char *sline);

// The variants, named by their features: z depth test, e interpolated
// intensity, t texture.
static constexpr scan_edge_func scan_edge_flat = scan_edge_tmpl<false, false, false>;
static constexpr scan_edge_func scan_edge_z = scan_edge_tmpl<true, false, false>;
static constexpr scan_edge_func scan_edge_e = scan_edge_tmpl<false, true, false>;
static constexpr scan_edge_func scan_edge_ze = scan_edge_tmpl<true, true, false>;
static constexpr scan_edge_func scan_edge_t = scan_edge_tmpl<false, false, true>;
static constexpr scan_edge_func scan_edge_zt = scan_edge_tmpl<true, false, true>;
static constexpr scan_edge_func scan_edge_et = scan_edge_tmpl<false, true, true>;
static constexpr scan_edge_func scan_edge_zet = scan_edge_tmpl<true, true, true>;

static constexpr scan_line_func scan_line_flat = scan_line_tmpl<false, false, false>;
static constexpr scan_line_func scan_line_z = scan_line_tmpl<true, false, false>;
static constexpr scan_line_func scan_line_e = scan_line_tmpl<false, true, false>;
static constexpr scan_line_func scan_line_ze = scan_line_tmpl<true, true, false>;
static constexpr scan_line_func scan_line_t = scan_line_tmpl<false, false, true>;
static constexpr scan_line_func scan_line_zt = scan_line_tmpl<true, false, true>;
static constexpr scan_line_func scan_line_et = scan_line_tmpl<false, true, true>;
static constexpr scan_line_func scan_line_zet = scan_line_tmpl<true, true, true>;

// Indexed by the variant: 1 depth test, 2 smooth, 4 textured.
static const scan_edge_func sedge[8] = {
	scan_edge_flat, scan_edge_z, scan_edge_e, scan_edge_ze,
	scan_edge_t, scan_edge_zt, scan_edge_et, scan_edge_zet
};
static const scan_line_func sline[8] = {
	scan_line_flat, scan_line_z, scan_line_e, scan_line_ze,
	scan_line_t, scan_line_zt, scan_line_et, scan_line_zet
};

static scan_edge_func scan_edge = scan_edge_flat;
static scan_line_func scan_line = scan_line_flat;

int mgl_rast_init(mgl_state *state, mgl_fbuf *fbuf)
{
	st = state;
	fb = fbuf;
	if(!(vleft = (mgl_vertex*)malloc(fb->height * sizeof *vleft))) {
		return -1;
	}
	if(!(vright = (mgl_vertex*)malloc(fb->height * sizeof *vright))) {
		free(vleft);
		vleft = 0;
		return -1;
	}
	scan_edge = scan_edge_flat;
	scan_line = scan_line_flat;
	return 0;
}

void mgl_rast_cleanup()
{
	free(vleft);
	free(vright);
	vleft = vright = 0;
}

void mgl_rast_prepare()
{
	int idx = 0;
	if((st->flags & (1u << MGL_TEXTURE_2D)) && st->tex_pixels) {
		idx += 4;
	}
	if(st->flags & (1u << MGL_SMOOTH)) {
		idx += 2;
	}
	if((st->flags & (1u << MGL_DEPTH_TEST)) && fb->ztiles) {
		idx += 1;
	}
	scan_edge = sedge[idx];
	scan_line = sline[idx];
}

void mgl_draw_point(mgl_vertex *v)
{
	int x = rast_round(v->x);
	int y = rast_round(v->y);
	if(x < 0 || x >= fb->width || y < 0 || y >= fb->height) {
		return;
	}
	float c = (float)st->color_range * v->intensity + (float)v->index;
	fb->pixels[y * fb->width + x] = (unsigned char)rast_trunc(c);
}

void mgl_draw_poly(mgl_vertex *v, int count)
{
	// A vertex without a row has no place on screen; it would also break the
	// pairing of rows between the two tables.
	for(int i = 0; i < count; i++) {
		if(v[i].y != v[i].y) {
			return;
		}
	}
	int ymin = fb->height, ymax = 0;
	for(int i = 0; i < count; i++) {
		scan_edge(v + i, v + (i + 1) % count);
		int r = rast_round(v[i].y);
		if(r > ymax) ymax = r;
		if(r < ymin) ymin = r;
	}
	if(ymin < 0) {
		ymin = 0;
	}
	if(ymax > fb->height) {
		ymax = fb->height;
	}
	unsigned char *row = fb->pixels + (size_t)ymin * fb->width;
	for(int y = ymin; y < ymax; y++) {
		scan_line(y, row);
		row += fb->width;
	}
}

void mgl_draw_line(mgl_vertex *a, mgl_vertex *b)
{
	(void)a;
	(void)b;
	fprintf(stderr, "draw_line unimplemented\n");
	abort();
}
