// The Debian packages the build makes (CPack): what they hold, what they
// depend on, lintian's verdict, and the walkthrough started through its
// launcher from an unpacked copy, from an unrelated folder, under a private X
// server. The packages are built and unpacked once for all the tests.
#include <gtest/gtest.h>

#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"

using namespace harness;

namespace {

const std::string root = MARLCREST_SOURCE_DIR;
const std::string build = MARLCREST_BUILD_DIR;

std::vector<std::string> environment()
{
	std::vector<std::string> e;
	for(char **v = environ; *v; v++)
		e.push_back(*v);
	return e;
}

// Runs a command to its end; its output, and "" or a complaint in *why.
std::string output_of(const std::vector<std::string> &argv, std::string *why, double seconds = 120)
{
	std::string out;
	int code = run(argv, environment(), &out, seconds);
	*why = code == 0 ? "" : argv[0] + " ended with " + std::to_string(code) + ":\n" + out;
	return out;
}

// The files of a package, one per line as "/usr/...".
std::string listing(const std::string &deb, std::string *why)
{
	std::istringstream in(output_of({"dpkg-deb", "-c", deb}, why));
	std::string files, line;
	while(std::getline(in, line)) {
		std::string path = line.substr(line.rfind(' ') + 1); // "./usr/..."
		if(line[0] == '-')
			files += path.substr(1) + "\n";
	}
	return files;
}

// Whether the listing has a file whose path begins with dir and ends with
// name; the library's folder carries the machine's multiarch name.
bool holds(const std::string &files, const std::string &dir, const std::string &name = "")
{
	std::istringstream in(files);
	std::string f;
	while(std::getline(in, f))
		if(name.empty() ? f == dir : f.compare(0, dir.size(), dir) == 0 && f.size() >= dir.size() + name.size() && f.compare(f.size() - name.size(), name.size(), name) == 0)
			return true;
	return false;
}

// The one file matching the pattern, or "".
std::string the_file(const std::string &pattern)
{
	glob_t g;
	std::string path;
	if(glob(pattern.c_str(), 0, nullptr, &g) == 0 && g.gl_pathc == 1)
		path = g.gl_pathv[0];
	globfree(&g);
	return path;
}

struct Built {
	TempDir tmp;
	std::string failure;          // why the packages could not be made, or ""
	std::string program, library; // the two .deb files
	std::string program_files, library_files;
	std::string unpacked; // the program package's files, under tmp
};

class Packages : public ::testing::Test {
      protected:
	static std::unique_ptr<Built> built;

	static void SetUpTestSuite()
	{
		built.reset(new Built);
		Built &b = *built;
		std::string dir = b.tmp.path + "/pkg";
		std::string out = output_of({"cpack", "--config", build + "/CPackConfig.cmake", "-B", dir}, &b.failure, 300);
		if(!b.failure.empty())
			return;
		b.program = the_file(dir + "/marlcrest_*.deb");
		b.library = the_file(dir + "/librurid-dev_*.deb");
		if(b.program.empty() || b.library.empty()) {
			b.failure = "cpack did not write both packages:\n" + out;
			return;
		}
		b.program_files = listing(b.program, &b.failure);
		if(b.failure.empty())
			b.library_files = listing(b.library, &b.failure);
		b.unpacked = b.tmp.path + "/root";
		if(b.failure.empty())
			output_of({"dpkg-deb", "-x", b.program, b.unpacked}, &b.failure);
	}

	static void TearDownTestSuite() { built.reset(); }

