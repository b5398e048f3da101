// main: the program's entry point: start-up, the unthrottled frame loop,
// shutdown and the exit taken on every fatal signal.
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "platform.h"
#include "rurid.h"
#include "walk.h"

static unsigned char *fbuf;

static void sighandler(int s);

static int app_init()
{
	init_timer(100);
	kb_init(16);

	signal(SIGINT, sighandler);
	signal(SIGSEGV, sighandler);
	signal(SIGFPE, sighandler);
	signal(SIGILL, sighandler);
	signal(SIGABRT, sighandler);

	/* a failing step has reported itself */
	if(walk_start() == -1) {
		return -1;
	}
	fbuf = mgl_framebuffer();
	return 0;
}

static int process_input()
{
	int key;
	while((key = kb_getkey()) != -1) {
		switch(key) {
		case 27:
			return 0;	/* keys behind Esc stay unread, no frame is drawn */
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

static void sighandler(int s)
{
	set_video_mode(3);

	switch(s) {
	case SIGINT:
		fprintf(stderr, "interrupted\n");
		break;
	case SIGILL:
		fprintf(stderr, "illegal operation\n");
		break;
	case SIGABRT:
		fprintf(stderr, "abort\n");
		break;
	case SIGFPE:
		fprintf(stderr, "floating point exception\n");
		break;
	case SIGSEGV:
		fprintf(stderr, "segmentation fault\n");
		break;
	default:
		fprintf(stderr, "unexpected signal\n");
		break;
	}
	exit(1);
}

int main()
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
