// mglrecord: the recording stand-in for the renderer's immediate-mode calls.
#include "mglrecord.h"

#include "rurid.h"

// Keeps a log of drawing calls in place of drawing. Each mgl_ function passes a letter and its
// arguments to record, which adds the current normal and texture coordinate; mglrec_clear resets
// everything between tests.
std::vector<mgl_call> mglrec_calls;
void (*mglrec_on_call)(const mgl_call &c);

static float cur_normal[3], cur_texcoord[2];

static void record(char fn, float a = 0, float b = 0, float c = 0, const void *p = 0)
{
	mgl_call call = {fn, {a, b, c}, p, {cur_normal[0], cur_normal[1], cur_normal[2]},
		{cur_texcoord[0], cur_texcoord[1]}};
	mglrec_calls.push_back(call);
	// The hook runs after the call is stored, so it finds it last in the list.
	if(mglrec_on_call) mglrec_on_call(call);
}

void mglrec_clear()
{
	mglrec_calls.clear();
	mglrec_on_call = 0;
	cur_normal[0] = cur_normal[1] = cur_normal[2] = 0;
	cur_texcoord[0] = cur_texcoord[1] = 0;
}

std::string mglrec_sequence()
{
	std::string s;
	for(const mgl_call &c : mglrec_calls) s += c.fn;
	return s;
}

void mgl_enable(int flag)
{
	record('E', (float)flag);
}

void mgl_disable(int flag)
{
	record('D', (float)flag);
}

void mgl_teximage(int width, int height, unsigned char *pixels)
{
	// Only the pointer is kept, not the pixels.
	record('T', (float)width, (float)height, 0, pixels);
}

void mgl_index(int index)
{
	record('I', (float)index);
}

void mgl_begin(int prim)
{
	record('B', (float)prim);
}

void mgl_normal(float x, float y, float z)
{
	record('N', x, y, z);
	// Changed after recording, so an N entry carries the previous normal and later vertices the
	// new one.
	cur_normal[0] = x;
	cur_normal[1] = y;
	cur_normal[2] = z;
}

void mgl_texcoord2f(float u, float v)
{
	record('C', u, v);
	cur_texcoord[0] = u;
	cur_texcoord[1] = v;
}

void mgl_vertex3f(float x, float y, float z)
{
	record('V', x, y, z);
}

void mgl_vertex_array(int n, const float *pos, const float *nrm, const float *tc)
{
	for(int i = 0; i < n; i++) {
		mgl_normal(nrm[3 * i], nrm[3 * i + 1], nrm[3 * i + 2]);
		// Without tc, zeros are still recorded: two vertices always give NCVNCV.
		mgl_texcoord2f(tc ? tc[2 * i] : 0, tc ? tc[2 * i + 1] : 0);
		mgl_vertex3f(pos[3 * i], pos[3 * i + 1], pos[3 * i + 2]);
	}
}

void mgl_end()
{
	record('X');
}
