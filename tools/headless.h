// headless: the platform services without a window, for the tools and tests.
// Frames and palette entries are recorded; clock, keys and mouse are set by hand.
// The services of only one real back end (kbhit, kb_putback, ...) are left out.
#ifndef HEADLESS_H_
#define HEADLESS_H_

#include "platform.h"
#include "walk.h"

#define HL_MAX_QUEUE 64

struct headless_key {
	int code;
	long frame; /* waiting from the moment this many frames have been shown */
};

struct headless_state {
	unsigned long now; /* the clock; every get_msec first adds msec_step */
	unsigned long msec_step;
	int video_mode;
	int keydown[256];
	headless_key queue[HL_MAX_QUEUE];
	int qhead, qcount;
	int mouse_x, mouse_y, mouse_mask;
	int mouse_reads; /* read_mouse calls */
	int mouse_sets;  /* set_mouse calls */
	pal_color palette[256];
	int pal_sets;       /* set_pal_entry / set_palette entries written */
	int pal_order[256]; /* the indices written, in call order (first 256) */
	long frames;        /* copy_frame calls */
	const unsigned char *last_frame;
};

extern headless_state hl;

/* Back to the state of a machine that was just switched on. */
void headless_reset();
/* Queues a key press that kb_getkey returns once `frame` frames have been shown.
 * Returns -1 when the queue is full. */
int headless_queue_key(int code, long frame = 0);
/* A machine just switched on, started as the program starts (walk_start),
 * with the walkthrough at its start. Returns -1 (with the failing step's
 * message) when the renderer or the scene cannot be made. */
int headless_walk_start(const char *scene_path = WALK_SCENE);

#endif
