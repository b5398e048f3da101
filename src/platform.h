// platform: the DOS-style machine services the application uses (video mode,
// palette, frame copy, keyboard, mouse, millisecond clock). A program links
// exactly one back end: dosemu (SDL, Linux) or the dos_* modules (PC hardware).
#ifndef PLATFORM_H_
#define PLATFORM_H_

struct pal_color {
	int r, g, b;
};

/* video and palette */
int set_video_mode(int mode);
void set_palette(int first, const pal_color *colors, int count);
void set_pal_entry(int index, int r, int g, int b);
void copy_frame(const unsigned char *pixels);
void wait_vsync();

/* keyboard */
int kb_init(int bufsize);
void kb_shutdown();
int kb_getkey();
int kb_isdown(int key);

/* mouse: button mask bit 1 left, 2 right, 4 middle */
int have_mouse();
int read_mouse(int *x, int *y);
void set_mouse(int x, int y);

/* The end of the fatal-signal exit, called from a signal handler that may have
 * interrupted anything: leaves graphics mode as far as that is safe there,
 * writes msg to standard error and ends the process with status 1. */
[[noreturn]] void fatal_exit(const char *msg);

/* clock */
void init_timer(int rate);
void reset_timer();
unsigned long get_msec();

/* SDL back end only */
int kbhit();
int getch();

/* DOS back end only */
void show_mouse(int show);
void set_mouse_limits(int xmin, int ymin, int xmax, int ymax);
void kb_wait();
void kb_putback(int key);

#endif
