// hallgen: writes the walkthrough's scene, data/hall.obj, with its material
// library data/hall.mtl and the PPM textures it names, into a directory.
//
// The hall is 44 x 32 units (x -22..22, z -24..8) and 8 high, with a side room
// behind a doorway in each long wall, a colonnade, a fountain in front of the
// start position (0, 2, 0) and a dais with an obelisk at the north end. Every
// surface of the enclosing shell lies on a 4-unit grid whose cells share
// their corners exactly, so the rasterizer's shared-edge rule leaves no
// cracks; faces are wound counter-clockwise seen from inside.
#include <assert.h>
#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

namespace {

struct rgb {
	int r, g, b;
};

// The scene's whole colour set: with the white the program registers first
// these are 15 colours, so every shading range gets 17 entries.
const rgb WHITE = {255, 255, 255};
const rgb MARBLE_GREY = {176, 176, 186};
const rgb STONE_LIGHT = {198, 186, 160};
const rgb STONE_DARK = {150, 138, 116};
const rgb MORTAR = {96, 92, 86};
const rgb BRICK = {156, 74, 52};
const rgb BRICK_DARK = {122, 56, 42};
const rgb WOOD = {140, 96, 56};
const rgb WOOD_DARK = {92, 62, 38};
const rgb PLASTER = {206, 200, 186};
const rgb CARPET = {150, 30, 38};
const rgb GOLD = {214, 172, 66};
const rgb BLUE = {44, 60, 146};
const rgb WATER = {56, 104, 170}; /* untextured materials */
const rgb BRONZE = {176, 118, 62};

// A fixed linear congruential generator, so every build writes the same bytes.
unsigned rng_state = 12345;
int rnd(int n)
{
	rng_state = rng_state * 1103515245u + 12345u;
	return (int)((rng_state >> 16) % (unsigned)n);
}

struct image {
	int w, h;
	std::vector<rgb> px;
	image(int w_, int h_, rgb fill) : w(w_), h(h_), px((size_t)w_ * h_, fill) {}
	void set(int x, int y, rgb c) { px[(size_t)(((y % h) + h) % h) * w + ((x % w) + w) % w] = c; }
	rgb get(int x, int y) const { return px[(size_t)(((y % h) + h) % h) * w + ((x % w) + w) % w]; }
	void rect(int x0, int y0, int x1, int y1, rgb c)
	{
		for(int y = y0; y < y1; y++)
			for(int x = x0; x < x1; x++) set(x, y, c);
	}
};

bool same(rgb a, rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

void speckle(image &im, rgb on, rgb with, int count)
{
	for(int i = 0; i < count; i++) {
		int x = rnd(im.w), y = rnd(im.h);
		if(same(im.get(x, y), on)) im.set(x, y, with);
	}
}

image floor_tex()
{
	image im(64, 64, STONE_LIGHT);
	for(int sy = 0; sy < 2; sy++)
		for(int sx = 0; sx < 2; sx++) {
			rgb c = (sx ^ sy) ? STONE_DARK : STONE_LIGHT;
			im.rect(sx * 32, sy * 32, sx * 32 + 31, sy * 32 + 31, c);
			im.rect(sx * 32 + 31, sy * 32, sx * 32 + 32, sy * 32 + 32, MORTAR);
			im.rect(sx * 32, sy * 32 + 31, sx * 32 + 32, sy * 32 + 32, MORTAR);
		}
	speckle(im, STONE_LIGHT, STONE_DARK, 120);
	speckle(im, STONE_DARK, STONE_LIGHT, 120);
	return im;
}

// Courses of bricks or blocks, each unit coloured at random from a and b.
image masonry(int size, int unit_w, int unit_h, rgb a, rgb b, int specks)
{
	image im(size, size, MORTAR);
	for(int row = 0; row < size / unit_h; row++) {
		int off = (row & 1) ? unit_w / 2 : 0;
		for(int col = 0; col < size / unit_w; col++) {
			rgb c = rnd(3) ? a : b;
			int x0 = col * unit_w + off, y0 = row * unit_h;
			for(int y = y0; y < y0 + unit_h - 1; y++)
				for(int x = x0; x < x0 + unit_w - 1; x++) im.set(x, y, c);
		}
	}
	speckle(im, a, b, specks);
	return im;
}

image marble_tex()
{
	image im(32, 32, WHITE);
	for(int v = 0; v < 3; v++) {
		int x = rnd(32);
		for(int y = 0; y < 32; y++) {
			im.set(x, y, MARBLE_GREY);
			if(rnd(3) == 0) im.set(x + 1, y, MARBLE_GREY);
			x += rnd(3) - 1;
		}
	}
	speckle(im, WHITE, MARBLE_GREY, 20);
	return im;
}

image wood_tex()
{
	image im(32, 32, WOOD);
	for(int x = 7; x < 32; x += 8) im.rect(x, 0, x + 1, 32, WOOD_DARK);
	for(int i = 0; i < 10; i++) {
		int x = rnd(32), y = rnd(32), len = 4 + rnd(8);
		if(x % 8 == 7) continue;
		im.rect(x, y, x + 1, y + len, WOOD_DARK);
	}
	return im;
}

image crate_tex()
{
	image im = wood_tex();
	im.rect(0, 0, 32, 3, WOOD_DARK);
	im.rect(0, 29, 32, 32, WOOD_DARK);
	im.rect(0, 0, 3, 32, WOOD_DARK);
	im.rect(29, 0, 32, 32, WOOD_DARK);
	for(int i = 3; i < 29; i++) im.rect(i - 1, i, i + 2, i + 1, WOOD_DARK);
	return im;
}

// Plaster panels framed by dark beams: a coffered ceiling, half-timbered walls.
image plaster_tex()
{
	image im(64, 64, PLASTER);
	im.rect(0, 0, 64, 4, WOOD_DARK);
	im.rect(0, 60, 64, 64, WOOD_DARK);
	im.rect(0, 0, 4, 64, WOOD_DARK);
	im.rect(60, 0, 64, 64, WOOD_DARK);
	im.rect(4, 4, 60, 5, WOOD);
	im.rect(4, 4, 5, 60, WOOD);
	speckle(im, PLASTER, STONE_LIGHT, 60);
	return im;
}

image carpet_tex()
{
	image im(32, 32, CARPET);
	im.rect(2, 0, 4, 32, GOLD);
	im.rect(28, 0, 30, 32, GOLD);
	for(int d = 0; d < 8; d++) {
		im.set(16 - d, 8 + d, GOLD);
		im.set(15 + d, 8 + d, GOLD);
		im.set(16 - d, 23 - d, GOLD);
		im.set(15 + d, 23 - d, GOLD);
	}
	return im;
}

image banner_tex()
{
	image im(32, 64, BLUE);
	im.rect(0, 0, 32, 2, GOLD);
	im.rect(0, 0, 2, 64, GOLD);
	im.rect(30, 0, 32, 64, GOLD);
	for(int x = 0; x < 32; x += 4) im.rect(x, 60, x + 2, 64, GOLD);
	im.rect(2, 58, 30, 60, GOLD);
	for(int y = 0; y < 64; y++)
		for(int x = 0; x < 32; x++) {
			float dx = x - 15.5f, dy = y - 26.5f;
			float r = sqrtf(dx * dx + dy * dy);
			if((r > 8.f && r < 10.f) || (fabsf(dx) < 1.5f && fabsf(dy) < 7.f) ||
				(fabsf(dy) < 1.5f && fabsf(dx) < 7.f))
				im.set(x, y, GOLD);
		}
	return im;
}

bool write_ppm(const std::string &path, const image &im)
{
	FILE *f = fopen(path.c_str(), "wb");
	if(!f) {
		fprintf(stderr, "hallgen: cannot write %s: %s\n", path.c_str(), strerror(errno));
		return false;
	}
	fprintf(f, "P6\n# Marlcrest hall texture\n%d %d\n255\n", im.w, im.h);
	for(const rgb &c : im.px) {
		unsigned char b[3] = {(unsigned char)c.r, (unsigned char)c.g, (unsigned char)c.b};
		fwrite(b, 1, 3, f);
	}
	return fclose(f) == 0;
}

// ---- geometry ----

struct v3 {
	double x, y, z;
};
v3 operator+(v3 a, v3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
v3 operator-(v3 a, v3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
v3 operator*(v3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(v3 a, v3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
v3 cross(v3 a, v3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
v3 unit(v3 a)
{
	double l = sqrt(dot(a, a));
	assert(l > 1e-12);
	return a * (1.0 / l);
}

struct corner {
	v3 p;
	double u, v; /* v grows down the image, as the renderer samples it */
};

struct tri {
	corner c[3];
	v3 n;
};

struct group {
	std::string name, mtl;
	std::vector<tri> tris;
};

std::deque<group> groups; /* a deque: references to groups stay valid */

group &grp(const std::string &name, const std::string &mtl)
{
	for(group &g : groups)
		if(g.name == name) {
			assert(g.mtl == mtl);
			return g;
		}
	groups.push_back({name, mtl, {}});
	return groups.back();
}

void emit(group &g, corner a, corner b, corner c, v3 n)
{
	// Counter-clockwise seen from the side the normal points to.
	assert(dot(cross(b.p - a.p, c.p - a.p), n) > 0);
	g.tris.push_back({{a, b, c}, n});
}

// World-mapped texture coordinates run along the face's right and down axes
// in world units divided by the repeat size, so neighbouring faces continue
// the pattern; the offset keeps them positive (the renderer truncates toward
// zero, which would double texel column 0 around 0) and puts the 4-unit
// floor cells and the carpet runner (x -2..2) on whole repeats.
const double TEX_OFFSET = 66;

enum mapping {
	WORLD,
	LOCAL
};

// A rectangle seen from the front with corner p at its top left, u its
// right edge and v its down edge, cut into nu x nv cells. The normal is
// v x u, toward the viewer. keep(cell centre) decides which cells exist.
// LOCAL mapping starts the texture at p instead of continuing a world pattern.
template<typename Keep>
void grid(group &g, v3 p, v3 u, v3 v, int nu, int nv, double su, double sv, Keep keep, mapping m = WORLD)
{
	v3 n = unit(cross(v, u));
	v3 uh = unit(u), vh = unit(v);
	v3 origin = m == WORLD ? v3{0, 0, 0} : p;
	double off = m == WORLD ? TEX_OFFSET : 0;
	auto at = [&](int i, int j) {
		v3 q = p + u * ((double)i / nu) + v * ((double)j / nv);
		return corner{q, (dot(q - origin, uh) + off) / su, (dot(q - origin, vh) + off) / sv};
	};
	for(int j = 0; j < nv; j++)
		for(int i = 0; i < nu; i++) {
			v3 centre = p + u * ((i + 0.5) / nu) + v * ((j + 0.5) / nv);
			if(!keep(centre)) continue;
			corner a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
			emit(g, a, d, c, n);
			emit(g, a, c, b, n);
		}
}

void grid(group &g, v3 p, v3 u, v3 v, int nu, int nv, double su, double sv, mapping m = WORLD)
{
	grid(
		g, p, u, v, nu, nv, su, sv, [](v3) { return true; }, m);
}

// A planar quad a, b, c, d in any order around its edge, turned to face n;
// texture coordinates are planar along the given axes.
void quad(group &g, v3 a, v3 b, v3 c, v3 d, v3 n, v3 uh, v3 vh, double s)
{
	auto cn = [&](v3 q) { return corner{q, (dot(q, uh) + TEX_OFFSET) / s, (dot(q, vh) + TEX_OFFSET) / s}; };
	v3 fn = cross(b - a, c - a);
	n = unit(n);
	if(dot(fn, n) < 0) {
		v3 t = b;
		b = d;
		d = t;
	}
	emit(g, cn(a), cn(b), cn(c), unit(cross(b - a, c - a)));
	emit(g, cn(a), cn(c), cn(d), unit(cross(b - a, c - a)));
}

enum {
	PX = 1,
	NX = 2,
	PY = 4,
	NY = 8,
	PZ = 16,
	NZ = 32,
	ALL = 63
};

// An axis-aligned box seen from outside; faces picks the sides that can be
// seen (faces resting on the floor or against the ceiling are left out).
// Each face starts its texture at its top left corner, with one repeat per
// s units, and is cut into cells of about cell units against affine warping.
void box(group &g, v3 lo, v3 hi, int faces, double s, double cell = 1e9)
{
	double dx = hi.x - lo.x, dy = hi.y - lo.y, dz = hi.z - lo.z;
	auto cells = [&](double len) { return (int)fmax(1, floor(len / cell + 0.5)); };
	int nx = cells(dx), ny = cells(dy), nz = cells(dz);
	if(faces & PX) grid(g, {hi.x, hi.y, hi.z}, {0, 0, -dz}, {0, -dy, 0}, nz, ny, s, s, LOCAL);
	if(faces & NX) grid(g, {lo.x, hi.y, lo.z}, {0, 0, dz}, {0, -dy, 0}, nz, ny, s, s, LOCAL);
	if(faces & PZ) grid(g, {lo.x, hi.y, hi.z}, {dx, 0, 0}, {0, -dy, 0}, nx, ny, s, s, LOCAL);
	if(faces & NZ) grid(g, {hi.x, hi.y, lo.z}, {-dx, 0, 0}, {0, -dy, 0}, nx, ny, s, s, LOCAL);
	if(faces & PY) grid(g, {lo.x, hi.y, lo.z}, {dx, 0, 0}, {0, 0, dz}, nx, nz, s, s, LOCAL);
	if(faces & NY) grid(g, {lo.x, lo.y, hi.z}, {dx, 0, 0}, {0, 0, -dz}, nx, nz, s, s, LOCAL);
}

const double HX = 22, HZ0 = -24, HZ1 = 8, HH = 8;  /* hall extent and height */
const double WALL = 0.5;                           /* thickness of the side walls */
const double DZ0 = -12, DZ1 = -8, DH = 4;          /* doorways */
const double RZ0 = -20, RZ1 = -4, RW = 12, RH = 6; /* side rooms */

bool in_door(v3 c) { return c.z > DZ0 && c.z < DZ1 && c.y < DH; }

void build_shell()
{
	group &floor = grp("floor", "floor");
	group &runner = grp("runner", "carpet");
	group &walls = grp("walls", "brick");
	group &ceiling = grp("ceiling", "plaster");
	bool (*on_runner)(v3) = [](v3 c) { return fabs(c.x) < 2; };
	grid(floor, {-HX, 0, HZ0}, {2 * HX, 0, 0}, {0, 0, HZ1 - HZ0}, 11, 8, 4, 4,
		[&](v3 c) { return !on_runner(c); });
	grid(runner, {-HX, 0, HZ0}, {2 * HX, 0, 0}, {0, 0, HZ1 - HZ0}, 11, 8, 4, 4, on_runner);
	grid(ceiling, {-HX, HH, HZ1}, {2 * HX, 0, 0}, {0, 0, HZ0 - HZ1}, 11, 8, 4, 4);
	grid(walls, {-HX, HH, HZ0}, {2 * HX, 0, 0}, {0, -HH, 0}, 11, 2, 2, 2);
	grid(walls, {HX, HH, HZ1}, {-2 * HX, 0, 0}, {0, -HH, 0}, 11, 2, 2, 2);
	grid(walls, {HX, HH, HZ0}, {0, 0, HZ1 - HZ0}, {0, -HH, 0}, 8, 2, 2, 2,
		[](v3 c) { return !in_door(c); });
	grid(walls, {-HX, HH, HZ1}, {0, 0, HZ0 - HZ1}, {0, -HH, 0}, 8, 2, 2, 2,
		[](v3 c) { return !in_door(c); });

	// Doorway reveals through the wall thickness and the two side rooms; s is
	// the side (+1 east, -1 west). Seen from the room, "right" along a wall
	// depends on the side, so each face is given for east and mirrored.
	for(int s = -1; s <= 1; s += 2) {
		group &rwalls = grp(s > 0 ? "east_walls" : "west_walls", s > 0 ? "panel" : "plaster");
		double x0 = s * HX, x1 = s * (HX + WALL), x2 = s * (HX + WALL + RW);
		double xl = fmin(x0, x1);
		grid(floor, {xl, 0, DZ0}, {WALL, 0, 0}, {0, 0, DZ1 - DZ0}, 1, 1, 4, 4);
		grid(walls, {xl, DH, DZ1}, {WALL, 0, 0}, {0, 0, DZ0 - DZ1}, 1, 1, 2, 2);
		grid(walls, {xl, DH, DZ0}, {WALL, 0, 0}, {0, -DH, 0}, 1, 1, 2, 2);
		grid(walls, {xl + WALL, DH, DZ1}, {-WALL, 0, 0}, {0, -DH, 0}, 1, 1, 2, 2);

		double xa = fmin(x1, x2), w = fabs(x2 - x1);
		grid(floor, {xa, 0, RZ0}, {w, 0, 0}, {0, 0, RZ1 - RZ0}, 3, 4, 4, 4);
		grid(ceiling, {xa, RH, RZ1}, {w, 0, 0}, {0, 0, RZ0 - RZ1}, 3, 4, 4, 4);
		// Every room wall is split at the doorway height, so that the walls
		// share their corner edges vertex for vertex.
		auto wall = [&](v3 top, v3 along, int n, bool door) {
			v3 down = {0, -(RH - DH), 0};
			grid(rwalls, top, along, down, n, 1, 2, 2);
			grid(rwalls, top + down, along, {0, -DH, 0}, n, 1, 2, 2,
				[&](v3 c) { return !(door && in_door(c)); });
		};
		wall({xa, RH, RZ0}, {w, 0, 0}, 3, false);
		wall({xa + w, RH, RZ1}, {-w, 0, 0}, 3, false);
		auto long_wall = [&](double x, bool facing_plus_x, bool door) {
			if(facing_plus_x) wall({x, RH, RZ1}, {0, 0, RZ0 - RZ1}, 4, door);
			else wall({x, RH, RZ0}, {0, 0, RZ1 - RZ0}, 4, door);
		};
		long_wall(x1, s > 0, true);
		long_wall(x2, s < 0, false);
	}
}

const double PILLAR_X = 9;
const double PILLAR_Z[] = {-14, -8, -2, 4};

void build_pillars()
{
	group &marble = grp("pillars", "marble");
	group &stone = grp("pillar_blocks", "blocks");
	for(int s = -1; s <= 1; s += 2)
		for(double z : PILLAR_Z) {
			double x = s * PILLAR_X;
			box(stone, {x - 0.8, 0, z - 0.8}, {x + 0.8, 0.4, z + 0.8}, ALL & ~NY, 1.6);
			box(marble, {x - 0.55, 0.4, z - 0.55}, {x + 0.55, 7.4, z + 0.55}, PX | NX | PZ | NZ, 1.1, 3.5);
			box(stone, {x - 0.8, 7.4, z - 0.8}, {x + 0.8, HH, z + 0.8}, ALL & ~PY, 1.6);
		}
}

// The dais across the north end: a step, the platform, a pedestal with an
// obelisk, and banners on the wall behind.
void build_dais()
{
	group &stone = grp("dais", "blocks");
	group &runner = grp("runner", "carpet");
	box(stone, {-10, 0, -17}, {10, 0.5, -16}, PX | NX | PZ, 2, 4);
	grid(stone, {-10, 0.5, -17}, {8, 0, 0}, {0, 0, 1}, 1, 1, 2, 2);
	grid(stone, {2, 0.5, -17}, {8, 0, 0}, {0, 0, 1}, 1, 1, 2, 2);
	grid(runner, {-2, 0.5, -17}, {4, 0, 0}, {0, 0, 1}, 1, 1, 4, 4);
	box(stone, {-10, 0, HZ0}, {10, 1, -17}, PX | NX | PZ, 2, 4);
	grid(stone, {-10, 1, HZ0}, {8, 0, 0}, {0, 0, 7}, 2, 2, 2, 2);
	grid(stone, {2, 1, HZ0}, {8, 0, 0}, {0, 0, 7}, 2, 2, 2, 2);
	grid(runner, {-2, 1, HZ0}, {4, 0, 0}, {0, 0, 7}, 1, 2, 4, 4);

	box(stone, {-1.3, 1, -22.5 - 1.3}, {1.3, 1.8, -22.5 + 1.3}, ALL & ~NY, 2);
	group &bronze = grp("obelisk", "bronze");
	double cz = -22.5, b = 0.6, t = 0.38, y0 = 1.8, y1 = 5.6, tip = 6.4;
	v3 lo[4] = {{-b, y0, cz - b}, {b, y0, cz - b}, {b, y0, cz + b}, {-b, y0, cz + b}};
	v3 hi[4] = {{-t, y1, cz - t}, {t, y1, cz - t}, {t, y1, cz + t}, {-t, y1, cz + t}};
	v3 apex = {0, tip, cz};
	for(int i = 0; i < 4; i++) {
		int j = (i + 1) % 4;
		v3 mid = (lo[i] + lo[j]) * 0.5;
		v3 out = {mid.x, 0, mid.z - cz};
		v3 n = cross(lo[j] - lo[i], hi[i] - lo[i]);
		if(dot(n, out) < 0) n = n * -1;
		quad(bronze, lo[i], lo[j], hi[j], hi[i], n, {1, 0, 0}, {0, -1, 0}, 1);
		v3 tn = cross(hi[j] - hi[i], apex - hi[i]);
		if(dot(tn, out) < 0) tn = tn * -1;
		corner a{hi[i], 0, 1}, c{hi[j], 1, 1}, d{apex, 0.5, 0};
		if(dot(cross(c.p - a.p, d.p - a.p), tn) > 0) emit(bronze, a, c, d, unit(tn));
		else emit(bronze, a, d, c, unit(tn));
	}

	group &banners = grp("banners", "banner");
	double bz = HZ0 + 0.1;
	for(double x0 : {-8.0, 5.0})
		grid(banners, {x0, 7.2, bz}, {3, 0, 0}, {0, -5.2, 0}, 1, 2, 3, 5.2, LOCAL);
	for(int s = -1; s <= 1; s += 2) {
		double x = s * (HX - 0.1);
		for(double z0 : {-2.0, 4.0}) {
			v3 p = s > 0 ? v3{x, 7, z0 - 2.5} : v3{x, 7, z0};
			v3 u = s > 0 ? v3{0, 0, 2.5} : v3{0, 0, -2.5};
			grid(banners, p, u, {0, -4.5, 0}, 1, 2, 2.5, 4.5, LOCAL);
		}
	}
}

// The fountain in front of the start: an octagonal basin with water and a
// spout column.
void build_fountain()
{
	group &stone = grp("fountain", "blocks");
	group &water = grp("water", "water");
	const double cx = 0, cz = -8, ro = 2.6, ri = 2.2, h = 0.7, wl = 0.45;
	auto pt = [&](double r, int k, double y) {
		double a = (k + 0.5) * M_PI / 4;
		return v3{cx + r * cos(a), y, cz + r * sin(a)};
	};
	for(int k = 0; k < 8; k++) {
		v3 o0 = pt(ro, k, 0), o1 = pt(ro, k + 1, 0), i0 = pt(ri, k, 0), i1 = pt(ri, k + 1, 0);
		v3 up = {0, h, 0};
		v3 mid = (o0 + o1) * 0.5 - v3{cx, 0, cz};
		v3 out = unit({mid.x, 0, mid.z});
		v3 along = unit(o1 - o0);
		quad(stone, o0, o1, o1 + up, o0 + up, out, along, {0, -1, 0}, 1);
		quad(stone, i0 + v3{0, wl, 0}, i1 + v3{0, wl, 0}, i1 + up, i0 + up, out * -1, along, {0, -1, 0}, 1);
		quad(stone, o0 + up, o1 + up, i1 + up, i0 + up, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}, 1);
		v3 c = {cx, wl, cz};
		corner a{c, 0.5, 0.5}, b{pt(ri, k, wl), 0, 0}, d{pt(ri, k + 1, wl), 1, 0};
		if(dot(cross(b.p - a.p, d.p - a.p), {0, 1, 0}) > 0) emit(water, a, b, d, {0, 1, 0});
		else emit(water, a, d, b, {0, 1, 0});
	}
	box(stone, {cx - 0.3, wl, cz - 0.3}, {cx + 0.3, 1.5, cz + 0.3}, ALL & ~NY, 1);
	box(stone, {cx - 0.6, 1.5, cz - 0.6}, {cx + 0.6, 1.7, cz + 0.6}, ALL, 1);
}

void build_furniture()
{
	group &wood = grp("benches", "wood");
	for(int s = -1; s <= 1; s += 2)
		for(double z : {-11.0, -5.0, 1.0}) {
			double x = s * 15.5;
			box(wood, {x - 0.4, 0, z - 1.5}, {x + 0.4, 0.5, z + 1.5}, ALL & ~NY, 1);
		}

	// East room: a store of crates, some stacked.
	group &crates = grp("crates", "crate");
	const double ex = HX + WALL;
	struct crate {
		double x, z, size, y;
	} list[] = {
		{ex + 10, -18.5, 1.4, 0},
		{ex + 8.4, -18.7, 1.2, 0},
		{ex + 10.1, -18.4, 0.8, 1.4},
		{ex + 10.2, -16.4, 1.2, 0},
		{ex + 6, -18.8, 1.0, 0},
		{ex + 9.5, -6, 1.3, 0},
		{ex + 9.6, -6.1, 0.6, 1.3},
		{ex + 7.6, -5.4, 0.9, 0},
	};
	for(const crate &c : list) {
		double hs = c.size / 2;
		box(crates, {c.x - hs, c.y, c.z - hs}, {c.x + hs, c.y + c.size, c.z + hs}, ALL & ~NY, c.size);
	}

	// West room: a long table with benches and a shelf against the far wall.
	group &table = grp("table", "wood");
	const double wx = -(HX + WALL + RW / 2);
	box(table, {wx - 1, 0.9, -15}, {wx + 1, 1.05, -9}, ALL, 2);
	for(double lx : {wx - 0.85, wx + 0.7})
		for(double lz : {-14.85, -9.3})
			box(table, {lx, 0, lz}, {lx + 0.15, 0.9, lz + 0.15}, PX | NX | PZ | NZ, 1);
	for(double bx : {wx - 2, wx + 1.6})
		box(table, {bx, 0, -14.5}, {bx + 0.4, 0.5, -9.5}, ALL & ~NY, 1);
	const double far = -(HX + WALL + RW);
	box(table, {far, 0, -19}, {far + 0.8, 3.2, -13}, PX | PY | PZ | NZ, 1.6, 2);
}

// ---- output ----

std::string num(double d)
{
	char b[32];
	snprintf(b, sizeof b, "%.5f", d);
	char *e = b + strlen(b) - 1;
	while(*e == '0') *e-- = 0;
	if(*e == '.') *e = 0;
	if(strcmp(b, "-0") == 0) return "0";
	return b;
}

struct indexer {
	std::map<std::string, int> ids;
	std::string lines;
	const char *kw;
	explicit indexer(const char *k) : kw(k) {}
	int get(const std::string &s)
	{
		auto it = ids.find(s);
		if(it != ids.end()) return it->second;
		int id = (int)ids.size() + 1;
		ids[s] = id;
		lines += std::string(kw) + " " + s + "\n";
		return id;
	}
};

bool write_obj(const std::string &path, int *tris)
{
	indexer pos("v"), tex("vt"), nrm("vn");
	std::string faces;
	*tris = 0;
	for(const group &g : groups) {
		faces += "o " + g.name + "\nusemtl " + g.mtl + "\n";
		for(const tri &t : g.tris) {
			std::string n = num(t.n.x) + " " + num(t.n.y) + " " + num(t.n.z);
			int in = nrm.get(n);
			faces += "f";
			for(const corner &c : t.c) {
				int ip = pos.get(num(c.p.x) + " " + num(c.p.y) + " " + num(c.p.z));
				// The reader stores 1 - v, so the file holds the flipped value.
				int it = tex.get(num(c.u) + " " + num(1 - c.v));
				faces += " " + std::to_string(ip) + "/" + std::to_string(it) + "/" + std::to_string(in);
			}
			faces += "\n";
			++*tris;
		}
	}
	FILE *f = fopen(path.c_str(), "wb");
	if(!f) {
		fprintf(stderr, "hallgen: cannot write %s: %s\n", path.c_str(), strerror(errno));
		return false;
	}
	fprintf(f, "# Marlcrest: the hall (written by tools/hallgen)\nmtllib data/hall.mtl\n");
	fputs(pos.lines.c_str(), f);
	fputs(tex.lines.c_str(), f);
	fputs(nrm.lines.c_str(), f);
	fputs(faces.c_str(), f);
	return fclose(f) == 0;
}

// A colour component as a Kd number that reads back to exactly c: the
// reader multiplies by 255 and truncates, so aim at the middle of the step.
std::string kd(int c)
{
	char b[32];
	snprintf(b, sizeof b, "%.6f", c == 255 ? 1.0 : (c + 0.5) / 255.0);
	float f = strtof(b, 0);
	assert((int)(f * 255.0) == c);
	return b;
}

std::string kd(rgb c) { return kd(c.r) + " " + kd(c.g) + " " + kd(c.b); }

} // namespace

int main(int argc, char **argv)
{
	if(argc != 2) {
		fprintf(stderr, "usage: hallgen <output directory>\n");
		return 2;
	}
	std::string dir = argv[1];

	struct tex_file {
		const char *mtl, *file;
		image im;
	} textures[] = {
		{"floor", "floor.ppm", floor_tex()},
		{"brick", "brick.ppm", masonry(64, 16, 8, BRICK, BRICK_DARK, 80)},
		{"blocks", "blocks.ppm", masonry(64, 32, 16, STONE_LIGHT, STONE_DARK, 60)},
		{"marble", "marble.ppm", marble_tex()},
		{"wood", "wood.ppm", wood_tex()},
		{"panel", "panel.ppm", wood_tex()},
		{"crate", "crate.ppm", crate_tex()},
		{"plaster", "plaster.ppm", plaster_tex()},
		{"carpet", "carpet.ppm", carpet_tex()},
		{"banner", "banner.ppm", banner_tex()},
	};
	struct flat {
		const char *mtl;
		rgb c;
	} flats[] = {{"water", WATER}, {"bronze", BRONZE}};

	std::string mtl = "# Marlcrest: materials of the hall (written by tools/hallgen)\n";
	for(const tex_file &t : textures) {
		if(!write_ppm(dir + "/" + t.file, t.im)) return 1;
		mtl += std::string("newmtl ") + t.mtl + "\nKd 1 1 1\nmap_Kd data/" + t.file + "\n";
	}
	for(const flat &m : flats) mtl += std::string("newmtl ") + m.mtl + "\nKd " + kd(m.c) + "\n";
	FILE *f = fopen((dir + "/hall.mtl").c_str(), "wb");
	if(!f || fputs(mtl.c_str(), f) < 0 || fclose(f) != 0) {
		fprintf(stderr, "hallgen: cannot write %s/hall.mtl\n", dir.c_str());
		return 1;
	}

	build_shell();
	build_pillars();
	build_dais();
	build_fountain();
	build_furniture();
	int tris;
	if(!write_obj(dir + "/hall.obj", &tris)) return 1;
	printf("hallgen: %d triangles in %d meshes\n", tris, (int)groups.size());
	return 0;
}
