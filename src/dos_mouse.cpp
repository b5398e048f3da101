// dos_mouse: the mouse through the INT 33h driver: reset, cursor, position,
// buttons and limits, issued directly from protected mode.
#include "pchw.h"
#include "platform.h"

static pc_regs mouse_call(uint16_t fn, uint16_t cx = 0, uint16_t dx = 0)
{
	pc_regs r = {fn, 0, cx, dx};
	pc_int86(0x33, &r);
	return r;
}

int have_mouse()
{
	return (int16_t)mouse_call(0x0000).ax;
}

void show_mouse(int show)
{
	mouse_call(show ? 0x0001 : 0x0002);
}

int read_mouse(int *x, int *y)
{
	pc_regs r = mouse_call(0x0003);
	if(x)
		*x = (int16_t)r.cx;
	if(y)
		*y = (int16_t)r.dx;
	return (int16_t)r.bx;
}

void set_mouse(int x, int y)
{
	mouse_call(0x0004, (uint16_t)x, (uint16_t)y);
}

void set_mouse_limits(int xmin, int ymin, int xmax, int ymax)
{
	mouse_call(0x0007, (uint16_t)xmin, (uint16_t)xmax);
	mouse_call(0x0008, (uint16_t)ymin, (uint16_t)ymax);
}
