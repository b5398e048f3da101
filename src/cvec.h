// cvec: growable arrays whose handle points at the first element, with the
// element size, capacity and count stored just in front of it.
#ifndef CVEC_H_
#define CVEC_H_

void *cvec_alloc(int count, int elemsize);
void cvec_free(void *v);
void *cvec_resize(void *v, int n);
void *cvec_append(void *v, const void *elem);
int cvec_size(const void *v);

#endif
