// Tests of the walkthrough: camera movement, mouse turning, the view and light,
// and the set-up's palette upload, on the headless platform.
#include <gtest/gtest.h>

#include <float.h>
#include <math.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cvec.h"
#include "headless.h"
#include "loadfail.h"
#include "palman.h"
#include "rurid.h"
#include "walk.h"

namespace {

// Puts the headless platform and the walk's own state back to the start before a test, because
// keys, pointer and camera are globals that would otherwise carry over from the test before. The
// expected positions below count on a camera at x = z = 0 with no turn.
struct Walk : ::testing::Test {
	void SetUp() override
	{
		headless_reset();
		walk_reset();
	}
};

// ---------------------------------------------------------------------------
// Walking

struct WalkCase {
	const char *name;
	// Keys held down together for the one step. The angles are in degrees, elapsed is in
	// milliseconds, and x and z are where a walk from the origin must end.
	std::vector<int> keys;
	float theta, phi;
	unsigned long elapsed;
	float x, z;
};

TEST_F(Walk, HeldKeysWalkByElapsedTime)
{
	// One key walks 6 units in a second, so at 45 degrees it gives 6 / sqrt(2) = 4.243 on each
	// axis. W and D together are not scaled back like this: they give the full 6 on both axes.
	const float diag = 6 / sqrtf(2);
	const WalkCase cases[] = {
		{"W from the start", {'w'}, 0, 0, 1000, 0, -6},
		{"D from the start", {'d'}, 0, 0, 1000, 6, 0},
		{"S", {'s'}, 0, 0, 1000, 0, 6},
		{"A", {'a'}, 0, 0, 1000, -6, 0},
		{"upper-case W", {'W'}, 0, 0, 1000, 0, -6},
		{"upper-case A and D cancel", {'A', 'D'}, 0, 0, 1000, 0, 0},
		{"W after turning right 90", {'w'}, 90, 0, 1000, 6, 0},
		{"W after turning left 90", {'w'}, -90, 0, 1000, -6, 0},
		{"D after turning right 90", {'d'}, 90, 0, 1000, 0, 6},
		{"W looking down walks level", {'w'}, 0, 89, 1000, 0, -6},
		{"W and S cancel", {'w', 's'}, 0, 0, 1000, 0, 0},
		{"W and D walk the diagonal", {'w', 'd'}, 0, 0, 1000, 6, -6},
		{"W at 45 degrees", {'w'}, 45, 0, 1000, diag, -diag},
		{"W at 405 degrees as at 45", {'w'}, 405, 0, 1000, diag, -diag},
		{"no time, no step", {'w', 'd'}, 0, 0, 0, 0, 0},
		{"half a second", {'w'}, 0, 0, 500, 0, -3},
		{"no key", {}, 0, 0, 1000, 0, 0},
	};
	for(const WalkCase &c : cases) {
		SCOPED_TRACE(c.name);
		// SetUp runs once for the whole table, so both resets are repeated here. Without them a
		// case would start where the last one ended, with its keys still held.
		headless_reset();
		walk_reset();
		for(int k : c.keys) hl.keydown[k] = 1;
		cam_theta = c.theta;
		cam_phi = c.phi;
		move_camera(c.elapsed);
		EXPECT_NEAR(cam_x, c.x, 1e-5);
		EXPECT_NEAR(cam_z, c.z, 1e-5);
		// Walking must leave the angles exactly as they were, so a yaw of 405 stays 405 and is not
		// wrapped to 45.
		EXPECT_EQ(cam_theta, c.theta);
		EXPECT_EQ(cam_phi, c.phi);
	}
}

// At yaw 0 the sine is 0 and the cosine 1, so nothing has to be rounded and the test asks for
// equality. A small sideways drift would pass the tolerance of the table above but fails here.
TEST_F(Walk, StraightStepsFromTheStartAreExact)
{
	hl.keydown['w'] = 1;
	move_camera(1000);
	EXPECT_EQ(cam_z, -6.0f);
	EXPECT_EQ(cam_x, 0.0f);
	hl.keydown['w'] = 0;
	hl.keydown['d'] = 1;
	move_camera(1000);
	EXPECT_EQ(cam_x, 6.0f);
	EXPECT_EQ(cam_z, -6.0f);
}

TEST_F(Walk, DiagonalSpeedIsAboutEightAndAHalfUnitsPerSecond)
{
	hl.keydown['w'] = hl.keydown['d'] = 1;
	cam_theta = 33;
	// A hundred frames of 10 ms make one second. The length is 6 * sqrt(2) = 8.485 whatever the
	// yaw, and the tolerance leaves room for the rounding of a hundred additions.
	for(int frame = 0; frame < 100; frame++) move_camera(10);
	EXPECT_NEAR(hypotf(cam_x, cam_z), 8.485f, 0.001f);
}

TEST_F(Walk, EveryStepGoesAlongTheYawAtWalkingSpeed)
{
	struct Step {
		float theta;
		unsigned long elapsed;
		int key;
		float sx, sf; /* the key's direction: right, forward */
	} path[] = {
		{0, 5, 'w', 0, 1},
		{1, 16, 'w', 0, 1},
		{33, 16, 'w', 0, 1},
		{33, 17, 'd', 1, 0},
		{-47, 7, 's', 0, -1},
		{361, 33, 'a', -1, 0},
		{120.5f, 16, 'w', 0, 1},
		{-200, 1, 'd', 1, 0},
		{7, 1000, 'w', 0, 1},
		{271, 15, 's', 0, -1},
		{89, 3, 'a', -1, 0},
		{-1, 16, 'w', 0, 1},
		{45, 16, 'd', 1, 0},
		{500, 9, 'w', 0, 1},
	};
	/* each step starts where the last one ended */
	cam_x = 3.25f;
	cam_z = -7.5f;
	int i = 0;
	for(const Step &s : path) {
		SCOPED_TRACE(i++);
		// Lets go of the previous step's key. There is no walk_reset here, since the camera has to
		// go on from its last position.
		headless_reset();
		hl.keydown[s.key] = 1;
		cam_theta = s.theta;
		// The start is read back from the camera instead of being summed up in the test, so
		// rounding from earlier steps does not count against this one.
		double x0 = cam_x, z0 = cam_z;
		move_camera(s.elapsed);
		/* right is (cos t, sin t), forward (sin t, -cos t), 6 units a second */
		double t = s.theta * M_PI / 180, d = s.elapsed * 0.006;
		// For example 17 ms of D at yaw 33: d = 0.102, so dx = 0.102 * cos 33 = 0.0855 and dz =
		// 0.102 * sin 33 = 0.0556.
		double dx = d * (s.sx * cos(t) + s.sf * sin(t));
		double dz = d * (s.sx * sin(t) - s.sf * cos(t));
		/* to within the rounding of single-precision positions and steps */
		double tol = 4 * FLT_EPSILON * (fabs(x0) + fabs(z0) + d);
		// The tolerance grows with the coordinates, as float spacing does. For the first step it
		// is 4 * FLT_EPSILON * (3.25 + 7.5 + 0.03), about 5e-6.
		EXPECT_NEAR(cam_x - x0, dx, tol);
		EXPECT_NEAR(cam_z - z0, dz, tol);
		EXPECT_EQ(cam_theta, s.theta);
	}
}

TEST_F(Walk, CamMoveIsRelativeToYaw)
{
	/* right is (cos t, 0, sin t), forward (sin t, 0, -cos t) */
	cam_theta = 30;
	// The first argument goes right, the second forward. At yaw 30, two units right end at (1.732,
	// 1) and two units forward at (1, -1.732).
	cam_move(2, 0);
	EXPECT_NEAR(cam_x, 2 * cos(M_PI / 6), 1e-6);
	EXPECT_NEAR(cam_z, 2 * sin(M_PI / 6), 1e-6);
	// cam_move adds to the position, so the first move has to be undone before the second is
	// measured.
	cam_x = cam_z = 0;
	cam_move(0, 2);
	EXPECT_NEAR(cam_x, 2 * sin(M_PI / 6), 1e-6);
	EXPECT_NEAR(cam_z, -2 * cos(M_PI / 6), 1e-6);
}

// ---------------------------------------------------------------------------
// Turning with the mouse

struct MouseStep {
	int look;         /* mouse_look for this reading */
	int x, y, mask;   /* what read_mouse reports */
	float theta, phi; /* camera after the step */
	int centred;      /* 1 when this step re-centres the pointer */
};

struct MouseCase {
	const char *name;
	// Run in order with no reset between them: a step's turn depends on the reading before it or
	// on the re-centred pointer.
	std::vector<MouseStep> steps;
};

TEST_F(Walk, MouseTurnsByTheRules)
{
	// One pixel turns one degree. With mouse-look on, motion is measured from the centre (160,
	// 100): a reading of (170, 95) gives yaw +10 and pitch -5. Pitch is clamped at each step and
	// the excess is dropped, so from 90 a move of -100 gives -10. In the last case the reference
	// is still its starting value (-1, 0), which makes a reading of (20, 30) turn by 21 and 30.
	const MouseCase cases[] = {
		{"first motion with mouse-look only re-centres", {
									 {1, 200, 150, 0, 0, 0, 1},
									 {1, 170, 95, 0, 10, -5, 1},
									 {1, 150, 100, 0, 0, -5, 1},
								 }},
		{"the re-centred reading itself turns nothing", {
									{1, 10, 10, 0, 0, 0, 1},
									{1, 160, 100, 0, 0, 0, 1},
									{1, 161, 100, 0, 1, 0, 1},
								}},
		{"a still pointer is not a motion", {
							    {1, 170, 110, 0, 0, 0, 1},
							    {1, 160, 100, 0, 0, 0, 1},
							    {1, 160, 100, 0, 0, 0, 0},
						    }},
		{"pitch stops at 90 and -90, yaw grows past 360", {
									  {1, 160, 100, 0, 0, 0, 1},
									  {1, 260, 199, 0, 100, 90, 1},
									  {1, 261, 198, 0, 201, 90, 1},
									  {1, 260, 199, 0, 301, 90, 1},
									  {1, 260, 198, 0, 401, 90, 1},
									  {1, 160, 0, 0, 401, -10, 1},
									  {1, 160, 1, 0, 401, -90, 1},
									  {1, 160, 0, 0, 401, -90, 1},
									  {1, 160, 110, 0, 401, -80, 1},
								  }},
		{"mouse-look off and no button: no turn", {
								  {0, 50, 60, 0, 0, 0, 0},
								  {0, 80, 20, 0, 0, 0, 0},
							  }},
		{"a button alone turns nothing, motion while held does", {
										 {0, 50, 60, 0, 0, 0, 0},
										 {0, 50, 60, 1, 0, 0, 0},
										 {0, 57, 63, 1, 7, 3, 0},
										 {0, 57, 63, 2, 7, 3, 0},
										 {0, 50, 50, 2, 0, -10, 0},
										 {0, 50, 50, 0, 0, -10, 0},
										 {0, 90, 90, 0, 0, -10, 0},
									 }},
		{"any button turns: middle", {
						     {0, 100, 100, 0, 0, 0, 0},
						     {0, 90, 105, 4, -10, 5, 0},
					     }},
		{"switching mouse-look on measures from the last position seen", {
											 {1, 30, 30, 0, 0, 0, 1},
											 {0, 50, 60, 0, 0, 0, 0},
											 {1, 55, 70, 0, 5, 10, 1},
											 {1, 165, 100, 0, 10, 10, 1},
										 }},
		{"switching mouse-look off measures from the centre", {
									      {1, 30, 30, 0, 0, 0, 1},
									      {0, 170, 100, 1, 10, 0, 0},
									      {0, 175, 101, 1, 15, 1, 0},
								      }},
		{"before any reference, a held button turns by the raw position", {
											  {0, 20, 30, 1, 21, 30, 0},
										  }},
	};
	for(const MouseCase &c : cases) {
		SCOPED_TRACE(c.name);
		headless_reset();
		walk_reset();
		int i = 0;
		for(const MouseStep &s : c.steps) {
			SCOPED_TRACE("step " + std::to_string(i++));
			mouse_look = s.look;
			hl.mouse_x = s.x;
			hl.mouse_y = s.y;
			hl.mouse_mask = s.mask;
			// The platform's count keeps running through a case, so the difference tells whether
			// this step moved the pointer.
			int sets = hl.mouse_sets;
			walk_mouse_step();
			EXPECT_EQ(cam_theta, s.theta);
			EXPECT_EQ(cam_phi, s.phi);
			EXPECT_EQ(hl.mouse_sets - sets, s.centred);
			// The centre of the 320 x 200 frame. The next step overwrites this position with its
			// own reading, so readings in the table must be chosen relative to it.
			if(s.centred) {
				EXPECT_EQ(hl.mouse_x, 160);
				EXPECT_EQ(hl.mouse_y, 100);
			}
		}
	}
}

// ---------------------------------------------------------------------------
// View and light

struct Renderer : Walk {
	// This override replaces the one in Walk, which therefore has to be called by hand. The scene
	// stays empty, as these tests look at matrices, the light and cleared buffers.
	void SetUp() override
	{
		Walk::SetUp();
		ASSERT_EQ(mgl_init(320, 200), 0);
		scn_init(&scn);
	}
	void TearDown() override
	{
		scn_destroy(&scn);
		mgl_free();
	}
};

/* world point to eye space through the current modelview matrix */
void to_eye(const float p[3], float e[4])
{
	// The matrix is stored by columns: row r of column c is at 4 * c + r. The point counts as
	// having w = 1, which is why the translation in m[12 + r] is added whole.
	const float *m = mgl_st.mstack[MGL_MODELVIEW][mgl_st.stack_top[MGL_MODELVIEW]];
	for(int r = 0; r < 4; r++) {
		e[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
	}
}

TEST_F(Renderer, ViewLooksFromTheEyeAlongYawAndPitch)
{
	struct Pose {
		float x, z, theta, phi;
	} poses[] = {
		{0, 0, 0, 0},
		{3, -4, 0, 0},
		{1, 2, 30, 20},
		{-5, 7, 90, 0},
		{2, 2, 200, -45},
		{0, 0, 400, 89},
		{0, 0, -30, -90},
	};
	for(const Pose &p : poses) {
		SCOPED_TRACE(::testing::Message() << p.x << " " << p.z << " " << p.theta << " " << p.phi);
		cam_x = p.x;
		cam_z = p.z;
		cam_theta = p.theta;
		cam_phi = p.phi;
		// walk_draw has to leave the view transform on top of the modelview stack, because to_eye
		// reads it from there afterwards.
		walk_draw();
		EXPECT_EQ(mgl_st.matrix_mode, MGL_MODELVIEW);

		/* the eye at height 2, and the point one unit along the view direction */
		double t = p.theta * M_PI / 180, f = p.phi * M_PI / 180;
		float eye[3] = {p.x, 2, p.z};
		// Positive pitch looks down. For the pose (1, 2, 30, 20) the point is (1.470, 1.658,
		// 1.186).
		float ahead[3] = {(float)(p.x + sin(t) * cos(f)), (float)(2 - sin(f)),
			(float)(p.z - cos(t) * cos(f))};
		float e[4];
		to_eye(eye, e);
		EXPECT_NEAR(e[0], 0, 1e-5);
		EXPECT_NEAR(e[1], 0, 1e-5);
		EXPECT_NEAR(e[2], 0, 1e-5);
		to_eye(ahead, e);
		EXPECT_NEAR(e[0], 0, 1e-5);
		EXPECT_NEAR(e[1], 0, 1e-5);
		// Eye space looks along negative z, so a point one unit ahead lands at -1.
		EXPECT_NEAR(e[2], -1, 1e-5);

		/* the light stays at world (0, 5, 0): stored in eye space */
		const float light[3] = {0, 5, 0};
		to_eye(light, e);
		EXPECT_EQ(mgl_st.light_intensity[0], 1.0f);
		for(int i = 0; i < 3; i++) EXPECT_NEAR(mgl_st.light_pos[0][i], e[i], 1e-5) << i;
		EXPECT_EQ(mgl_st.light_pos[0][3], 1.0f);
	}
}

// The renderer transforms a light by the matrix current when it is set, so the view must come
// first. From the eye at (3, 2, 4) the light at (0, 5, 0) lies at (-3, 3, -4). After a right turn
// of 90, the right axis is world +z and forward is world +x, which gives (-4, 3, 3).
TEST_F(Renderer, LightIsPlacedAfterTheViewTransform)
{
	cam_x = 3;
	cam_z = 4;
	walk_draw();
	EXPECT_NEAR(mgl_st.light_pos[0][0], -3, 1e-6);
	EXPECT_NEAR(mgl_st.light_pos[0][1], 3, 1e-6);
	EXPECT_NEAR(mgl_st.light_pos[0][2], -4, 1e-6);

	/* turned right by 90: the light is behind and to the left */
	cam_theta = 90;
	walk_draw();
	EXPECT_NEAR(mgl_st.light_pos[0][0], -4, 1e-5);
	EXPECT_NEAR(mgl_st.light_pos[0][1], 3, 1e-5);
	EXPECT_NEAR(mgl_st.light_pos[0][2], 3, 1e-5);
}

TEST_F(Renderer, FrameClearsColourAndDepth)
{
	// Fills the frame with a value other than 0, so that a walk_frame that did not clear would be
	// noticed.
	mgl_clear(7);
	walk_frame();
	for(int i = 0; i < 320 * 200; i++) ASSERT_EQ(mgl_fb.pixels[i], 0) << i;
	ASSERT_NE(mgl_fb.ztiles, nullptr);
	for(int t = 0; t < mgl_fb.num_ztiles; t++) {
		for(int i = 0; i < MGL_ZTILE_SIZE; i++) ASSERT_EQ(mgl_fb.ztiles[t][i], 65535);
	}
}

// ---------------------------------------------------------------------------
// Set-up

/* Runs the walkthrough set-up with `dir` as the working directory. */
struct Setup : Walk {
	// The working directory belongs to the whole process, so TearDown must put it back for the
	// tests that follow.
	std::string old_dir;
	void SetUp() override
	{
		Walk::SetUp();
		// Colours left from other tests would change the run length, and the palette test counts
		// on exactly three colours.
		palm_clear();
		ASSERT_EQ(mgl_init(320, 200), 0);
		char buf[4096];
		ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
		old_dir = buf;
	}
	void TearDown() override
	{
		EXPECT_EQ(chdir(old_dir.c_str()), 0);
		// Also runs after a set-up that failed, so walk_setup must leave the scene in a state that
		// can be destroyed.
		scn_destroy(&scn);
		mgl_free();
	}
	// walk_setup finds its scene relative to the working directory, so the directory chooses the
	// scene. The -2 keeps a directory that cannot be entered apart from the -1 that walk_setup
	// returns for a missing scene.
	int setup_in(const char *dir)
	{
		std::string path = std::string(MARLCREST_SOURCE_DIR) + "/" + dir;
		if(chdir(path.c_str()) != 0) {
			ADD_FAILURE() << "cannot enter " << path;
			return -2;
		}
		return walk_setup();
	}
};

TEST_F(Setup, ConfiguresRendererAndUploadsTheBuiltPalette)
{
	/* entries beyond the built palette must keep what the display had */
	hl.palette[255] = {1, 2, 3};
	ASSERT_EQ(setup_in("tests/data/walk"), 0);

	for(int f : {MGL_CULL_FACE, MGL_SMOOTH, MGL_LIGHTING, MGL_DEPTH_TEST}) {
		EXPECT_TRUE(mgl_isenabled(f)) << f;
	}
	EXPECT_FALSE(mgl_isenabled(MGL_TEXTURE_2D));

	const float *proj = mgl_st.mstack[MGL_PROJECTION][mgl_st.stack_top[MGL_PROJECTION]];
	// A vertical field of 60 degrees gives 1 / tan 30 = 1.7320509, divided by the aspect 1.6 for
	// x. The depth terms fit near 0.5 and far 200: -200.5 / 199.5 and -200 / 199.5.
	EXPECT_NEAR(proj[0], 1.0825318f, 1e-6);
	EXPECT_NEAR(proj[5], 1.7320509f, 1e-6);
	EXPECT_NEAR(proj[10], -1.0050125f, 1e-6);
	EXPECT_EQ(proj[11], -1.0f);
	EXPECT_NEAR(proj[14], -1.0025063f, 1e-6);
	EXPECT_EQ(proj[12], 0.0f);

	/* white and the two material colours: three runs of 85 */
	ASSERT_EQ(palm_palette_size(), 255);
	EXPECT_EQ(palm_color_base(255, 255, 255), 0);
	EXPECT_EQ(mgl_st.color_range, 84);

	// One upload per built entry, in rising order; a 256th would overwrite the marked entry 255.
	ASSERT_EQ(hl.pal_sets, 255);
	const unsigned char *pal = palm_palette();
	for(int i = 0; i < 255; i++) {
		EXPECT_EQ(hl.pal_order[i], i);
		EXPECT_EQ(hl.palette[i].r, pal[i * 3]) << i;
		EXPECT_EQ(hl.palette[i].g, pal[i * 3 + 1]) << i;
		EXPECT_EQ(hl.palette[i].b, pal[i * 3 + 2]) << i;
	}
	EXPECT_EQ(hl.palette[84].r, 254); /* the top of white's run */
	EXPECT_EQ(hl.palette[84].b, 254);
	EXPECT_EQ(hl.palette[255].r, 1);
	EXPECT_EQ(hl.palette[255].g, 2);
	EXPECT_EQ(hl.palette[255].b, 3);
	EXPECT_NE(scn.meshes, nullptr);
}

TEST_F(Setup, MissingSceneFailsWithTheLoadersMessageOnly)
{
	::testing::internal::CaptureStderr();
	::testing::internal::CaptureStdout();
	// There is no data/hall.obj below this directory. Both captures end before the checks, so that
	// failure messages are printed normally.
	int res = setup_in("tests/data");
	std::string out = ::testing::internal::GetCapturedStdout();
	std::string err = ::testing::internal::GetCapturedStderr();
	EXPECT_EQ(res, -1);
	EXPECT_TRUE(only_the_loaders_line(err, "data/hall.obj")) << err;
	EXPECT_EQ(out, "");
	// A failed set-up must not have touched the display's palette.
	EXPECT_EQ(hl.pal_sets, 0);
}

// ---------------------------------------------------------------------------
// The hall, as the program starts and draws it

/* The program's start-up, from the top of the tree where data/hall.obj is. */
struct Hall : Walk {
	std::string old_dir;
	void SetUp() override
	{
		Walk::SetUp();
		char buf[4096];
		ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
		old_dir = buf;
		// The start-up opens data/hall.obj by a relative path, so the directory has to change
		// before it runs.
		ASSERT_EQ(chdir(MARLCREST_SOURCE_DIR), 0);
		palm_clear();
		::testing::internal::CaptureStdout();
		int started = headless_walk_start();
		::testing::internal::GetCapturedStdout();
		ASSERT_EQ(started, 0);
	}
	void TearDown() override
	{
		scn_destroy(&scn);
		mgl_free();
		EXPECT_EQ(chdir(old_dir.c_str()), 0);
	}
};

TEST_F(Hall, EveryViewIsClosed)
{
	/* from places a walker can stand: with back faces culled, a face wound
	 * the wrong way, a missing wall or a pinhole between two triangles leaves
	 * the frame's depth cleared there. */
	std::vector<walk_pose> views = {
		{0, 0, 0, 0},
		{0, 0, 90, 0},
		{0, 0, 180, 0},
		{0, 0, 270, 0},
		{0, 0, 0, 60},
		{0, 0, 0, -60},
		{0, -20, 180, 10},
		{-16, 6, -40, 0},
		{12, -2, 60, -30},
		{18, -10, 135, 0},
		{28, -12, -90, 0},
		{28, -12, 0, 20},
		{28, -12, 90, -20},
		{28, -7, 200, 0},
		{-28, -12, 90, 0},
		{-28, -12, 270, 0},
		{-30, -6, 160, -10},
		{-24, -18, 45, 30},
	};
	/* and round a lap over 60% of the floor, six ways from every stop */
	float lo[2] = {1e9f, 1e9f}, hi[2] = {-1e9f, -1e9f};
	// Finds the extent of the hall in x and z over the vertices of the meshes. The bounds start
	// out reversed, so the first vertex sets both.
	for(mesh *m = scn.meshes; m; m = m->next) {
		for(int i = 0; i < cvec_size(m->positions); i++) {
			lo[0] = fminf(lo[0], m->positions[i].x), hi[0] = fmaxf(hi[0], m->positions[i].x);
			lo[1] = fminf(lo[1], m->positions[i].z), hi[1] = fmaxf(hi[1], m->positions[i].z);
		}
	}
	// The stops lie 15 degrees apart on an ellipse whose half axes are 0.3 of the hall's extent.
	for(int stop = 0; stop < 24; stop++) {
		float a = 6.2831853f * stop / 24;
		float x = (lo[0] + hi[0]) / 2 + 0.3f * (hi[0] - lo[0]) * cosf(a);
		float z = (lo[1] + hi[1]) / 2 + 0.3f * (hi[1] - lo[1]) * sinf(a);
		// The extra 7 degrees per stop vary the headings from stop to stop, and pitch cycles
		// through -40, 0 and 40. This adds 24 * 6 = 144 views to the 18 listed.
		for(int k = 0; k < 6; k++) views.push_back({x, z, 60.0f * k + 7 * stop, 40.0f * ((stop + k) % 3 - 1)});
	}
	::testing::internal::CaptureStdout();
	for(const walk_pose &v : views) {
		SCOPED_TRACE(::testing::Message() << v.x << ", " << v.z << " yaw " << v.yaw << " pitch " << v.pitch);
		walk_show_pose(v);
		/* the whole frame, its last row and column included */
		int open = 0;
		// Looks up a pixel's depth by tile number and offset in the tile. Counting first gives one
		// message per view instead of up to 64000.
		for(int i = 0; i < 320 * 200; i++)
			open += mgl_fb.ztiles[i >> MGL_ZTILE_SHIFT][i & (MGL_ZTILE_SIZE - 1)] == 65535;
		EXPECT_EQ(open, 0);
	}
	EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

} // namespace
