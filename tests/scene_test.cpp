// Tests of the scene model, the OBJ and MTL readers, scene drawing and the
// shipped hall. Fixture files are written into a fresh directory that is the
// working directory while a test runs, so paths inside them stay short.
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cvec.h"
#include "failalloc.h"
#include "mglrecord.h"
#include "palman.h"
#include "rurid.h"
#include "scene.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// The outcome of one load. load() cuts the closing "no faces" line out of err and notes it in
// no_faces, so a test whose file has no faces can still compare err with the messages it is about.
struct output {
	int rc;
	std::string out, err; /* err without the closing "no faces" line */
	bool no_faces;        /* the load said the file holds no faces */
};

/* Number of colours registered so far, found by registering one more. Leaves
 * the sentinel in the list, so it is the last palette check of a test. */
int registered_colours()
{
	// The new colour goes to the end of the list, so its index equals the number of colours before
	// it: with one colour at index 0, the sentinel gets 1. This holds only while (1, 2, 3) is not
	// registered yet.
	palm_add_color(1, 2, 3);
	return palm_color_index(1, 2, 3);
}

// Copies the linked list in its own order. A new mesh goes to the front, so element 0 is the mesh
// closed last and the first mesh of a file is the last element.
std::vector<mesh *> meshes(const scene &s)
{
	std::vector<mesh *> v;
	for(mesh *m = s.meshes; m; m = m->next) v.push_back(m);
	return v;
}

// Gives each test an empty working directory, an empty palette and an initialised scene. Loading
// adds to whatever scn already holds, so a test that loads several times calls scn_destroy between
// loads. The palette is global and separate from the scene, so it needs its own palm_clear.
struct SceneFiles : ::testing::Test {
	char dir[64];
	std::string old_cwd;
	scene scn;

	void SetUp() override
	{
		char buf[4096];
		ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
		old_cwd = buf;
		// mkdtemp replaces the X characters in place, which is why dir is a writable array and the
		// template is copied into it.
		strcpy(dir, "/tmp/scene_test.XXXXXX");
		ASSERT_NE(mkdtemp(dir), nullptr);
		ASSERT_EQ(chdir(dir), 0);
		palm_clear();
		scn_init(&scn);
	}
	void TearDown() override
	{
		// Comes first because a test that left early through a failed ASSERT may still have an
		// allocation failure armed, and the cleanup below must not run into it.
		failalloc_disarm();
		scn_destroy(&scn);
		// Leaves the directory before it is removed and restores the working directory for the
		// next test. dir is an absolute path, so the removal works from the old directory.
		EXPECT_EQ(chdir(old_cwd.c_str()), 0);
		std::string cmd = std::string("rm -rf '") + dir + "'";
		EXPECT_EQ(system(cmd.c_str()), 0);
	}
	void write(const char *name, const std::string &text)
	{
		// Binary mode and an explicit length keep CR LF endings and NUL bytes exactly as the test
		// gives them. The ASSERT leaves only this helper, not the test that called it.
		FILE *f = fopen(name, "wb");
		ASSERT_NE(f, nullptr) << name;
		fwrite(text.data(), 1, text.size(), f);
		fclose(f);
	}
	/* A PPM with the given pixels, all on one row. */
	void write_ppm(const char *name, std::vector<std::vector<int>> px, int w = 0, int h = 1)
	{
		// With w left at 0 all pixels form one row. A caller that wants more rows gives both
		// sizes, as in 2, 2 for four pixels, and w * h must then equal the number of pixels.
		if(!w) w = (int)px.size();
		std::string s = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
		for(auto &p : px)
			for(int c : p) s += (char)c;
		write(name, s);
	}
	/* arm >= 0 makes the allocation after arm successful ones fail */
	output load(const char *path = "s.obj", int arm = -1, int *failed = 0)
	{
		output o;
		CaptureStdout();
		CaptureStderr();
		// Armed as late and disarmed as early as possible, so that the allocations of the strings
		// and captures in this helper are not counted. With arm 0 the very first allocation fails,
		// with arm 2 the third.
		if(arm >= 0) failalloc_arm(arm);
		o.rc = scn_load(&scn, path);
		if(failed) *failed = failalloc_failures();
		failalloc_disarm();
		fflush(stdout);
		fflush(stderr);
		o.out = GetCapturedStdout();
		o.err = GetCapturedStderr();
		std::string nf = std::string(path) + ": no faces\n";
		// Tests whether err ends with the line. The size is compared first because the subtraction
		// is unsigned and would wrap for a shorter text. For "s.obj" the line has 16 characters,
		// and those last 16 are compared and then erased.
		o.no_faces = o.err.size() >= nf.size() && o.err.compare(o.err.size() - nf.size(), nf.size(), nf) == 0;
		if(o.no_faces) o.err.erase(o.err.size() - nf.size());
		return o;
	}
	output load_text(const std::string &obj)
	{
		write("s.obj", obj);
		return load();
	}
};

const char TRI[] = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";

/* ---- OBJ reading ---- */

struct obj_case {
	const char *what;
	std::string obj;
	const char *out;        /* stdout of the load */
	std::vector<int> faces; /* per mesh, newest first */
	int normals, texcoords; /* of the newest mesh */
};

// Each case is a whole file with the console text and the meshes it must give. A corner
// contributes only the attributes it names: "f 1/1/1 2 3/3" gives three positions, one normal
// (corner 1) and two texture coordinates (corners 1 and 3).
TEST_F(SceneFiles, ObjLinesAndMeshes)
{
	const std::string v3 = TRI;
	// Added even to cases whose faces do not use it, to show that texture coordinates and normals
	// that were read but not referenced do not reach the mesh.
	const std::string vt = "vt 0 0\nvt 1 0\nvt 0 1\nvn 0 0 1\n";
	const obj_case cases[] = {
		{"no o or g: one mesh", v3 + "f 1 2 3\nf 3 2 1\nf 1 3 2\n", "adding mesh: 3 faces\n", {3}, 0, 0},
		{"o and g close meshes", v3 + "o a\nf 1 2 3\ng b\nf 1 2 3\nf 1 2 3\no c\nf 1 2 3\n",
			"adding mesh: 1 faces\nadding mesh: 2 faces\nadding mesh: 1 faces\n", {1, 2, 1}, 0, 0},
		{"o on an empty mesh closes nothing", "o a\ng b\n" + v3 + "o c\nf 1 2 3\no d\ng e\n",
			"adding mesh: 1 faces\n", {1}, 0, 0},
		{"no faces: no mesh", v3 + "o a\n", "", {}, 0, 0},
		{"four corners give the first three", v3 + "v 1 1 0\n" + vt + "vt 1 1\nf 1/1/1 2/2/1 3/3/1 4/4/1\n",
			"adding mesh: 1 faces\n", {1}, 3, 3},
		{"bare references", v3 + vt + "f 1 2 3\n", "adding mesh: 1 faces\n", {1}, 0, 0},
		{"position//normal", v3 + vt + "f 1//1 2//1 3//1\n", "adding mesh: 1 faces\n", {1}, 3, 0},
		{"position//normal missing its normal", v3 + vt + "f 1// 2// 3//\n", "adding mesh: 1 faces\n", {1}, 0, 0},
		{"position/texcoord", v3 + vt + "f 1/1 2/2 3/3\n", "adding mesh: 1 faces\n", {1}, 0, 3},
		{"mixed corners", v3 + vt + "f 1/1/1 2 3/3\n", "adding mesh: 1 faces\n", {1}, 1, 2},
		{"blank, comment, CRLF and unknown lines",
			"\n   \n\t# comment\r\n# v 5 5 5\r\n  v 0 0 0\r\nv 1 0 0\r\ns 1\nvp 1 2\nl 1 2\nusemtl\n\r\nv 0 1 0\n"
			"mtllib2 x\nfo 1 2 3\nF 1 2 3\nf 1 2 3\r\n",
			"adding mesh: 1 faces\n", {1}, 0, 0},
	};
	for(const obj_case &c : cases) {
		SCOPED_TRACE(c.what);
		// Empties the scene so that the next case starts without the meshes of the last. The scene
		// can be loaded again afterwards without another scn_init.
		scn_destroy(&scn);
		output o = load_text(c.obj);
		EXPECT_EQ(o.rc, 0);
		EXPECT_EQ(o.out, c.out);
		EXPECT_EQ(o.err, "");
		EXPECT_EQ(o.no_faces, c.faces.empty());
		std::vector<int> faces;
		for(mesh *m : meshes(scn)) {
			faces.push_back(m->faces);
			// A triangle stores its three positions separately, even when it shares vertices with
			// another, so the array grows by exactly three for each face counted.
			EXPECT_EQ(cvec_size(m->positions), 3 * m->faces);
			EXPECT_EQ(m->mtl, nullptr);
		}
		EXPECT_EQ(faces, c.faces);
		if(scn.meshes) {
			EXPECT_EQ(cvec_size(scn.meshes->normals), c.normals);
			EXPECT_EQ(cvec_size(scn.meshes->texcoords), c.texcoords);
		}
	}
}

