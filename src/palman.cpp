// palman: turns the scene's base colours into one 256-entry palette in which
// every colour owns a run of shades from black up to itself.
//
// Up to 32 registered colours fit with runs of 8 or more entries and each gets
// its own run. More colours are reduced to at most 32 base colours: a median
// cut in CIELAB, weighted by how many texels use each colour, refined by a few
// k-means passes; every registered colour then maps to its nearest base colour.
#include "palman.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define PALM_ENTRIES 256
#define PALM_MIN_SHADES 8
#define PALM_MAX_BASES (PALM_ENTRIES / PALM_MIN_SHADES)
#define PALM_KMEANS_PASSES 8

struct palm_entry {
	unsigned char rgb[3];
	/* uses of the colour, kept on its first entry only: texels
	 * (palm_add_texel) and flat colours (palm_add_color), both saturating */
	unsigned texels, flats;
	int base; /* first palette index of the run it maps to, from the last build */
};

/* open-addressing slot of the colour index: key = 0xRRGGBB + 1, 0 when empty */
struct palm_slot {
	unsigned key;
	int entry;
};

/* The one palette manager; all zero at program start. */
static struct {
	palm_entry *list; /* colours in registration order, repeats included */
	int ncol, cap;
	palm_slot *slots; /* the first entry of each distinct colour */
	int nslots, ndistinct;
	unsigned char pal[PALM_ENTRIES][3]; /* built palette */
	int pcol;                           /* entries filled by the last build */
	int range;                          /* entries per colour, from the last build */
	/* base colours of the last build, for colours it never saw */
	unsigned char base_rgb[PALM_MAX_BASES][3];
	float base_lab[PALM_MAX_BASES][3];
	int nbases;
} palm;

static unsigned color_key(int r, int g, int b)
{
	return ((unsigned)(r & 255) << 16 | (unsigned)(g & 255) << 8 | (unsigned)(b & 255)) + 1;
}

static palm_slot *find_slot(palm_slot *slots, int nslots, unsigned key)
{
	unsigned mask = (unsigned)nslots - 1;
	unsigned i = (key * 2654435761u) >> 8 & mask;
	while(slots[i].key && slots[i].key != key) i = (i + 1) & mask;
	return slots + i;
}

static bool is_first(const palm_entry *e)
{
	return e->texels || e->flats;
}

void palm_clear()
{
	palm.ncol = 0;
	palm.ndistinct = 0;
	if(palm.slots) memset(palm.slots, 0, (size_t)palm.nslots * sizeof *palm.slots);
}

/* Appends a colour; a repeated colour's use is counted on its first entry.
 * Returns -1 when there is no memory for it. */
static int add_entry(int r, int g, int b, bool texel)
{
	unsigned key = color_key(r, g, b);
	if(palm.ncol == palm.cap) {
		if(palm.cap > (1 << 27)) return -1;
		int cap = palm.cap ? 2 * palm.cap : 256;
		palm_entry *list = (palm_entry *)realloc(palm.list, (size_t)cap * sizeof *list);
		if(!list) return -1;
		palm.list = list;
		palm.cap = cap;
	}
	if(2 * (palm.ndistinct + 1) > palm.nslots) {
		int n = palm.nslots ? 2 * palm.nslots : 1024;
		palm_slot *slots = (palm_slot *)calloc((size_t)n, sizeof *slots);
		if(!slots) return -1;
		for(int i = 0; i < palm.nslots; i++)
			if(palm.slots[i].key) *find_slot(slots, n, palm.slots[i].key) = palm.slots[i];
		free(palm.slots);
		palm.slots = slots;
		palm.nslots = n;
	}
	int i = palm.ncol++;
	palm_entry *e = palm.list + i;
	e->rgb[0] = (unsigned char)r;
	e->rgb[1] = (unsigned char)g;
	e->rgb[2] = (unsigned char)b;
	e->texels = e->flats = 0;
	e->base = 0;
	palm_slot *s = find_slot(palm.slots, palm.nslots, key);
	if(!s->key) {
		s->key = key;
		s->entry = i;
		palm.ndistinct++;
	}
	palm_entry *first = palm.list + s->entry;
	unsigned *uses = texel ? &first->texels : &first->flats;
	if(*uses != ~0u) ++*uses;
	return 0;
}

int palm_add_color(int r, int g, int b)
{
	return add_entry(r, g, b, false);
}

