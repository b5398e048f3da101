// harness: child processes, a private X server, input, screenshots.
#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <png.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char **environ;

namespace harness {

namespace {

double now()
{
	timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// Forks a child that dies with the test (PR_SET_PDEATHSIG survives exec),
// so a killed test leaves no server or program behind.
pid_t fork_bound()
{
	pid_t parent = getpid();
	pid_t pid = fork();
	if (pid == 0) {
		prctl(PR_SET_PDEATHSIG, SIGKILL);
		if (getppid() != parent)
			_exit(127);
	}
	return pid;
}

std::vector<char *> c_strings(const std::vector<std::string> &v)
{
	std::vector<char *> r;
	for (const std::string &s : v)
		r.push_back(const_cast<char *>(s.c_str()));
	r.push_back(nullptr);
	return r;
}

} // namespace

bool wait_until(const std::function<bool()> &cond, double seconds, double poll)
{
	double end = now() + seconds;
	for (;;) {
		if (cond())
			return true;
		if (now() >= end)
			return cond();
		usleep((useconds_t)(poll * 1e6));
	}
}

// ---- images ----

bool read_png(const std::string &path, Image *img)
{
	png_image pi;
	memset(&pi, 0, sizeof pi);
	pi.version = PNG_IMAGE_VERSION;
	if (!png_image_begin_read_from_file(&pi, path.c_str()))
		return false;
	pi.format = PNG_FORMAT_RGB;
	img->w = (int)pi.width;
	img->h = (int)pi.height;
	img->rgb.resize(PNG_IMAGE_SIZE(pi));
	bool ok = png_image_finish_read(&pi, nullptr, img->rgb.data(), 0, nullptr);
	png_image_free(&pi);
	return ok;
}

bool write_png(const std::string &path, const Image &img)
{
	png_image pi;
	memset(&pi, 0, sizeof pi);
	pi.version = PNG_IMAGE_VERSION;
	pi.width = (png_uint_32)img.w;
	pi.height = (png_uint_32)img.h;
	pi.format = PNG_FORMAT_RGB;
	return png_image_write_to_file(&pi, path.c_str(), 0, img.rgb.data(), 0, nullptr);
}

long differing(const Image &a, const Image &b, int bits)
{
	if (a.w != b.w || a.h != b.h || a.rgb.size() != b.rgb.size())
		return -1;
	unsigned char mask = (unsigned char)(0xFF << (8 - bits));
	long n = 0;
	for (size_t i = 0; i < a.rgb.size(); i += 3)
		for (int c = 0; c < 3; c++)
			if ((a.rgb[i + c] ^ b.rgb[i + c]) & mask) {
				n++;
				break;
			}
	return n;
}

int colours(const Image &img)
{
	std::set<unsigned> seen;
	for (size_t i = 0; i + 2 < img.rgb.size(); i += 3)
		seen.insert(img.rgb[i] << 16 | img.rgb[i + 1] << 8 | img.rgb[i + 2]);
	return (int)seen.size();
}

// ---- processes ----

Process::~Process()
{
	if (pid > 0 && !reaped) {
		kill(pid, SIGKILL);
		waitpid(pid, nullptr, 0);
	}
	if (out_fd >= 0)
		close(out_fd);
	if (err_fd >= 0)
		close(err_fd);
}

bool Process::start(const std::vector<std::string> &argv, const std::vector<std::string> &env,
	const std::string &dir)
{
	int po[2], pe[2];
	if (pipe(po))
		return false;
	if (pipe(pe)) {
		close(po[0]);
		close(po[1]);
		return false;
	}
	std::vector<char *> args = c_strings(argv), envp = c_strings(env);
	pid = fork_bound();
	if (pid == 0) {
		dup2(po[1], 1);
		dup2(pe[1], 2);
		close(po[0]);
		close(pe[0]);
		close(po[1]);
		close(pe[1]);
		int null = open("/dev/null", O_RDONLY);
		dup2(null, 0);
		if (!dir.empty() && chdir(dir.c_str()) != 0)
			_exit(126);
		execvpe(args[0], args.data(), envp.data());
		_exit(127);
	}
	close(po[1]);
	close(pe[1]);
	out_fd = po[0];
	err_fd = pe[0];
	reaped = false;
	status = -1;
	out.clear();
	err.clear();
	return pid > 0;
}

void Process::pump(int timeout_ms)
{
	pollfd p[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
	if (out_fd < 0 && err_fd < 0) {
		if (timeout_ms > 0)
			usleep(timeout_ms * 1000);
		return;
	}
	if (poll(p, 2, timeout_ms) <= 0)
		return;
	for (int i = 0; i < 2; i++) {
		if (p[i].fd < 0 || !(p[i].revents & (POLLIN | POLLHUP | POLLERR)))
			continue;
		char buf[4096];
		ssize_t got = read(p[i].fd, buf, sizeof buf);
		int &fd = i ? err_fd : out_fd;
		if (got <= 0) {
			close(fd);
			fd = -1;
		} else {
			(i ? err : out).append(buf, (size_t)got);
		}
	}
}

bool Process::read_until(const std::function<bool()> &pred, double seconds)
{
	double end = now() + seconds;
	while (!pred()) {
		double left = end - now();
		if (left <= 0)
			return false;
		if (out_fd < 0 && err_fd < 0)
			return pred();
		pump(left > 0.1 ? 100 : (int)(left * 1000) + 1);
	}
	return true;
}

bool Process::running()
{
	if (pid <= 0 || reaped)
		return false;
	pump(0);
	if (waitpid(pid, &status, WNOHANG) == pid) {
		reaped = true;
		return false;
	}
	return true;
}

bool Process::finish(double seconds)
{
	double end = now() + seconds;
	while (running() && now() < end)
		pump(50);
	bool ended = !running();
	if (!ended) {
		kill(pid, SIGKILL);
		waitpid(pid, &status, 0);
		reaped = true;
	}
	// What the child wrote before it ended is in the pipes; read to their
	// ends (a grandchild holding one open gets a moment, not forever).
	read_until([this] { return out_fd < 0 && err_fd < 0; }, 5);
	return ended;
}

std::string Process::check_exit(int code) const
{
	if (!reaped)
		return "still running";
	if (WIFSIGNALED(status))
		return "killed by signal " + std::to_string(WTERMSIG(status));
	if (!WIFEXITED(status))
		return "status " + std::to_string(status);
	if (WEXITSTATUS(status) != code)
		return "exit status " + std::to_string(WEXITSTATUS(status)) + ", not " + std::to_string(code);
	return "";
}

int run(const std::vector<std::string> &argv, const std::vector<std::string> &env, std::string *output,
	double seconds, const std::string &dir)
{
	Process p;
	if (!p.start(argv, env, dir))
		return -1;
	bool ended = p.finish(seconds);
	if (output)
		*output = p.out + p.err;
	if (!ended || !WIFEXITED(p.status))
		return -1;
	return WEXITSTATUS(p.status);
}

// ---- the X server ----

namespace {

int x_error_code;

int record_x_error(Display *, XErrorEvent *e)
{
	x_error_code = e->error_code;
	return 0;
}

} // namespace

XServer::~XServer()
{
	if (dpy)
		XCloseDisplay((Display *)dpy);
	if (pid > 0) {
		kill(pid, SIGTERM);
		waitpid(pid, nullptr, 0);
	}
}

bool XServer::start(int width, int height)
{
	std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
	// Servers started at the same moment can race for a display number; a
	// loser ends, and another is started.
	for (int attempt = 0; attempt < 3 && !dpy; attempt++) {
		int fd[2];
		if (pipe(fd))
			return false;
		pid = fork_bound();
		if (pid == 0) {
			close(fd[0]);
			int null = open("/dev/null", O_WRONLY);
			dup2(null, 1);
			dup2(null, 2);
			std::string dfd = std::to_string(fd[1]);
			execlp("Xvfb", "Xvfb", "-displayfd", dfd.c_str(), "-nolisten", "tcp", "-noreset",
				"-screen", "0", screen.c_str(), (char *)nullptr);
			_exit(127);
		}
		close(fd[1]);
		// The server writes its display number once it accepts clients.
		std::string num;
		double end = now() + start_deadline;
		for (;;) {
			pollfd p = {fd[0], POLLIN, 0};
			if (now() >= end || poll(&p, 1, 200) < 0)
				break;
			char c;
			if (!(p.revents & (POLLIN | POLLHUP)))
				continue;
			if (read(fd[0], &c, 1) != 1 || c == '\n')
				break;
			num += c;
		}
		close(fd[0]);
		if (!num.empty()) {
			display = ":" + num;
			dpy = XOpenDisplay(display.c_str());
		}
		if (!dpy) {
			kill(pid, SIGTERM);
			waitpid(pid, nullptr, 0);
			pid = -1;
			display.clear();
		}
	}
	if (dpy)
		XSetErrorHandler(record_x_error);
	return dpy != nullptr;
}

std::vector<std::string> XServer::env(const std::vector<std::string> &extra) const
{
	static const char *const dropped[] = {"DISPLAY=", "DOSEMU_", "SDL_", "MARLCREST_", "ASAN_OPTIONS=",
		"LSAN_OPTIONS=", "XAUTHORITY="};
	std::vector<std::string> e;
	for (char **v = environ; *v; v++) {
		bool keep = true;
		for (const char *d : dropped)
			keep = keep && strncmp(*v, d, strlen(d)) != 0;
		if (keep)
			e.push_back(*v);
	}
	e.push_back("DISPLAY=" + display);
	e.push_back("ASAN_OPTIONS=detect_leaks=0");
	e.insert(e.end(), extra.begin(), extra.end());
	return e;
}

std::string XServer::xdotool(const std::string &args) const
{
	std::string output;
	int code = run({"sh", "-c", "exec xdotool " + args}, env(), &output);
	return code == 0 ? "" : "xdotool " + args + ": " + (code < 0 ? "did not end" : output);
}

unsigned long XServer::find_window(const std::string &name, double seconds) const
{
	unsigned long found = 0;
	wait_until(
		[&] {
			std::string output;
			if (run({"xdotool", "search", "--onlyvisible", "--name", name}, env(), &output) != 0)
				return false;
			found = strtoul(output.c_str(), nullptr, 10);
			return found != 0;
		},
		seconds, 0.2);
	return found;
}

bool XServer::window_exists(unsigned long window) const
{
	Display *d = (Display *)dpy;
	XWindowAttributes wa;
	x_error_code = 0;
	Status ok = XGetWindowAttributes(d, window, &wa);
	XSync(d, False);
	return ok && !x_error_code;
}

void XServer::close_window(unsigned long window) const
{
	Display *d = (Display *)dpy;
	XEvent ev;
	memset(&ev, 0, sizeof ev);
	ev.xclient.type = ClientMessage;
	ev.xclient.window = window;
	ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
	ev.xclient.format = 32;
	ev.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
	ev.xclient.data.l[1] = CurrentTime;
	XSendEvent(d, window, False, NoEventMask, &ev);
	XSync(d, False);
}

bool XServer::pointer(unsigned long window, int *x, int *y) const
{
	Display *d = (Display *)dpy;
	Window root, child;
	int rx, ry;
	unsigned mask;
	return XQueryPointer(d, window, &root, &child, &rx, &ry, x, y, &mask);
}

bool XServer::shot(unsigned long window, Image *img) const
{
	Display *d = (Display *)dpy;
	XWindowAttributes wa;
	x_error_code = 0;
	if (!XGetWindowAttributes(d, window, &wa) || x_error_code)
		return false;
	XImage *xi = XGetImage(d, window, 0, 0, (unsigned)wa.width, (unsigned)wa.height, AllPlanes, ZPixmap);
	XSync(d, False);
	if (!xi || x_error_code) {
		if (xi)
			XDestroyImage(xi);
		return false;
	}
	img->w = wa.width;
	img->h = wa.height;
	img->rgb.resize((size_t)img->w * img->h * 3);
	auto channel = [](unsigned long pixel, unsigned long mask) {
		int shift = 0;
		while (mask && !(mask & 1)) {
			mask >>= 1;
			shift++;
		}
		return (unsigned char)((pixel >> shift) & mask);
	};
	unsigned char *p = img->rgb.data();
	for (int y = 0; y < img->h; y++)
		for (int x = 0; x < img->w; x++) {
			unsigned long px = XGetPixel(xi, x, y);
			*p++ = channel(px, xi->red_mask);
			*p++ = channel(px, xi->green_mask);
			*p++ = channel(px, xi->blue_mask);
		}
	XDestroyImage(xi);
	return true;
}

// ---- files ----

TempDir::TempDir()
{
	char templ[] = "/tmp/marlcrest-test-XXXXXX";
	if (mkdtemp(templ))
		path = templ;
}

TempDir::~TempDir()
{
	if (!path.empty()) {
		std::error_code ec;
		std::filesystem::remove_all(path, ec);
	}
}

std::string read_file(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	std::stringstream ss;
	ss << in.rdbuf();
	return ss.str();
}

} // namespace harness