// Compares without a tolerance. That works because the callers expect small whole numbers, which a
// float holds exactly.
void expect_vec3(const vec3 &v, float x, float y, float z)
{
	EXPECT_EQ(v.x, x);
	EXPECT_EQ(v.y, y);
	EXPECT_EQ(v.z, z);
}

TEST_F(SceneFiles, CornersAreCopiedInFaceOrder)
{
	/* the two-number "v" line does not take an index; the third number of
	 * "vt" and the fourth of "v" are ignored; "vt" is stored as (u, 1 - v) */
	output o = load_text(
		"v 9 9\nv 1 2 3\nv 4 5 6 7\nv 7 8 9\n"
		"vt 0.25 0.25\nvt 0.5 1 0.3\nvt 1\n"
		"vn 0 1 0\nvn 1 0\nvn 0 0 -1\n"
		"f 3/2/2 1/1/1 2/1/2\n");
	ASSERT_EQ(o.rc, 0);
	mesh *m = scn.meshes;
	ASSERT_NE(m, nullptr);
	ASSERT_EQ(cvec_size(m->positions), 3);
	// The complete "v" lines are numbered 1 = (1, 2, 3), 2 = (4, 5, 6) and 3 = (7, 8, 9), so the
	// corners 3, 1, 2 give the positions in this order. If "v 9 9" took a number, each reference
	// would land one vertex too early.
	expect_vec3(m->positions[0], 7, 8, 9);
	expect_vec3(m->positions[1], 1, 2, 3);
	expect_vec3(m->positions[2], 4, 5, 6);
	ASSERT_EQ(cvec_size(m->normals), 3);
	// "vn 1 0" has too few numbers and takes no index either, so normal 2 is (0, 0, -1).
	expect_vec3(m->normals[0], 0, 0, -1);
	expect_vec3(m->normals[1], 0, 1, 0);
	expect_vec3(m->normals[2], 0, 0, -1);
	ASSERT_EQ(cvec_size(m->texcoords), 3);
	// Corner 0 names texture coordinate 2, read as (0.5, 1) and stored as (0.5, 1 - 1 = 0). Corner
	// 1 names the first, (0.25, 0.25), stored as (0.25, 0.75).
	EXPECT_EQ(m->texcoords[0].u, 0.5f);
	EXPECT_EQ(m->texcoords[0].v, 0.0f);
	EXPECT_EQ(m->texcoords[1].u, 0.25f);
	EXPECT_EQ(m->texcoords[1].v, 0.75f);
}

TEST_F(SceneFiles, LongLinesAreReadInPiecesOf255)
{
	/* a comment of exactly 255 characters before its line feed: its
	 * remainder, "v 7 7 7", is read as a line of its own */
	std::string comment = "#" + std::string(254, 'x');
	output o = load_text(comment + "v 7 7 7\n" + "v 1 1 1\nv 2 2 2\nf 1 2 3\n");
	ASSERT_EQ(o.rc, 0);
	ASSERT_NE(scn.meshes, nullptr);
	expect_vec3(scn.meshes->positions[0], 7, 7, 7);
}

// References count from 1, or backwards from the newest with a minus sign: -1 -2 -3 picks
// positions 3, 2, 1 with x = 0, 1, 0. A 0 for the texture coordinate or normal means none given,
// but a 0 for the position is out of range. One bad reference in any slot drops the whole face,
// and numbers too large for an integer count as out of range.
TEST_F(SceneFiles, FaceReferences)
{
	/* three positions, two texture coordinates, two normals read so far */
	const std::string head = std::string(TRI) + "vt 0 0\nvt 1 0\nvn 1 0 0\nvn 0 1 0\n";
	struct ref_case {
		const char *face;
		const char *skipped;   /* expected reason, or null when added */
		std::vector<float> xs; /* x of each position added */
		int normals, texcoords;
	} cases[] = {
		{"f -1 -2 -3", 0, {0, 1, 0}, 0, 0},
		{"f 3/-1/-1 1/-2/-2 2/1/2", 0, {0, 0, 1}, 3, 3},
		{"f 1/0/0 2/0/0 3/0/0", 0, {0, 1, 0}, 0, 0},
		{"f 3//2 1//-1 2//1", 0, {0, 0, 1}, 3, 0},
		{"f 1//3 2//1 3//1", "reference out of range", {}, 0, 0},
		{"f +1 2 3", 0, {0, 1, 0}, 0, 0},
		{"f 1 2 4", "reference out of range", {}, 0, 0},
		{"f 0 1 2", "reference out of range", {}, 0, 0},
		{"f -4 1 2", "reference out of range", {}, 0, 0},
		{"f 1/3/1 2/1/1 3/1/1", "reference out of range", {}, 0, 0},
		{"f 1/1/3 2/1/1 3/1/1", "reference out of range", {}, 0, 0},
		{"f 1/-3/1 2/1/1 3/1/1", "reference out of range", {}, 0, 0},
		{"f 1/1/-3 2/1/1 3/1/1", "reference out of range", {}, 0, 0},
		{"f 99999999999999999999 1 2", "reference out of range", {}, 0, 0},
		{"f -99999999999999999999 1 2", "reference out of range", {}, 0, 0},
		{"f 1 2", "fewer than three corners", {}, 0, 0},
		{"f", "fewer than three corners", {}, 0, 0},
		{"f  \t ", "fewer than three corners", {}, 0, 0},
		{"f a b c", "corner is not a number", {}, 0, 0},
		{"f 1 2 /3", "corner is not a number", {}, 0, 0},
	};
	for(const ref_case &c : cases) {
		SCOPED_TRACE(c.face);
		scn_destroy(&scn);
		output o = load_text(head + "# the face\n" + c.face + "\n");
		EXPECT_EQ(o.rc, 0);
		if(c.skipped) {
			EXPECT_EQ(o.err, std::string("s.obj:9: face skipped: ") + c.skipped + "\n");
			// The file's only face was dropped, and a mesh without faces is not added.
			EXPECT_EQ(scn.meshes, nullptr);
			continue;
		}
		EXPECT_EQ(o.err, "");
		ASSERT_NE(scn.meshes, nullptr);
		mesh *m = scn.meshes;
		ASSERT_EQ(cvec_size(m->positions), 3);
		for(int i = 0; i < 3; i++) EXPECT_EQ(m->positions[i].x, c.xs[i]) << i;
		EXPECT_EQ(cvec_size(m->normals), c.normals);
		EXPECT_EQ(cvec_size(m->texcoords), c.texcoords);
	}
}

