// Tests of the SDL back end of the platform services, run headless on SDL's
// dummy video driver with input injected into SDL's event queue.
#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>

#include <SDL.h>
#include <gtest/gtest.h>

#include "platform.h"

#ifdef __SANITIZE_ADDRESS__
/* SDL and the libraries it loads keep some memory until exit; only leaks
 * below our own code count. Full unwinding lets the rules see SDL's frames. */
extern "C" const char *__asan_default_options()
{
	return "fast_unwind_on_malloc=0";
}
extern "C" const char *__lsan_default_options()
{
	return "print_suppressions=0";
}
extern "C" const char *__lsan_default_suppressions()
{
	return "leak:libSDL2\nleak:libSDL-1.2\nleak:libdbus\nleak:libX11\n";
}
#endif

/* SDL's tick count as the back end sees it: a clock that stands still until a
 * test moves it, so that no verdict depends on how fast the machine runs. SDL
 * itself keeps its own. */
static Uint32 ticks;
extern "C" Uint32 SDL_GetTicks()
{
	return ticks;
}

/* Every call of the back end that makes SDL redraw the window, counted on
 * its way to SDL: a frame shown, part of the window updated, or the window's
 * own colours changed (the physical palette). SDL's calls to itself inside
 * one of them are not counted again. */
static struct {
	int depth;
	int flips, updates, phys_pal_calls, phys_pal_entries;
	SDL_Color last_phys[256];
} redraws;

struct sdl_call {
	bool outer;
	sdl_call() : outer(redraws.depth++ == 0) {}
	~sdl_call() { redraws.depth--; }
};

template<class F>
static F real(const char *name)
{
	return (F)dlsym(RTLD_NEXT, name);
}

extern "C" int SDL_SetPalette(SDL_Surface *s, int flags, SDL_Color *colors, int first, int n)
{
	sdl_call c;
	if(c.outer && (flags & SDL_PHYSPAL)) {
		redraws.phys_pal_calls++;
		redraws.phys_pal_entries += n;
		for(int i = 0; i < n; i++)
			if(first + i >= 0 && first + i < 256) redraws.last_phys[first + i] = colors[i];
	}
	return real<int (*)(SDL_Surface *, int, SDL_Color *, int, int)>("SDL_SetPalette")(s, flags, colors, first, n);
}

extern "C" int SDL_SetColors(SDL_Surface *s, SDL_Color *colors, int first, int n)
{
	sdl_call c;
	if(c.outer) {
		redraws.phys_pal_calls++;
		redraws.phys_pal_entries += n;
	}
	return real<int (*)(SDL_Surface *, SDL_Color *, int, int)>("SDL_SetColors")(s, colors, first, n);
}

extern "C" int SDL_Flip(SDL_Surface *s)
{
	sdl_call c;
	redraws.flips += c.outer;
	return real<int (*)(SDL_Surface *)>("SDL_Flip")(s);
}

extern "C" void SDL_UpdateRect(SDL_Surface *s, Sint32 x, Sint32 y, Uint32 w, Uint32 h)
{
	sdl_call c;
	redraws.updates += c.outer;
	real<void (*)(SDL_Surface *, Sint32, Sint32, Uint32, Uint32)>("SDL_UpdateRect")(s, x, y, w, h);
}

extern "C" void SDL_UpdateRects(SDL_Surface *s, int n, SDL_Rect *rects)
{
	sdl_call c;
	redraws.updates += c.outer;
	real<void (*)(SDL_Surface *, int, SDL_Rect *)>("SDL_UpdateRects")(s, n, rects);
}

