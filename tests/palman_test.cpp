// Tests of the palette manager: shading runs, base indices, the single-entry
// case for more than 128 colours and the values that survive a clear.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "palman.h"

namespace {

const unsigned char *entry(int i)
{
	return palm_palette() + i * 3;
}

/* White first, as the application registers it, then n - 1 other colours. */
void add_white_and_fillers(int n)
{
	palm_clear();
	ASSERT_EQ(palm_add_color(255, 255, 255), 0);
	for(int i = 1; i < n; i++) ASSERT_EQ(palm_add_color(i, 0, 0), 0);
}

// Runs in a child that re-executes this binary with only this test selected,
// so it sees the module exactly as it is at program start.
TEST(PalmanDeathTest, ValuesBeforeAnyBuild)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT({
		int bad = 0;
		if(palm_palette_size() != 0) { fprintf(stderr, "palette size\n"); bad = 1; }
		if(palm_color_range() != 0) { fprintf(stderr, "range\n"); bad = 1; }
		for(int i = 0; i < 768; i++) {
			if(palm_palette()[i]) { fprintf(stderr, "palette byte %d\n", i); bad = 1; }
		}
		palm_add_color(10, 20, 30);
		palm_add_color(40, 50, 60);
		if(palm_color_index(40, 50, 60) != 1) { fprintf(stderr, "index\n"); bad = 1; }
		if(palm_color_base(40, 50, 60) != 0) { fprintf(stderr, "base\n"); bad = 1; }
		if(palm_color_base(1, 2, 3) != -1) { fprintf(stderr, "absent base\n"); bad = 1; }
		exit(bad);
	}, ::testing::ExitedWithCode(0), "^$");
}

struct worked_case {
	int ncol, range, filled, second, last;	/* second and last: white's run entries 1 and range - 1 */
};

TEST(Palman, WorkedValuesForWhite)
{
	static const worked_case cases[] = {
		{1, 256, 256, 1, 255},
		{2, 128, 256, 2, 254},
		{3, 85, 255, 3, 254},
		{16, 16, 256, 17, 255},
		{100, 2, 200, 255, 255},
	};
	for(const worked_case &c : cases) {
		SCOPED_TRACE(c.ncol);
		add_white_and_fillers(c.ncol);
		EXPECT_EQ(palm_build(), c.filled);
		EXPECT_EQ(palm_palette_size(), c.filled);
		EXPECT_EQ(palm_color_range(), c.range);
		EXPECT_EQ(palm_color_base(255, 255, 255), 0);
		for(int i = 1; i < c.ncol; i++) ASSERT_EQ(palm_color_base(i, 0, 0), i * c.range);

		const unsigned char *first = entry(0), *second = entry(1), *last = entry(c.range - 1);
		for(int j = 0; j < 3; j++) {
			EXPECT_EQ(first[j], 0);
			EXPECT_EQ(second[j], c.second);
			EXPECT_EQ(last[j], c.last);
		}
		for(int k = 1; k < c.range; k++) ASSERT_GT(entry(k)[0], entry(k - 1)[0]) << k;
	}
}

TEST(Palman, ExactRampsWithSixteenColours)
{
	add_white_and_fillers(15);
	palm_add_color(200, 100, 50);
	ASSERT_EQ(palm_build(), 256);
	for(int k = 0; k < 16; k++) {
		for(int j = 0; j < 3; j++) ASSERT_EQ(entry(k)[j], 17 * k) << k;
	}
	int base = palm_color_base(200, 100, 50);
	ASSERT_EQ(base, 240);
	/* steps 3413, 1706 and 853: entry k is k x step / 256 */
	static const unsigned char want[][3] = {
		{0, 0, 0}, {13, 6, 3}, {26, 13, 6}, {199, 99, 49},
	};
	static const int k_of[] = {0, 1, 2, 15};
	for(int i = 0; i < 4; i++) {
		SCOPED_TRACE(k_of[i]);
		EXPECT_EQ(0, memcmp(entry(base + k_of[i]), want[i], 3));
	}
}

TEST(Palman, TwoEntryRunsAtOneHundredTwentyEightColours)
{
	palm_clear();
	for(int i = 0; i < 128; i++) palm_add_color(i, 255 - i, i * 2);
	ASSERT_EQ(palm_build(), 256);
	EXPECT_EQ(palm_color_range(), 2);
	for(int i = 0; i < 128; i++) {
		unsigned char c[3] = {(unsigned char)i, (unsigned char)(255 - i), (unsigned char)(i * 2)};
		ASSERT_EQ(palm_color_base(c[0], c[1], c[2]), 2 * i);
		ASSERT_EQ(entry(2 * i)[0] | entry(2 * i)[1] | entry(2 * i)[2], 0) << i;
		ASSERT_EQ(memcmp(entry(2 * i + 1), c, 3), 0) << i;
	}
}

