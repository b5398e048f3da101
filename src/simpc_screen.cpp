// simpc_screen: the simulated PC's monitor, keyboard and mouse: an SDL window
// showing video memory through the DAC, key events sent as set-1 scan codes.
#include "simpc_screen.h"

#include <SDL.h>
#include <atomic>
#include <future>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <thread>
#include <unistd.h>

#include "simpc.h"

namespace {

enum {
	SCALE = 3,
	WIN_W = 320 * SCALE,
	WIN_H = 200 * SCALE,
	EDGE = 24
};

struct keymap {
	int sym;
	uint8_t scancode;
	bool extended;
};

// clang-format off
const keymap keys[] = {
	{SDLK_ESCAPE, 0x01, false}, {SDLK_1, 0x02, false}, {SDLK_2, 0x03, false},
	{SDLK_3, 0x04, false}, {SDLK_4, 0x05, false}, {SDLK_5, 0x06, false},
	{SDLK_6, 0x07, false}, {SDLK_7, 0x08, false}, {SDLK_8, 0x09, false},
	{SDLK_9, 0x0A, false}, {SDLK_0, 0x0B, false}, {SDLK_MINUS, 0x0C, false},
	{SDLK_EQUALS, 0x0D, false}, {SDLK_BACKSPACE, 0x0E, false}, {SDLK_TAB, 0x0F, false},
	{SDLK_q, 0x10, false}, {SDLK_w, 0x11, false}, {SDLK_e, 0x12, false},
	{SDLK_r, 0x13, false}, {SDLK_t, 0x14, false}, {SDLK_y, 0x15, false},
	{SDLK_u, 0x16, false}, {SDLK_i, 0x17, false}, {SDLK_o, 0x18, false},
	{SDLK_p, 0x19, false}, {SDLK_LEFTBRACKET, 0x1A, false}, {SDLK_RIGHTBRACKET, 0x1B, false},
	{SDLK_RETURN, 0x1C, false}, {SDLK_LCTRL, 0x1D, false}, {SDLK_a, 0x1E, false},
	{SDLK_s, 0x1F, false}, {SDLK_d, 0x20, false}, {SDLK_f, 0x21, false},
	{SDLK_g, 0x22, false}, {SDLK_h, 0x23, false}, {SDLK_j, 0x24, false},
	{SDLK_k, 0x25, false}, {SDLK_l, 0x26, false}, {SDLK_SEMICOLON, 0x27, false},
	{SDLK_QUOTE, 0x28, false}, {SDLK_BACKQUOTE, 0x29, false}, {SDLK_LSHIFT, 0x2A, false},
	{SDLK_BACKSLASH, 0x2B, false}, {SDLK_z, 0x2C, false}, {SDLK_x, 0x2D, false},
	{SDLK_c, 0x2E, false}, {SDLK_v, 0x2F, false}, {SDLK_b, 0x30, false},
	{SDLK_n, 0x31, false}, {SDLK_m, 0x32, false}, {SDLK_COMMA, 0x33, false},
	{SDLK_PERIOD, 0x34, false}, {SDLK_SLASH, 0x35, false}, {SDLK_RSHIFT, 0x36, false},
	{SDLK_KP_MULTIPLY, 0x37, false}, {SDLK_LALT, 0x38, false}, {SDLK_SPACE, 0x39, false},
	{SDLK_CAPSLOCK, 0x3A, false}, {SDLK_F1, 0x3B, false}, {SDLK_F2, 0x3C, false},
	{SDLK_F3, 0x3D, false}, {SDLK_F4, 0x3E, false}, {SDLK_F5, 0x3F, false},
	{SDLK_F6, 0x40, false}, {SDLK_F7, 0x41, false}, {SDLK_F8, 0x42, false},
	{SDLK_F9, 0x43, false}, {SDLK_F10, 0x44, false}, {SDLK_NUMLOCK, 0x45, false},
	{SDLK_SCROLLOCK, 0x46, false}, {SDLK_KP7, 0x47, false}, {SDLK_KP8, 0x48, false},
	{SDLK_KP9, 0x49, false}, {SDLK_KP_MINUS, 0x4A, false}, {SDLK_KP4, 0x4B, false},
	{SDLK_KP5, 0x4C, false}, {SDLK_KP6, 0x4D, false}, {SDLK_KP_PLUS, 0x4E, false},
	{SDLK_KP1, 0x4F, false}, {SDLK_KP2, 0x50, false}, {SDLK_KP3, 0x51, false},
	{SDLK_KP0, 0x52, false}, {SDLK_KP_PERIOD, 0x53, false}, {SDLK_SYSREQ, 0x54, false},
	{SDLK_F11, 0x57, false}, {SDLK_F12, 0x58, false},
	{SDLK_KP_ENTER, 0x1C, true}, {SDLK_RCTRL, 0x1D, true}, {SDLK_KP_DIVIDE, 0x35, true},
	{SDLK_PRINT, 0x37, true}, {SDLK_RALT, 0x38, true}, {SDLK_HOME, 0x47, true},
	{SDLK_UP, 0x48, true}, {SDLK_PAGEUP, 0x49, true}, {SDLK_LEFT, 0x4B, true},
	{SDLK_RIGHT, 0x4D, true}, {SDLK_END, 0x4F, true}, {SDLK_DOWN, 0x50, true},
	{SDLK_PAGEDOWN, 0x51, true}, {SDLK_INSERT, 0x52, true}, {SDLK_DELETE, 0x53, true},
	{SDLK_LSUPER, 0x5B, true}, {SDLK_RSUPER, 0x5C, true}, {SDLK_MENU, 0x5D, true},
};
// clang-format on

struct {
	std::thread thread;
	std::atomic<bool> stop;
	const keymap *bysym[SDLK_LAST];
	bool held[SDLK_LAST];
	int mx_rest, my_rest; // motion not yet worth a driver unit
	bool skip_warp;
	uint8_t pixels[64000];
	uint8_t dac[256][3], shown_dac[256][3];
	bool dac_valid;
} scr;

void send_key(int sym, bool down)
{
	if(sym <= 0 || sym >= SDLK_LAST || !scr.bysym[sym])
		return;
	const keymap *k = scr.bysym[sym];
	scr.held[sym] = down;
	simpc_key(k->scancode, k->extended, down);
}

// The driver counts 640 units across the 320-pixel mode 13h screen.
void pointer_motion(const SDL_MouseMotionEvent &m)
{
	if(scr.skip_warp && m.x == WIN_W / 2 && m.y == WIN_H / 2) {
		scr.skip_warp = false;
		return;
	}
	scr.mx_rest += 2 * m.xrel;
	scr.my_rest += m.yrel;
	int dx = scr.mx_rest / SCALE, dy = scr.my_rest / SCALE;
	scr.mx_rest -= dx * SCALE;
	scr.my_rest -= dy * SCALE;
	if(dx || dy)
		simpc_mouse_move(dx, dy);
	// Keep the host pointer inside the window so that motion never runs out.
	if(m.x < EDGE || m.y < EDGE || m.x >= WIN_W - EDGE || m.y >= WIN_H - EDGE) {
		scr.skip_warp = true;
		SDL_WarpMouse(WIN_W / 2, WIN_H / 2);
	}
}

void update_buttons()
{
	Uint8 b = SDL_GetMouseState(nullptr, nullptr);
	int mask = 0;
	if(b & SDL_BUTTON(1))
		mask |= 1;
	if(b & SDL_BUTTON(3))
		mask |= 2;
	if(b & SDL_BUTTON(2))
		mask |= 4;
	simpc_mouse_buttons(mask);
}

void pump_events()
{
	SDL_Event ev;
	while(SDL_PollEvent(&ev)) {
		switch(ev.type) {
		case SDL_KEYDOWN:
		case SDL_KEYUP:
			send_key(ev.key.keysym.sym, ev.type == SDL_KEYDOWN);
			break;
		case SDL_MOUSEMOTION:
			pointer_motion(ev.motion);
			break;
		case SDL_MOUSEBUTTONDOWN:
		case SDL_MOUSEBUTTONUP:
			update_buttons();
			break;
		case SDL_ACTIVEEVENT:
			// Keys let go outside the window would stay held on the PC.
			if((ev.active.state & SDL_APPINPUTFOCUS) && !ev.active.gain)
				for(int s = 0; s < SDLK_LAST; s++)
					if(scr.held[s])
						send_key(s, false);
			break;
		case SDL_QUIT:
			// Closing the window is Ctrl+C for the program on this PC.
			kill(getpid(), SIGINT);
			break;
		default:
			break;
		}
	}
}

void show(SDL_Surface *screen)
{
	bool graphics = simpc_video_mode() == 0x13;
	if(graphics) {
		simpc_scanout(scr.pixels, scr.dac);
	} else {
		// Text mode is not drawn: the monitor shows black.
		memset(scr.pixels, 0, sizeof scr.pixels);
		memset(scr.dac, 0, sizeof scr.dac);
	}
	if(!scr.dac_valid || memcmp(scr.dac, scr.shown_dac, sizeof scr.dac)) {
		SDL_Color cols[256];
		for(int i = 0; i < 256; i++) {
			cols[i].r = (Uint8)(scr.dac[i][0] << 2 | scr.dac[i][0] >> 4);
			cols[i].g = (Uint8)(scr.dac[i][1] << 2 | scr.dac[i][1] >> 4);
			cols[i].b = (Uint8)(scr.dac[i][2] << 2 | scr.dac[i][2] >> 4);
		}
		SDL_SetColors(screen, cols, 0, 256);
		memcpy(scr.shown_dac, scr.dac, sizeof scr.dac);
		scr.dac_valid = true;
	}
	if(SDL_LockSurface(screen) != 0)
		return;
	for(int y = 0; y < 200; y++) {
		const uint8_t *src = scr.pixels + 320 * y;
		for(int r = 0; r < SCALE; r++) {
			Uint8 *dst = (Uint8 *)screen->pixels + (size_t)screen->pitch * (SCALE * y + r);
			for(int x = 0; x < 320; x++)
				for(int c = 0; c < SCALE; c++)
					*dst++ = src[x];
		}
	}
	SDL_UnlockSurface(screen);
	SDL_Flip(screen);
}

void screen_thread(std::promise<std::string> *ready)
{
	sigset_t all;
	sigfillset(&all);
	pthread_sigmask(SIG_BLOCK, &all, nullptr);

	setenv("SDL_NO_SIGNAL_HANDLERS", "1", 0);
	if(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE) != 0) {
		ready->set_value(SDL_GetError());
		return;
	}
	// Without a display SDL falls back to drivers that show nothing; a PC
	// nobody can see or type on would run forever, so ask for a real one
	// unless the user chose the driver.
	char driver[32] = "";
	SDL_VideoDriverName(driver, sizeof driver);
	if(!getenv("SDL_VIDEODRIVER") && (!strcmp(driver, "offscreen") || !strcmp(driver, "dummy"))) {
		ready->set_value(std::string("no display (only the ") + driver + " video driver)");
		SDL_Quit();
		return;
	}
	SDL_Surface *screen = SDL_SetVideoMode(WIN_W, WIN_H, 8, SDL_SWSURFACE | SDL_HWPALETTE);
	if(!screen) {
		ready->set_value(SDL_GetError());
		SDL_Quit();
		return;
	}
	SDL_WM_SetCaption("Marlcrest (simulated PC)", "marlcres");
	SDL_EnableKeyRepeat(500, 92); // the keyboard's own typematic repeat
	ready->set_value("");