namespace {

const int headless = setenv("SDL_VIDEODRIVER", "dummy", 1);

void push_key(int type, int sym)
{
	SDL_Event e;
	memset(&e, 0, sizeof e);
	e.type = type;
	e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
	e.key.keysym.sym = (SDLKey)sym;
	ASSERT_EQ(SDL_PushEvent(&e), 0);
}

void push_motion(int x, int y)
{
	SDL_Event e;
	memset(&e, 0, sizeof e);
	e.type = SDL_MOUSEMOTION;
	e.motion.x = x;
	e.motion.y = y;
	ASSERT_EQ(SDL_PushEvent(&e), 0);
}

void push_button(int type, int button, int x = 0, int y = 0)
{
	SDL_Event e;
	memset(&e, 0, sizeof e);
	e.type = type;
	e.button.button = button;
	e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
	e.button.x = x;
	e.button.y = y;
	ASSERT_EQ(SDL_PushEvent(&e), 0);
}

void push_quit()
{
	SDL_Event e;
	memset(&e, 0, sizeof e);
	e.type = SDL_QUIT;
	ASSERT_EQ(SDL_PushEvent(&e), 0);
}

void set_env(const char *name, const char *value)
{
	if(value) {
		setenv(name, value, 1);
	} else {
		unsetenv(name);
	}
}

/* The application's start-up, in a 960 x 600 window. */
struct Sdl : ::testing::Test {
	void SetUp() override
	{
		ASSERT_EQ(headless, 0);
		set_env("DOSEMU_DOUBLESIZE", nullptr);
		set_env("DOSEMU_FULLSCREEN", nullptr);
		set_env("DOSEMU_SCALE", "3");
		init_timer(100);
		ASSERT_EQ(kb_init(16), 0);
		ASSERT_EQ(set_video_mode(0x13), 0);
		ASSERT_NE(SDL_GetVideoSurface(), nullptr);
		while(kb_getkey() != -1) {
		}
	}
	void TearDown() override
	{
		set_env("DOSEMU_SCALE", nullptr);
		set_video_mode(3);
	}
};

/* Runs a check in a freshly started copy of this test program, where the
 * back end's state is that of program start. The check returns its exit
 * status. */
#define IN_FRESH_PROCESS(check, status) \
	do { \
		GTEST_FLAG_SET(death_test_style, "threadsafe"); \
		EXPECT_EXIT(exit(check()), ::testing::ExitedWithCode(status), ""); \
	} while(0)

TEST_F(Sdl, NothingHappensWithoutInput)
{
	EXPECT_EQ(kb_getkey(), -1);
	EXPECT_EQ(kb_isdown(-1), 0);
	EXPECT_EQ(kbhit(), 0);
	EXPECT_EQ(have_mouse(), 1);
	EXPECT_EQ(read_mouse(nullptr, nullptr), 0);
	wait_vsync();
}

TEST_F(Sdl, FirstPressIsPendingAndEveryKeyIsHeld)
{
	push_key(SDL_KEYDOWN, 'a');
	push_key(SDL_KEYDOWN, 'w');
	EXPECT_EQ(kb_getkey(), 'a');
	EXPECT_EQ(kb_getkey(), -1);
	EXPECT_EQ(kb_isdown('a'), 1);
	EXPECT_EQ(kb_isdown('w'), 1);
	EXPECT_EQ(kb_isdown('W'), 0);
	EXPECT_EQ(kb_isdown(-1), 2);
}

TEST_F(Sdl, HeldCountFollowsPressesAndReleases)
{
	struct step {
		int type, sym;
		int held;   /* kb_isdown(-1) afterwards */
		int a_down; /* kb_isdown('a') afterwards */
	};
	static const step steps[] = {
		{SDL_KEYUP, 'b', 0, 0}, /* released, never pressed */
		{SDL_KEYDOWN, 'a', 1, 1},
		{SDL_KEYDOWN, 'a', 1, 1}, /* a second down of a held key */
		{SDL_KEYDOWN, 's', 2, 1},
		{SDL_KEYUP, 'b', 2, 1},
		{SDL_KEYUP, 'a', 1, 0},
		{SDL_KEYUP, 'a', 1, 0},
		{SDL_KEYUP, 's', 0, 0},
		{SDL_KEYUP, 's', 0, 0},
	};
	int n = 0;
	for(const step &s : steps) {
		SCOPED_TRACE(n++);
		push_key(s.type, s.sym);
		kb_getkey();
		EXPECT_EQ(kb_isdown(-1), s.held);
		EXPECT_EQ(kb_isdown('a'), s.a_down);
	}
}

TEST_F(Sdl, KeysBeyondTheTableArePressesWithoutHeldState)
{
	/* left shift, then the largest symbol an SDLKey can hold */
	push_key(SDL_KEYDOWN, SDLK_LSHIFT);
	push_key(SDL_KEYDOWN, 'w');
	EXPECT_EQ(kb_getkey(), SDLK_LSHIFT);
	EXPECT_EQ(kb_isdown(-1), 1);
	EXPECT_EQ(kb_isdown(SDLK_LSHIFT), 0);
	EXPECT_EQ(kb_isdown(-2), 0);

	push_key(SDL_KEYDOWN, 511);
	EXPECT_EQ(kb_getkey(), 511);
	push_key(SDL_KEYUP, 511);
	push_key(SDL_KEYUP, SDLK_LSHIFT);
	kb_getkey();
	EXPECT_EQ(kb_isdown(-1), 1);
	EXPECT_EQ(kb_isdown('w'), 1);
}

TEST_F(Sdl, WindowCloseIsAnEscPress)
{
	push_quit();
	EXPECT_EQ(kb_getkey(), 27);
	EXPECT_EQ(kb_isdown(27), 0);
	EXPECT_EQ(kb_getkey(), -1);

	/* it wins over a press still waiting */
	push_key(SDL_KEYDOWN, 'q');
	push_quit();
	EXPECT_EQ(kb_getkey(), 27);
}

TEST_F(Sdl, KbhitLeavesThePressWaitingAndGetchTakesIt)
{
	push_key(SDL_KEYDOWN, 'x');
	EXPECT_EQ(kbhit(), 1);
	EXPECT_EQ(kbhit(), 1);
	EXPECT_EQ(getch(), 'x');
	EXPECT_EQ(kbhit(), 0);

	/* getch waits for the event queue itself */
	push_key(SDL_KEYUP, 'x');
	push_key(SDL_KEYDOWN, 'y');
	EXPECT_EQ(getch(), 'y');
	EXPECT_EQ(kb_getkey(), -1);
}

TEST_F(Sdl, MousePositionIsInFramePixels)
{
	struct mcase {
		const char *scale;
		int wx, wy;
		int x, y;
	};
	static const mcase cases[] = {
		{"3", 959, 599, 319, 199},
		{"3", 0, 0, 0, 0},
		{"3", 5, 8, 1, 2},
		{"2", 639, 101, 319, 50},
		{"1", 17, 33, 17, 33},
	};
	for(const mcase &c : cases) {
		SCOPED_TRACE(c.wx);
		set_env("DOSEMU_SCALE", c.scale);
		set_video_mode(0x13);
		push_motion(c.wx, c.wy);
		kb_getkey();
		int x = -1, y = -1;
		EXPECT_EQ(read_mouse(&x, &y), 0);
		EXPECT_EQ(x, c.x);
		EXPECT_EQ(y, c.y);
	}
}

TEST_F(Sdl, ButtonMask)
{
	struct step {
		int type, button;
		int mask;
	};
	static const step steps[] = {
		{SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1},
		{SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 3},
		{SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 7},
		{SDL_MOUSEBUTTONDOWN, SDL_BUTTON_WHEELUP, 7},
		{SDL_MOUSEBUTTONUP, SDL_BUTTON_WHEELDOWN, 7},
		{SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 6},
		{SDL_MOUSEBUTTONUP, SDL_BUTTON_MIDDLE, 2},
		{SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 0},
		{SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 0},
		{SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 4},
	};
	push_motion(30, 60);
	int n = 0;
	for(const step &s : steps) {
		SCOPED_TRACE(n++);
		/* the position carried by button events is not used */
		push_button(s.type, s.button, 900, 500);
		EXPECT_EQ(kb_getkey(), -1);
		int x, y;
		EXPECT_EQ(read_mouse(&x, &y), s.mask);
		EXPECT_EQ(x, 10);
		EXPECT_EQ(y, 20);
	}
	EXPECT_EQ(read_mouse(nullptr, nullptr), 4);
}

TEST_F(Sdl, SetMouseMovesThePointerAndHidesTheCursor)
{
	push_motion(3, 3);
	kb_getkey();
	ticks += 5; /* a hide at clock time 0 would read as none pending */
	set_mouse(160, 100);
	int x, y;
	read_mouse(&x, &y);
	EXPECT_EQ(x, 160);
	EXPECT_EQ(y, 100);
	EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);

