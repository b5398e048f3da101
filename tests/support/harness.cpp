// harness: child processes, a private X server, input, screenshots.
#include "harness.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "pngimage.h"

// Starts programs and a private Xvfb as children, collects their output, and turns windows and PNG
// files into RGB images that can be compared. Waiting rests on wait_until and Process::read_until,
// which test a condition against a monotonic deadline. Process::start opens two pipes, pump moves
// their bytes into out and err, and finish must run before check_exit has a status to judge.
// XServer supplies the display and environment that run and DosBox use, and DosBox joins a
// TempDir, a Process and an XServer to drive one DOS program.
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
	// Taken before the fork: if the test dies before prctl takes effect, no signal will come, but
	// the child's parent has changed by then and the comparison ends it.
	pid_t parent = getpid();
	pid_t pid = fork();
	if(pid == 0) {
		prctl(PR_SET_PDEATHSIG, SIGKILL);
		if(getppid() != parent)
			_exit(127);
	}
	return pid;
}

std::vector<char *> c_strings(const std::vector<std::string> &v)
{
	// The pointers borrow the strings of v, which must outlive the result; exec needs the closing
	// null.
	std::vector<char *> r;
	for(const std::string &s : v)
		r.push_back(const_cast<char *>(s.c_str()));
	r.push_back(nullptr);
	return r;
}

} // namespace

bool wait_until(const std::function<bool()> &cond, double seconds, double poll)
{
	double end = now() + seconds;
	for(;;) {
		if(cond())
			return true;
		// One more look after the deadline, so a condition that came true late still counts.
		if(now() >= end)
			return cond();
		usleep((useconds_t)(poll * 1e6));
	}
}

// ---- images ----

bool read_png(const std::string &path, Image *img)
{
	png_frame f;
	if(!png_frame_read(path, &f) || f.bits != 8)
		return false;
	img->w = f.width;
	img->h = f.height;
	img->rgb.resize(f.samples.size() * 3);
	for(size_t i = 0; i < f.samples.size(); i++)
		for(int c = 0; c < 3; c++) {
			// Sample 2 takes palette bytes 6, 7 and 8. An index beyond the palette becomes black,
			// and without a palette the sample is the grey level of all three channels.
			size_t at = (size_t)f.samples[i] * 3 + c;
			img->rgb[i * 3 + c] = f.palette.empty() ? (unsigned char)f.samples[i]
				: at < f.palette.size()         ? f.palette[at]
								: 0;
		}
	return true;
}

bool write_png(const std::string &path, const Image &img)
{
	// as palette indices: every screen here shows at most 256 colours
	png_frame f;
	f.width = img.w;
	f.height = img.h;
	std::map<unsigned, uint16_t> index;
	for(size_t i = 0; i + 2 < img.rgb.size(); i += 3) {
		unsigned rgb = img.rgb[i] << 16 | img.rgb[i + 1] << 8 | img.rgb[i + 2];
		auto it = index.find(rgb);
		if(it == index.end()) {
			// A 257th colour has no 8-bit index, so the function gives up before any file is
			// written. Indices follow first appearance: 0, 1, 2 and so on.
			if(index.size() == 256)
				return false;
			it = index.emplace(rgb, (uint16_t)index.size()).first;
			f.palette.insert(f.palette.end(), {img.rgb[i], img.rgb[i + 1], img.rgb[i + 2]});
		}
		f.samples.push_back(it->second);
	}
	return png_frame_write(path, f) == 0;
}

long differing(const Image &a, const Image &b, int bits)
{
	if(a.w != b.w || a.h != b.h || a.rgb.size() != b.rgb.size())
		return -1;
	// With bits 6 the mask is 0xFC: channel values 4 and 7 count as equal, 3 and 4 as different.
	unsigned char mask = (unsigned char)(0xFF << (8 - bits));
	long n = 0;
	for(size_t i = 0; i < a.rgb.size(); i += 3)
		for(int c = 0; c < 3; c++)
			if((a.rgb[i + c] ^ b.rgb[i + c]) & mask) {
				n++;
				// Leaves the channel loop only, so a pixel counts once however many channels
				// differ.
				break;
			}
	return n;
}

int colours(const Image &img)
{
	std::set<unsigned> seen;
	for(size_t i = 0; i + 2 < img.rgb.size(); i += 3)
		seen.insert(img.rgb[i] << 16 | img.rgb[i + 1] << 8 | img.rgb[i + 2]);
	return (int)seen.size();
}

