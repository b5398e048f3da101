// harness: the whole-program tests' machinery. Starts a private X server,
// runs a program (Marlcrest, marlcres or DOSBox) as a child process in it,
// sends real key and pointer input through XTEST (xdotool), reads windows and
// PNG screenshots, and collects the child's output and exit status.
//
// Nothing here decides on how fast the machine is: every wait is for a
// condition, with a deadline generous enough for a loaded machine. The X
// server and every child end with the test, even when it is killed.
#ifndef HARNESS_H_
#define HARNESS_H_

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace harness {

// Deadlines: long enough for a busy CI machine, short enough that a hang
// ends the test well within CTest's own limit.
constexpr double start_deadline = 60;	// a program's window, first frames
constexpr double input_deadline = 30;	// input taking effect, a view settling
constexpr double exit_deadline = 30;	// a program ending

// Polls cond every poll seconds until it holds or seconds have passed;
// returns its last value.
bool wait_until(const std::function<bool()> &cond, double seconds, double poll = 0.05);

struct Image {
	int w = 0, h = 0;
	std::vector<unsigned char> rgb;	// w * h * 3
};

bool read_png(const std::string &path, Image *img);
bool write_png(const std::string &path, const Image &img);
// Pixels whose colours differ in their top bits bits of any channel; -1 when
// the sizes differ. bits 6 compares what a VGA DAC can show.
long differing(const Image &a, const Image &b, int bits = 8);
int colours(const Image &img);

// A child process with its standard output and error read through pipes.
struct Process {
	pid_t pid = -1;
	int status = -1;	// as from waitpid, once finished
	std::string out, err;

	Process() = default;
	Process(const Process &) = delete;
	Process &operator=(const Process &) = delete;
	~Process();

	// env replaces the environment; dir, if given, is the working directory.
	bool start(const std::vector<std::string> &argv, const std::vector<std::string> &env,
		const std::string &dir = "");
	// Reads output until pred holds, at most seconds; false if it did not.
	bool read_until(const std::function<bool()> &pred, double seconds);
	bool running();
	// Waits for the end, collecting the rest of the output; kills the child
	// and returns false if it has not ended within seconds.
	bool finish(double seconds);
	// "" when the child ended normally with code, else what happened instead.
	std::string check_exit(int code) const;

private:
	int out_fd = -1, err_fd = -1;
	bool reaped = false;
	void pump(int timeout_ms);
};

// Runs argv (from dir, if given) to its end, at most seconds; its exit code,
// or -1. output gets its standard output and error.
int run(const std::vector<std::string> &argv, const std::vector<std::string> &env,
	std::string *output = nullptr, double seconds = exit_deadline, const std::string &dir = "");

// A private Xvfb on a display number of its own.
struct XServer {
	std::string display;	// ":N" once started

	XServer() = default;
	XServer(const XServer &) = delete;
	XServer &operator=(const XServer &) = delete;
	~XServer();

	// width x height x 24 bits; false if no server could be started.
	bool start(int width, int height);
	// The test's environment without anything that steers the programs under
	// test (display, SDL, back end and sanitizer settings), with DISPLAY set
	// to this server and leaks not looked for: SDL and the X libraries leave
	// blocks behind at exit that no rule can name.
	std::vector<std::string> env(const std::vector<std::string> &extra = {}) const;
	// Runs xdotool with these arguments; "" on success, else its complaint.
	std::string xdotool(const std::string &args) const;
	// The first visible window whose name matches the regular expression,
	// waiting up to seconds; 0 if none came.
	unsigned long find_window(const std::string &name, double seconds = start_deadline) const;
	bool window_exists(unsigned long window) const;
	// Asks the window to close, as a window manager does.
	void close_window(unsigned long window) const;
	// The pointer's position relative to the window.
	bool pointer(unsigned long window, int *x, int *y) const;
	// The window's content.
	bool shot(unsigned long window, Image *img) const;

private:
	pid_t pid = -1;
	void *dpy = nullptr;	// our own connection, for reading windows
};

// Output of a test, kept where a failing test can show it: a scratch
// directory removed at the end.
struct TempDir {
	std::string path;
	TempDir();
	~TempDir();
	TempDir(const TempDir &) = delete;
	TempDir &operator=(const TempDir &) = delete;
};

std::string read_file(const std::string &path);

} // namespace harness

#endif
