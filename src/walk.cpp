// walk: the walkthrough of the hall: renderer and palette set-up, mouse and
// key control of a walking camera, and the per-frame view and scene drawing.
#include "walk.h"

#include <math.h>
#include <stdio.h>

#include "palman.h"
#include "platform.h"
#include "rurid.h"

#define EYE_HEIGHT 2.0f
#define WALK_SPEED 0.006f /* units per millisecond */
#define CENTRE_X 160
#define CENTRE_Y 100

scene scn;
float cam_x, cam_z;
float cam_theta; /* yaw in degrees, 0 looks toward -z, never wrapped */
float cam_phi;   /* pitch in degrees, positive looks down */
int mouse_look = 1;

/* The mouse as the last reading reported it (to see what changed), the
 * buttons held, and the position that the next motion is measured from
 * (ref_x -1: none yet). */
static int read_mask, read_x, read_y;
static int buttons_held;
static int ref_x = -1, ref_y;

int walk_start(const char *scene_path)
{
	set_video_mode(0x13);
	if(mgl_init(320, 200) == -1) {
		fprintf(stderr, "mgl init failed\n");
		return -1;
	}
	/* the walkthrough reports its own failure */
	if(walk_setup(scene_path) == -1) {
		mgl_free();
		return -1;
	}
	return 0;
}

int walk_setup(const char *scene_path)
{
	mgl_enable(MGL_CULL_FACE);
	mgl_enable(MGL_SMOOTH);
	mgl_enable(MGL_LIGHTING);
	mgl_enable(MGL_DEPTH_TEST);

	mgl_matrix_mode(MGL_PROJECTION);
	mgl_load_identity();
	mgl_perspective(WALK_FOVY, WALK_ASPECT, 0.5f, 200);

	/* registered first, so white owns the first shading range */
	palm_add_color(255, 255, 255);

	scn_init(&scn);
	if(scn_load(&scn, scene_path) == -1) {
		return -1;
	}

	palm_build();
	const unsigned char *pal = palm_palette();
	int npal = palm_palette_size();
	for(int i = 0; i < npal; i++) {
		set_pal_entry(i, pal[i * 3], pal[i * 3 + 1], pal[i * 3 + 2]);
	}
	mgl_color_range(palm_color_range() - 1);
	return 0;
}

void walk_reset()
{
	cam_x = cam_z = cam_theta = cam_phi = 0;
	mouse_look = 1;
	read_mask = read_x = read_y = 0;
	buttons_held = 0;
	ref_x = -1;
	ref_y = 0;
}

static void mouse_button(int mask)
{
	buttons_held = mask;
}

static void mouse_motion(int x, int y)
{
	int dx = x - ref_x;
	int dy = y - ref_y;

	if(mouse_look) {
		if(ref_x == -1) {
			dx = dy = 0;
		}
		set_mouse(CENTRE_X, CENTRE_Y);
		ref_x = CENTRE_X;
		ref_y = CENTRE_Y;
	} else {
		ref_x = x;
		ref_y = y;
	}

	if(mouse_look || buttons_held) {
		cam_theta += dx;
		cam_phi += dy;
		if(cam_phi < -90) cam_phi = -90;
		if(cam_phi > 90) cam_phi = 90;
	}
}

void walk_mouse_step()
{
	int x, y;
	int mask = read_mouse(&x, &y);

	if(mask != read_mask) {
		mouse_button(mask);
		read_mask = mask;
	}
	if(x != read_x || y != read_y) {
		mouse_motion(x, y);
		read_x = x;
		read_y = y;
	}
}

void move_camera(unsigned long elapsed)
{
	float dist = elapsed * WALK_SPEED;

	if(kb_isdown('w') || kb_isdown('W')) {
		cam_move(0, dist);
	}
	if(kb_isdown('s') || kb_isdown('S')) {
		cam_move(0, -dist);
	}
	if(kb_isdown('a') || kb_isdown('A')) {
		cam_move(-dist, 0);
	}
	if(kb_isdown('d') || kb_isdown('D')) {
		cam_move(dist, 0);
	}
}

void cam_move(float strafe, float forward)
{
	float theta = cam_theta * 0.017453292519943295; /* product in double, kept as float */
	double s = sin((double)theta);                  /* the double overloads, not sinf */
	double c = cos((double)theta);

	cam_x += c * strafe + s * forward;
	cam_z += s * strafe - c * forward;
}

void walk_draw()
{
	walk_view v = {cam_x, EYE_HEIGHT, cam_z, cam_theta, cam_phi, {0, 5, 0}};
	walk_draw_view(v);
}

void walk_draw_view(const walk_view &v)
{
	mgl_matrix_mode(MGL_MODELVIEW);
	mgl_load_identity();
	mgl_rotate(v.pitch, 1, 0, 0);
	mgl_rotate(v.yaw, 0, 1, 0);
	mgl_translate(-v.x, 0, -v.z);
	mgl_translate(0, -v.y, 0);

	/* after the view transform, so the light stays put in the world */
	mgl_light_intensity(0, 1);
	mgl_light_position(0, v.light[0], v.light[1], v.light[2], 1);

	scn_render(&scn);
}

void walk_frame()
{
	mgl_clear(0);
	mgl_clear_depth();
	walk_draw();
}

void walk_set_pose(const walk_pose &p)
{
	cam_x = p.x;
	cam_z = p.z;
	cam_theta = p.yaw;
	cam_phi = p.pitch;
}

void walk_show_pose(const walk_pose &p)
{
	walk_set_pose(p);
	walk_frame();
	copy_frame(mgl_framebuffer());
}

void walk_show_view(const walk_view &v)
{
	mgl_clear(0);
	mgl_clear_depth();
	walk_draw_view(v);
	copy_frame(mgl_framebuffer());
}
