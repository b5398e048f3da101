// cvec: growable arrays whose handle points at the first element, with the
// element size, capacity and count stored just in front of it.

/** @file cvec.h
 * Growable arrays of fixed-size elements, indexed like plain arrays through
 * their handle. A handle is valid until a call that may move the block
 * (cvec_resize(), cvec_append()) returns; use the handle it returns from then
 * on. Passing a null handle where a live one is expected fails the assertion
 * "v" (src/cvec.cpp) and aborts.
 */
#ifndef CVEC_H_
#define CVEC_H_

/** An array of count elements of elemsize bytes, present but uninitialised.
 * @return the handle, or null when memory runs out or the size leaves the
 * int range. */
void *cvec_alloc(int count, int elemsize);
/** Frees the array. */
void cvec_free(void *v);
/** Makes the array exactly n elements long (new ones uninitialised).
 * @return the new handle, or null when memory runs out, v then unchanged and
 * still valid. */
void *cvec_resize(void *v, int n);
/** Appends a copy of the elemsize bytes at elem, doubling the room when
 * full. @return the handle to use from now on; out of memory, v unchanged
 * and the element dropped (visible only in cvec_size()). */
void *cvec_append(void *v, const void *elem);
/** The number of elements. */
int cvec_size(const void *v);

#endif
