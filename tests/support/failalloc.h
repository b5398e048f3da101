// failalloc: a test-only seam that makes a chosen heap allocation fail.
// Linking it wraps malloc, calloc, realloc and free of the program's own code.
#ifndef FAILALLOC_H_
#define FAILALLOC_H_

/* After n more successful allocations, every following one fails until
 * failalloc_disarm. n = 0 fails the very next one. */
void failalloc_arm(int n);
void failalloc_disarm();
/* Allocations that failed on purpose since the last arm. */
int failalloc_failures();
/* Blocks that the program's own code allocated and has not freed yet (the
 * count goes below zero when it frees blocks allocated elsewhere, such as
 * inside the C++ run time). Compare two readings to find a leak. */
long failalloc_live();

#endif
