// Tests of the growable arrays: header layout, growth, resizing and the
// behaviour when memory runs out.
#include <gtest/gtest.h>

#include <limits.h>
#include <stdlib.h>

#include "cvec.h"
#include "failalloc.h"

namespace {

struct elem12 {
	int a, b, c;
};

/* The header ints in front of the elements: element size, capacity, count. */
int header(const void *v, int field)
{
	return ((const int *)v)[field - 3];
}
int capacity(const void *v) { return header(v, 1); }

TEST(Cvec, AppendDoublesCapacityAndKeepsElements)
{
	elem12 *v = (elem12 *)cvec_alloc(0, sizeof(elem12));
	ASSERT_NE(v, nullptr);
	EXPECT_EQ(header(v, 0), 12);
	EXPECT_EQ(capacity(v), 0);
	EXPECT_EQ(cvec_size(v), 0);

	static const int caps[] = {1, 2, 4, 4, 8};
	for(int i = 0; i < 5; i++) {
		elem12 e = {i, i * 10, i * 100};
		v = (elem12 *)cvec_append(v, &e);
		ASSERT_NE(v, nullptr);
		EXPECT_EQ(capacity(v), caps[i]) << "after append " << i + 1;
		EXPECT_EQ(cvec_size(v), i + 1);
	}
	/* the block moved several times; every element survived the moves */
	for(int i = 0; i < 5; i++) {
		EXPECT_EQ(v[i].a, i);
		EXPECT_EQ(v[i].b, i * 10);
		EXPECT_EQ(v[i].c, i * 100);
	}
	cvec_free(v);
}

TEST(Cvec, AllocWithCountIsFullAtOnce)
{
	int *v = (int *)cvec_alloc(3, sizeof(int));
	ASSERT_NE(v, nullptr);
	EXPECT_EQ(cvec_size(v), 3);
	EXPECT_EQ(capacity(v), 3);
	v[0] = 1;
	v[1] = 2;
	v[2] = 3;
	int x = 4;
	v = (int *)cvec_append(v, &x);
	EXPECT_EQ(capacity(v), 6);
	EXPECT_EQ(cvec_size(v), 4);
	for(int i = 0; i < 4; i++) EXPECT_EQ(v[i], i + 1);
	cvec_free(v);
}

TEST(Cvec, ResizeSetsCountAndCapacity)
{
	int *v = (int *)cvec_alloc(0, sizeof(int));
	for(int i = 0; i < 5; i++) v = (int *)cvec_append(v, &i);

	v = (int *)cvec_resize(v, 3);
	ASSERT_NE(v, nullptr);
	EXPECT_EQ(cvec_size(v), 3);
	EXPECT_EQ(capacity(v), 3);
	for(int i = 0; i < 3; i++) EXPECT_EQ(v[i], i);

	v = (int *)cvec_resize(v, 0);
	ASSERT_NE(v, nullptr);
	EXPECT_EQ(cvec_size(v), 0);
	EXPECT_EQ(capacity(v), 0);
	int x = 42;
	v = (int *)cvec_append(v, &x);
	EXPECT_EQ(capacity(v), 1);
	EXPECT_EQ(cvec_size(v), 1);
	EXPECT_EQ(v[0], 42);
	cvec_free(v);
}

TEST(Cvec, FailedGrowthKeepsHandleAndCount)
{
	int *v = (int *)cvec_alloc(2, sizeof(int));
	v[0] = 5;
	v[1] = 6;
	int x = 7;
	failalloc_arm(0);
	int *w = (int *)cvec_append(v, &x);
	int failed = failalloc_failures();
	failalloc_disarm();
	EXPECT_EQ(failed, 1);
	EXPECT_EQ(w, v);
	EXPECT_EQ(cvec_size(v), 2);
	EXPECT_EQ(capacity(v), 2);
	EXPECT_EQ(v[0], 5);
	EXPECT_EQ(v[1], 6);

	/* with memory back the same append works */
	v = (int *)cvec_append(v, &x);
	EXPECT_EQ(cvec_size(v), 3);
	EXPECT_EQ(v[2], 7);
	cvec_free(v);
}

TEST(Cvec, FailedResizeLeavesArrayValid)
{
	int *v = (int *)cvec_alloc(2, sizeof(int));
	v[0] = 5;
	v[1] = 6;
	failalloc_arm(0);
	void *w = cvec_resize(v, 100);
	failalloc_disarm();
	EXPECT_EQ(w, nullptr);
	EXPECT_EQ(cvec_size(v), 2);
	EXPECT_EQ(capacity(v), 2);
	EXPECT_EQ(v[1], 6);
	cvec_free(v);
}

TEST(Cvec, FailedAllocReturnsNull)
{
	failalloc_arm(0);
	void *v = cvec_alloc(4, 4);
	failalloc_disarm();
	EXPECT_EQ(v, nullptr);
}

// Sizes whose byte count leaves the int range are refused without asking
// for memory at all.
TEST(Cvec, SizesOutsideIntRangeAreRefused)
{
	int *v = (int *)cvec_alloc(1, sizeof(int));
	ASSERT_NE(v, nullptr);
	v[0] = 9;
	failalloc_arm(0); /* any allocation attempt would show as a failure */
	void *r[] = {
		cvec_alloc(INT_MAX / 2 + 1, 2),
		cvec_alloc(-1, 4),
		cvec_alloc(1, -4),
		cvec_resize(v, INT_MAX / 4 + 1),
		cvec_resize(v, -1),
	};
	int failed = failalloc_failures();
	failalloc_disarm();
	for(void *p : r) EXPECT_EQ(p, nullptr);
	EXPECT_EQ(failed, 0);
	EXPECT_EQ(cvec_size(v), 1);
	EXPECT_EQ(v[0], 9);
	cvec_free(v);
}

// Doubling a block of more than INT_MAX / 2 bytes would overflow the int
// size: the append fails like an allocation failure instead.
TEST(Cvec, GrowthPastIntRangeDropsTheElement)
{
	char *v = (char *)cvec_alloc(1, 1 << 30);
	if(!v) GTEST_SKIP() << "no room for a 1 GiB block here";
	char e[16] = {0}; /* never copied: the append stops before that */
	failalloc_arm(0);
	char *w = (char *)cvec_append(v, e);
	int failed = failalloc_failures();
	failalloc_disarm();
	EXPECT_EQ(w, v);
	EXPECT_EQ(failed, 0) << "the size check must come before any allocation";
	EXPECT_EQ(cvec_size(v), 1);
	EXPECT_EQ(capacity(v), 1);
	cvec_free(v);
}

}
