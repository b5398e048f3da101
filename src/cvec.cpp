// cvec: growable arrays whose handle points at the first element, with the
// element size, capacity and count stored just in front of it.
#include "cvec.h"

#include <assert.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

struct cvec_hdr {
	int elemsize;
	int capacity;
	int count;
};

/* The elements start right after the three ints, so the handle is only
 * int-aligned; the scene stores float vectors in it. */
static cvec_hdr *hdr(void *v)
{
	return (cvec_hdr *)((char *)v - sizeof(cvec_hdr));
}

static const cvec_hdr *hdr(const void *v)
{
	return (const cvec_hdr *)((const char *)v - sizeof(cvec_hdr));
}

/* Block size for n elements, or 0 when n x elemsize leaves the int range:
 * such a size is treated like an allocation that failed. */
static size_t block_size(int n, int elemsize)
{
	if(n < 0 || elemsize < 0) return 0;
	if(elemsize > 0 && n > INT_MAX / elemsize) return 0;
	return sizeof(cvec_hdr) + (size_t)n * elemsize;
}

void *cvec_alloc(int count, int elemsize)
{
	size_t sz = block_size(count, elemsize);
	cvec_hdr *h;
	if(!sz || !(h = (cvec_hdr *)malloc(sz))) {
		return 0;
	}
	h->elemsize = elemsize;
	h->capacity = h->count = count;
	return h + 1;
}

void cvec_free(void *v)
{
	assert(v);
	free(hdr(v));
}

void *cvec_resize(void *v, int n)
{
	assert(v);
	cvec_hdr *h = hdr(v);
	size_t sz = block_size(n, h->elemsize);
	if(!sz || !(h = (cvec_hdr *)realloc(h, sz))) {
		return 0;
	}
	h->capacity = h->count = n;
	return h + 1;
}

void *cvec_append(void *v, const void *elem)
{
	assert(v);
	cvec_hdr *h = hdr(v);
	if(h->count >= h->capacity) {
		int newcap = h->capacity ? h->capacity * 2 : 1;
		size_t sz = h->capacity > INT_MAX / 2 ? 0 : block_size(newcap, h->elemsize);
		cvec_hdr *nh;
		if(!sz || !(nh = (cvec_hdr *)realloc(h, sz))) {
			return v; /* out of memory: the element is dropped, the count shows it */
		}
		h = nh;
		h->capacity = newcap;
	}
	memcpy((char *)(h + 1) + (size_t)h->count * h->elemsize, elem, h->elemsize);
	h->count++;
	return h + 1;
}

int cvec_size(const void *v)
{
	assert(v);
	return hdr(v)->count;
}