	/* the warp's own motion event lands on the same frame pixel */
	kb_getkey();
	read_mouse(&x, &y);
	EXPECT_EQ(x, 160);
	EXPECT_EQ(y, 100);
	EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);

	/* shown again once events are processed more than three seconds later */
	ticks += 3000;
	kb_getkey();
	EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
	ticks += 1;
	kb_getkey();
	EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
}

TEST_F(Sdl, ScaleAndFullScreenFromTheEnvironment)
{
	struct step {
		const char *doublesize, *scale;
		int want;
	};
	/* each step keeps the scale that the steps before it left */
	static const step steps[] = {
		{nullptr, "0", 3},
		{nullptr, "-2", 3},
		{nullptr, "many", 3},
		{"", "0", 2},
		{"", "4", 4},
		{nullptr, " +5", 5},
		{nullptr, "1", 1},
		{nullptr, "6x", 6},
		{nullptr, nullptr, 6},
		{"yes", nullptr, 2},
		{nullptr, "99999999999", 2},
	};
	for(const step &s : steps) {
		SCOPED_TRACE(s.scale ? s.scale : "(unset)");
		set_env("DOSEMU_DOUBLESIZE", s.doublesize);
		set_env("DOSEMU_SCALE", s.scale);
		set_video_mode(0x13);
		SDL_Surface *surf = SDL_GetVideoSurface();
		ASSERT_NE(surf, nullptr);
		EXPECT_EQ(surf->w, 320 * s.want);
		EXPECT_EQ(surf->h, 200 * s.want);
		EXPECT_EQ(surf->flags & SDL_FULLSCREEN, 0u);
	}
	set_env("DOSEMU_DOUBLESIZE", nullptr);
	set_env("DOSEMU_FULLSCREEN", "");
	set_video_mode(0x13);
	EXPECT_NE(SDL_GetVideoSurface()->flags & SDL_FULLSCREEN, 0u);
}

