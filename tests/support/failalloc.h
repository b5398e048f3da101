// failalloc: a test-only seam that makes a chosen heap allocation fail.
// Linking it wraps malloc, calloc and realloc of everything in the program.
#ifndef FAILALLOC_H_
#define FAILALLOC_H_

/* After n more successful allocations, every following one fails until
 * failalloc_disarm. n = 0 fails the very next one. */
void failalloc_arm(int n);
void failalloc_disarm();
/* Allocations that failed on purpose since the last arm. */
int failalloc_failures();

#endif
