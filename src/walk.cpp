// walk: the walkthrough itself (scene set-up, mouse and key control of the
// camera, the per-frame view and drawing), shared by the program and its tools.
#include "walk.h"

scene scn;
float cam_x, cam_z, cam_theta, cam_phi;
int mouse_look = 1;
int bnstate, prev_bnmask, prev_mx, prev_my;
int prev_x = -1, prev_y;

int walk_setup()
{
	return 0;
}

void walk_mouse_step()
{
}

void move_camera(unsigned long elapsed)
{
	(void)elapsed;
}

void walk_draw()
{
}
