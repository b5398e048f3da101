// dosemu: the platform services emulated on SDL 1.2 for the Linux builds: an
// 8-bit palettized window scaled by a whole factor stands in for the VGA.
#include "platform.h"

#include <errno.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <SDL.h>

static SDL_Surface *fbsurf;
static int scale = 3;
static int keystate[256];
static int num_pressed;
static int keybev = -1; /* pending key press, -1 for none */
static SDL_Event ev;
static int mousex, mousey;
static int bnmask;
static Uint32 start_time;
static long last_mouse_hide_time;
static long prev_fps;
static long num_frames;
/* Set when the logical palette has changed since the window's colours were
 * last set from it. */
static bool phys_pal_stale;

static void sdl_up()
{
	/* The fatal-signal exit cannot flush standard output, so it is written
	 * line by line from the start and no whole line is lost. */
	static bool line_buffered;
	if(!line_buffered) {
		setvbuf(stdout, 0, _IOLBF, BUFSIZ);
		line_buffered = true;
	}
	if(!SDL_WasInit(SDL_INIT_EVERYTHING)) {
		SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO);
	}
}

static void read_env(int *fullscreen)
{
	if(getenv("DOSEMU_DOUBLESIZE")) {
		scale = 2;
	}
	const char *s = getenv("DOSEMU_SCALE");
	if(s) {
		long n = strtol(s, 0, 10);
		/* the window width 320 x scale must stay representable */
		if(n > 0 && n <= INT_MAX / 320) {
			scale = (int)n;
		}
	}
	*fullscreen = getenv("DOSEMU_FULLSCREEN") != 0;
}

/* From a signal handler only write(2) and _exit(2) are safe: SDL, the X
 * libraries and the allocator may hold locks that the interrupted code took,
 * and exit() would run their clean-up. The window goes with the process, when
 * the display server drops its connection. */
void fatal_exit(const char *msg)
{
	size_t left = strlen(msg);
	while(left > 0) {
		ssize_t n = write(2, msg, left);
		if(n < 0 && errno == EINTR) continue;
		if(n <= 0) break;
		msg += n;
		left -= (size_t)n;
	}
	_exit(1);
}

int set_video_mode(int mode)
{
	int fullscreen;
	read_env(&fullscreen);
	sdl_up();

	if(mode == 3) {
		SDL_ShowCursor(1);
		SDL_EnableKeyRepeat(0, 0);
		SDL_Quit();
		/* SDL_Quit freed the surface; forget it so that nothing draws into it */
		fbsurf = 0;
		phys_pal_stale = false;
	} else if(mode == 0x13) {
		Uint32 flags = SDL_HWPALETTE | (fullscreen ? SDL_FULLSCREEN : 0);
		if(!(fbsurf = SDL_SetVideoMode(320 * scale, 200 * scale, 8, flags))) {
			fprintf(stderr, "failed to set video mode\n");
			abort();
		}
		SDL_WM_SetCaption("Marlcrest", 0);
		phys_pal_stale = false;
	}
	return 0;
}

/* SDL_SetPalette's result cannot be trusted (sdl12-compat returns 0 after
 * setting the colour), so success is judged by reading the entry back. An
 * index outside the palette is refused here: SDL does not check a negative
 * one and would write in front of its colour array.
 * Only the logical palette is set here. A change of the window's own colours
 * makes sdl12-compat redraw the whole window, so setting them entry by entry
 * cost 256 redraws (seconds without a GPU) before the first frame; instead
 * copy_frame sets all of them at once before it shows a frame. */
static void set_one(int index, int r, int g, int b)
{
	SDL_Color c;
	c.r = r & 0xff;
	c.g = g & 0xff;
	c.b = b & 0xff;
	c.unused = 0;

	SDL_Palette *pal = fbsurf ? fbsurf->format->palette : 0;
	if(pal && index >= 0 && index < pal->ncolors) {
		SDL_SetPalette(fbsurf, SDL_LOGPAL, &c, index, 1);
		SDL_Color *got = pal->colors + index;
		if(got->r == c.r && got->g == c.g && got->b == c.b) {
			phys_pal_stale = true;
			return;
		}
	}
	fprintf(stderr, "set_palette failed to set the required color\n");
}

void set_palette(int first, const pal_color *colors, int count)
{
	for(int i = 0; i < count; i++) {
		set_one(first + i, colors[i].r, colors[i].g, colors[i].b);
	}
}

void set_pal_entry(int index, int r, int g, int b)
{
	set_one(index, r, g, b);
}

