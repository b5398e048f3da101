// framedigest: a 64-bit FNV-1a digest of the renderer's frame and depth
// buffers, so that a test can pin a rendered frame to one committed value.
// Both the x86-64 and the i386 builds must reproduce the same digests.
#ifndef FRAMEDIGEST_H_
#define FRAMEDIGEST_H_

#include <stdint.h>

#include "rurid.h"

inline uint64_t digest_bytes(uint64_t h, const unsigned char *p, long n)
{
	for(long i = 0; i < n; i++) {
		h ^= p[i];
		h *= 0x100000001b3ull;
	}
	return h;
}

/* Pixels row by row, then every depth entry (low byte first) if the depth
 * buffer exists. */
inline uint64_t frame_digest()
{
	uint64_t h = 0xcbf29ce484222325ull;
	h = digest_bytes(h, mgl_fb.pixels, (long)mgl_fb.width * mgl_fb.height);
	if(mgl_fb.ztiles) {
		for(int t = 0; t < mgl_fb.num_ztiles; t++) {
			for(int i = 0; i < MGL_ZTILE_SIZE; i++) {
				unsigned char b[2] = {(unsigned char)(mgl_fb.ztiles[t][i] & 0xff),
					(unsigned char)(mgl_fb.ztiles[t][i] >> 8)};
				h = digest_bytes(h, b, 2);
			}
		}
	}
	return h;
}

#endif