int palm_add_texel(int r, int g, int b)
{
	int i = palm_color_index(r, g, b);
	if(i >= 0) {
		if(palm.list[i].texels != ~0u) palm.list[i].texels++;
		return 0;
	}
	return add_entry(r, g, b, true);
}

int palm_color_index(int r, int g, int b)
{
	if(!palm.nslots) return -1;
	palm_slot *s = find_slot(palm.slots, palm.nslots, color_key(r, g, b));
	return s->key ? s->entry : -1;
}

/* Fills runs of `range` entries from black up to each of n colours; run i
 * starts at i x range. Returns the entries filled. */
static int build_runs(const unsigned char (*colors)[3], int n, int range)
{
	for(int i = 0; i < n; i++) {
		int base = i * range;
		for(int j = 0; j < 3; j++) {
			/* step x (range - 1) <= c x 256 <= 65280, so the running sum
			 * fits 16 bits and its high byte is the shade */
			unsigned short step = (unsigned short)(colors[i][j] * 256 / (range - 1));
			unsigned short acc = 0;
			for(int k = 0; k < range; k++) {
				palm.pal[base + k][j] = (unsigned char)(acc >> 8);
				acc = (unsigned short)(acc + step);
			}
		}
	}
	return n * range;
}

/* ---- colour reduction ---- */