void copy_frame(const unsigned char *pixels)
{
	if(fbsurf) {
		SDL_Palette *pal = fbsurf->format->palette;
		if(phys_pal_stale && pal) {
			SDL_SetPalette(fbsurf, SDL_PHYSPAL, pal->colors, 0, pal->ncolors);
		}
		phys_pal_stale = false;
		int locked = SDL_MUSTLOCK(fbsurf) && SDL_LockSurface(fbsurf) == 0;
		unsigned char *dest = (unsigned char *)fbsurf->pixels;
		int pitch = fbsurf->pitch;
		/* never write past the surface SDL gave us, whatever its size */
		int rows = 200 * scale < fbsurf->h ? 200 * scale : fbsurf->h;
		int cols = 320 * scale < fbsurf->w ? 320 * scale : fbsurf->w;

		if(scale < 2 && pitch == 320 && rows == 200 && cols == 320) {
			memcpy(dest, pixels, 64000);
		} else if(scale < 2) {
			for(int r = 0; r < rows; r++) {
				memcpy(dest + (size_t)r * pitch, pixels + r * 320, cols);
			}
		} else {
			for(int r = 0; r < rows; r++) {
				const unsigned char *src = pixels + (r / scale) * 320;
				unsigned char *d = dest + (size_t)r * pitch;
				for(int c = 0; c < cols; c++) {
					d[c] = src[c / scale];
				}
			}
		}

		if(locked) {
			SDL_UnlockSurface(fbsurf);
		}
		SDL_Flip(fbsurf);
	}

	unsigned long now = get_msec();
	/* signed, so that after reset_timer nothing is reported until the clock
	 * has passed the last report's time; modulo 2^32, the clock's width */
	long dt = (int32_t)(uint32_t)(now - (unsigned long)prev_fps);
	if(dt > 999) {
		float fps = (float)num_frames / ((float)dt * 0.001f);
		printf("framerate: %.1f      \r", fps);
		fflush(stdout);
		prev_fps = (long)now;
		num_frames = 0;
	} else {
		num_frames++;
	}
}

void wait_vsync()
{
}

int kb_init(int bufsize)
{
	(void)bufsize;
	sdl_up();
	memset(keystate, 0, sizeof keystate);
	num_pressed = 0;
	keybev = -1;
	return 0;
}

void kb_shutdown()
{
}

static int button_bit(int button)
{
	switch(button) {
	case SDL_BUTTON_LEFT:
		return 1;
	case SDL_BUTTON_MIDDLE:
		return 4;
	case SDL_BUTTON_RIGHT:
		return 2;
	default:
		return 0;
	}
}

static void proc_events()
{
	/* differences of the 32-bit clock are taken modulo 2^32, so that they stay
	 * right across its wrap where long is wider */
	if(last_mouse_hide_time && (uint32_t)(get_msec() - (unsigned long)last_mouse_hide_time) > 3000) {
		last_mouse_hide_time = 0;
		SDL_ShowCursor(1);
	}

	while(SDL_PollEvent(&ev)) {
		switch(ev.type) {
		case SDL_KEYDOWN: {
			int code = ev.key.keysym.sym;
			if(keybev == -1) {
				keybev = code;
			}
			/* keys beyond the table (cursor, function, modifier keys)
				 * are still reported as presses but have no held state */
			if(code >= 0 && code < 256 && !keystate[code]) {
				keystate[code] = 1;
				num_pressed++;
			}
		} break;

		case SDL_KEYUP: {
			int code = ev.key.keysym.sym;
			if(code >= 0 && code < 256 && keystate[code]) {
				keystate[code] = 0;
				if(num_pressed > 0) {
					num_pressed--;
				}
			}
		} break;

		case SDL_MOUSEMOTION:
			mousex = ev.motion.x / scale;
			mousey = ev.motion.y / scale;
			break;

		case SDL_MOUSEBUTTONDOWN:
		case SDL_MOUSEBUTTONUP:
			if(ev.button.state == SDL_PRESSED) {
				bnmask |= button_bit(ev.button.button);
			} else {
				bnmask &= ~button_bit(ev.button.button);
			}
			break;

		case SDL_QUIT:
			/* closing the window quits like Esc, even over a pending press */
			keybev = 27;
			break;

		default:
			break;
		}
	}
}

int kb_getkey()
{
	proc_events();
	int key = keybev;
	keybev = -1;
	return key;
}

int kb_isdown(int key)
{
	if(key == -1) {
		return num_pressed;
	}
	return key >= 0 && key < 256 ? keystate[key] : 0;
}

int kbhit()
{
	if(keybev == -1) {
		proc_events();
	}
	return keybev != -1;
}

int getch()
{
	while(keybev == -1) {
		SDL_Event wev;
		if(!SDL_WaitEvent(&wev)) {
			return -1; /* no event source: nothing will ever arrive */
		}
		SDL_PushEvent(&wev);
		proc_events();
	}
	int key = keybev;
	keybev = -1;
	return key;
}

int have_mouse()
{
	return 1;
}

int read_mouse(int *x, int *y)
{
	if(x) *x = mousex;
	if(y) *y = mousey;
	return bnmask;
}

void set_mouse(int x, int y)
{
	SDL_ShowCursor(0);
	last_mouse_hide_time = (long)get_msec();
	SDL_WarpMouse((Uint16)((unsigned)x * (unsigned)scale), (Uint16)((unsigned)y * (unsigned)scale));
	mousex = x;
	mousey = y;
}

void reset_timer()
{
	start_time = SDL_GetTicks();
	printf("resetting timer: %u, %lu\n", (unsigned)start_time, (unsigned long)(Uint32)(SDL_GetTicks() - start_time));
}

void init_timer(int rate)
{
	(void)rate;
	sdl_up();
	reset_timer();
}

unsigned long get_msec()
{
	return (Uint32)(SDL_GetTicks() - start_time);
}
