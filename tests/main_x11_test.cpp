// Tests of the program as a whole: Marlcrest runs as a subprocess in a window
// on a private Xvfb server and is driven with xdotool, window-close requests
// and signals; its exit status and console output are checked.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
/* after gtest: Xlib defines macros such as None and Bool */
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char **environ;

namespace {

long long now_ms()
{
	timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

/* A child process with its standard output and error read through pipes. */
struct child {
	pid_t pid = -1;
	int out = -1, err = -1;
	std::string stdout_text, stderr_text;
	int status = -1;

	bool start(const std::vector<std::string> &argv, const std::vector<std::string> &env,
		const char *dir = nullptr)
	{
		int po[2], pe[2];
		if(pipe(po) || pipe(pe)) return false;
		posix_spawn_file_actions_t fa;
		posix_spawn_file_actions_init(&fa);
		posix_spawn_file_actions_adddup2(&fa, po[1], 1);
		posix_spawn_file_actions_adddup2(&fa, pe[1], 2);
		posix_spawn_file_actions_addclose(&fa, po[0]);
		posix_spawn_file_actions_addclose(&fa, pe[0]);
		if(dir) posix_spawn_file_actions_addchdir_np(&fa, dir);
		std::vector<char*> args, envp;
		for(const std::string &a : argv) args.push_back((char*)a.c_str());
		args.push_back(nullptr);
		for(const std::string &e : env) envp.push_back((char*)e.c_str());
		envp.push_back(nullptr);
		int r = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), envp.data());
		posix_spawn_file_actions_destroy(&fa);
		close(po[1]);
		close(pe[1]);
		out = po[0];
		err = pe[0];
		if(r) pid = -1;
		return r == 0;
	}