/* sRGB components on their 0-255 scale to CIELAB (D65 white). */
static void to_lab(const unsigned char *rgb, float lab[3])
{
	static double linear[256];
	static bool ready;
	if(!ready) {
		for(int i = 0; i < 256; i++) {
			double c = i / 255.0;
			linear[i] = c <= 0.04045 ? c / 12.92 : pow((c + 0.055) / 1.055, 2.4);
		}
		ready = true;
	}
	double r = linear[rgb[0]], g = linear[rgb[1]], b = linear[rgb[2]];
	double xyz[3] = {
		(0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047,
		0.2126729 * r + 0.7151522 * g + 0.0721750 * b,
		(0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.08883,
	};
	double f[3];
	for(int i = 0; i < 3; i++) {
		const double d = 6.0 / 29.0;
		f[i] = xyz[i] > d * d * d ? cbrt(xyz[i]) : xyz[i] / (3 * d * d) + 4.0 / 29.0;
	}
	lab[0] = (float)(116 * f[1] - 16);
	lab[1] = (float)(500 * (f[0] - f[1]));
	lab[2] = (float)(200 * (f[1] - f[2]));
}

static float dist2(const float *a, const float *b)
{
	float d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2];
	return d0 * d0 + d1 * d1 + d2 * d2;
}

static int nearest(const float (*centres)[3], int n, const float *lab)
{
	int best = 0;
	float bd = dist2(centres[0], lab);
	for(int k = 1; k < n; k++) {
		float d = dist2(centres[k], lab);
		if(d < bd) {
			bd = d;
			best = k;
		}
	}
	return best;
}

/* One distinct colour as the reduction sees it. */
struct qcolor {
	float lab[3];
	double w;
	int entry; /* its first list entry */
};

struct qbox {
	int lo, hi; /* qcolor range */
	double sse; /* weighted squared error around its mean */
};

static double box_sse(const qcolor *q, int lo, int hi)
{
	double w = 0, s[3] = {0, 0, 0}, s2 = 0;
	for(int i = lo; i < hi; i++) {
		for(int a = 0; a < 3; a++) {
			s[a] += q[i].w * q[i].lab[a];
			s2 += q[i].w * q[i].lab[a] * q[i].lab[a];
		}
		w += q[i].w;
	}
	return s2 - (s[0] * s[0] + s[1] * s[1] + s[2] * s[2]) / w;
}

static int sort_axis;

static int cmp_axis(const void *a, const void *b)
{
	float x = ((const qcolor *)a)->lab[sort_axis], y = ((const qcolor *)b)->lab[sort_axis];
	return x < y ? -1 : x > y;
}

/* Splits a box of two or more colours along its axis of widest weighted
 * spread, at the point that leaves the least squared error in the halves.
 * Returns the first index of the upper half. */
static int split_box(qcolor *q, const qbox *box)
{
	int lo = box->lo, hi = box->hi;
	double w = 0, s[3] = {0, 0, 0}, s2[3] = {0, 0, 0};
	for(int i = lo; i < hi; i++) {
		w += q[i].w;
		for(int a = 0; a < 3; a++) {
			s[a] += q[i].w * q[i].lab[a];
			s2[a] += q[i].w * q[i].lab[a] * q[i].lab[a];
		}
	}
	sort_axis = 0;
	double widest = -1;
	for(int a = 0; a < 3; a++) {
		double var = s2[a] - s[a] * s[a] / w;
		if(var > widest) {
			widest = var;
			sort_axis = a;
		}
	}
	qsort(q + lo, (size_t)(hi - lo), sizeof *q, cmp_axis);

	/* the total of squares is the same for every split, so the least error
	 * in the halves is the largest |sum_L|^2 / w_L + |sum_R|^2 / w_R */
	double lw = 0, ls[3] = {0, 0, 0}, best = -1;
	int cut = lo + 1;
	for(int i = lo; i + 1 < hi; i++) {
		lw += q[i].w;
		for(int a = 0; a < 3; a++) ls[a] += q[i].w * q[i].lab[a];
		double rw = w - lw, l2 = 0, r2 = 0;
		for(int a = 0; a < 3; a++) {
			l2 += ls[a] * ls[a];
			r2 += (s[a] - ls[a]) * (s[a] - ls[a]);
		}
		double score = l2 / lw + (rw > 0 ? r2 / rw : 0);
		if(score > best) {
			best = score;
			cut = i + 1;
		}
	}
	return cut;
}

/* Chooses at most PALM_MAX_BASES base colours for the ndistinct registered
 * colours. Returns 0, or -1 without memory. */
static int choose_bases()
{
	int n = palm.ndistinct;
	qcolor *q = (qcolor *)malloc((size_t)n * sizeof *q);
	int *cluster = (int *)malloc((size_t)n * sizeof *cluster);
	if(!q || !cluster) {
		free(q);
		free(cluster);
		return -1;
	}

	/* A flat colour (a material's) covers whole surfaces: it weighs as
	 * much as one base colour's share of all texels. */
	double texels = 0;
	for(int i = 0, k = 0; i < palm.ncol; i++) {
		palm_entry *e = palm.list + i;
		if(!is_first(e)) continue; /* a repeat, counted on its first */
		texels += e->texels;
		q[k].entry = i;
		to_lab(e->rgb, q[k].lab);
		k++;
	}
	double flat_weight = texels / PALM_MAX_BASES;
	if(flat_weight < 1) flat_weight = 1;
	for(int k = 0; k < n; k++) {
		const palm_entry *e = palm.list + q[k].entry;
		q[k].w = e->texels + (e->flats ? flat_weight : 0);
	}

	/* median cut: split the box of largest error until there are enough */
	qbox boxes[PALM_MAX_BASES];
	int nboxes = 1;
	boxes[0].lo = 0;
	boxes[0].hi = n;
	boxes[0].sse = box_sse(q, 0, n);
	while(nboxes < PALM_MAX_BASES) {
		int pick = -1;
		for(int b = 0; b < nboxes; b++)
			if(boxes[b].hi - boxes[b].lo >= 2 && (pick < 0 || boxes[b].sse > boxes[pick].sse)) pick = b;
		if(pick < 0) break;
		int cut = split_box(q, &boxes[pick]);
		qbox *upper = &boxes[nboxes++];
		upper->lo = cut;
		upper->hi = boxes[pick].hi;
		boxes[pick].hi = cut;
		boxes[pick].sse = box_sse(q, boxes[pick].lo, cut);
		upper->sse = box_sse(q, cut, upper->hi);
	}

	/* k-means from the boxes' means, in the same space and weights */
	float centre[PALM_MAX_BASES][3];
	for(int b = 0; b < nboxes; b++) {
		double w = 0, s[3] = {0, 0, 0};
		for(int i = boxes[b].lo; i < boxes[b].hi; i++) {
			w += q[i].w;
			for(int a = 0; a < 3; a++) s[a] += q[i].w * q[i].lab[a];
			cluster[i] = b;
		}
		for(int a = 0; a < 3; a++) centre[b][a] = (float)(s[a] / w);
	}
	for(int pass = 0; pass < PALM_KMEANS_PASSES; pass++) {
		double w[PALM_MAX_BASES] = {0}, s[PALM_MAX_BASES][3] = {{0}};
		int moved = 0;
		for(int i = 0; i < n; i++) {
			int k = nearest(centre, nboxes, q[i].lab);
			moved += k != cluster[i];
			cluster[i] = k;
			w[k] += q[i].w;
			for(int a = 0; a < 3; a++) s[k][a] += q[i].w * q[i].lab[a];
		}
		if(!moved && pass) break;
		/* a centre that lost every colour stays where it was */
		for(int k = 0; k < nboxes; k++)
			if(w[k] > 0)
				for(int a = 0; a < 3; a++) centre[k][a] = (float)(s[k][a] / w[k]);
	}

	/* each base colour is the weighted mean of its members; centres left
	 * without members are dropped */
	double w[PALM_MAX_BASES] = {0}, s[PALM_MAX_BASES][3] = {{0}};
	for(int i = 0; i < n; i++) {
		const palm_entry *e = palm.list + q[i].entry;
		w[cluster[i]] += q[i].w;
		for(int a = 0; a < 3; a++) s[cluster[i]][a] += q[i].w * e->rgb[a];
	}
	int nb = 0;
	for(int k = 0; k < nboxes; k++) {
		if(!(w[k] > 0)) continue;
		for(int a = 0; a < 3; a++) palm.base_rgb[nb][a] = (unsigned char)(s[k][a] / w[k] + 0.5);
		nb++;
	}
	palm.nbases = nb;
	free(q);
	free(cluster);
	return 0;
}

/* Maps every registered colour to its nearest base colour and builds the
 * base colours' runs; returns the entries filled. */
static int map_to_bases()
{
	int nb = palm.nbases;
	palm.range = PALM_ENTRIES / nb;
	for(int k = 0; k < nb; k++) to_lab(palm.base_rgb[k], palm.base_lab[k]);
	for(int i = 0; i < palm.ncol; i++) {
		palm_entry *e = palm.list + i;
		if(is_first(e)) {
			float lab[3];
			to_lab(e->rgb, lab);
			e->base = nearest(palm.base_lab, nb, lab) * palm.range;
		} else {
			/* a repeat: its first entry came earlier */
			e->base = palm.list[palm_color_index(e->rgb[0], e->rgb[1], e->rgb[2])].base;
		}
	}
	return build_runs(palm.base_rgb, nb, palm.range);
}

int palm_build()
{
	if(!palm.ncol) {
		return -1;
	}
	if(palm.ncol <= PALM_MAX_BASES) {
		/* every registered colour its own run, repeats included */
		palm.range = PALM_ENTRIES / palm.ncol;
		palm.nbases = palm.ncol;
		for(int i = 0; i < palm.ncol; i++) {
			palm.list[i].base = i * palm.range;
			memcpy(palm.base_rgb[i], palm.list[i].rgb, 3);
			to_lab(palm.base_rgb[i], palm.base_lab[i]);
		}
		palm.pcol = build_runs(palm.base_rgb, palm.nbases, palm.range);
		return palm.pcol;
	}

	/* Too many for runs of 8: when repeats are what makes them too many
	 * the distinct colours are the base colours, otherwise they are reduced
	 * (or, without memory for that, the first distinct ones serve). */
	bool reduce = palm.ndistinct > PALM_MAX_BASES;
	if(!reduce || choose_bases() == -1) {
		palm.nbases = 0;
		for(int i = 0; i < palm.ncol && palm.nbases < PALM_MAX_BASES; i++)
			if(is_first(palm.list + i)) memcpy(palm.base_rgb[palm.nbases++], palm.list[i].rgb, 3);
	}
	palm.pcol = map_to_bases();
	if(reduce) {
		fprintf(stderr, "palette: %d colours reduced to %d base colours of %d shades\n",
			palm.ndistinct, palm.nbases, palm.range);
	}
	return palm.pcol;
}

unsigned char *palm_palette()
{
	return palm.pal[0];
}

int palm_palette_size()
{
	return palm.pcol;
}

int palm_color_base(int r, int g, int b)
{
	int i = palm_color_index(r, g, b);
	return i < 0 ? -1 : palm.list[i].base;
}

int palm_texel_base(int r, int g, int b)
{
	int i = palm_color_index(r, g, b);
	if(i >= 0) return palm.list[i].base;
	if(!palm.nbases) return 0;
	/* a colour the build never saw: its nearest base colour */
	float lab[3];
	unsigned char rgb[3] = {(unsigned char)r, (unsigned char)g, (unsigned char)b};
	to_lab(rgb, lab);
	return nearest(palm.base_lab, palm.nbases, lab) * palm.range;
}

int palm_color_range()
{
	return palm.range;
}