TEST(Palman, OneEntryPerColourAboveOneHundredTwentyEight)
{
	for(int n : {129, 256}) {
		SCOPED_TRACE(n);
		palm_clear();
		for(int i = 0; i < n; i++) ASSERT_EQ(palm_add_color(i, i ^ 0x55, 255 - i), 0);
		EXPECT_EQ(palm_build(), 0);
		EXPECT_EQ(palm_palette_size(), n);
		EXPECT_EQ(palm_color_range(), 1);
		for(int i = 0; i < n; i++) {
			unsigned char c[3] = {(unsigned char)i, (unsigned char)(i ^ 0x55), (unsigned char)(255 - i)};
			ASSERT_EQ(palm_color_base(c[0], c[1], c[2]), i);
			ASSERT_EQ(memcmp(entry(i), c, 3), 0) << i;
		}
	}
}

TEST(Palman, FullListRefusesMore)
{
	palm_clear();
	for(int i = 0; i < 256; i++) ASSERT_EQ(palm_add_color(i, 7, 7), 0);
	EXPECT_EQ(palm_add_color(1, 2, 3), -1);
	EXPECT_EQ(palm_color_index(1, 2, 3), -1);
	EXPECT_EQ(palm_color_base(1, 2, 3), -1);
	EXPECT_EQ(palm_build(), 0);
	EXPECT_EQ(palm_palette_size(), 256);
	/* clearing makes room again */
	palm_clear();
	EXPECT_EQ(palm_add_color(1, 2, 3), 0);
	EXPECT_EQ(palm_color_index(1, 2, 3), 0);
}

TEST(Palman, LookupsFindTheFirstOfDuplicates)
{
	palm_clear();
	palm_add_color(10, 20, 30);
	palm_add_color(40, 50, 60);
	palm_add_color(10, 20, 30);
	EXPECT_EQ(palm_build(), 255);	/* three runs of 85: the duplicate takes one too */
	EXPECT_EQ(palm_color_index(10, 20, 30), 0);
	EXPECT_EQ(palm_color_base(10, 20, 30), 0);
	EXPECT_EQ(palm_color_index(40, 50, 60), 1);
	EXPECT_EQ(palm_color_base(40, 50, 60), 85);
	/* a match needs all three components */
	EXPECT_EQ(palm_color_index(10, 20, 31), -1);
	EXPECT_EQ(palm_color_index(10, 21, 30), -1);
	EXPECT_EQ(palm_color_index(11, 20, 30), -1);
	EXPECT_EQ(palm_color_base(10, 20, 31), -1);
}

TEST(Palman, ComponentsWrapToTheirLowEightBits)
{
	palm_clear();
	palm_add_color(256 + 10, -1, 512);
	EXPECT_EQ(palm_color_index(10, 255, 0), 0);
	EXPECT_EQ(palm_color_index(10 - 256, 255 + 256, -256), 0);
	palm_add_color(9, 9, 9);
	palm_add_color(8, 8, 8);
	palm_add_color(7, 7, 7);
	ASSERT_EQ(palm_build(), 256);
	/* (10, 255, 0) in a run of 64: steps 40, 1036 and 0 end one short */
	static const unsigned char last[3] = {9, 254, 0};
	EXPECT_EQ(memcmp(entry(63), last, 3), 0);
}

TEST(Palman, ClearAndEmptyBuildKeepTheLastBuild)
{
	palm_clear();
	palm_add_color(255, 255, 255);
	palm_add_color(100, 150, 200);
	ASSERT_EQ(palm_build(), 256);
	unsigned char before[768];
	memcpy(before, palm_palette(), 768);

	palm_clear();
	EXPECT_EQ(palm_build(), -1);
	EXPECT_EQ(palm_palette_size(), 256);
	EXPECT_EQ(palm_color_range(), 128);
	EXPECT_EQ(memcmp(before, palm_palette(), 768), 0);

	/* a smaller rebuild starts at entry 0 and leaves entry 255 as it was */
	palm_add_color(255, 255, 255);
	palm_add_color(1, 1, 1);
	palm_add_color(2, 2, 2);
	ASSERT_EQ(palm_build(), 255);
	EXPECT_EQ(palm_palette_size(), 255);
	EXPECT_EQ(memcmp(entry(255), before + 255 * 3, 3), 0);
	EXPECT_EQ(entry(255)[2], 199);	/* the last shade of (100, 150, 200) */
	EXPECT_EQ(entry(84)[0], 254);	/* white's run ends where a run of 85 does */
}

}