int default_window_scale()
{
	unsetenv("DOSEMU_SCALE");
	unsetenv("DOSEMU_DOUBLESIZE");
	set_video_mode(0x13);
	SDL_Surface *surf = SDL_GetVideoSurface();
	char *title = nullptr;
	SDL_WM_GetCaption(&title, nullptr);
	int ok = surf && surf->h * 320 == surf->w * 200 && title && !strcmp(title, "Marlcrest");
	return ok ? surf->w / 320 : 100;
}

TEST(SdlStart, WindowIs960By600AndCaptioned)
{
	IN_FRESH_PROCESS(default_window_scale, 3);
}

TEST_F(Sdl, CopyFrameEnlargesByReplication)
{
	static unsigned char frame[64000];
	for(int r = 0; r < 200; r++)
		for(int c = 0; c < 320; c++) frame[r * 320 + c] = (unsigned char)(r * 7 + c * 13);
	for(const char *scale : {"1", "2", "3"}) {
		SCOPED_TRACE(scale);
		int s = atoi(scale);
		set_env("DOSEMU_SCALE", scale);
		set_video_mode(0x13);
		SDL_Surface *surf = SDL_GetVideoSurface();
		ASSERT_EQ(surf->w, 320 * s);
		copy_frame(frame);
		SDL_LockSurface(surf);
		const unsigned char *px = (const unsigned char *)surf->pixels;
		int bad = 0;
		for(int r = 0; r < surf->h; r++)
			for(int c = 0; c < surf->w; c++)
				bad += px[r * surf->pitch + c] != frame[(r / s) * 320 + c / s];
		SDL_UnlockSurface(surf);
		EXPECT_EQ(bad, 0);
	}
}

TEST_F(Sdl, PaletteEntriesAreCheckedByReadingThemBack)
{
	SDL_Palette *pal = SDL_GetVideoSurface()->format->palette;
	ASSERT_NE(pal, nullptr);
	ASSERT_EQ(pal->ncolors, 256);

	::testing::internal::CaptureStderr();
	set_pal_entry(5, 10, 20, 300);
	static const pal_color colors[] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
	set_palette(254, colors, 4);
	set_palette(0, colors, 0);
	std::string err = ::testing::internal::GetCapturedStderr();

	EXPECT_EQ(pal->colors[5].r, 10);
	EXPECT_EQ(pal->colors[5].g, 20);
	EXPECT_EQ(pal->colors[5].b, 44);
	EXPECT_EQ(pal->colors[254].b, 3);
	EXPECT_EQ(pal->colors[255].b, 6);
	/* entries 256 and 257 do not exist: one message each, and the loop went on */
	EXPECT_EQ(err, "set_palette failed to set the required color\n"
		       "set_palette failed to set the required color\n");

	::testing::internal::CaptureStderr();
	set_pal_entry(-1, 1, 1, 1);
	EXPECT_EQ(::testing::internal::GetCapturedStderr(), "set_palette failed to set the required color\n");
}