size_t nearest(const Image &img, const std::vector<Image> &imgs, int bits)
{
	size_t best = 0;
	long best_diff = -1;
	for(size_t i = 0; i < imgs.size(); i++) {
		long d = differing(img, imgs[i], bits);
		// Images of another size give -1 and are passed over, and a tie keeps the earlier one. If
		// none fits, the result is 0, as it is for an empty list.
		if(d >= 0 && (best_diff < 0 || d < best_diff)) {
			best = i;
			best_diff = d;
		}
	}
	return best;
}

std::vector<Image> capture_poses(const std::string &capture, const std::string &list, int scale,
	const std::string &dir)
{
	std::string file = dir + "/poses.txt";
	// The temporary stream is closed at the end of this statement, so the tool finds the whole
	// list on disk.
	std::ofstream(file) << list;
	std::vector<Image> imgs;
	if(run({capture, "-s", std::to_string(scale), "-o", dir + "/pose", "-p", file}, program_env(), nullptr,
		   120, MARLCREST_SOURCE_DIR) != 0)
		return imgs;
	// The number of images is not known here: reading goes from pose0000.png upwards and stops at
	// the first file that cannot be read.
	for(int i = 0;; i++) {
		char name[32];
		snprintf(name, sizeof name, "/pose%04d.png", i);
		Image img;
		if(!read_png(dir + name, &img))
			break;
		imgs.push_back(img);
	}
	return imgs;
}

bool steady_shot(const std::function<bool(Image *)> &shot, Image *img, double seconds)
{
	if(!shot(img))
		return false;
	Image next;
	// A failed shot in here only means another try, unlike the first one above. A change of size
	// gives -1, not 0, so it counts as movement too.
	return wait_until(
		[&] {
			if(!shot(&next))
				return false;
			if(differing(*img, next) == 0)
				return true;
			*img = next;
			return false;
		},
		seconds, 0.3);
}

std::string keep_image(const Image &img, const std::string &name)
{
	std::string path = ::testing::TempDir() + name + ".png";
	write_png(path, img);
	return " (the image is in " + path + ")";
}

// ---- processes ----

Process::~Process()
{
	// Once reaped, the pid may belong to another process and must not be signalled.
	if(pid > 0 && !reaped) {
		kill(pid, SIGKILL);
		waitpid(pid, nullptr, 0);
	}
	if(out_fd >= 0)
		close(out_fd);
	if(err_fd >= 0)
		close(err_fd);
}

bool Process::start(const std::vector<std::string> &argv, const std::vector<std::string> &env,
	const std::string &dir)
{
	// The pipes are closed on exec, so that a child started meanwhile from
	// another thread holds neither open (its end of file would wait for it).
	int po[2], pe[2];
	if(pipe2(po, O_CLOEXEC))
		return false;
	if(pipe2(pe, O_CLOEXEC)) {
		close(po[0]);
		close(po[1]);
		return false;
	}
	// Built before the fork so that the child need not allocate: a lock held by another thread at
	// that moment would stay locked in the child.
	std::vector<char *> args = c_strings(argv), envp = c_strings(env);
	pid = fork_bound();
	if(pid == 0) {
		// The copies made by dup2 do not inherit close-on-exec, so descriptors 1 and 2 stay open
		// in the program.
		dup2(po[1], 1);
		dup2(pe[1], 2);
		close(po[0]);
		close(pe[0]);
		close(po[1]);
		close(pe[1]);
		int null = open("/dev/null", O_RDONLY);
		dup2(null, 0);
		if(!dir.empty() && chdir(dir.c_str()) != 0)
			_exit(126);
		// A failed exec shows only as exit status 127, and a failed chdir as 126; start itself
		// still returns true.
		execvpe(args[0], args.data(), envp.data());
		_exit(127);
	}
	// While the parent held a write end, its own reads would never reach end of file.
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
	if(out_fd < 0 && err_fd < 0) {
		// Keeps finish from spinning when the child has closed both outputs but runs on.
		if(timeout_ms > 0)
			usleep(timeout_ms * 1000);
		return;
	}
	if(poll(p, 2, timeout_ms) <= 0)
		return;
	for(int i = 0; i < 2; i++) {
		// poll skips a negative descriptor, so a closed pipe needs no special case. A hang-up is
		// read as well, because the last bytes and the end of file come that way.
		if(p[i].fd < 0 || !(p[i].revents & (POLLIN | POLLHUP | POLLERR)))
			continue;
		char buf[4096];
		ssize_t got = read(p[i].fd, buf, sizeof buf);
		int &fd = i ? err_fd : out_fd;
		if(got <= 0) {
			close(fd);
			// -1 marks the end of this pipe; read_until and finish test for it.
			fd = -1;
		} else {
			(i ? err : out).append(buf, (size_t)got);
		}
	}
}