// A negative reference is resolved when its face is read, not at the end of the file. In the
// second face four positions are known, so -1 -2 -3 mean 4, 3, 2, while the first face keeps 3, 2,
// 1.
TEST_F(SceneFiles, NegativeReferencesCountFromWhatWasReadSoFar)
{
	output o = load_text(
		"v 1 0 0\nv 2 0 0\nv 3 0 0\nvn 1 0 0\nvt 0.5 0.5\n"
		"f -1/-1/-1 -2/-1/-1 -3/-1/-1\n"
		"v 4 0 0\nvn 0 1 0\nvt 0.25 0.25\n"
		"f -1/-1/-1 -2/-2/-2 -3/-1/-1\n");
	ASSERT_EQ(o.rc, 0);
	mesh *m = scn.meshes;
	ASSERT_NE(m, nullptr);
	ASSERT_EQ(cvec_size(m->positions), 6);
	const float xs[] = {3, 2, 1, 4, 3, 2};
	for(int i = 0; i < 6; i++) EXPECT_EQ(m->positions[i].x, xs[i]) << i;
	// Corner 3 is the first of the second face. Its normal -1 is the one read just before that
	// face and -2 in the next corner is the older one. The texture coordinates follow the same
	// rule: 1 - 0.25 = 0.75, then 1 - 0.5 = 0.5.
	expect_vec3(m->normals[3], 0, 1, 0);
	expect_vec3(m->normals[4], 1, 0, 0);
	EXPECT_EQ(m->texcoords[3].v, 0.75f);
	EXPECT_EQ(m->texcoords[4].v, 0.5f);
}

TEST_F(SceneFiles, SkippedFacesNameTheirLineAndLoadingGoesOn)
{
	/* a CRLF file, with a line longer than the buffer before the faces */
	output o = load_text(std::string(TRI) + "f 1 2\r\n# " + std::string(300, 'y') + "\r\n"
											"f 1 2 3\r\nf 1 2 5\r\nf 3 2 1\r\n");
	EXPECT_EQ(o.rc, 0);
	EXPECT_EQ(o.err, "s.obj:4: face skipped: fewer than three corners\n"
			 "s.obj:7: face skipped: reference out of range\n");
	EXPECT_EQ(o.out, "adding mesh: 2 faces\n");
}

// A file that cannot be opened makes the load return -1 and leaves the scene empty. A file that
// opens but holds no faces returns 0 instead.
TEST_F(SceneFiles, MissingSceneFile)
{
	output o = load("nowhere.obj");
	EXPECT_EQ(o.rc, -1);
	EXPECT_EQ(o.err, "failed to open scene file: nowhere.obj: No such file or directory\n");
	EXPECT_EQ(o.out, "");
	EXPECT_EQ(scn.meshes, nullptr);
	EXPECT_EQ(scn.materials, nullptr);
}

/* ---- materials and libraries ---- */

TEST_F(SceneFiles, UsemtlPlacement)
{
	write("m.mtl", "newmtl M\nKd 1 0 0\nnewmtl N\nKd 0 1 0\n");
	const std::string head = std::string("mtllib m.mtl\n") + TRI;
	// A usemtl is looked up when its line is read, among the materials known by then, and applies
	// to the faces after it. It closes the current mesh only when the material really changes and
	// the mesh already has faces: "usemtl N, usemtl M, face" gives one mesh with M. An unknown
	// name clears the material instead of keeping the previous one.
	struct placement {
		const char *what;
		std::string obj;
		std::vector<std::string> mtls; /* per mesh, newest first; "-" for none */
	} cases[] = {
		{"one material per object", head + "o a\nusemtl M\nf 1 2 3\no b\nusemtl N\nf 1 2 3\n", {"N", "M"}},
		{"usemtl before an o that closes nothing", head + "usemtl M\no a\nf 1 2 3\n", {"M"}},
		{"a change inside a mesh starts a new one",
			head + "usemtl M\nf 1 2 3\nusemtl N\nf 1 2 3\nf 1 2 3\nusemtl M\nf 1 2 3\n", {"M", "N", "M"}},
		{"the same material again keeps the mesh", head + "usemtl M\nf 1 2 3\nusemtl M\nf 1 2 3\n", {"M"}},
		{"the last of several before a face", head + "usemtl N\nusemtl M\nf 1 2 3\n", {"M"}},
		{"the material carries across o and g",
			head + "usemtl M\nf 1 2 3\no b\nf 1 2 3\ng c\nusemtl N\nf 1 2 3\ng d\nf 1 2 3\n", {"N", "N", "M", "M"}},
		{"faces before any usemtl", head + "f 1 2 3\nusemtl M\nf 1 2 3\n", {"M", "-"}},
		{"unknown name", head + "usemtl M\nusemtl X\nf 1 2 3\n", {"-"}},
		{"unknown name ends the material", head + "usemtl M\nf 1 2 3\nusemtl X\nf 1 2 3\n", {"-", "M"}},
		{"empty usemtl is ignored", head + "usemtl M\nusemtl\nusemtl\r\nf 1 2 3\n", {"M"}},
		{"names count case", head + "usemtl m\nf 1 2 3\n", {"-"}},
		{"blank after the name is part of it", head + "usemtl M \nf 1 2 3\n", {"-"}},
		{"only libraries read before", std::string(TRI) + "usemtl M\nf 1 2 3\nmtllib m.mtl\n", {"-"}},
	};
	for(const placement &c : cases) {
		SCOPED_TRACE(c.what);
		scn_destroy(&scn);
		output o = load_text(c.obj);
		EXPECT_EQ(o.rc, 0);
		// A usemtl with an unknown name or with no name leaves no message; it shows only in the
		// material of the mesh.
		EXPECT_EQ(o.err, "");
		std::vector<std::string> got;
		for(mesh *m : meshes(scn)) got.push_back(m->mtl ? m->mtl->name : "-");
		EXPECT_EQ(got, c.mtls);
	}
}

TEST_F(SceneFiles, ConsoleLinesInFileOrder)
{
	write("a.mtl", "newmtl A\nKd 1 1 1\n");
	write("b.mtl", "# two\nnewmtl B\nnewmtl C\n");
	// A mesh is announced when it is closed and a material when it is finished. "o next" closes
	// the first mesh before b.mtl is read, and the second mesh is closed by the end of the file,
	// so B and C come between the two mesh lines. Neither the missing library nor the empty mtllib
	// makes the load fail.
	output o = load_text(std::string("mtllib a.mtl\n") + TRI + "usemtl A\nf 1 2 3\no next\n"
								   "mtllib missing.mtl\nmtllib b.mtl\nmtllib\nf 1 2 3\nf 1 2 3\n");
	EXPECT_EQ(o.rc, 0);
	EXPECT_EQ(o.out, "adding material: A\nadding mesh: 1 faces\nadding material: B\n"
			 "adding material: C\nadding mesh: 2 faces\n");
	EXPECT_EQ(o.err, "failed to load material file: missing.mtl: No such file or directory\n"
			 "invalid mtllib directive\n");
	/* every material of every library, newest first */
	std::vector<std::string> names;
	for(material *m = scn.materials; m; m = m->next) names.push_back(m->name);
	EXPECT_EQ(names, (std::vector<std::string>{"C", "B", "A"}));
}

TEST_F(SceneFiles, LibraryPathsAreTakenWhole)
{
	write(" lead.mtl", "newmtl Lead\n");
	write("trail.mtl ", "newmtl Trail  \n");
	output o = load_text("mtllib  lead.mtl\nmtllib trail.mtl \r\nmtllib \nmtllib\r\n");
	EXPECT_EQ(o.rc, 0);
	EXPECT_EQ(o.err, "invalid mtllib directive\ninvalid mtllib directive\n");
	EXPECT_EQ(o.out, "adding material: Lead\nadding material: Trail  \n");
	EXPECT_NE(scn_find_material(&scn, "Trail  "), nullptr);
	EXPECT_EQ(scn_find_material(&scn, "Trail"), nullptr);
}

struct kd_case {
	const char *lines;
	int r, g, b;
};

