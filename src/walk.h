// walk: the walkthrough itself (scene set-up, mouse and key control of the
// camera, the per-frame view and drawing), shared by the program and its tools.
#ifndef WALK_H_
#define WALK_H_

#include "scene.h"

extern scene scn;
extern float cam_x, cam_z, cam_theta, cam_phi;
extern int mouse_look;
extern int bnstate, prev_bnmask, prev_mx, prev_my, prev_x, prev_y;

int walk_setup();		/* renderer configuration, scene load, palette upload */
void walk_mouse_step();		/* reads the mouse and turns the camera */
void move_camera(unsigned long elapsed);
void cam_move(float strafe, float forward);
void mouse_button(int mask, int x, int y);
void mouse_motion(int x, int y);
void walk_draw();		/* view transform, light and scene */
void walk_frame();		/* clears, then walk_draw: one frame, not yet shown */

#endif
