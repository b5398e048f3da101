// Tests of the palette manager: shading runs, base indices, the reduction of
// colours that do not fit and the values that survive a clear.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "cie76.h"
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
		if(palm_palette_size() != 0) {
			fprintf(stderr, "palette size\n");
			bad = 1;
		}
		if(palm_color_range() != 0) {
			fprintf(stderr, "range\n");
			bad = 1;
		}
		for(int i = 0; i < 768; i++) {
			if(palm_palette()[i]) {
				fprintf(stderr, "palette byte %d\n", i);
				bad = 1;
			}
		}
		palm_add_color(10, 20, 30);
		palm_add_color(40, 50, 60);
		if(palm_color_index(40, 50, 60) != 1) {
			fprintf(stderr, "index\n");
			bad = 1;
		}
		if(palm_color_base(40, 50, 60) != 0) {
			fprintf(stderr, "base\n");
			bad = 1;
		}
		if(palm_color_base(1, 2, 3) != -1) {
			fprintf(stderr, "absent base\n");
			bad = 1;
		}
		exit(bad);
	},
		::testing::ExitedWithCode(0), "^$");
}

struct worked_case {
	int ncol, range, filled, second, last; /* second and last: white's run entries 1 and range - 1 */
};

TEST(Palman, WorkedValuesForWhite)
{
	static const worked_case cases[] = {
		{1, 256, 256, 1, 255},
		{2, 128, 256, 2, 254},
		{3, 85, 255, 3, 254},
		{16, 16, 256, 17, 255},
		{32, 8, 256, 36, 254},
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
		{0, 0, 0},
		{13, 6, 3},
		{26, 13, 6},
		{199, 99, 49},
	};
	static const int k_of[] = {0, 1, 2, 15};
	for(int i = 0; i < 4; i++) {
		SCOPED_TRACE(k_of[i]);
		EXPECT_EQ(0, memcmp(entry(base + k_of[i]), want[i], 3));
	}
}

TEST(Palman, TheListHasNoFixedLength)
{
	palm_clear();
	for(int i = 0; i < 5000; i++) ASSERT_EQ(palm_add_color(i & 255, i >> 8, 7), 0);
	for(int i = 0; i < 5000; i++) ASSERT_EQ(palm_color_index(i & 255, i >> 8, 7), i);
	EXPECT_EQ(palm_color_index(0, 0, 8), -1);
	/* clearing empties it */
	palm_clear();
	EXPECT_EQ(palm_color_index(1, 0, 7), -1);
	EXPECT_EQ(palm_add_color(1, 2, 3), 0);
	EXPECT_EQ(palm_color_index(1, 2, 3), 0);
}

TEST(Palman, RepeatsAloneDoNotReduce)
{
	/* 40 registrations of 20 colours: one run of 12 per distinct colour,
	 * in the order of first registration */
	palm_clear();
	for(int i = 0; i < 40; i++) palm_add_color(10 * (i % 20), 0, 100);
	testing::internal::CaptureStderr();
	EXPECT_EQ(palm_build(), 240);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
	EXPECT_EQ(palm_color_range(), 12);
	for(int k = 0; k < 20; k++) {
		SCOPED_TRACE(k);
		EXPECT_EQ(palm_color_base(10 * k, 0, 100), 12 * k);
		EXPECT_EQ(entry(12 * k)[2], 0);
		/* the last shade is the colour or one short of it */
		EXPECT_LE(10 * k - entry(12 * k + 11)[0], 1);
		EXPECT_GE(10 * k - entry(12 * k + 11)[0], 0);
		EXPECT_EQ(entry(12 * k + 11)[2], 99);
	}
}

typedef std::vector<std::vector<unsigned char>> color_list;

/* White as a flat colour, then 5,000 colours of a smooth field as texels,
 * each used by 1 to 8 of them. */
color_list add_field()
{
	color_list cols;
	palm_clear();
	palm_add_color(255, 255, 255);
	cols.push_back({255, 255, 255});
	for(int i = 0; cols.size() < 5001; i++) {
		unsigned char c[3] = {(unsigned char)(i % 71 * 3.5), (unsigned char)(i / 71 * 3.6), (unsigned char)((i * 7) % 97 + 60)};
		if(palm_color_index(c[0], c[1], c[2]) >= 0) continue;
		for(int n = 0; n <= i % 8; n++) palm_add_texel(c[0], c[1], c[2]);
		cols.push_back({c[0], c[1], c[2]});
	}
	return cols;
}