// A component is clamped to 0..1, multiplied by 255 and cut, not rounded: 0.5 gives 127.5 and so
// 127, 0.7 gives 178.5 and so 178. Not-a-number becomes 0 and the infinities go to the ends of the
// range. A line without three readable numbers at its start changes nothing, so the colour of an
// earlier Kd stays.
TEST_F(SceneFiles, DiffuseColours)
{
	const kd_case cases[] = {
		{"Kd 1 0.5 0", 255, 127, 0},
		{"Kd 0.8 0.7 0.2", 204, 178, 51},
		{"Kd 1.2 -0.5 2", 255, 0, 255}, /* clamped, not wrapped to 50 */
		{"Kd nan inf -inf", 0, 255, 0},
		{"Kd 1e30 -1e30 0.5", 255, 0, 127},
		{"Kd 0.5 0.5", 0, 0, 0},             /* too few numbers: ignored */
		{"", 0, 0, 0},                       /* no Kd: black */
		{"Kd 1 1 1\nKd 0 0.5 0", 0, 127, 0}, /* the later line holds */
		{"Kd 0 0.5 0\nKd 0.5 x 1", 0, 127, 0},
		{"Kd  0.5\t0.5 0.5 0.9", 127, 127, 127},
	};
	for(const kd_case &c : cases) {
		SCOPED_TRACE(c.lines);
		scn_destroy(&scn);
		// Destroying the scene is not enough here: colours left from the previous case would keep
		// this one from getting index 0.
		palm_clear();
		write("k.mtl", std::string("newmtl K\n") + c.lines + "\n");
		output o = load_text("mtllib k.mtl\n");
		ASSERT_NE(scn.materials, nullptr);
		material *m = scn.materials;
		EXPECT_EQ(m->red, c.r);
		EXPECT_EQ(m->green, c.g);
		EXPECT_EQ(m->blue, c.b);
		EXPECT_EQ(m->tex, nullptr);
		// Index 0 together with a count of 1 shows that one colour was registered, the final one.
		// A Kd that a later line overrides leaves no entry behind.
		EXPECT_EQ(palm_color_index(c.r, c.g, c.b), 0);
		EXPECT_EQ(registered_colours(), 1);
	}
}

TEST_F(SceneFiles, ColoursAreRegisteredInFileOrder)
{
	write_ppm("t.ppm", {{10, 10, 10}, {20, 20, 20}, {10, 10, 10}, {30, 30, 30}});
	/* U is registered when it is finished (at the next newmtl), T's image
	 * colours when its map_Kd line is read, never T's own Kd; the duplicate
	 * colour of D takes a second entry */
	write("lib.mtl",
		"newmtl U\nKd 1 0 0\n"
		"newmtl T\nKd 0 1 0\nmap_Kd t.ppm\n"
		"newmtl D\nKd 1 0 0\n"
		"newmtl E\n");
	output o = load_text("mtllib lib.mtl\n");
	EXPECT_EQ(o.err, "");
	// The entries are U's red at 0, the three different image colours at 1 to 3, D's second red at
	// 4 and E's black at 5. A lookup returns the first match, so red gives 0, and the second red
	// shows only in black being 5 and the sentinel 6.
	EXPECT_EQ(palm_color_index(255, 0, 0), 0);
	EXPECT_EQ(palm_color_index(10, 10, 10), 1);
	EXPECT_EQ(palm_color_index(20, 20, 20), 2);
	EXPECT_EQ(palm_color_index(30, 30, 30), 3);
	EXPECT_EQ(palm_color_index(0, 255, 0), -1);
	EXPECT_EQ(palm_color_index(0, 0, 0), 5); /* E: no Kd, black */
	EXPECT_EQ(registered_colours(), 6);      /* red twice */
	material *t = scn_find_material(&scn, "T");
	ASSERT_NE(t, nullptr);
	ASSERT_NE(t->tex, nullptr);
	EXPECT_EQ(t->tex->width, 4);
	// T keeps its own Kd in the material although that colour was not registered.
	EXPECT_EQ(t->green, 255);
}

TEST_F(SceneFiles, FailingTextureFallsBackToTheDiffuseColour)
{
	write("bad.ppm", "P3\n1 1\n255\n0 0 0\n");
	write_ppm("good.ppm", {{7, 8, 9}});
	write("lib.mtl",
		"newmtl Missing\nKd 0 0 1\nmap_Kd nofile.ppm\n"
		"newmtl Bad\nKd 0 1 0\nmap_Kd bad.ppm\n"
		"newmtl Replaced\nKd 1 0 0\nmap_Kd good.ppm\nmap_Kd nofile.ppm\n");
	output o = load_text("mtllib lib.mtl\n");
	EXPECT_EQ(o.rc, 0);
	// Each failure gives two lines, the reason with the path and then the material reader's own
	// message. The load still returns 0.
	EXPECT_EQ(o.err,
		"failed to open texture: nofile.ppm: No such file or directory\nfailed to load texture: `nofile.ppm'\n"
		"invalid pixmap: bad.ppm: not a binary pixmap (P6)\nfailed to load texture: `bad.ppm'\n"
		"failed to open texture: nofile.ppm: No such file or directory\nfailed to load texture: `nofile.ppm'\n");
	// Replaced had good.ppm loaded already; the failing second map_Kd takes that texture away
	// instead of keeping it, so the material falls back to its red.
	for(material *m = scn.materials; m; m = m->next) EXPECT_EQ(m->tex, nullptr) << m->name;
	EXPECT_EQ(palm_color_index(0, 0, 255), 0);
	EXPECT_EQ(palm_color_index(0, 255, 0), 1);
	EXPECT_EQ(palm_color_index(7, 8, 9), 2); /* stays registered */
	EXPECT_EQ(palm_color_index(255, 0, 0), 3);
}

TEST_F(SceneFiles, LinesBeforeTheFirstMaterialAreIgnored)
{
	write_ppm("t.ppm", {{7, 8, 9}});
	write("lib.mtl", "Kd 1 1 1\nmap_Kd t.ppm\nmap_Kd nofile.ppm\nnewmtl A\n");
	write("empty.mtl", "# nothing\nKd 1 0 0\nNs 10\n");
	// nofile.ppm leaves no message, which shows that a map_Kd before the first newmtl does not
	// even try to open its file. The Kd there does not carry over into A either: A is registered
	// as black, at index 0.
	output o = load_text("mtllib empty.mtl\nmtllib lib.mtl\n");
	EXPECT_EQ(o.err, "");
	EXPECT_EQ(o.out, "adding material: A\n");
	ASSERT_NE(scn.materials, nullptr);
	EXPECT_EQ(scn.materials->next, nullptr);
	EXPECT_EQ(scn.materials->tex, nullptr);
	EXPECT_EQ(palm_color_index(7, 8, 9), -1);
	EXPECT_EQ(palm_color_index(0, 0, 0), 0);
	EXPECT_EQ(registered_colours(), 1);
}

/* A path that is not a regular file could be read for ever (/dev/zero) or
 * block the opening (a FIFO without a writer); every reader refuses it with
 * the path and what it is, and the scene's own load goes on without it. A
 * mend that is missing hangs here, so the alarm ends the test instead. */
