// app: start-up, the unthrottled frame loop, shutdown, the exit taken on
// every fatal signal and the quiet end asked for by SIGTERM or SIGHUP.
#include "app.h"

#include <signal.h>
#include <stdint.h>

#include "platform.h"
#include "rurid.h"
#include "walk.h"

static unsigned char *fbuf;

/* Set by SIGTERM or SIGHUP: the frame loop ends at its next pass through the
 * same shutdown as Esc. */
static volatile sig_atomic_t quit_requested;

/* A fatal signal can arrive in the middle of anything, the allocator or a
 * window-system call holding its locks included, and it never returns to
 * what it interrupted. So the handler does no work of its own: fatal_exit,
 * supplied by the back end, leaves graphics mode, writes the message and
 * ends the process with status 1, using only what is safe at that point. */
static void sighandler(int s)
{
	const char *msg;
	switch(s) {
	case SIGINT:
		msg = "interrupted\n";
		break;
	case SIGILL:
		msg = "illegal operation\n";
		break;
	case SIGABRT:
		msg = "abort\n";
		break;
	case SIGFPE:
		msg = "floating point exception\n";
		break;
	case SIGSEGV:
		msg = "segmentation fault\n";
		break;
	default:
		msg = "unexpected signal\n";
		break;
	}
	fatal_exit(msg);
}

static void quit_handler(int s)
{
	(void)s;
	quit_requested = 1;
}

/* Installed before anything else starts, so that Ctrl+C gives "interrupted"
 * from the first instant; a window system that finds handlers already in
 * place leaves them alone instead of turning SIGINT into a quit event. */
static void install_handlers()
{
	quit_requested = 0;
	signal(SIGINT, sighandler);
	signal(SIGSEGV, sighandler);
	signal(SIGFPE, sighandler);
	signal(SIGILL, sighandler);
	signal(SIGABRT, sighandler);
	signal(SIGTERM, quit_handler);
#ifdef SIGHUP
	signal(SIGHUP, quit_handler);
#endif
}

static int app_init()
{
	install_handlers();
	init_timer(100);
	kb_init(16);

	/* a failing step has reported itself */
	if(walk_start() == -1) {
		return -1;
	}
	fbuf = mgl_framebuffer();
	return 0;
}

static int process_input()
{
	if(quit_requested) {
		return 0;
	}
	int key;
	while((key = kb_getkey()) != -1) {
		switch(key) {
		case 27:
			return 0; /* keys behind Esc stay unread, no frame is drawn */
		case '`':
			mouse_look = !mouse_look;
			break;
		default:
			break;
		}
	}
	walk_mouse_step();
	return 1;
}

static void redraw()
{
	walk_frame();
	copy_frame(fbuf);
}

static void app_shutdown()
{
	mgl_free();
	set_video_mode(3);
	kb_shutdown();
}

int app_main()
{
	if(app_init() == -1) {
		return 1;
	}

	unsigned long prev = 0;
	for(;;) {
		unsigned long now = get_msec();
		if(!process_input()) {
			break;
		}
		/* the clock is 32 bits wide in both back ends: a difference
		 * modulo 2^32 stays right when it wraps, where unsigned long is wider */
		move_camera((uint32_t)(now - prev));
		redraw();
		prev = now;
	}

	app_shutdown();
	return 0;
}
