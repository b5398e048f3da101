// dospc: test fixture for the DOS back end on a freshly powered-on simulated PC;
// every test ends with the machine's timer and keyboard given back.
#ifndef DOSPC_H_
#define DOSPC_H_

#include <gtest/gtest.h>

#include "dos_hw.h"
#include "platform.h"
#include "simpc.h"

struct DosPc : ::testing::Test {
	void SetUp() override { simpc_reset(); }
	void TearDown() override
	{
		kb_shutdown();
		cleanup_timer();
		set_video_mode(3);
	}
};

inline bool same_ptr(pc_farptr a, pc_farptr b)
{
	return a.offset == b.offset && a.selector == b.selector;
}

#endif