TEST_F(SceneFiles, PathsThatAreNotRegularFilesAreRefused)
{
	ASSERT_EQ(mkfifo("fifo", 0600), 0);
	ASSERT_EQ(mkdir("dir", 0700), 0);
	// A link is judged by what it leads to, so one with a harmless name that points to a device is
	// refused like the device.
	ASSERT_EQ(symlink("/dev/zero", "zero.obj"), 0);
	const struct {
		const char *path, *what;
	} cases[] = {
		{"/dev/zero", "a device"},
		{"zero.obj", "a device"},
		{"fifo", "a pipe"},
		{"dir", "a directory"},
	};
	// One limit covers all cases. The default action of the alarm signal ends the whole test
	// program, so the alarm is cancelled after the loop to spare the tests that follow.
	alarm(60);
	for(auto &c : cases) {
		SCOPED_TRACE(c.path);
		std::string reason = std::string(c.path) + ": not a regular file (" + c.what + ")\n";
		scn_destroy(&scn);
		output o = load(c.path);
		EXPECT_EQ(o.rc, -1);
		EXPECT_EQ(o.err, "failed to open scene file: " + reason);

		scn_destroy(&scn);
		// The same path as a library costs only the materials: the load returns 0 and the face is
		// still there. As a texture, in the block below, it costs only the texture.
		o = load_text(std::string("mtllib ") + c.path + "\n" + TRI + "f 1 2 3\n");
		EXPECT_EQ(o.rc, 0);
		EXPECT_EQ(o.err, "failed to load material file: " + reason);
		EXPECT_NE(scn.meshes, nullptr);

		scn_destroy(&scn);
		write("lib.mtl", std::string("newmtl T\nmap_Kd ") + c.path + "\n");
		o = load_text("mtllib lib.mtl\n");
		EXPECT_EQ(o.err, "failed to open texture: " + reason + "failed to load texture: `" + c.path + "'\n");
	}
	alarm(0);
}

struct empty_case {
	const char *what;
	// The binary case holds NUL bytes, so it is built with an explicit length of 12; a plain C
	// string would end at the first NUL. Its literal is split after the first byte because the E
	// that follows is a hex digit and would be read as part of the escape.
	std::string bytes;
};

/* An empty scene still loads, but says so: the window would be black. */
TEST_F(SceneFiles, FileWithoutFacesLoadsAndSaysSo)
{
	const empty_case cases[] = {
		{"empty", ""},
		{"binary", std::string("\x7f"
				       "ELF\0\x01\x02\xff\xfe\n\0f",
				   12)},
		{"text without faces", std::string(TRI) + "o a\n# f 1 2 3\n"},
	};
	for(const empty_case &c : cases) {
		SCOPED_TRACE(c.what);
		scn_destroy(&scn);
		write("hall.obj", c.bytes);
		output o = load("hall.obj");
		EXPECT_EQ(o.rc, 0);
		EXPECT_TRUE(o.no_faces) << o.err;
		EXPECT_EQ(scn.meshes, nullptr);
	}
	/* the message names the path as given, once, as the last line */
	write("hall.obj", "");
	scn_destroy(&scn);
	// Calls scn_load directly because load() would strip the very line that is checked here.
	CaptureStderr();
	EXPECT_EQ(scn_load(&scn, "./hall.obj"), 0);
	EXPECT_EQ(GetCapturedStderr(), "./hall.obj: no faces\n");
}

TEST_F(SceneFiles, DuplicateNamesFindTheNewest)
{
	write("a.mtl", "newmtl Same\nKd 1 0 0\n");
	write("b.mtl", "newmtl Same\nKd 0 1 0\n");
	// Both libraries are read before the usemtl, and the later "Same" wins, so the mesh gets the
	// green of b.mtl.
	output o = load_text(std::string("mtllib a.mtl\nmtllib b.mtl\n") + TRI + "usemtl Same\nf 1 2 3\n");
	ASSERT_NE(scn.meshes, nullptr);
	ASSERT_NE(scn.meshes->mtl, nullptr);
	EXPECT_EQ(scn.meshes->mtl->green, 255);
}

TEST_F(SceneFiles, MaterialsAreFoundByNameAmongMany)
{
	/* enough names to grow the index several times, with one name given
	 * twice; every usemtl finds the newest of its name */
	std::string lib, obj = std::string("mtllib m.mtl\n") + TRI;
	for(int i = 0; i < 500; i++) {
		lib += "newmtl m" + std::to_string(i) + "\nKd 0 0 " + std::to_string(i / 1000.0) + "\n";
		obj += "usemtl m" + std::to_string(i) + "\nf 1 2 3\n";
	}
	// The second m7 is read with the rest of the library, before any usemtl, so the mesh of m7
	// must show this red one and not the material from the loop.
	lib += "newmtl m7\nKd 1 0 0\n";
	write("m.mtl", lib);
	ASSERT_EQ(load_text(obj).rc, 0);
	std::vector<mesh *> ms = meshes(scn);
	ASSERT_EQ(ms.size(), 500u);
	for(int i = 0; i < 500; i++) {
		SCOPED_TRACE(i);
		// Each usemtl changes the material and so starts a new mesh, 500 in all. They are listed
		// newest first, so the mesh of m0 is element 499 and that of m499 is element 0.
		material *m = ms[499 - i]->mtl;
		ASSERT_NE(m, nullptr);
		EXPECT_EQ(m->name, "m" + std::to_string(i));
		EXPECT_EQ(scn_find_material(&scn, m->name), m);
	}
	EXPECT_EQ(ms[499 - 7]->mtl->red, 255);
	EXPECT_EQ(scn_find_material(&scn, "m500"), nullptr);
	// A mere prefix of existing names does not match.
	EXPECT_EQ(scn_find_material(&scn, "m"), nullptr);
}

TEST(SceneModel, MaterialsStayFoundWhenTheIndexCannotGrow)
{
	scene s;
	scn_init(&s);
	CaptureStdout();
	for(int i = 0; i < 100; i++) {
		// Allocated on the heap because the scene takes the material over in scn_add_material and
		// scn_destroy disposes of it; the test must not free it.
		material *m = (material *)malloc(sizeof *m);
		mtl_init(m);
		mtl_set_name(m, ("n" + std::to_string(i)).c_str());
		/* the index doubles at the 33rd and the 65th name: the second fails */
		if(i == 64) failalloc_arm(0);
		scn_add_material(&s, m);
		failalloc_disarm();
	}
	GetCapturedStdout();
	// Once the index could not grow, the flag stays set and the lookups below must still find
	// every name: those indexed before, the 65th that met the failure, and the 35 added after it.
	EXPECT_EQ(s.mtl_index_lost, 1);
	for(int i = 0; i < 100; i++) {
		material *m = scn_find_material(&s, ("n" + std::to_string(i)).c_str());
		ASSERT_NE(m, nullptr) << i;
		EXPECT_STREQ(m->name, ("n" + std::to_string(i)).c_str());
	}
	EXPECT_EQ(scn_find_material(&s, "n100"), nullptr);
	scn_destroy(&s);
	EXPECT_EQ(scn_find_material(&s, "n1"), nullptr);
}

/* ---- the model's own operations ---- */

TEST(SceneModel, UnnamedMaterialsPrintAsSuchAndAreNeverFound)
{
	scene s;
	scn_init(&s);
	material *m = (material *)malloc(sizeof *m);
	mtl_init(m);
	CaptureStdout();
	scn_add_material(&s, m);
	EXPECT_EQ(GetCapturedStdout(), "adding material: (unnamed)\n");
	// The text in the console line is a substitute for printing only. A material without a name
	// matches neither that text nor the empty string.
	EXPECT_EQ(scn_find_material(&s, "(unnamed)"), nullptr);
	EXPECT_EQ(scn_find_material(&s, ""), nullptr);
	scn_destroy(&s);
	EXPECT_EQ(s.materials, nullptr);
}

TEST(SceneModel, NameCopyFailureKeepsThePreviousName)
{
	// Lives on the stack because it is not handed to a scene. mtl_destroy then releases only what
	// the material holds, not the material itself.
	material m;
	mtl_init(&m);
	ASSERT_EQ(mtl_set_name(&m, "first"), 0);
	CaptureStderr();
	failalloc_arm(0);
	// The old name must not be given up before the new copy exists, otherwise a failed allocation
	// would leave the material without a valid name.
	int rc = mtl_set_name(&m, "second");
	failalloc_disarm();
	EXPECT_EQ(rc, -1);
	EXPECT_EQ(GetCapturedStderr(), "failed to allocate material name: Cannot allocate memory\n");
	EXPECT_STREQ(m.name, "first");
	ASSERT_EQ(mtl_set_name(&m, "third"), 0);
	EXPECT_STREQ(m.name, "third");
	mtl_destroy(&m);
	EXPECT_EQ(m.name, nullptr);
}

