// Signals delivered to the whole programs, Marlcrest and marlcres (the DOS
// program on the simulated PC): SIGINT ends each with "interrupted" and
// status 1 from the moment its handler is in place, also inside the
// allocator and at random moments of start-up, scene loading and frames,
// and never hangs; SIGTERM and SIGHUP end it quietly through the normal
// shutdown. Most runs use SDL's window-less driver, some a private Xvfb.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"

namespace {

/* Each run may take this long before it counts as hung, whatever the load on
 * the machine; a hung run is killed. */
const long long DEADLINE_MS = 60000;

long long now_ms()
{
	timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

void pause_ms(long ms)
{
	timespec ts = {ms / 1000, (ms % 1000) * 1000000};
	nanosleep(&ts, nullptr);
}

struct program {
	const char *name, *path;
};

const program PROGRAMS[] = {
	{"Marlcrest", MARLCREST_PROGRAM},
	{"marlcres", MARLCRES_PROGRAM},
};

/* One run of a program, on the harness's child process. Many run side by
 * side from several threads. */
struct run {
	harness::Process p;
	bool hung = false;

	bool start(const char *path, const std::vector<std::string> &env, const std::string &dir)
	{
		return p.start({path}, env, dir);
	}

	/* Whether the process catches sig, from its signal dispositions. */
	bool catches(int sig)
	{
		std::ifstream f("/proc/" + std::to_string(p.pid) + "/status");
		std::string line;
		while(std::getline(f, line)) {
			if(line.rfind("SigCgt:", 0) == 0) {
				unsigned long long mask = strtoull(line.c_str() + 7, nullptr, 16);
				return mask >> (sig - 1) & 1;
			}
		}
		return false;
	}

	/* Waits until the program's handler for sig is in place; false if it
	 * ends or the deadline passes first. */
	bool wait_handler(int sig)
	{
		long long end = now_ms() + DEADLINE_MS;
		while(!catches(sig)) {
			if(!p.running() || now_ms() > end) return false;
			pause_ms(1);
		}
		return true;
	}

	void signal(int sig) { kill(p.pid, sig); }

	/* Waits for the exit with its output; a run that has not ended by the
	 * deadline is killed and counts as hung. */
	void finish() { hung = !p.finish(DEADLINE_MS / 1000.0); }

	/* The sanitizer warns when a handler that runs on a thread whose stack
	 * it has not seen yet ends the process; its note is not the program's. */
	static std::string without_sanitizer_notes(const std::string &text)
	{
		static const char *const notes[] = {
			"WARNING: ASan is ignoring requested __asan_handle_no_return",
			"False positive error reports may follow",
			"For details see https://github.com/google/sanitizers/issues/189",
		};
		std::istringstream in(text);
		std::string line, out;
		while(std::getline(in, line)) {
			bool note = false;
			for(const char *n : notes) note = note || line.find(n) != std::string::npos;
			if(!note) out += line + "\n";
		}
		return out;
	}

	/* "ok", or what went wrong */
	std::string verdict(int code, const std::string &message) const
	{
		std::string text = without_sanitizer_notes(p.err);
		std::string exit = p.check_exit(code);
		std::ostringstream o;
		if(hung) o << "hung";
		else if(!exit.empty()) o << exit;
		else if(text != message) o << "unexpected error output";
		else return "ok";
		o << "; stderr: \"" << p.err << "\"";
		return o.str();
	}
};

struct Signals : ::testing::Test {
	static std::string big;     /* a working directory with a large hall */
	static harness::XServer *x; /* null without Xvfb */

	static void SetUpTestSuite()
	{
		char dir[] = "/tmp/signal_test.XXXXXX";
		ASSERT_NE(mkdtemp(dir), nullptr);
		big = dir;
		make_big_hall();
		x = new harness::XServer;
		if(!x->start(1024, 768)) {
			delete x;
			x = nullptr;
		}
	}

	static void TearDownTestSuite()
	{
		delete x;
		x = nullptr;
		std::string cmd = "rm -rf '" + big + "'";
		if(system(cmd.c_str()) != 0) ADD_FAILURE() << cmd;
	}

	/* The hall with a large grid of triangles added far below its floor,
	 * so that loading takes a while; the rest of data/ is linked. */
	static void make_big_hall()
	{
		std::string src = std::string(MARLCREST_SOURCE_DIR) + "/data";
		ASSERT_EQ(mkdir((big + "/data").c_str(), 0700), 0);
		for(const char *f : {"hall.mtl", "banner.ppm", "blocks.ppm", "brick.ppm", "carpet.ppm", "crate.ppm",
			    "floor.ppm", "marble.ppm", "panel.ppm", "plaster.ppm", "wood.ppm"})
			ASSERT_EQ(symlink((src + "/" + f).c_str(), (big + "/data/" + f).c_str()), 0) << f;
		std::ifstream in(src + "/hall.obj");
		std::stringstream hall;
		hall << in.rdbuf();
		std::string text = hall.str();
		int base = 0;
		for(size_t p = 0; (p = text.find("\nv ", p)) != std::string::npos; p++) base++;
		if(text.rfind("v ", 0) == 0) base++;
		std::ofstream out(big + "/data/hall.obj");
		out << text << "o grid\n";
		const int N = 300;
		for(int z = 0; z <= N; z++)
			for(int x = 0; x <= N; x++) out << "v " << x << " -1000 " << z << "\n";
		for(int z = 0; z < N; z++) {
			for(int x = 0; x < N; x++) {
				int a = base + z * (N + 1) + x + 1;
				out << "f " << a << " " << a + 1 << " " << a + N + 1 << "\n";
				out << "f " << a + 1 << " " << a + N + 2 << " " << a + N + 1 << "\n";
			}
		}
		ASSERT_TRUE(out.good());
	}

	static std::vector<std::string> dummy_env(std::vector<std::string> extra = {})
	{
		extra.push_back("SDL_VIDEODRIVER=dummy");
		return harness::program_env(extra);
	}
};

std::string Signals::big;
harness::XServer *Signals::x;

/* The handler that ran while the interrupted code held the allocator's lock
 * used to shut SDL (or the DOS program's exit handlers) down through it and
 * wait for ever. The preloaded allocator holds its lock while it raises
 * SIGINT inside the scene loader's first realloc. */
TEST_F(Signals, SigintInsideTheAllocatorEndsTheProgram)
{
#if defined(__SANITIZE_ADDRESS__)
	GTEST_SKIP() << "the sanitizer's allocator cannot be replaced";
#endif
	for(const program &p : PROGRAMS) {
		SCOPED_TRACE(p.name);
		run r;
		ASSERT_TRUE(r.start(p.path, dummy_env({"LD_PRELOAD=" LOCKEDALLOC_LIB, "MARLCREST_SIGNAL_IN_REALLOC=" + std::to_string(SIGINT)}), MARLCREST_SOURCE_DIR));
		r.finish();
		EXPECT_EQ(r.verdict(1, "interrupted\n"), "ok");
	}
}

/* As soon as the handler is in place: before, SDL's own handler (installed
 * while the window system started) turned SIGINT into a quit, status 0. */
TEST_F(Signals, SigintAtTheFirstMomentIsAnInterrupt)
{
	for(const program &p : PROGRAMS) {
		for(int i = 0; i < 5; i++) {
			SCOPED_TRACE(std::string(p.name) + " run " + std::to_string(i));
			run r;
			ASSERT_TRUE(r.start(p.path, dummy_env(), MARLCREST_SOURCE_DIR));
			ASSERT_TRUE(r.wait_handler(SIGINT)) << r.p.err;
			r.signal(SIGINT);
			r.finish();
			EXPECT_EQ(r.verdict(1, "interrupted\n"), "ok");
		}
	}
}

/* SIGTERM and SIGHUP (the terminal going away) ask the program to quit: it
 * leaves at its next frame as on Esc, status 0 and nothing said, whether the
 * signal came during start-up, the scene load or the frames. */
TEST_F(Signals, TermAndHupQuitThroughTheNormalShutdown)
{
	for(const program &p : PROGRAMS) {
		for(int sig : {SIGTERM, SIGHUP}) {
			for(long delay : {0L, 150L, 1500L}) {
				SCOPED_TRACE(std::string(p.name) + ", " + strsignal(sig) + " after " +
					std::to_string(delay) + " ms");
				run r;
				ASSERT_TRUE(r.start(p.path, dummy_env(), big));
				ASSERT_TRUE(r.wait_handler(sig)) << r.p.err;
				pause_ms(delay);
				r.signal(sig);
				r.finish();
				EXPECT_EQ(r.verdict(0, ""), "ok");
			}
		}
	}
}

struct moment_run {
	const program *prog;
	bool on_x;
	long delay_ms;
	std::string verdict;
};

/* SIGINT at random moments of start-up, of loading a large scene and of the
 * frames after it, in a few hundred runs side by side: none may hang, each
 * must say "interrupted" and end with status 1. The moments are drawn over
 * the time a calibration run takes from its handler to its first frames. */
TEST_F(Signals, SigintAtRandomMomentsNeverHangs)
{
	/* Calibration: a quit asked for as soon as the handler is in place
	 * takes effect at the first frame, so the time the program takes to
	 * end is that of its start-up and scene load. */
	long span[2] = {0, 0};
	for(int i = 0; i < 2; i++) {
		run r;
		ASSERT_TRUE(r.start(PROGRAMS[i].path, dummy_env(), big));
		/* SIGTERM's handler is installed just after SIGINT's: wait for
		 * the one whose signal is sent, or it may meet the default action */
		ASSERT_TRUE(r.wait_handler(SIGTERM));
		long long t0 = now_ms();
		r.signal(SIGTERM);
		r.finish();
		ASSERT_EQ(r.verdict(0, ""), "ok");
		span[i] = (long)(now_ms() - t0) + 500; /* and half a second of frames */
	}

	std::vector<moment_run> runs;
	std::mt19937 rng(testing::UnitTest::GetInstance()->random_seed());
	auto add = [&](int prog, bool on_x, int n) {
		for(int i = 0; i < n; i++) {
			long d = std::uniform_int_distribution<long>(0, span[prog])(rng);
			runs.push_back({&PROGRAMS[prog], on_x, d, ""});
		}
	};
	add(0, false, 200);
	add(1, false, 60);
	if(x) {
		add(0, true, 30);
		add(1, true, 10);
	}

	std::atomic<size_t> next{0};
	auto worker = [&] {
		for(size_t i; (i = next++) < runs.size();) {
			moment_run &m = runs[i];
			std::vector<std::string> env = m.on_x ? x->env() : dummy_env();
			run r;
			if(!r.start(m.prog->path, env, big)) {
				m.verdict = "cannot start";
				continue;
			}
			if(!r.wait_handler(SIGINT)) {
				r.finish();
				m.verdict = "ended before its handler was in place: " + r.verdict(1, "interrupted\n");
				continue;
			}
			pause_ms(m.delay_ms);
			r.signal(SIGINT);
			r.finish();
			m.verdict = r.verdict(1, "interrupted\n");
		}
	};
	std::vector<std::thread> pool;
	for(int i = 0; i < 8; i++) pool.emplace_back(worker);
	for(std::thread &t : pool) t.join();

	int bad = 0;
	for(const moment_run &m : runs) {
		if(m.verdict == "ok") continue;
		if(++bad <= 10)
			ADD_FAILURE() << m.prog->name << (m.on_x ? " under X" : "") << ", SIGINT after " << m.delay_ms
				      << " ms: " << m.verdict;
	}
	EXPECT_EQ(bad, 0) << "of " << runs.size() << " runs";
	printf("%zu runs, SIGINT drawn over %ld ms (Marlcrest) and %ld ms (marlcres)\n", runs.size(), span[0], span[1]);
}

} // namespace
