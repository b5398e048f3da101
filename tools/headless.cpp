// headless: the platform services without a window, for the tools and tests.
#include "headless.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "walk.h"

// The platform calls below share this one record, so a tool sets its inputs here and reads back
// what was shown. The clock moves forward only in get_msec, and copy_frame raises the frame count
// that releases queued keys. headless_reset clears inputs and recordings alike, so keys, mouse
// values and msec_step have to be set after it.
headless_state hl;

void headless_reset()
{
	memset(&hl, 0, sizeof hl);
	hl.video_mode = 3;
}

int headless_queue_key(int code, long frame)
{
	if(hl.qcount >= HL_MAX_QUEUE) {
		return -1;
	}
	// The free slot is qhead plus the old count, wrapped: with qhead 62 and qcount 3 the key goes
	// to slot 1.
	headless_key *k = hl.queue + (hl.qhead + hl.qcount++) % HL_MAX_QUEUE;
	k->code = code;
	k->frame = frame;
	return 0;
}

int set_video_mode(int mode)
{
	hl.video_mode = mode;
	return 0;
}

void fatal_exit(const char *msg)
{
	hl.video_mode = 3;
	fputs(msg, stderr);
	_Exit(1);
}

void set_pal_entry(int index, int r, int g, int b)
{
	if(hl.pal_sets < 256) {
		hl.pal_order[hl.pal_sets] = index;
	}
	hl.pal_sets++;
	// An index outside 0 to 255 is still counted and logged above, but changes no colour.
	if(index >= 0 && index < 256) {
		hl.palette[index].r = r & 0xff;
		hl.palette[index].g = g & 0xff;
		hl.palette[index].b = b & 0xff;
	}
}

void set_palette(int first, const pal_color *colors, int count)
{
	for(int i = 0; i < count; i++) {
		set_pal_entry(first + i, colors[i].r, colors[i].g, colors[i].b);
	}
}

void copy_frame(const unsigned char *pixels)
{
	// Only the pointer is kept, so a later look shows what the caller's buffer holds by then.
	hl.last_frame = pixels;
	hl.frames++;
}

void wait_vsync()
{
}

int kb_init(int bufsize)
{
	(void)bufsize;
	return 0;
}

void kb_shutdown()
{
}

int kb_getkey()
{
	// Only the oldest key is tested: one queued for frame 10 holds back a later one queued for
	// frame 0.
	if(!hl.qcount || hl.queue[hl.qhead].frame > hl.frames) {
		return -1;
	}
	int code = hl.queue[hl.qhead].code;
	hl.qhead = (hl.qhead + 1) % HL_MAX_QUEUE;
	hl.qcount--;
	return code;
}

int kb_isdown(int key)
{
	if(key == -1) {
		int n = 0;
		for(int i = 0; i < 256; i++) n += hl.keydown[i] != 0;
		return n;
	}
	return key >= 0 && key < 256 ? hl.keydown[key] : 0;
}

int have_mouse()
{
	return 1;
}

int read_mouse(int *x, int *y)
{
	hl.mouse_reads++;
	if(x) *x = hl.mouse_x;
	if(y) *y = hl.mouse_y;
	return hl.mouse_mask;
}

void set_mouse(int x, int y)
{
	hl.mouse_sets++;
	hl.mouse_x = x;
	hl.mouse_y = y;
}

void init_timer(int rate)
{
	(void)rate;
	hl.now = 0;
}

void reset_timer()
{
	hl.now = 0;
}

unsigned long get_msec()
{
	hl.now += hl.msec_step;
	return hl.now;
}

int headless_walk_start(const char *scene_path)
{
	headless_reset();
	walk_reset();
	return walk_start(scene_path);
}