TEST(SceneModel, MeshInitFailureLeavesNothingBehind)
{
	// mesh_init makes three allocations, and n picks the one that fails. Whichever it is, all
	// three pointers must come back null, so the caller has nothing to destroy.
	for(int n = 0; n < 3; n++) {
		mesh m;
		failalloc_arm(n);
		int rc = mesh_init(&m);
		failalloc_disarm();
		EXPECT_EQ(rc, -1) << n;
		EXPECT_EQ(m.positions, nullptr);
		EXPECT_EQ(m.normals, nullptr);
		EXPECT_EQ(m.texcoords, nullptr);
	}
	mesh m;
	ASSERT_EQ(mesh_init(&m), 0);
	EXPECT_EQ(m.faces, 0);
	EXPECT_EQ(m.mtl, nullptr);
	mesh_add_vertex(&m, {1, 2, 3});
	mesh_add_normal(&m, {0, 1, 0});
	// The texture coordinate is stored as given, 0.25 and not 0.75. Turning v into 1 - v belongs
	// to the OBJ reader, not to this call.
	mesh_add_texcoord(&m, {0.5f, 0.25f});
	EXPECT_EQ(cvec_size(m.positions), 1);
	EXPECT_EQ(m.texcoords[0].v, 0.25f);
	mesh_destroy(&m);
}

// scn_destroy leaves prepared as it was. A scene that has been rendered and then emptied needs
// scn_init before its next contents are prepared for drawing again.
TEST(SceneModel, DestroyEmptiesBothListsAndKeepsPrepared)
{
	scene s;
	scn_init(&s);
	EXPECT_EQ(s.prepared, 0);
	s.prepared = 1;
	CaptureStdout();
	for(int i = 0; i < 2; i++) {
		mesh *m = (mesh *)malloc(sizeof *m);
		ASSERT_EQ(mesh_init(m), 0);
		// Set by hand, without any vertices, to tell the two meshes apart. The console line prints
		// this field, not the size of the position array.
		m->faces = i + 4;
		scn_add_mesh(&s, m);
		material *t = (material *)malloc(sizeof *t);
		mtl_init(t);
		mtl_set_name(t, i ? "two" : "one");
		// Gives each material a texture, so that destroying the scene has to deal with textures as
		// well.
		t->tex = tex_gen_checker(2, 2, 0, 0, 1, 2);
		scn_add_material(&s, t);
	}
	EXPECT_EQ(GetCapturedStdout(), "adding mesh: 4 faces\nadding material: one\n"
				       "adding mesh: 5 faces\nadding material: two\n");
	EXPECT_EQ(s.meshes->faces, 5);
	EXPECT_STREQ(s.materials->name, "two");
	scn_destroy(&s);
	EXPECT_EQ(s.meshes, nullptr);
	EXPECT_EQ(s.materials, nullptr);
	EXPECT_EQ(s.prepared, 1);
}

TEST_F(SceneFiles, AllocationFailureAtEveryPoint)
{
	write_ppm("t.ppm", {{7, 8, 9}, {1, 1, 1}});
	write("lib.mtl", "newmtl A\nKd 1 0 0\nnewmtl T\nmap_Kd t.ppm\n");
	write("s.obj", std::string("mtllib lib.mtl\n") + TRI + "vt 0 0\nvn 0 0 1\n"
							       "usemtl A\nf 1/1/1 2/1/1 3/1/1\nf 1 2 3\no b\nusemtl T\nf 3 2 1\n");
	bool meshed_up = false;
	// Lets the first allocation of the load fail, then the second, and so on, until n exceeds the
	// number of allocations a load makes. That run has no failure, must give the complete scene
	// and ends the loop.
	for(int n = 0; n < 1000; n++) {
		SCOPED_TRACE(n);
		scn_destroy(&scn);
		// scn_destroy keeps some state, such as prepared, so scn_init brings every round to the
		// same start.
		scn_init(&scn);
		palm_clear();
		int failed;
		output o = load("s.obj", n, &failed);
		// Not every failure makes the load return -1; some cost only a texture or a corner. A
		// return of -1 must come with its message, and the flag makes sure that at least one round
		// took this way.
		if(o.rc == -1) {
			EXPECT_NE(o.err.find("meshed up\n"), std::string::npos) << o.err;
			meshed_up = true;
		}
		/* an append lost for lack of memory only leaves a corner out */
		for(mesh *m : meshes(scn)) EXPECT_LE(cvec_size(m->positions), 3 * m->faces);
		if(!failed) {
			EXPECT_EQ(o.rc, 0);
			// The first two faces share material A and form one mesh; "o b" closes it and the last
			// face forms the second.
			EXPECT_EQ(meshes(scn).size(), 2u);
			break;
		}
	}
	EXPECT_TRUE(meshed_up);
}

/* ---- drawing ---- */

std::string repeat(const std::string &s, int n)
{
	std::string r;
	while(n--) r += s;
	return r;
}

// Adds the recorder of drawing calls. A test loads a scene, calls palm_build once all colours are
// registered, then renders and checks the sequence of letters and the arguments of single calls.
// The palette has to be built before the first render because textures and colours are turned into
// palette indices there.
struct Drawing : SceneFiles {
	void SetUp() override
	{
		SceneFiles::SetUp();
		mglrec_clear();
	}
	void render()
	{
		// Drops what was recorded before, so that the sequence and the positions in mglrec_calls
		// refer to this one frame.
		mglrec_calls.clear();
		CaptureStdout();
		scn_render(&scn);
		GetCapturedStdout();
	}
};

// Textures hold no file open between loading and the first frame, so a
// scene's number of textures is not limited by how many files may be open.
TEST_F(Drawing, MoreTexturesThanOpenFiles)
{
	rlimit old_limit;
	ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old_limit), 0);
	rlimit limit = old_limit;
	// Only lowers the limit, never raises it. With 1024 or fewer files allowed, 1100 textures that
	// each kept a file open could not be loaded.
	if(limit.rlim_cur > 1024) limit.rlim_cur = 1024;
	ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
	std::string lib, obj = std::string("mtllib m.mtl\n") + TRI;
	for(int i = 0; i < 1100; i++) {
		std::string name = "t" + std::to_string(i) + ".ppm";
		// Splits i over two components so that every image has a colour of its own; the last,
		// 1099, gives (75, 4, 99) because 4 * 256 + 75 = 1099.
		write_ppm(name.c_str(), {{i & 255, i >> 8, 99}});
		lib += "newmtl m" + std::to_string(i) + "\nmap_Kd " + name + "\n";
		obj += "usemtl m" + std::to_string(i) + "\nf 1 2 3\n";
	}
	write("m.mtl", lib);
	output o = load_text(obj);
	CaptureStderr();
	palm_build();
	std::string palette = GetCapturedStderr();
	render();
	// Put back only after the render, since the first frame reads the images again, and before the
	// checks, so that a failed ASSERT below cannot leave later tests with the low limit.
	setrlimit(RLIMIT_NOFILE, &old_limit);
	EXPECT_EQ(o.rc, 0);
	EXPECT_EQ(o.err, "");
	// 1100 different colours are more than the palette can hold, and palm_build says so. Only the
	// nine characters of the prefix are compared.
	EXPECT_EQ(palette.compare(0, 9, "palette: "), 0) << palette;
	int textures = 0;
	for(material *m = scn.materials; m; m = m->next) {
		ASSERT_NE(m->tex, nullptr) << m->name;
		ASSERT_NE(m->tex->pixels, nullptr) << m->name;
		textures++;
	}
	EXPECT_EQ(textures, 1100);
}

