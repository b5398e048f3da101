// marlcrest-startup-bench: how long the program takes from its start to its
// window, to the end of the scene load and to the first frame on screen,
// under a private Xvfb. Times are taken from events, not pauses: the window's
// map notification, the scene file being closed (inotify) and the first look
// at the window that finds a picture in it (its middle row read back every
// millisecond). Runs the program from a private copy of data/, several
// times, and prints each run and the medians.
// usage: marlcrest-startup-bench [PROGRAM [RUNS]]   (from the repository root)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char **environ;

static double now_ms()
{
	timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

static pid_t start_xvfb(std::string *display)
{
	int fd[2];
	if(pipe(fd)) return -1;
	pid_t pid = fork();
	if(pid == 0) {
		prctl(PR_SET_PDEATHSIG, SIGTERM);
		close(fd[0]);
		int null = open("/dev/null", O_WRONLY);
		dup2(null, 1);
		dup2(null, 2);
		std::string dfd = std::to_string(fd[1]);
		execlp("Xvfb", "Xvfb", "-displayfd", dfd.c_str(), "-nolisten", "tcp", "-screen", "0",
			"1280x800x24", (char *)nullptr);
		_exit(127);
	}
	close(fd[1]);
	std::string num;
	char c;
	while(read(fd[0], &c, 1) == 1 && c != '\n') num += c;
	close(fd[0]);
	*display = ":" + num;
	return num.empty() ? -1 : pid;
}

struct times {
	double window, loaded, frame;
};

/* Whether the window's middle row holds anything but black. */
static bool has_picture(Display *d, Window w)
{
	XWindowAttributes a;
	if(!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) return false;
	XImage *img = XGetImage(d, w, 0, a.height / 2, a.width, 1, AllPlanes, ZPixmap);
	if(!img) return false;
	bool any = false;
	for(int x = 0; x < a.width && !any; x++) any = XGetPixel(img, x, 0) != 0;
	XDestroyImage(img);
	return any;
}

static bool one_run(Display *d, const std::string &display, const char *prog, const std::string &dir,
	times *t)
{
	int ino = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
	if(ino < 0 || inotify_add_watch(ino, (dir + "/data/hall.obj").c_str(), IN_CLOSE_NOWRITE) < 0) {
		perror(dir.c_str());
		return false;
	}
	XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
	XSync(d, True);

	std::vector<std::string> env;
	for(char **e = environ; *e; e++)
		if(strncmp(*e, "DISPLAY=", 8) && strncmp(*e, "SDL_", 4) && strncmp(*e, "DOSEMU_", 7)) env.push_back(*e);
	env.push_back("DISPLAY=" + display);
	std::vector<char *> envp;
	for(std::string &e : env) envp.push_back(&e[0]);
	envp.push_back(nullptr);
	posix_spawn_file_actions_t fa;
	posix_spawn_file_actions_init(&fa);
	posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
	posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
	char *argv[] = {(char *)prog, nullptr};
	pid_t pid;
	double t0 = now_ms();
	if(posix_spawn(&pid, prog, &fa, nullptr, argv, envp.data())) {
		perror(prog);
		return false;
	}
	posix_spawn_file_actions_destroy(&fa);

	Window win = 0;
	t->window = t->loaded = t->frame = -1;
	while(t->frame < 0 && now_ms() - t0 < 60000) {
		while(XPending(d)) {
			XEvent ev;
			XNextEvent(d, &ev);
			/* sdl12-compat may replace its first window: the last
			 * one mapped is looked at, the first one timed */
			if(ev.type == MapNotify) {
				win = ev.xmap.window;
				if(t->window < 0) t->window = now_ms() - t0;
			}
		}
		char buf[4096];
		if(t->loaded < 0 && read(ino, buf, sizeof buf) > 0) t->loaded = now_ms() - t0;
		if(win && t->loaded >= 0 && has_picture(d, win)) t->frame = now_ms() - t0;
		pollfd p[2] = {{ConnectionNumber(d), POLLIN, 0}, {ino, POLLIN, 0}};
		poll(p, 2, 1);
	}
	kill(pid, SIGTERM);
	waitpid(pid, nullptr, 0);
	close(ino);
	return t->frame >= 0;
}

/* A window that went away between an event and a look at it is no error. */
static int ignore_x_error(Display *, XErrorEvent *)
{
	return 0;
}

static double median(std::vector<double> v)
{
	std::sort(v.begin(), v.end());
	return v[v.size() / 2];
}

int main(int argc, char **argv)
{
	/* the program runs in the copy's folder: its own path must not be relative */
	char *prog = realpath(argc > 1 ? argv[1] : "build/x64/src/Marlcrest", nullptr);
	if(!prog) {
		perror("program");
		return 1;
	}
	int runs = argc > 2 ? atoi(argv[2]) : 9;
	char dir[] = "/tmp/startup_bench.XXXXXX";
	if(!mkdtemp(dir)) return 1;
	std::string copy = std::string("cp -r data '") + dir + "/'";
	if(system(copy.c_str()) != 0) return 1;
	std::string display;
	pid_t xvfb = start_xvfb(&display);
	Display *d = xvfb > 0 ? XOpenDisplay(display.c_str()) : nullptr;
	if(!d) {
		fprintf(stderr, "cannot start Xvfb\n");
		return 1;
	}
	XSetErrorHandler(ignore_x_error);

	setvbuf(stdout, nullptr, _IOLBF, 0);
	std::vector<double> w, l, f, gap;
	printf("%-4s %10s %10s %12s %14s\n", "run", "window", "loaded", "first frame", "frame - load");
	for(int i = 0; i < runs; i++) {
		times t;
		if(!one_run(d, display, prog, dir, &t)) {
			fprintf(stderr, "run %d: no first frame\n", i);
			continue;
		}
		printf("%-4d %8.1fms %8.1fms %10.1fms %12.1fms\n", i, t.window, t.loaded, t.frame, t.frame - t.loaded);
		w.push_back(t.window);
		l.push_back(t.loaded);
		f.push_back(t.frame);
		gap.push_back(t.frame - t.loaded);
	}
	if(!f.empty())
		printf("%-4s %8.1fms %8.1fms %10.1fms %12.1fms\n", "med", median(w), median(l), median(f), median(gap));
	XCloseDisplay(d);
	kill(xvfb, SIGTERM);
	waitpid(xvfb, nullptr, 0);
	std::string rm = std::string("rm -rf '") + dir + "'";
	if(system(rm.c_str()) != 0) return 1;
	return f.empty();
}
