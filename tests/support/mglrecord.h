// mglrecord: a stand-in for the renderer's immediate-mode calls that scene
// drawing and the generators make, linked in place of the renderer: each call
// is recorded in order and nothing is drawn (mgl_vertex_array as the normal,
// texture coordinate and vertex calls it stands for). A test that links it
// and pulls in anything else of rurid.cpp fails to link (the calls are
// defined twice), so the stand-in never silently gives way to the renderer.
#ifndef MGLRECORD_H_
#define MGLRECORD_H_

#include <string>
#include <vector>

struct mgl_call {
	char fn;           /* E enable, D disable, T teximage, I index, B begin,
				 * N normal, C texcoord, V vertex, X end */
	float a[3];        /* the arguments in order, integers converted */
	const void *p;     /* teximage's pixels */
	float normal[3];   /* a vertex's normal and texture coordinate: the */
	float texcoord[2]; /* last ones given (0 before any) */
};

extern std::vector<mgl_call> mglrec_calls;
/* Called with each call as it is recorded (a death test can stop at the first). */
extern void (*mglrec_on_call)(const mgl_call &c);

/* Forgets the calls, the current normal and texture coordinate and the hook. */
void mglrec_clear();
/* The calls' letters, in order. */
std::string mglrec_sequence();

#endif
