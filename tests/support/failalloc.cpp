// failalloc: a test-only seam that makes a chosen heap allocation fail.
// The environment variable MARLCREST_FAIL_ALLOC=n arms it at start-up, so a
// test can make a whole program run out of memory at a chosen point.
#include "failalloc.h"

#include <stddef.h>
#include <stdlib.h>

extern "C" {
void *__real_malloc(size_t size);
void *__real_calloc(size_t n, size_t size);
void *__real_realloc(void *p, size_t size);
void __real_free(void *p);
}

static int remaining = -1; /* -1: disarmed */
static int failures;
static long live; /* blocks allocated through the seam and not yet freed */

static bool should_fail()
{
	if(remaining < 0) return false;
	if(remaining == 0) {
		failures++;
		return true;
	}
	remaining--;
	return false;
}

extern "C" void *__wrap_malloc(size_t size)
{
	void *q = should_fail() ? 0 : __real_malloc(size);
	if(q) live++;
	return q;
}

extern "C" void *__wrap_calloc(size_t n, size_t size)
{
	void *q = should_fail() ? 0 : __real_calloc(n, size);
	if(q) live++;
	return q;
}

extern "C" void *__wrap_realloc(void *p, size_t size)
{
	if(p && size == 0) {
		/* glibc frees the block and returns null */
		live--;
		return __real_realloc(p, size);
	}
	void *q = should_fail() ? 0 : __real_realloc(p, size);
	if(q && !p) live++;
	return q;
}

extern "C" void __wrap_free(void *p)
{
	if(p) live--;
	__real_free(p);
}

void failalloc_arm(int n)
{
	remaining = n < 0 ? 0 : n;
	failures = 0;
}

void failalloc_disarm()
{
	remaining = -1;
}

int failalloc_failures()
{
	return failures;
}

long failalloc_live()
{
	return live;
}

namespace {
struct env_arm {
	env_arm()
	{
		const char *s = getenv("MARLCREST_FAIL_ALLOC");
		if(s && *s) failalloc_arm(atoi(s));
	}
} env_arm_instance;
}