	void SetUp() override { ASSERT_EQ(built->failure, ""); }
};

std::unique_ptr<Built> Packages::built;

TEST_F(Packages, HoldTheProgramItsDataAndTheLibraryApart)
{
	const char *const program[] = {
		"/usr/bin/marlcrest", // the launcher
		"/usr/bin/marlcrest-capture",
		"/usr/libexec/marlcrest/Marlcrest",
		"/usr/share/marlcrest/data/hall.obj",
		"/usr/share/applications/marlcrest.desktop",
		"/usr/share/icons/hicolor/48x48/apps/marlcrest.png",
		"/usr/share/icons/hicolor/128x128/apps/marlcrest.png",
		"/usr/share/man/man6/marlcrest.6.gz",
		"/usr/share/man/man1/marlcrest-capture.1.gz",
		"/usr/share/doc/marlcrest/copyright",
	};
	for(const char *f : program)
		EXPECT_TRUE(holds(built->program_files, f)) << "marlcrest lacks " << f;
	const char *const library[][2] = {
		{"/usr/include/rurid/rurid.h", ""},
		{"/usr/include/rurid/mglgen.h", ""},
		{"/usr/include/rurid/scene.h", ""},
		{"/usr/lib/", "/librurid.a"},
		{"/usr/lib/", "/librurid-assets.a"},
		{"/usr/lib/", "/pkgconfig/rurid.pc"},
		{"/usr/lib/", "/pkgconfig/rurid-assets.pc"},
		{"/usr/lib/", "/cmake/rurid/rurid-config.cmake"},
		{"/usr/share/doc/librurid-dev/copyright", ""},
	};
	for(const auto &f : library)
		EXPECT_TRUE(holds(built->library_files, f[0], f[1])) << "librurid-dev lacks " << f[0] << "..." << f[1];
	// the renderer's internals and the program's platform layer stay out
	for(const char *f : {"/usr/include/rurid/mglrast.h", "/usr/include/rurid/platform.h"})
		EXPECT_FALSE(holds(built->library_files, f)) << "librurid-dev carries " << f;
	EXPECT_EQ(built->program_files.find("/usr/include/"), std::string::npos) << "marlcrest carries headers";

	// the data exactly as the tree has it: a lost texture shows here
	std::string why;
	output_of({"diff", "-r", root + "/data", built->unpacked + "/usr/share/marlcrest/data"}, &why);
	EXPECT_EQ(why, "") << "the packaged data differs from data/";
}

TEST_F(Packages, DependOnTheLibrariesTheProgramsLink)
{
	std::string why;
	std::string depends = output_of({"dpkg-deb", "-f", built->program, "Depends"}, &why);
	ASSERT_EQ(why, "");
	for(const char *lib : {"libc6", "libsdl1.2", "libpng16-16", "libstdc++6"})
		EXPECT_NE(depends.find(lib), std::string::npos) << "marlcrest does not depend on " << lib << ": " << depends;
}

TEST_F(Packages, PassLintian)
{
	if(access("/usr/bin/lintian", X_OK))
		GTEST_SKIP() << "no lintian";
	std::string why;
	output_of({"lintian", "--fail-on", "error,warning", built->program, built->library}, &why, 300);
	EXPECT_EQ(why, "");
}

TEST_F(Packages, LauncherStartsTheWalkFromAnyFolderAndEscEndsIt)
{
	if(access("/usr/bin/Xvfb", X_OK) || access("/usr/bin/xdotool", X_OK))
		GTEST_SKIP() << "no Xvfb or xdotool";
	XServer x;
	ASSERT_TRUE(x.start(960, 600)) << "Xvfb did not start";
	std::string elsewhere = built->tmp.path + "/elsewhere";
	ASSERT_EQ(mkdir(elsewhere.c_str(), 0755), 0);

	Process p;
	ASSERT_TRUE(p.start({built->unpacked + "/usr/bin/marlcrest"}, x.env(), elsewhere));
	auto output = [&] { return "\nstdout: " + p.out + "\nstderr: " + p.err; };
	// the hall loads only from the data folder; the frame loop reports once
	// it has drawn for a second
	ASSERT_TRUE(p.read_until([&] { return p.out.find("framerate: ") != std::string::npos; }, start_deadline))
		<< "no frame-rate report" << output();
	EXPECT_NE(p.out.find("adding mesh: "), std::string::npos) << output();
	unsigned long win = x.find_window("^Marlcrest$");
	ASSERT_NE(win, 0u) << "no window" << output();
	ASSERT_EQ(x.xdotool("windowfocus --sync " + std::to_string(win)), "");
	ASSERT_EQ(x.xdotool("key Escape"), "");
	ASSERT_TRUE(p.finish(exit_deadline)) << "Esc did not end the program" << output();
	EXPECT_EQ(p.check_exit(0), "") << output();
}

} // namespace
