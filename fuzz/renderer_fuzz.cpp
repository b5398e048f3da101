// renderer_fuzz: reads its input as a sequence of renderer calls with
// arbitrary arguments and runs them on a fresh 320 x 200 renderer.
//
// Each call is one opcode byte followed by its arguments. A float argument is
// one byte for a small value (-7.5 to 7.4375 in steps of 1/16) or, after a
// byte of 0xf0 or more, four raw bytes: any float, NaN and infinities
// included. Calls that end the program by design (an invalid primitive, a
// matrix stack overflow or underflow, a light number out of range, a vertex
// outside a group) are kept from happening; everything else is passed as read.
// Inside a group any other call may come, as a caller may make it.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "mglrast.h"
#include "rurid.h"

namespace {

struct reader {
	const uint8_t *p, *end;

	bool more() const { return p < end; }
	uint8_t u8() { return p < end ? *p++ : 0; }
	int i8() { return (int8_t)u8(); }
	int i32()
	{
		uint32_t v = 0;
		for(int i = 0; i < 4; i++) v |= (uint32_t)u8() << (8 * i);
		return (int)v;
	}
	float f()
	{
		uint8_t b = u8();
		if(b < 0xf0) return (b - 120) * 0.0625f;
		uint32_t v = (uint32_t)i32();
		float r;
		memcpy(&r, &v, sizeof r);
		return r;
	}
};

// Texels of the images the input binds. Every accepted size below 128 reads
// through shifts of at most 6, so never past 64 x 64 texels.
unsigned char texels[64 * 64];

int tex_size(reader &in)
{
	// Mostly powers of two and small sizes, sometimes sizes that are rejected.
	static const int odd[] = {0, -1, 4096, 5000, 100, 3};
	uint8_t b = in.u8();
	if(b & 0x80) return odd[b % 6];
	return 1 + b % 64;
}

mgl_vertex raster_vertex(reader &in)
{
	mgl_vertex v{};
	v.x = 160 + in.f() * 25;
	v.y = 100 + in.f() * 15;
	v.z = 0.5f + in.f() * 0.1f;
	v.w = 1;
	v.u = in.f() * 0.5f;
	v.v = in.f() * 0.5f;
	v.intensity = 0.5f + in.f() * 0.1f;
	v.index = in.i8();
	return v;
}

void run(reader &in)
{
	float m[16];
	mgl_vertex poly[MGL_MAX_POLY];
	bool in_group = false;

	while(in.more()) {
		int op = in.u8() % 36;
		switch(op) {
		case 0: mgl_enable(in.i8()); break;
		case 1: mgl_disable(in.i8()); break;
		case 2: (void)mgl_isenabled(in.i8()); break;
		case 3: mgl_front_face(in.i8()); break;
		case 4: mgl_cull_face(in.i8()); break;
		case 5: mgl_set_ambient(in.f()); break;
		case 6: mgl_color_range(in.i8()); break;
		case 7: {
			int l = in.u8() % MAX_LIGHTS; /* read in this order on every compiler */
			mgl_light_intensity(l, in.f());
			break;
		}
		case 8: {
			int l = in.u8() % MAX_LIGHTS;
			float x = in.f(), y = in.f(), z = in.f();
			mgl_light_position(l, x, y, z, in.f());
			break;
		}
		case 9: mgl_color1f(in.f()); break;
		case 10: mgl_index(in.i32()); break;
		case 11: {
			float x = in.f(), y = in.f();
			mgl_normal(x, y, in.f());
			break;
		}
		case 12: {
			float u = in.f();
			mgl_texcoord2f(u, in.f());
			break;
		}
		case 13: {
			int x = in.i32(), y = in.i32(), w = in.i32();
			mgl_viewport(x, y, w, in.i32());
			break;
		}
		case 14: mgl_matrix_mode(in.i8()); break;
		case 15: {
			int mode = mgl_st.matrix_mode;
			if(mode >= 0 && mode < 2 && mgl_st.stack_top[mode] < 7) mgl_push_matrix();
			break;
		}
		case 16: {
			int mode = mgl_st.matrix_mode;
			if(mode >= 0 && mode < 2 && mgl_st.stack_top[mode] > 0) mgl_pop_matrix();
			break;
		}
		case 17:
			for(float &e : m) e = in.f();
			mgl_load_matrix(m);
			break;
		case 18:
			for(float &e : m) e = in.f();
			mgl_mult_matrix(m);
			break;
		case 19: mgl_load_identity(); break;
		case 20: {
			float x = in.f(), y = in.f();
			mgl_translate(x, y, in.f());
			break;
		}
		case 21: {
			float a = in.f() * 30, x = in.f(), y = in.f();
			mgl_rotate(a, x, y, in.f());
			break;
		}
		case 22: {
			float x = in.f(), y = in.f();
			mgl_scale(x, y, in.f());
			break;
		}
		case 23:
		case 24: {
			float l = in.f(), r = in.f(), b = in.f(), t = in.f(), n = in.f(), f = in.f();
			if(op == 23) gl_ortho(l, r, b, t, n, f);
			else mgl_frustum(l, r, b, t, n, f);
			break;
		}
		case 25: {
			float fovy = in.f() * 10, aspect = in.f(), n = in.f();
			mgl_perspective(fovy, aspect, n, in.f());
			break;
		}
		case 26: {
			int w = tex_size(in), h = tex_size(in);
			int n = w > 0 && h > 0 ? w * h : 0;
			for(int i = 0; i < n && i < (int)sizeof texels; i++) texels[i] = in.u8();
			mgl_teximage(w, h, texels);
			break;
		}
		case 27: {
			int plane = in.i8();
			float a = in.f(), b = in.f(), c = in.f();
			mgl_clip_plane(plane, a, b, c, in.f());
			break;
		}
		case 28: mgl_clear(in.i32()); break;
		case 29: mgl_clear_depth(); break;
		// The rasterizer on its own, with screen-space vertices as read.
		case 30: mgl_rast_prepare(); break;
		case 31: {
			int n = in.u8() % (MGL_MAX_POLY + 1);
			for(int i = 0; i < n; i++) poly[i] = raster_vertex(in);
			mgl_draw_poly(poly, n);
			break;
		}
		case 32: {
			mgl_vertex v = raster_vertex(in);
			mgl_draw_point(&v);
			break;
		}
		// The immediate-mode pipeline, with every primitive code that does
		// not end the program.
		case 33:
			mgl_begin(1 + in.u8() % 4);
			in_group = true;
			break;
		case 34: {
			int kind = in.u8() % 3;
			float x = in.f(), y = in.f();
			if(!in_group) break;
			if(kind == 0) {
				mgl_vertex2f(x, y);
			} else if(kind == 1) {
				mgl_vertex3f(x, y, in.f());
			} else {
				float z = in.f();
				mgl_vertex4f(x, y, z, in.f());
			}
			break;
		}
		case 35:
			if(in_group) mgl_end();
			in_group = false;
			break;
		default:
			break;
		}
	}
	if(in_group) mgl_end();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	// mgl_clip_plane reports every plane on standard output.
	if(!freopen("/dev/null", "w", stdout)) return 0;
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	// Every input starts from the same state; mgl_init leaves some of it
	// (the texture fields) as it finds it.
	memset(&mgl_st, 0, sizeof mgl_st);
	if(mgl_init(320, 200) == -1) return 0;
	reader in = {data, data + size};
	run(in);
	mgl_free();
	return 0;
}