TEST_F(Drawing, TexturedMeshBindsSendsEveryCornerAndSwitchesTexturingOff)
{
	write_ppm("t.ppm", {{10, 0, 0}, {20, 0, 0}, {30, 0, 0}, {40, 0, 0}}, 2, 2);
	write("m.mtl", "newmtl T\nmap_Kd t.ppm\n");
	ASSERT_EQ(load_text(std::string("mtllib m.mtl\n") + TRI + "v 1 1 0\nvt 0 0\nvt 1 0\nvt 0 1\n"
								  "vn 0 0 1\nvn 0 1 0\nusemtl T\nf 1/1/1 2/2/1 3/3/2\nf 2/2/2 4/1/1 3/3/1\n")
			  .rc,
		0);
	palm_build();
	render();
	texture *tex = scn.materials->tex;
	ASSERT_NE(tex->pixels, nullptr);
	// Two triangles make six corners of three calls each, framed by three calls before and two
	// after. The checks below show the arguments: E and D carry MGL_TEXTURE_2D, T the size and the
	// pixels, B the primitive, and N, C and V a corner's normal, texture coordinate and position.
	ASSERT_EQ(mglrec_sequence(), "ETB" + repeat("NCV", 6) + "XD");
	EXPECT_EQ(mglrec_calls[0].a[0], MGL_TEXTURE_2D);
	EXPECT_EQ(mglrec_calls[1].a[0], 2);
	EXPECT_EQ(mglrec_calls[1].a[1], 2);
	EXPECT_EQ(mglrec_calls[1].p, tex->pixels);
	EXPECT_EQ(mglrec_calls[2].a[0], MGL_TRIANGLES);
	EXPECT_EQ(mglrec_calls.back().a[0], MGL_TEXTURE_2D);
	mesh *m = scn.meshes;
	for(int i = 0; i < 6; i++) {
		SCOPED_TRACE(i);
		// Three calls come before the first corner, so corner i starts at 3 + 3 * i; the last, i =
		// 5, takes the calls 18 to 20.
		const mgl_call *c = &mglrec_calls[3 + 3 * i];
		EXPECT_EQ(c[0].a[0], m->normals[i].x);
		EXPECT_EQ(c[0].a[1], m->normals[i].y);
		EXPECT_EQ(c[0].a[2], m->normals[i].z);
		EXPECT_EQ(c[1].a[0], m->texcoords[i].u);
		EXPECT_EQ(c[1].a[1], m->texcoords[i].v);
		EXPECT_EQ(c[2].a[0], m->positions[i].x);
		EXPECT_EQ(c[2].a[1], m->positions[i].y);
		EXPECT_EQ(c[2].a[2], m->positions[i].z);
	}
}

TEST_F(Drawing, NewestMeshFirstEachWithItsColour)
{
	/* white is not the first colour here, so its base index is not 0 */
	palm_add_color(9, 9, 9);
	palm_add_color(255, 255, 255);
	write("m.mtl", "newmtl Red\nKd 1 0 0\n");
	ASSERT_EQ(load_text(std::string("mtllib m.mtl\n") + TRI +
			  "o a\nusemtl Red\nf 1 2 3\nf 1 2 3\no b\nusemtl Nothing\nf 3 2 1\no c\nf 1 2 3\n")
			  .rc,
		0);
	/* a material whose colour never reached the palette */
	material *odd = (material *)malloc(sizeof *odd);
	mtl_init(odd);
	odd->red = 1;
	CaptureStdout();
	scn_add_material(&scn, odd);
	GetCapturedStdout();
	mesh *first = scn.meshes;
	ASSERT_NE(first, nullptr);
	first->mtl = odd;
	palm_build();
	render();
	int range = palm_color_range();
	const std::string tri = "B" + repeat("NCV", 3) + "X";
	// A mesh of one triangle takes 12 calls: I, B, nine for the corners and X. Mesh c therefore
	// starts at call 0, b at 12 and a at 24, and b's first position is call 16.
	ASSERT_EQ(mglrec_sequence(), "I" + tri + "I" + tri + "IB" + repeat("NCV", 6) + "X");
	EXPECT_EQ(mglrec_calls[0].a[0], -1);         /* c: unknown colour */
	EXPECT_EQ(mglrec_calls[12].a[0], range);     /* b: no material, white */
	EXPECT_EQ(mglrec_calls[16].a[1], 1);         /* b's first corner is v3 */
	// A colour's base index is its place in the palette times the range. (9, 9, 9) has place 0,
	// white 1 and Red 2, hence range for white and 2 * range for Red.
	EXPECT_EQ(mglrec_calls[24].a[0], 2 * range); /* a: Red */
	EXPECT_EQ(scn_find_material(&scn, "Red")->color_index, 2 * range);
}

TEST_F(Drawing, MissingNormalsAndTexcoords)
{
	/* when a mesh holds fewer normals or texture coordinates than corners,
	 * every triangle gets its geometric normal and (0, 0) */
	ASSERT_EQ(load_text("v 0 0 0\nv 2 0 0\nv 0 0 -3\nvt 0.5 0.5\nvn 1 0 0\n"
			    "f 1/1/1 2/1/1 3/1/1\nf 1 3 2\nf 1 1 2\n")
			  .rc,
		0);
	mesh *m = scn.meshes;
	ASSERT_EQ(cvec_size(m->normals), 3);
	palm_build();
	render();
	ASSERT_EQ(mglrec_sequence(), "IB" + repeat("NCV", 9) + "X");
	// For "f 1 2 3" the edges are (2, 0, 0) and (0, 0, -3), their cross product is (0, 6, 0) and
	// the unit normal (0, 1, 0); the normal (1, 0, 0) given in the file is not used. "f 1 3 2"
	// runs the other way round and gives the opposite. "f 1 1 2" has no area, and its normal stays
	// zero instead of being divided by a zero length.
	const float normals[3][3] = {{0, 1, 0}, {0, -1, 0}, {0, 0, 0}};
	for(int i = 0; i < 9; i++) {
		SCOPED_TRACE(i);
		const mgl_call *c = &mglrec_calls[2 + 3 * i];
		for(int k = 0; k < 3; k++) EXPECT_EQ(c[0].a[k], normals[i / 3][k]);
		EXPECT_EQ(c[1].a[0], 0);
		EXPECT_EQ(c[1].a[1], 0);
		EXPECT_EQ(c[2].a[0], m->positions[i].x);
	}
}

TEST_F(Drawing, FirstRenderPreparesEverythingOnce)
{
	write_ppm("a.ppm", {{10, 0, 0}, {20, 0, 0}});
	// No face uses this image. It must be converted in the first render all the same, because
	// preparation goes through the materials and not through the meshes.
	write_ppm("unused.ppm", {{30, 0, 0}});
	write("m.mtl", "newmtl A\nmap_Kd a.ppm\nnewmtl Unused\nmap_Kd unused.ppm\nnewmtl Green\nKd 0 1 0\n");
	ASSERT_EQ(load_text(std::string("mtllib m.mtl\n") + TRI + "usemtl A\nf 1 2 3\n").rc, 0);
	palm_build();
	EXPECT_EQ(scn.prepared, 0);
	render();
	EXPECT_EQ(scn.prepared, 1);
	for(material *m = scn.materials; m; m = m->next) {
		SCOPED_TRACE(m->name);
		if(!m->tex) continue;
		EXPECT_NE(m->tex->pixels, nullptr);
		// A converted texture has its pixels and no longer needs its path, so the path is cleared.
		EXPECT_EQ(m->tex->path, nullptr);
	}
	material *a = scn_find_material(&scn, "A"), *green = scn_find_material(&scn, "Green");
	unsigned char *pixels = a->tex->pixels;
	EXPECT_EQ(pixels[1], palm_color_base(20, 0, 0));
	int green_index = green->color_index;
	EXPECT_EQ(green_index, palm_color_base(0, 255, 0));

	/* a later render reads no file and looks up no colour again */
	ASSERT_EQ(unlink("a.ppm"), 0);
	// Makes a second preparation visible. The image file is gone, and green moves from the fourth
	// place in the palette to the first, so a new lookup would give index 0 instead of the old
	// value.
	palm_clear();
	palm_add_color(0, 255, 0);
	palm_build();
	render();
	ASSERT_EQ(mglrec_sequence(), "ETB" + repeat("NCV", 3) + "XD");
	EXPECT_EQ(mglrec_calls[1].p, pixels);
	EXPECT_EQ(green->color_index, green_index);
}