/* The program's palette upload, 256 entries one by one, used to redraw the
 * whole window for each (seconds under a display without a GPU). It now
 * redraws nothing; the next frame sets the window's colours once, all of
 * them as uploaded, and later frames only while entries keep changing. */
TEST_F(Sdl, PaletteUploadRedrawsNothingAndTheNextFrameShowsItOnce)
{
	static unsigned char frame[64000];
	copy_frame(frame);
	memset(&redraws, 0, sizeof redraws);
	for(int i = 0; i < 256; i++) set_pal_entry(i, i, 255 - i, i / 2);
	EXPECT_EQ(redraws.phys_pal_calls + redraws.flips + redraws.updates, 0);

	copy_frame(frame);
	EXPECT_EQ(redraws.phys_pal_calls, 1);
	EXPECT_EQ(redraws.phys_pal_entries, 256);
	EXPECT_EQ(redraws.flips, 1);
	for(int i = 0; i < 256; i++) {
		SCOPED_TRACE(i);
		EXPECT_EQ(redraws.last_phys[i].r, i);
		EXPECT_EQ(redraws.last_phys[i].g, 255 - i);
		EXPECT_EQ(redraws.last_phys[i].b, i / 2);
	}

	copy_frame(frame);
	EXPECT_EQ(redraws.phys_pal_calls, 1);
	set_pal_entry(7, 1, 2, 3);
	copy_frame(frame);
	EXPECT_EQ(redraws.phys_pal_calls, 2);
	EXPECT_EQ(redraws.last_phys[7].b, 3);
	EXPECT_EQ(redraws.flips, 3);
	EXPECT_EQ(redraws.updates, 0);
}

TEST_F(Sdl, TextModeClosesTheWindowAndMayBeRepeated)
{
	static unsigned char frame[64000];
	set_video_mode(3);
	EXPECT_EQ(SDL_WasInit(SDL_INIT_EVERYTHING), 0u);
	EXPECT_EQ(set_video_mode(3), 0);
	/* no window: nothing to draw into or to colour */
	copy_frame(frame);
	::testing::internal::CaptureStderr();
	set_pal_entry(1, 2, 3, 4);
	EXPECT_EQ(::testing::internal::GetCapturedStderr(), "set_palette failed to set the required color\n");

	/* a later call brings SDL back */
	kb_init(16);
	EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u);
}

TEST_F(Sdl, ClockCountsFromTheLastReset)
{
	::testing::internal::CaptureStdout();
	reset_timer();
	unsigned long t0 = get_msec();
	std::string out = ::testing::internal::GetCapturedStdout();
	EXPECT_EQ(out, "resetting timer: " + std::to_string(ticks) + ", 0\n");
	EXPECT_EQ(t0, 0ul);
	ticks += 30;
	EXPECT_EQ(get_msec(), 30ul);
}

/* The default window, unscaled by the environment, with the clock started. */
void open_clocked_window()
{
	unsetenv("DOSEMU_SCALE");
	unsetenv("DOSEMU_DOUBLESIZE");
	unsetenv("DOSEMU_FULLSCREEN");
	set_video_mode(0x13);
	init_timer(100);
}

/* Five frames shown at once, then one 1.25 seconds later: the report counts
 * the five, not the one that triggers it. The next comes once more than a
 * second has passed since, counting the frames in between. */
