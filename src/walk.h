// walk: the walkthrough itself (scene set-up, mouse and key control of the
// camera, the per-frame view and drawing), shared by the program and its tools.
#ifndef WALK_H_
#define WALK_H_

#include "scene.h"

extern scene scn;
extern float cam_x, cam_z, cam_theta, cam_phi;
extern int mouse_look;

/* The scene the program walks, relative to its working directory, and the
 * projection's vertical field of view in degrees and its aspect ratio. */
#define WALK_SCENE "data/hall.obj"
#define WALK_FOVY 60
#define WALK_ASPECT 1.6f

/* Where the eye stands and where it looks: yaw and pitch in degrees. */
struct walk_pose {
	float x, z, yaw, pitch;
};

/* A view from anywhere: the eye at (x, y, z), and light 0 at light[]. */
struct walk_view {
	float x, y, z, yaw, pitch;
	float light[3];
};

/* mode 0x13, renderer and walk_setup: the program's start-up */
int walk_start(const char *scene_path = WALK_SCENE);
/* renderer configuration, scene load, palette upload */
int walk_setup(const char *scene_path = WALK_SCENE);
void walk_reset();      /* the camera at the start, mouse-look on, no mouse reading seen */
void walk_mouse_step(); /* reads the mouse and turns the camera */
void move_camera(unsigned long elapsed);
void cam_move(float strafe, float forward);
void walk_draw();                        /* view transform, light and scene */
void walk_draw_view(const walk_view &v); /* the same from any view */
void walk_frame();                       /* clears, then walk_draw: one frame, not yet shown */
void walk_set_pose(const walk_pose &p);  /* the camera at p */
void walk_show_pose(const walk_pose &p); /* the camera at p, one frame drawn and shown */
void walk_show_view(const walk_view &v); /* one frame from v, drawn and shown */

#endif