TEST_F(Drawing, FailedConversionBindsNoTextureAndIsNotRetried)
{
	write_ppm("a.ppm", {{10, 0, 0}});
	write("m.mtl", "newmtl A\nmap_Kd a.ppm\n");
	ASSERT_EQ(load_text(std::string("mtllib m.mtl\n") + TRI + "usemtl A\nf 1 2 3\n").rc, 0);
	palm_build();
	// Armed after palm_build, so that the failure hits the conversion during the first render.
	failalloc_arm(0);
	render();
	failalloc_disarm();
	ASSERT_EQ(mglrec_sequence(), "ETB" + repeat("NCV", 3) + "XD");
	EXPECT_EQ(mglrec_calls[1].p, nullptr);
	// No failure is armed this time, yet the pointer stays null: preparation ran once and is not
	// repeated. The path is still set, unlike after a successful conversion.
	render();
	EXPECT_EQ(mglrec_calls[1].p, nullptr);
	EXPECT_NE(scn.materials->tex->path, nullptr);
}

/* ---- the shipped hall ---- */

struct Hall : ::testing::Test {
	std::string old_cwd;
	scene scn;
	output o;

	void SetUp() override
	{
		char buf[4096];
		ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
		old_cwd = buf;
		/* the scene names its library and textures relative to the top */
		ASSERT_EQ(chdir(MARLCREST_SOURCE_DIR), 0);
		palm_clear();
		palm_add_color(255, 255, 255);
		scn_init(&scn);
		CaptureStdout();
		CaptureStderr();
		o.rc = scn_load(&scn, "data/hall.obj");
		fflush(stdout);
		fflush(stderr);
		o.out = GetCapturedStdout();
		o.err = GetCapturedStderr();
	}
	void TearDown() override
	{
		scn_destroy(&scn);
		EXPECT_EQ(chdir(old_cwd.c_str()), 0);
	}
};

TEST_F(Hall, LoadsCleanlyWithinTheColourBudget)
{
	ASSERT_EQ(o.rc, 0);
	EXPECT_EQ(o.err, "");
	/* 32 colours at most with the white registered first: ranges of 8 */
	ASSERT_GT(palm_build(), 0);
	EXPECT_GE(palm_color_range(), 8);
	for(material *m = scn.materials; m; m = m->next) {
		if(!m->tex) continue;
		SCOPED_TRACE(m->name);
		int w = m->tex->width, h = m->tex->height;
		// w & (w - 1) clears the lowest set bit, so it is zero only for a power of two: 64 & 63 is
		// 0, but 48 & 47 is 32. The separate test for w > 0 is needed because 0 would pass as
		// well.
		EXPECT_TRUE(w > 0 && (w & (w - 1)) == 0 && w <= 2048) << w;
		EXPECT_TRUE(h > 0 && (h & (h - 1)) == 0 && h <= 2048) << h;
	}
}

// The 32-bit FNV-1a hash. The multiplication is meant to wrap, which unsigned arithmetic defines.
// The result depends on the order of the bytes, so swapped texels change it too.
unsigned fnv(const unsigned char *p, size_t n)
{
	unsigned h = 2166136261u;
	while(n--) h = (h ^ *p++) * 16777619u;
	return h;
}

// The hall's colours fit: its palette and texels are what they always were.
TEST_F(Hall, PaletteAndTexelsUnchanged)
{
	ASSERT_EQ(o.rc, 0);
	CaptureStderr();
	EXPECT_EQ(palm_build(), 255);
	EXPECT_EQ(GetCapturedStderr(), "");
	// 15 colours with 17 shades each fill the 255 entries exactly.
	EXPECT_EQ(palm_color_range(), 17);
	EXPECT_EQ(fnv(palm_palette(), 255 * 3), 0xb01ca6cfu);
	struct {
		const char *name;
		// For a material without a texture this is the base index itself: 221 = 13 * 17 and 238 =
		// 14 * 17, the last two of the 15 colours. A change to the hall's images, its colours or
		// their order calls for new values in this table.
		unsigned digest; /* of the texels, or the colour index */
	} want[] = {
		{"banner", 0x94aba37du},
		{"carpet", 0xb7d41b2du},
		{"plaster", 0x7d683acbu},
		{"crate", 0x4f5607b7u},
		{"panel", 0x5304a238u},
		{"wood", 0x41910893u},
		{"marble", 0xb0187d83u},
		{"blocks", 0xa9cba0e1u},
		{"brick", 0x71322580u},
		{"floor", 0xf39fe565u},
		{"water", 221},
		{"bronze", 238},
	};
	for(auto &w : want) {
		SCOPED_TRACE(w.name);
		material *m = scn_find_material(&scn, w.name);
		ASSERT_NE(m, nullptr);
		if(!m->tex) {
			EXPECT_EQ(palm_color_base(m->red, m->green, m->blue), (int)w.digest);
			continue;
		}
		// Converts the image on demand, without a render. The texels are palette indices, so this
		// must come after palm_build.
		unsigned char *p = get_texture_pixels(m->tex);
		ASSERT_NE(p, nullptr);
		EXPECT_EQ(fnv(p, (size_t)m->tex->width * m->tex->height), w.digest);
	}
}

// Equal counts matter for drawing: a mesh that is short of even one normal or texture coordinate
// is drawn with geometric normals and (0, 0) throughout.
TEST_F(Hall, EveryCornerCarriesAllThreeAndFacesTheirNormals)
{
	ASSERT_EQ(o.rc, 0);
	int tris = 0;
	// Start beyond any expected coordinate on the wrong side, so that the first corner replaces
	// both ends.
	float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
	for(mesh *m : meshes(scn)) {
		ASSERT_NE(m->mtl, nullptr);
		SCOPED_TRACE(m->mtl->name);
		int n = cvec_size(m->positions);
		ASSERT_EQ(n, 3 * m->faces);
		ASSERT_EQ(cvec_size(m->normals), n);
		ASSERT_EQ(cvec_size(m->texcoords), n);
		for(int i = 0; i < n; i += 3) {
			const vec3 *p = m->positions + i;
			float ux = p[1].x - p[0].x, uy = p[1].y - p[0].y, uz = p[1].z - p[0].z;
			float vx = p[2].x - p[0].x, vy = p[2].y - p[0].y, vz = p[2].z - p[0].z;
			// The cross product of the two edges from the first corner. It is left unscaled
			// because only the sign of its product with the stored normal is used.
			float g[3] = {uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
			for(int k = 0; k < 3; k++) {
				/* counter-clockwise round the side the normal shows */
				const vec3 &nv = m->normals[i + k];
				EXPECT_GT(g[0] * nv.x + g[1] * nv.y + g[2] * nv.z, 0) << "triangle " << i / 3;
				// The squared length is compared with 1, which spares the square root.
				EXPECT_NEAR(nv.x * nv.x + nv.y * nv.y + nv.z * nv.z, 1.0f, 1e-4f);
				const float c[3] = {p[k].x, p[k].y, p[k].z};
				for(int a = 0; a < 3; a++) {
					lo[a] = fminf(lo[a], c[a]);
					hi[a] = fmaxf(hi[a], c[a]);
				}
			}
			tris++;
		}
	}
	EXPECT_LE(tris, 4000);
	/* at least 40 x 30 units, with the start position (0, 2, 0) inside */
	EXPECT_GE(hi[0] - lo[0], 40);
	EXPECT_GE(hi[2] - lo[2], 30);
	for(int a = 0; a < 3; a++) {
		// Axis 1 is the height, where the start position has 2; on the other two axes it has 0.
		// The position must lie strictly inside the bounds on all three.
		EXPECT_LT(lo[a], a == 1 ? 2 : 0);
		EXPECT_GT(hi[a], a == 1 ? 2 : 0);
	}
}

} // namespace