int frame_rate_report()
{
	static unsigned char frame[64000];
	open_clocked_window();
	::testing::internal::CaptureStdout();
	for(int i = 0; i < 5; i++) copy_frame(frame);
	std::string quiet = ::testing::internal::GetCapturedStdout();
	ticks += 1250;
	::testing::internal::CaptureStdout();
	copy_frame(frame);
	std::string first = ::testing::internal::GetCapturedStdout();
	::testing::internal::CaptureStdout();
	for(int i = 0; i < 3; i++) {
		ticks += 333;
		copy_frame(frame);
	}
	std::string within = ::testing::internal::GetCapturedStdout();
	ticks += 1; /* 1000 ms after the first report */
	::testing::internal::CaptureStdout();
	copy_frame(frame);
	std::string second = ::testing::internal::GetCapturedStdout();
	set_video_mode(3);

	if(!quiet.empty()) return 1;
	if(first != "framerate: 4.0      \r") return 2;
	if(!within.empty()) return 3;
	if(second != "framerate: 3.0      \r") return 4;
	return 0;
}

TEST(SdlStart, FrameRateIsReportedOnceASecond)
{
	IN_FRESH_PROCESS(frame_rate_report, 0);
}

/* A clock restarted behind the last report: the report waits (the time since
 * it is negative, compared signed), while a pending cursor re-show happens at
 * once (the time since the hide is huge, compared unsigned). */
int clock_reset_after_report()
{
	static unsigned char frame[64000];
	open_clocked_window();
	ticks += 1050;
	set_mouse(10, 10);
	::testing::internal::CaptureStdout();
	copy_frame(frame);
	std::string first = ::testing::internal::GetCapturedStdout();
	reset_timer();
	::testing::internal::CaptureStdout();
	for(int i = 0; i < 3; i++) copy_frame(frame);
	std::string after = ::testing::internal::GetCapturedStdout();
	kb_getkey();
	int shown = SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE;
	set_video_mode(3);

	if(first.rfind("framerate: ", 0) != 0) return 1;
	if(!after.empty()) return 2;
	if(!shown) return 3;
	return 0;
}

TEST(SdlStart, ClockResetBehindTheLastReportHoldsTheReport)
{
	IN_FRESH_PROCESS(clock_reset_after_report, 0);
}

/* The clock is 32 bits wide: across its wrap the next report still comes a
 * second after the last one, and a hidden cursor stays hidden for 3 seconds. */
int clock_wrap()
{
	static unsigned char frame[64000];
	open_clocked_window();
	/* the clock half a second before its wrap, with reports on the way */
	::testing::internal::CaptureStdout();
	Uint32 start = ticks;
	for(Uint32 ahead : {0x60000000u, 0xC0000000u, 0xFFFFFFFFu - 500}) {
		ticks = start + ahead;
		copy_frame(frame);
	}
	std::string before = ::testing::internal::GetCapturedStdout();
	set_mouse(10, 10);
	ticks += 1050;
	unsigned long now = get_msec();
	::testing::internal::CaptureStdout();
	copy_frame(frame);
	std::string after = ::testing::internal::GetCapturedStdout();
	kb_getkey();
	int hidden = SDL_ShowCursor(SDL_QUERY) == SDL_DISABLE;
	set_video_mode(3);

	if(now != 549) return 1; /* the clock has wrapped */
	if(before.rfind("framerate: ") != 2 * strlen("framerate: 0.0      \r")) return 2;
	if(after.rfind("framerate: ", 0) != 0) return 3;
	if(!hidden) return 4;
	return 0;
}

TEST(SdlStart, ClockWrapKeepsReportsAndCursorOnTime)
{
	IN_FRESH_PROCESS(clock_wrap, 0);
}

/* A fatal-signal handler as the program has one. */
void fatal_handler(int)
{
	fatal_exit("interrupted\n");
}

void signal_then_wait(bool in_sdl)
{
	set_video_mode(0x13);
	signal(SIGALRM, fatal_handler);
	itimerval t = {{0, 0}, {0, 50000}};
	setitimer(ITIMER_REAL, &t, nullptr);
	if(in_sdl) getch();
	for(;;) pause();
}

/* Interrupted inside SDL (getch waits in SDL_WaitEvent) or outside it, the
 * exit writes its message and ends the process with status 1 at once. */
TEST(SdlSignal, FatalExitFromAHandlerWritesTheMessageAndEnds)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	for(bool in_sdl : {true, false}) {
		SCOPED_TRACE(in_sdl ? "inside SDL" : "outside SDL");
		EXPECT_EXIT(signal_then_wait(in_sdl), ::testing::ExitedWithCode(1), "^interrupted\n$");
	}
}

} // namespace
