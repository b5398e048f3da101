// Tests of the loaders' file opening: only regular files, never read past the
// length they had when opened, and the system's reason when opening fails.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "rfile.h"

namespace {

struct RegularFiles : ::testing::Test {
	char dir[64];
	void SetUp() override
	{
		strcpy(dir, "/tmp/rfile_test.XXXXXX");
		ASSERT_NE(mkdtemp(dir), nullptr);
	}
	void TearDown() override
	{
		std::string cmd = std::string("rm -rf '") + dir + "'";
		EXPECT_EQ(system(cmd.c_str()), 0);
	}
	std::string at(const char *name) { return std::string(dir) + "/" + name; }
};

TEST_F(RegularFiles, OpeningSaysWhyNot)
{
	ASSERT_EQ(mkfifo(at("fifo").c_str(), 0600), 0);
	ASSERT_EQ(mkdir(at("sub").c_str(), 0700), 0);
	ASSERT_EQ(symlink("/dev/null", at("null").c_str()), 0);
	FILE *f = fopen(at("plain").c_str(), "w");
	ASSERT_NE(f, nullptr);
	fclose(f);
	ASSERT_EQ(chmod(at("plain").c_str(), 0), 0);
	const struct {
		std::string path;
		std::string why; /* empty: opens */
	} cases[] = {
		{at("missing"), strerror(ENOENT)},
		{at("fifo"), "not a regular file (a pipe)"},
		{at("sub"), "not a regular file (a directory)"},
		{at("null"), "not a regular file (a device)"},
		{"/dev/zero", "not a regular file (a device)"},
		/* root reads a file whatever its mode */
		{at("plain"), geteuid() == 0 ? "" : strerror(EACCES)},
	};
	alarm(60); /* opening the FIFO as any file would wait for ever */
	for(auto &c : cases) {
		SCOPED_TRACE(c.path);
		const char *why = "untouched";
		FILE *fp = rf_open(c.path.c_str(), "rb", &why);
		if(c.why.empty()) {
			ASSERT_NE(fp, nullptr) << why;
			EXPECT_EQ(getc(fp), EOF);
			fclose(fp);
		} else {
			EXPECT_EQ(fp, nullptr);
			EXPECT_EQ(why, c.why);
		}
	}
	alarm(0);
}

/* A file that grows while it is read (a writer still at work, or one that
 * never stops) ends where it ended at the opening, also after seeking. */
TEST_F(RegularFiles, ReadingEndsAtTheLengthSeenWhenOpened)
{
	std::string path = at("growing");
	FILE *w = fopen(path.c_str(), "wb");
	ASSERT_NE(w, nullptr);
	fputs("abcdef", w);
	fflush(w);
	const char *why;
	FILE *fp = rf_open(path.c_str(), "rb", &why);
	ASSERT_NE(fp, nullptr) << why;
	EXPECT_EQ(getc(fp), 'a');
	for(int i = 0; i < 10000; i++) fputs("more", w);
	fflush(w);

	char buf[64];
	EXPECT_EQ(fread(buf, 1, sizeof buf, fp), 5u);
	EXPECT_EQ(std::string(buf, 5), "bcdef");
	EXPECT_EQ(ftell(fp), 6);
	ASSERT_EQ(fseek(fp, 2, SEEK_SET), 0);
	EXPECT_EQ(fread(buf, 1, sizeof buf, fp), 4u);
	EXPECT_EQ(std::string(buf, 4), "cdef");
	EXPECT_EQ(getc(fp), EOF);
	fclose(fp);
	fclose(w);
}

} // namespace
