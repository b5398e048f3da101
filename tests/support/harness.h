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
constexpr double start_deadline = 60; // a program's window, first frames
constexpr double input_deadline = 30; // input taking effect, a view settling
constexpr double exit_deadline = 30;  // a program ending

// Polls cond every poll seconds until it holds or seconds have passed;
// returns its last value.
bool wait_until(const std::function<bool()> &cond, double seconds, double poll = 0.05);

struct Image {
	int w = 0, h = 0;
	std::vector<unsigned char> rgb; // w * h * 3
};

// 8-bit PNGs, palette indices or grey levels: the capture tool's frames and
// DOSBox's screenshots; what is written has at most 256 colours.
bool read_png(const std::string &path, Image *img);
bool write_png(const std::string &path, const Image &img);
// Pixels whose colours differ in their top bits bits of any channel; -1 when
// the sizes differ. bits 6 compares what a VGA DAC can show.
long differing(const Image &a, const Image &b, int bits = 8);
int colours(const Image &img);
// The index of the image in imgs that differs from img in the fewest pixels.
size_t nearest(const Image &img, const std::vector<Image> &imgs, int bits = 8);
// The capture tool's images of the poses in list ("X Z YAW PITCH" lines),
// enlarged scale times; written in dir, empty if the tool failed.
std::vector<Image> capture_poses(const std::string &capture, const std::string &list, int scale,
	const std::string &dir);
// Takes shots until two in a row are equal (the view has stopped changing);
// img gets the last. False if shot failed or the view never settled.
bool steady_shot(const std::function<bool(Image *)> &shot, Image *img, double seconds = input_deadline);
// Keeps an image where a failing test can show it; returns a note naming it.
std::string keep_image(const Image &img, const std::string &name);

// A child process with its standard output and error read through pipes.
struct Process {
	pid_t pid = -1;
	int status = -1; // as from waitpid, once finished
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

// The test's environment without anything that steers the programs under
// test (display, SDL, back end and sanitizer settings), plus extra. Leaks are
// not looked for: SDL and the X libraries leave blocks behind at exit that no
// rule can name.
std::vector<std::string> program_env(const std::vector<std::string> &extra = {});

// A private Xvfb on a display number of its own.
struct XServer {
	std::string display; // ":N" once started

	XServer() = default;
	XServer(const XServer &) = delete;
	XServer &operator=(const XServer &) = delete;
	~XServer();

	// width x height x 24 bits; false if no server could be started.
	bool start(int width, int height);
	// program_env with DISPLAY set to this server.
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
	void *dpy = nullptr; // our own connection, for reading windows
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

// DOSBox running one DOS program from a scratch folder mounted as C:. The
// program runs under PROBE.COM, which puts its standard output and error in
// C:\OUT.TXT and C:\ERR.TXT and then writes C:\RESULT.TXT ("name value"
// lines: exit, mode, bios-ticks, timer-vector, keyboard-vector,
// timer-count-max, ...); DOSBox ends after it.
struct DosBox {
	TempDir tmp;
	std::string c; // the host folder that is C:
	Process p;
	unsigned long window = 0;

	DosBox();
	// Copies a file or a folder (with everything in it) into C:\ under the
	// name given, which DOS sees in capitals.
	bool add(const std::string &from, const std::string &name);
	// Starts DOSBox through runner (the DOS tree's dosbox_run.sh) running
	// "PROBE command", in a window on x (its keyboard focus once it is up),
	// or headless when x is null.
	bool start(const std::string &runner, const std::string &probe, const std::string &command,
		const XServer *x);
	// DOSBox's own screenshot (Ctrl+F5): the emulated screen, exact, 320 x
	// 200 in mode 13h and larger in text modes. Needs the window.
	bool screenshot(Image *img);
	// Waits for DOSBox to end and reads RESULT.TXT; false if it did not end
	// or the probe wrote no result.
	bool finish(double seconds = exit_deadline);
	// A value from RESULT.TXT, or "" if it has none.
	std::string result(const std::string &name) const;
	std::string out() const;
	std::string err() const;
	// What a failing test shows: DOSBox's own output, the program's, the result.
	std::string report() const;

      private:
	const XServer *x = nullptr;
	int shots = 0;
	std::string results;
};

} // namespace harness

#endif
