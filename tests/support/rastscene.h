// rastscene: a rasterizer target owned by a test or benchmark (state, frame,
// depth tiles, texture) and the two scenes that both draw (their frames are
// the golden images rast_fullscreen and rast_field).
#ifndef RASTSCENE_H_
#define RASTSCENE_H_

#include <stdint.h>
#include <string.h>

#include <vector>

#include "mglrast.h"

enum {
	RS_TEX_W = 64,
	RS_TEX_H = 64,
	RS_FIELD_TRIS = 2000
};

// Renderer records that the rasterizer is pointed at, sized width x height.
struct rs_target {
	mgl_state st{};
	mgl_fbuf fb{};
	std::vector<unsigned char> pixels;
	std::vector<unsigned short> depth;
	std::vector<unsigned short *> tiles;
	std::vector<unsigned char> tex;
	bool ok;

	rs_target(int w, int h) : pixels((size_t)w * h),
				  depth((size_t)((w * h + MGL_ZTILE_SIZE - 1) / MGL_ZTILE_SIZE) * MGL_ZTILE_SIZE, 0xffff),
				  tex(RS_TEX_W * RS_TEX_H)
	{
		// Tiles in reverse order of memory, so that a wrong tile index
		// cannot land on the right entry by accident.
		for(size_t i = depth.size(); i > 0; i -= MGL_ZTILE_SIZE) tiles.push_back(&depth[i - MGL_ZTILE_SIZE]);
		// Base indices of eight shading ranges of 32 entries.
		for(int r = 0; r < RS_TEX_H; r++)
			for(int c = 0; c < RS_TEX_W; c++) tex[r * RS_TEX_W + c] = ((c ^ (r >> 1)) & 7) * 32;
		fb.width = w;
		fb.height = h;
		fb.pixels = pixels.data();
		st.color_range = 31;
		ok = mgl_rast_init(&st, &fb) == 0;
	}
	~rs_target() { mgl_rast_cleanup(); }
	rs_target(const rs_target &) = delete;
	rs_target &operator=(const rs_target &) = delete;

	void bind_texture(unsigned char *p, int w, int h, int xshift, int yshift)
	{
		st.tex_pixels = p;
		st.tex_width = w;
		st.tex_height = h;
		st.tex_xshift = xshift;
		st.tex_yshift = yshift;
		st.tex_xmask = (1 << xshift) - 1;
		st.tex_ymask = (1 << yshift) - 1;
	}

	// Sets the flags, depth tiles and texture that make mgl_rast_prepare
	// choose the variant, and lets it choose.
	void select(int variant, bool cull = true)
	{
		st.flags = cull ? 1u << MGL_CULL_FACE : 0;
		fb.ztiles = 0;
		if(variant & 1) {
			st.flags |= 1u << MGL_DEPTH_TEST;
			fb.ztiles = tiles.data();
			fb.num_ztiles = (int)tiles.size();
		}
		if(variant & 2) st.flags |= 1u << MGL_SMOOTH;
		if(variant & 4) {
			st.flags |= 1u << MGL_TEXTURE_2D;
			bind_texture(tex.data(), RS_TEX_W, RS_TEX_H, 6, 6);
		}
		mgl_rast_prepare();
	}

	// Depth entry of linear pixel index p.
	unsigned short &zat(int p) { return tiles[p >> MGL_ZTILE_SHIFT][p & (MGL_ZTILE_SIZE - 1)]; }

	void clear(int value = 0)
	{
		memset(pixels.data(), value, pixels.size());
		for(auto &d : depth) d = 0xffff;
	}

	// FNV-1a over the pixels and the frame's depth entries.
	uint64_t hash() const
	{
		uint64_t h = 14695981039346656037ull;
		auto mix = [&h](unsigned b) { h = (h ^ (b & 0xff)) * 1099511628211ull; };
		for(unsigned char p : pixels) mix(p);
		for(size_t i = 0; i < pixels.size(); i++) {
			unsigned d = tiles[i >> MGL_ZTILE_SHIFT][i & (MGL_ZTILE_SIZE - 1)];
			mix(d);
			mix(d >> 8);
		}
		return h;
	}
};

inline mgl_vertex rs_vertex(float x, float y, float z = 0.5f, float in = 1.0f,
	float u = 0.0f, float v = 0.0f, int index = 32)
{
	mgl_vertex r{};
	r.x = x;
	r.y = y;
	r.z = z;
	r.w = 1.0f;
	r.intensity = in;
	r.u = u;
	r.v = v;
	r.index = index;
	return r;
}

// A quad over the whole frame, wound to be drawn with culling on, with every
// attribute varying across it.
inline std::vector<mgl_vertex> rs_fullscreen(int w, int h)
{
	return {
		rs_vertex(0, 0, 0.2f, 0.0f, 0.0f, 0.0f),
		rs_vertex(0, (float)h, 0.5f, 0.5f, 0.0f, 1.0f),
		rs_vertex((float)w, (float)h, 0.8f, 1.0f, 2.0f, 1.0f),
		rs_vertex((float)w, 0, 0.5f, 0.5f, 2.0f, 0.0f),
	};
}

// xorshift32, so that every build makes the same scene.
struct rs_random {
	uint32_t s;
	explicit rs_random(uint32_t seed) : s(seed) {}
	uint32_t next()
	{
		s ^= s << 13;
		s ^= s >> 17;
		s ^= s << 5;
		return s;
	}
	// Uniform in [lo, hi), from 24 random bits.
	float range(float lo, float hi) { return lo + (hi - lo) * (float)(next() >> 8) * (1.0f / 16777216.0f); }
};

// Small front-facing triangles of about 10 to 40 pixels, at random depths,
// three vertices each, spread over a w x h frame.
inline std::vector<mgl_vertex> rs_field(int w, int h, int count, uint32_t seed)
{
	rs_random r(seed);
	std::vector<mgl_vertex> v;
	for(int i = 0; i < count; i++) {
		float cx = r.range(0, (float)w), cy = r.range(0, (float)h);
		float z = r.range(0.05f, 0.95f);
		mgl_vertex t[3];
		for(auto &p : t) {
			// One draw per statement: the order of argument evaluation is
			// up to the compiler, and the field must not depend on it.
			int index = (int)(r.next() % 7) * 32;
			float v = r.range(-1, 2), u = r.range(-1, 2), in = r.range(0, 1);
			float pz = z + r.range(-0.04f, 0.04f);
			float py = cy + r.range(-8, 8), px = cx + r.range(-8, 8);
			p = rs_vertex(px, py, pz, in, u, v, index);
		}
		// Drawn with culling on: keep the winding that fills.
		float cross = (t[1].x - t[0].x) * (t[2].y - t[0].y) - (t[1].y - t[0].y) * (t[2].x - t[0].x);
		if(cross > 0) {
			mgl_vertex tmp = t[1];
			t[1] = t[2];
			t[2] = tmp;
		}
		v.insert(v.end(), t, t + 3);
	}
	return v;
}

inline void rs_draw_tris(std::vector<mgl_vertex> &v)
{
	for(size_t i = 0; i + 3 <= v.size(); i += 3) mgl_draw_poly(&v[i], 3);
}

#endif