/* The fully lit shade of the run that starts at base. */
const unsigned char *lit(int base)
{
	return entry(base + palm_color_range() - 1);
}

TEST(Palman, TooManyColoursAreReducedToNearestBaseColours)
{
	color_list cols = add_field();
	testing::internal::CaptureStderr();
	int filled = palm_build();
	std::string msg = testing::internal::GetCapturedStderr();
	int range = palm_color_range();
	EXPECT_GE(range, 8);
	EXPECT_EQ(filled, palm_palette_size());
	EXPECT_LE(filled, 256);
	int bases = filled / range;
	EXPECT_EQ(filled % range, 0);
	EXPECT_EQ(msg, "palette: 5001 colours reduced to " + std::to_string(bases) + " base colours of " + std::to_string(range) + " shades\n");
	EXPECT_GE(bases, 24);

	double worst = 0, sum = 0;
	for(auto &c : cols) {
		int base = palm_color_base(c[0], c[1], c[2]);
		ASSERT_GE(base, 0);
		ASSERT_EQ(base % range, 0);
		ASSERT_LT(base, filled);
		ASSERT_EQ(palm_texel_base(c[0], c[1], c[2]), base);
		/* no other run's lit shade is clearly nearer (the lit shade may
		 * fall short of its base colour by a unit) */
		double mine = cie76(c.data(), lit(base));
		for(int k = 0; k < bases; k++) ASSERT_LE(mine, cie76(c.data(), lit(k * range)) + 2.0) << k;
		if(mine > worst) worst = mine;
		sum += mine;
	}
	/* the field fills much of the gamut: 32 colours cannot come closer */
	EXPECT_LT(sum / cols.size(), 14.0);
	EXPECT_LT(worst, 30.0);
	/* every run shades from black up */
	for(int k = 0; k < bases; k++) {
		ASSERT_EQ(entry(k * range)[0] | entry(k * range)[1] | entry(k * range)[2], 0) << k;
		for(int j = 1; j < range; j++)
			for(int a = 0; a < 3; a++) ASSERT_GE(entry(k * range + j)[a], entry(k * range + j - 1)[a]);
	}
	/* a colour the build never saw maps to its nearest run too */
	unsigned char odd[3] = {3, 250, 3};
	int base = palm_texel_base(3, 250, 3);
	EXPECT_EQ(palm_color_base(3, 250, 3), -1);
	for(int k = 0; k < bases; k++) EXPECT_LE(cie76(odd, lit(base)), cie76(odd, lit(k * range)) + 2.0) << k;
}

TEST(Palman, ReductionWeighsColoursByUse)
{
	/* one colour covering about as many texels as the whole field, and one
	 * material colour at its edge: both stay close to a base colour */
	add_field();
	for(int n = 0; n < 20000; n++) palm_add_texel(200, 40, 40);
	palm_add_color(20, 200, 60);
	testing::internal::CaptureStderr();
	ASSERT_GT(palm_build(), 0);
	testing::internal::GetCapturedStderr();
	const unsigned char heavy[3] = {200, 40, 40}, flat[3] = {20, 200, 60};
	/* unweighted, they would be 18 and 11 away */
	EXPECT_LT(cie76(heavy, lit(palm_color_base(200, 40, 40))), 2.0);
	EXPECT_LT(cie76(flat, lit(palm_color_base(20, 200, 60))), 6.0);
}

TEST(Palman, LookupsFindTheFirstOfDuplicates)
{
	palm_clear();
	palm_add_color(10, 20, 30);
	palm_add_color(40, 50, 60);
	palm_add_color(10, 20, 30);
	EXPECT_EQ(palm_build(), 255); /* three runs of 85: the duplicate takes one too */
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
	EXPECT_EQ(entry(255)[2], 199); /* the last shade of (100, 150, 200) */
	EXPECT_EQ(entry(84)[0], 254);  /* white's run ends where a run of 85 does */
}

}