	Uint32 next = SDL_GetTicks();
	while(!scr.stop.load()) {
		pump_events();
		show(screen);
		next += 1000 / 70;
		Uint32 now = SDL_GetTicks();
		if((Sint32)(next - now) > 0)
			SDL_Delay(next - now);
		else
			next = now;
	}
	SDL_Quit();
}

void screen_off()
{
	scr.stop = true;
	if(!scr.thread.joinable())
		return;
	// Xlib exits from the screen thread itself when the window is destroyed.
	if(scr.thread.get_id() == std::this_thread::get_id())
		scr.thread.detach();
	else
		scr.thread.join();
}

} // namespace

void simpc_screen_on()
{
	for(const keymap &k : keys)
		scr.bysym[k.sym] = &k;
	simpc_reset(true);
	simpc_run_clock();
	std::promise<std::string> ready;
	std::future<std::string> result = ready.get_future();
	scr.thread = std::thread(screen_thread, &ready);
	std::string err = result.get();
	if(!err.empty()) {
		scr.thread.join();
		fprintf(stderr, "simulated PC: cannot open its screen: %s\n", err.c_str());
		exit(1);
	}
	simpc_at_power_off(screen_off);
	// Exit handlers run newest first. The libraries that opening the window
	// loaded (the GL driver among them) registered theirs just now, and the
	// screen thread may still be inside them: stop it before they run, or
	// an early exit (no hall to load) hangs in the torn-down driver.
	atexit(screen_off);
}