bool Process::read_until(const std::function<bool()> &pred, double seconds)
{
	double end = now() + seconds;
	while(!pred()) {
		double left = end - now();
		if(left <= 0)
			return false;
		// No more output can come, so waiting out the deadline would be pointless.
		if(out_fd < 0 && err_fd < 0)
			return pred();
		// Waits in slices of at most 100 ms. With 0.0304 s left the timeout is 31 ms; the added 1
		// keeps it from becoming 0 and the loop from spinning.
		pump(left > 0.1 ? 100 : (int)(left * 1000) + 1);
	}
	return true;
}

bool Process::running()
{
	if(pid <= 0 || reaped)
		return false;
	// Takes waiting output first, so polling running() also frees a child that is blocked on a
	// full pipe.
	pump(0);
	if(waitpid(pid, &status, WNOHANG) == pid) {
		reaped = true;
		return false;
	}
	return true;
}

bool Process::finish(double seconds)
{
	double end = now() + seconds;
	while(running() && now() < end)
		pump(50);
	// Asked again because the child may have ended during the last pump.
	bool ended = !running();
	if(!ended) {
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
	if(!reaped)
		return "still running";
	// A child that finish had to kill is reported here, as signal 9.
	if(WIFSIGNALED(status))
		return "killed by signal " + std::to_string(WTERMSIG(status));
	if(!WIFEXITED(status))
		return "status " + std::to_string(status);
	if(WEXITSTATUS(status) != code)
		return "exit status " + std::to_string(WEXITSTATUS(status)) + ", not " + std::to_string(code);
	return "";
}

int run(const std::vector<std::string> &argv, const std::vector<std::string> &env, std::string *output,
	double seconds, const std::string &dir)
{
	Process p;
	if(!p.start(argv, env, dir))
		return -1;
	bool ended = p.finish(seconds);
	// All of standard output comes first, then standard error; their order in time is lost.
	if(output)
		*output = p.out + p.err;
	if(!ended || !WIFEXITED(p.status))
		return -1;
	return WEXITSTATUS(p.status);
}

// ---- the X server ----

namespace {

// Set by the handler below. Callers zero it before a request and read it after a reply or XSync,
// when errors have arrived.
int x_error_code;

int record_x_error(Display *, XErrorEvent *e)
{
	x_error_code = e->error_code;
	return 0;
}

} // namespace

XServer::~XServer()
{
	// The connection goes first: Xlib ends the whole process when it finds its server gone.
	if(dpy)
		XCloseDisplay((Display *)dpy);
	if(pid > 0) {
		kill(pid, SIGTERM);
		waitpid(pid, nullptr, 0);
	}
}

bool XServer::start(int width, int height)
{
	std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
	// Servers started at the same moment can race for a display number; a
	// loser ends, and another is started.
	for(int attempt = 0; attempt < 3 && !dpy; attempt++) {
		int fd[2];
		// Made without close-on-exec, since the server must inherit the write end named by
		// -displayfd.
		if(pipe(fd))
			return false;
		pid = fork_bound();
		if(pid == 0) {
			close(fd[0]);
			int null = open("/dev/null", O_WRONLY);
			dup2(null, 1);
			dup2(null, 2);
			std::string dfd = std::to_string(fd[1]);
			execlp("Xvfb", "Xvfb", "-displayfd", dfd.c_str(), "-nolisten", "tcp", "-noreset",
				"-screen", "0", screen.c_str(), (char *)nullptr);
			_exit(127);
		}
		// With this end closed here, a server that dies early gives end of file instead of a wait
		// until the deadline.
		close(fd[1]);
		// The server writes its display number once it accepts clients.
		std::string num;
		double end = now() + start_deadline;
		for(;;) {
			pollfd p = {fd[0], POLLIN, 0};
			// Polls for 200 ms at a time so that the deadline is checked even while the server is
			// silent.
			if(now() >= end || poll(&p, 1, 200) < 0)
				break;
			char c;
			if(!(p.revents & (POLLIN | POLLHUP)))
				continue;
			if(read(fd[0], &c, 1) != 1 || c == '\n')
				break;
			num += c;
		}
		close(fd[0]);
		// "7" and a newline give display ":7"; no digits means this attempt failed.
		if(!num.empty()) {
			display = ":" + num;
			dpy = XOpenDisplay(display.c_str());
		}
		if(!dpy) {
			kill(pid, SIGTERM);
			waitpid(pid, nullptr, 0);
			// The child is already reaped, so the destructor must not signal this pid.
			pid = -1;
			display.clear();
		}
	}
	// Xlib's default handler would end the test on the first error, such as one about a window
	// that has just closed.
	if(dpy)
		XSetErrorHandler(record_x_error);
	return dpy != nullptr;
}

std::vector<std::string> program_env(const std::vector<std::string> &extra)
{
	static const char *const dropped[] = {"DISPLAY=", "DOSEMU_", "SDL_", "MARLCREST_", "ASAN_OPTIONS=",
		"LSAN_OPTIONS=", "XAUTHORITY="};
	std::vector<std::string> e;
	for(char **v = environ; *v; v++) {
		bool keep = true;
		// Compares prefixes: "DISPLAY=" drops that one variable, "SDL_" a whole family.
		for(const char *d : dropped)
			keep = keep && strncmp(*v, d, strlen(d)) != 0;
		if(keep)
			e.push_back(*v);
	}
	e.push_back("ASAN_OPTIONS=detect_leaks=0");
	e.insert(e.end(), extra.begin(), extra.end());
	return e;
}

std::vector<std::string> XServer::env(const std::vector<std::string> &extra) const
{
	std::vector<std::string> e = program_env(extra);
	// program_env removed the inherited DISPLAY, so this one does not compete with it.
	e.push_back("DISPLAY=" + display);
	return e;
}

std::string XServer::xdotool(const std::string &args) const
{
	std::string output;
	// args goes through the shell, so its quoting rules apply. exec puts xdotool in the shell's
	// place, where a kill at the deadline reaches it.
	int code = run({"sh", "-c", "exec xdotool " + args}, env(), &output);
	return code == 0 ? "" : "xdotool " + args + ": " + (code < 0 ? "did not end" : output);
}

unsigned long XServer::find_window(const std::string &name, double seconds) const
{
	unsigned long found = 0;
	wait_until(
		[&] {
			std::string output;
			if(run({"xdotool", "search", "--onlyvisible", "--name", name}, env(), &output) != 0)
				return false;
			// The output has one id per line; strtoul stops at the first newline and so takes the
			// first.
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
	// The message window managers send: WM_PROTOCOLS as type, WM_DELETE_WINDOW as first value, in
	// 32-bit format. With an empty event mask it goes to the client that created the window.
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
	if(!XGetWindowAttributes(d, window, &wa) || x_error_code)
		return false;
	XImage *xi = XGetImage(d, window, 0, 0, (unsigned)wa.width, (unsigned)wa.height, AllPlanes, ZPixmap);
	XSync(d, False);
	// The window may close or be unmapped after its size was read; img is untouched until both
	// requests have succeeded.
	if(!xi || x_error_code) {
		if(xi)
			XDestroyImage(xi);
		return false;
	}
	img->w = wa.width;
	img->h = wa.height;
	img->rgb.resize((size_t)img->w * img->h * 3);
	auto channel = [](unsigned long pixel, unsigned long mask) {
		int shift = 0;
		// For mask 0xFF0000 the shift is 16, so pixel 0x123456 gives 0x12. The test for a zero
		// mask keeps the loop from running for ever.
		while(mask && !(mask & 1)) {
			mask >>= 1;
			shift++;
		}
		return (unsigned char)((pixel >> shift) & mask);
	};
	unsigned char *p = img->rgb.data();
	for(int y = 0; y < img->h; y++)
		for(int x = 0; x < img->w; x++) {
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
	// mkdtemp fills in the X's in place, hence the writable array. On failure path stays empty and
	// the destructor removes nothing.
	if(mkdtemp(templ))
		path = templ;
}

TempDir::~TempDir()
{
	if(!path.empty()) {
		// Taking an error code keeps remove_all from throwing out of a destructor.
		std::error_code ec;
		std::filesystem::remove_all(path, ec);
	}
}

std::string read_file(const std::string &path)
{
	// A missing file reads as "", the same as an empty one; DosBox::finish relies on this.
	std::ifstream in(path, std::ios::binary);
	std::stringstream ss;
	ss << in.rdbuf();
	return ss.str();
}

// ---- DOSBox ----

DosBox::DosBox()
{
	// tmp is declared before p, so it is destroyed after it: DOSBox is killed before its folder is
	// removed.
	c = tmp.path + "/c";
	for(const char *d : {"/c", "/capture", "/home"})
		mkdir((tmp.path + d).c_str(), 0700);
}

bool DosBox::add(const std::string &from, const std::string &name)
{
	std::error_code ec;
	// An existing file is not overwritten but reported as an error, so each file name can be added
	// once.
	std::filesystem::copy(from, c + "/" + name, std::filesystem::copy_options::recursive, ec);
	return !ec;
}

bool DosBox::start(const std::string &runner, const std::string &probe, const std::string &command,
	const XServer *on)
{
	x = on;
	// Because add refuses an existing file, start works only once per DosBox.
	if(!add(probe, "PROBE.COM"))
		return false;
	// The DOS tree's runner writes the machine's configuration and then
	// becomes DOSBox (DOSBOX_EXEC), so the process bound to the test is
	// DOSBox itself. HOME keeps DOSBox away from the user's configuration.
	std::vector<std::string> extra = {"HOME=" + tmp.path + "/home", "DOSBOX_EXEC=1",
		"DOSBOX_CAPTURES=" + tmp.path + "/capture"};
	std::vector<std::string> env;
	if(x) {
		extra.push_back("DOSBOX_WINDOW=1");
		env = x->env(extra);
	} else {
		env = program_env(extra);
	}
	// The working directory is the scratch folder, so a relative runner path would be looked up
	// there.
	if(!p.start({"sh", runner, c, "PROBE " + command}, env, tmp.path))
		return false;
	if(!x)
		return true;
	window = x->find_window("^DOSBox");
	return window && x->xdotool("windowfocus --sync " + std::to_string(window)).empty();
}

bool DosBox::screenshot(Image *img)
{
	if(!x)
		return false;
	auto pngs = [this] {
		std::vector<std::string> names;
		std::error_code ec;
		for(const auto &e : std::filesystem::directory_iterator(tmp.path + "/capture", ec))
			if(e.path().extension() == ".png")
				names.push_back(e.path().string());
		// Directory order is unspecified; sorting makes back() the last by name.
		std::sort(names.begin(), names.end());
		return names;
	};
	// DOSBox writes the file from its own loop, so it may be read
	// half-written; a press that comes while DOSBox is still opening its
	// window is lost, so it is repeated now and then.
	int polls = 0;
	bool ok = wait_until(
		[&] {
			// Presses at polls 0, 20, 40 and so on, about two seconds apart at this interval.
			if(polls++ % 20 == 0 && !x->xdotool("key ctrl+F5").empty())
				return false;
			std::vector<std::string> names = pngs();
			return (int)names.size() > shots && read_png(names.back(), img);
		},
		input_deadline, 0.1);
	if(ok)
		shots = (int)pngs().size();
	return ok;
}

bool DosBox::finish(double seconds)
{
	bool ended = p.finish(seconds);
	// Read even when DOSBox had to be killed, so that report can show a partial result.
	results = read_file(c + "/RESULT.TXT");
	return ended && !results.empty();
}

std::string DosBox::result(const std::string &name) const
{
	std::istringstream in(results);
	std::string line;
	while(std::getline(in, line)) {
		if(!line.empty() && line.back() == '\r')
			line.pop_back();
		// The space ends the name, so "exit" does not match a line starting "exit-". From "mode 3"
		// the value is "3", and the first matching line wins.
		if(line.rfind(name + " ", 0) == 0)
			return line.substr(name.size() + 1);
	}
	return "";
}

std::string DosBox::out() const
{
	return read_file(c + "/OUT.TXT");
}

std::string DosBox::err() const
{
	return read_file(c + "/ERR.TXT");
}

std::string DosBox::report() const
{
	// results is empty until finish has run, while the other files are read at the time of the
	// call.
	return "\nDOSBox: " + p.out + p.err + "\nOUT.TXT: " + out() + "\nERR.TXT: " + err() + "\nRESULT.TXT:\n" +
		results;
}

} // namespace harness