	/* Reads output until pred holds or the child has closed both pipes, at
	 * most timeout milliseconds. */
	template<class Pred> bool read_until(Pred pred, int timeout)
	{
		long long end = now_ms() + timeout;
		while(!pred()) {
			pollfd p[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
			int n = 0;
			for(pollfd &q : p) n += q.fd >= 0;
			if(!n) return pred();
			long long left = end - now_ms();
			if(left <= 0) return false;
			if(poll(p, 2, (int)left) <= 0) continue;
			for(int i = 0; i < 2; i++) {
				if(p[i].fd < 0 || !(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
				char buf[4096];
				ssize_t got = read(p[i].fd, buf, sizeof buf);
				int &fd = i ? err : out;
				if(got <= 0) {
					close(fd);
					fd = -1;
				} else {
					(i ? stderr_text : stdout_text).append(buf, got);
				}
			}
		}
		return true;
	}

	/* Collects the rest of the output and the exit status. */
	bool finish(int timeout)
	{
		bool closed = read_until([this] { return out < 0 && err < 0; }, timeout);
		if(!closed) kill(pid, SIGKILL);
		waitpid(pid, &status, 0);
		pid = -1;
		return closed;
	}

	~child()
	{
		if(pid > 0) {
			kill(pid, SIGKILL);
			waitpid(pid, nullptr, 0);
		}
		if(out >= 0) close(out);
		if(err >= 0) close(err);
	}
};

bool on_path(const char *prog)
{
	std::string cmd = std::string("command -v ") + prog + " >/dev/null 2>&1";
	return system(cmd.c_str()) == 0;
}

/* Finds a top-level window by its name. */
Window find_window(Display *d, const char *name)
{
	Window root, parent, *kids = nullptr, found = 0;
	unsigned n = 0;
	if(!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &kids, &n)) return 0;
	for(unsigned i = 0; i < n && !found; i++) {
		char *wname = nullptr;
		if(XFetchName(d, kids[i], &wname) && wname) {
			if(!strcmp(wname, name)) found = kids[i];
			XFree(wname);
		}
	}
	if(kids) XFree(kids);
	return found;
}

struct Program : ::testing::Test {
	static pid_t xvfb;
	static std::string display;

	static void SetUpTestSuite()
	{
		if(!on_path("Xvfb") || !on_path("xdotool")) return;
		int fd[2];
		if(pipe(fd)) return;
		xvfb = fork();
		if(xvfb == 0) {
			/* the server goes when this test does, even if it is killed */
			prctl(PR_SET_PDEATHSIG, SIGTERM);
			close(fd[0]);
			int null = open("/dev/null", O_WRONLY);
			dup2(null, 1);
			dup2(null, 2);
			std::string dfd = std::to_string(fd[1]);
			execlp("Xvfb", "Xvfb", "-displayfd", dfd.c_str(), "-nolisten", "tcp",
				"-screen", "0", "1280x800x24", (char*)nullptr);
			_exit(127);
		}
		close(fd[1]);
		/* Xvfb writes the display number it chose once it accepts clients */
		std::string num;
		char c;
		while(read(fd[0], &c, 1) == 1 && c != '\n') num += c;
		close(fd[0]);
		if(!num.empty()) display = ":" + num;
	}

	static void TearDownTestSuite()
	{
		if(xvfb > 0) {
			kill(xvfb, SIGTERM);
			waitpid(xvfb, nullptr, 0);
			xvfb = -1;
		}
		display.clear();
	}

	void SetUp() override
	{
		if(display.empty()) GTEST_SKIP() << "no Xvfb or xdotool";
	}

	/* The program's environment: the X display and nothing of the back
	 * end's own settings. Under the sanitizer memory errors still count, but
	 * leaks are not looked for: the GL libraries that SDL loads and unloads
	 * leave blocks no rule can name (the renderer's own release is checked
	 * by its tests). */
	static std::vector<std::string> program_env(const char *extra = nullptr)
	{
		std::vector<std::string> env;
		for(char **e = environ; *e; e++) {
			if(!strncmp(*e, "DISPLAY=", 8) || !strncmp(*e, "DOSEMU_", 7) ||
				!strncmp(*e, "SDL_", 4) || !strncmp(*e, "MARLCREST_", 10) ||
				!strncmp(*e, "ASAN_OPTIONS=", 13) || !strncmp(*e, "LSAN_OPTIONS=", 13))
				continue;
			env.push_back(*e);
		}
		env.push_back("DISPLAY=" + display);
		env.push_back("ASAN_OPTIONS=detect_leaks=0");
		if(extra) env.push_back(extra);
		return env;
	}

	/* Starts the program and waits for its first frame-rate report, which
	 * comes once the frame loop has run for a second. */
	static void start_running(child &p)
	{
		ASSERT_TRUE(p.start({MARLCREST_PROGRAM}, program_env(), MARLCREST_SOURCE_DIR));
		ASSERT_TRUE(p.read_until([&p] { return p.stdout_text.find("framerate: ") != std::string::npos; },
			30000)) << "no frame-rate report\nstdout: " << p.stdout_text << "\nstderr: " << p.stderr_text;
	}

	/* The server may refuse a connection for a moment (EAGAIN) while it is
	 * still dropping a client that was killed. */
	static Display *open_display()
	{
		Display *d = XOpenDisplay(display.c_str());
		for(int i = 0; !d && i < 100; i++) {
			usleep(50000);
			d = XOpenDisplay(display.c_str());
		}
		return d;
	}

	static std::string xdotool(const std::string &args)
	{
		child x;
		std::vector<std::string> argv = {"sh", "-c", "xdotool " + args};
		if(!x.start(argv, program_env())) return "cannot start xdotool";
		x.finish(10000);
		return WIFEXITED(x.status) && WEXITSTATUS(x.status) == 0 ? "" : "xdotool failed: " + x.stderr_text;
	}
};

pid_t Program::xvfb = -1;
std::string Program::display;

void expect_status(const child &p, int code)
{
	ASSERT_TRUE(WIFEXITED(p.status)) << "status " << p.status << "\nstderr: " << p.stderr_text;
	EXPECT_EQ(WEXITSTATUS(p.status), code) << "stderr: " << p.stderr_text;
}

TEST_F(Program, EscQuitsWithStatusZero)
{
	child p;
	start_running(p);
	EXPECT_EQ(p.stdout_text.rfind("resetting timer: ", 0), 0u) << p.stdout_text;
	/* two calls: a chained key command would touch the window again after
	 * the program has closed it */
	EXPECT_EQ(xdotool("search --sync --name '^Marlcrest$' windowfocus --sync"), "");
	EXPECT_EQ(xdotool("key Escape"), "");
	ASSERT_TRUE(p.finish(20000));
	expect_status(p, 0);
	EXPECT_EQ(p.stderr_text, "");
}

TEST_F(Program, WindowCloseQuitsWithStatusZero)
{
	child p;
	start_running(p);
	Display *d = open_display();
	ASSERT_NE(d, nullptr);
	Window w = find_window(d, "Marlcrest");
	ASSERT_NE(w, 0u);
	XEvent ev;
	memset(&ev, 0, sizeof ev);
	ev.xclient.type = ClientMessage;
	ev.xclient.window = w;
	ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
	ev.xclient.format = 32;
	ev.xclient.data.l[0] = XInternAtom(d, "WM_DELETE_WINDOW", False);
	ev.xclient.data.l[1] = CurrentTime;
	XSendEvent(d, w, False, NoEventMask, &ev);
	XCloseDisplay(d);
	ASSERT_TRUE(p.finish(20000));
	expect_status(p, 0);
	EXPECT_EQ(p.stderr_text, "");
}

TEST_F(Program, FatalSignalsRestoreTheScreenAndExitWithStatusOne)
{
	struct scase {
		int sig;
		const char *message;
	};
	static const scase cases[] = {
		{SIGINT, "interrupted\n"},
		{SIGABRT, "abort\n"},
		{SIGSEGV, "segmentation fault\n"},
		{SIGFPE, "floating point exception\n"},
		{SIGILL, "illegal operation\n"},
	};
	for(const scase &c : cases) {
		SCOPED_TRACE(c.message);
		child p;
		start_running(p);
		kill(p.pid, c.sig);
		ASSERT_TRUE(p.finish(20000));
		expect_status(p, 1);
		EXPECT_EQ(p.stderr_text, c.message);
		/* the window is gone: the handler left graphics mode, or the server
		 * dropped the window with the connection */
		Display *d = open_display();
		ASSERT_NE(d, nullptr);
		long long end = now_ms() + 5000;
		while(find_window(d, "Marlcrest") && now_ms() < end) usleep(20000);
		EXPECT_EQ(find_window(d, "Marlcrest"), 0u);
		XCloseDisplay(d);
	}
}

TEST_F(Program, RendererCreationFailureExitsWithStatusOne)
{
	/* mgl_init makes the program's first three allocations: the frame and
	 * the two edge tables */
	for(int n = 0; n < 3; n++) {
		SCOPED_TRACE(n);
		child p;
		std::string arm = "MARLCREST_FAIL_ALLOC=" + std::to_string(n);
		ASSERT_TRUE(p.start({MARLCREST_FAILALLOC_PROGRAM}, program_env(arm.c_str()), MARLCREST_SOURCE_DIR));
		ASSERT_TRUE(p.finish(30000));
		expect_status(p, 1);
		EXPECT_EQ(p.stderr_text, "mgl init failed\n");
	}
}

} // namespace
