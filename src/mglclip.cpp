// mglclip: eye-space clipping of triangles and quads against the user clip
// planes and the always-on near plane (one Sutherland-Hodgman pass per plane).
#include "mglclip.h"

#include <assert.h>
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
