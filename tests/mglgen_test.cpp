// Tests of the geometry generators: what they send through the immediate-mode
// calls.
//
// The test binary is linked with the renderer's stand-in (tests/support/
// mglrecord), which records every immediate-mode call the generators make.
#include <gtest/gtest.h>

#include <math.h>
#include <signal.h>
#include <stdlib.h>

#include <functional>
#include <set>
#include <vector>

#include "mglgen.h"
#include "mglrecord.h"
#include "rurid.h"

namespace {

struct Emitted {
	float p[3], n[3], t[2];
};

/* What the generators sent, read from the recorder. */
struct Recorder {
	std::vector<int> begins;
	int ends = 0;
	int normals = 0;
	std::vector<Emitted> verts;
};

Recorder sent()
{
	Recorder r;
	for(const mgl_call &c : mglrec_calls) {
		switch(c.fn) {
		case 'B': r.begins.push_back((int)c.a[0]); break;
		case 'X': r.ends++; break;
		case 'N': r.normals++; break;
		case 'V':
			r.verts.push_back({{c.a[0], c.a[1], c.a[2]}, {c.normal[0], c.normal[1], c.normal[2]},
				{c.texcoord[0], c.texcoord[1]}});
			break;
		}
	}
	return r;
}

}

namespace {

struct Vec {
	double x, y, z;
};

Vec sub(const float *a, const float *b)
{
	return {(double)a[0] - b[0], (double)a[1] - b[1], (double)a[2] - b[2]};
}

double dot(Vec a, Vec b)
{
	return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vec cross(Vec a, Vec b)
{
	return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The area normal of a quad (Newell's sum): its direction tells the winding
// also when two corners coincide, as at a sphere's poles.
Vec quad_normal(const Emitted *q)
{
	Vec n = {0, 0, 0};
	for(int i = 0; i < 4; i++) {
		const float *a = q[i].p, *b = q[(i + 1) % 4].p;
		n.x += ((double)a[1] - b[1]) * ((double)a[2] + b[2]);
		n.y += ((double)a[2] - b[2]) * ((double)a[0] + b[0]);
		n.z += ((double)a[0] - b[0]) * ((double)a[1] + b[1]);
	}
	return n;
}

Vec avg_normal(const Emitted *q)
{
	Vec n = {0, 0, 0};
	for(int i = 0; i < 4; i++) {
		n.x += q[i].n[0];
		n.y += q[i].n[1];
		n.z += q[i].n[2];
	}
	return n;
}

struct Generators : ::testing::Test {
	Recorder rec; /* what the last generator sent */

	void SetUp() override { mglrec_clear(); }

	// One group of quads, closed with mgl_end.
	void expect_one_group_of(size_t quads)
	{
		EXPECT_EQ(rec.begins, std::vector<int>{MGL_QUADS});
		EXPECT_EQ(rec.ends, 1);
		ASSERT_EQ(rec.verts.size(), quads * 4);
	}

	// Every quad wound counter-clockwise seen from outside.
	void expect_outward_winding()
	{
		for(size_t q = 0; q + 4 <= rec.verts.size(); q += 4) {
			const Emitted *v = &rec.verts[q];
			EXPECT_GT(dot(quad_normal(v), avg_normal(v)), 0) << "quad " << q / 4;
		}
	}
};

TEST_F(Generators, CubeFaces)
{
	for(float size : {2.0f, 3.0f}) {
		SCOPED_TRACE(size);
		mglrec_clear();
		float h = size / 2;
		mgl_cube(size);
		rec = sent();
		expect_one_group_of(6);
		EXPECT_EQ(rec.normals, 6);
		expect_outward_winding();

		std::set<std::vector<float>> normals;
		static const float tex[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
		for(int f = 0; f < 6; f++) {
			const Emitted *q = &rec.verts[f * 4];
			const float *n = q[0].n;
			normals.insert({n[0], n[1], n[2]});
			EXPECT_EQ(fabsf(n[0]) + fabsf(n[1]) + fabsf(n[2]), 1.0f) << "face " << f;
			for(int i = 0; i < 4; i++) {
				SCOPED_TRACE(testing::Message() << "face " << f << " corner " << i);
				for(int k = 0; k < 3; k++) {
					EXPECT_EQ(fabsf(q[i].p[k]), h);
					EXPECT_EQ(q[i].n[k], n[k]);
				}
				/* on the face the normal names */
				EXPECT_EQ(q[i].p[0] * n[0] + q[i].p[1] * n[1] + q[i].p[2] * n[2], h);
				EXPECT_EQ(q[i].t[0], tex[i][0]);
				EXPECT_EQ(q[i].t[1], tex[i][1]);
			}
			if(n[1] == 0) {
				/* side faces seen from outside, y up: (0, 0) at the top
				 * left, u to the right, v downwards */
				Vec right = cross({-n[0], -n[1], -n[2]}, {0, 1, 0});
				EXPECT_EQ(q[0].p[1], h) << "face " << f;
				EXPECT_GT(dot(sub(q[3].p, q[0].p), right), 0) << "face " << f;
				EXPECT_LT(q[1].p[1], q[0].p[1]) << "face " << f;
			} else {
				/* the v = 0 edge is the one at z = -h */
				EXPECT_EQ(q[0].p[2], -h) << "face " << f;
				EXPECT_EQ(q[3].p[2], -h) << "face " << f;
			}
		}
		EXPECT_EQ(normals.size(), 6u);
	}
}

TEST_F(Generators, SphereVerticesLieOnTheSphere)
{
	for(float rad : {1.0f, 2.5f}) {
		SCOPED_TRACE(rad);
		mglrec_clear();
		mgl_sphere(3, 3, rad);
		rec = sent();
		expect_one_group_of(9);
		expect_outward_winding();
		for(const Emitted &e : rec.verts) {
			EXPECT_NEAR(sqrt((double)e.p[0] * e.p[0] + (double)e.p[1] * e.p[1] + (double)e.p[2] * e.p[2]), rad, 1e-5);
			for(int k = 0; k < 3; k++) EXPECT_NEAR(e.p[k], e.n[k] * rad, 1e-6) << k;
		}
		/* the first row of every column starts at the top pole, the last
		 * ends at the bottom one */
		for(int col = 0; col < 3; col++) {
			const Emitted *top = &rec.verts[col * 12], *bottom = &rec.verts[col * 12 + 8];
			EXPECT_FLOAT_EQ(top[0].p[1], rad);
			EXPECT_FLOAT_EQ(top[1].p[1], rad);
			EXPECT_NEAR(bottom[2].p[1], -rad, 1e-5);
			EXPECT_NEAR(bottom[3].p[1], -rad, 1e-5);
		}
	}
}

TEST_F(Generators, SphereCellsRunColumnByColumnFromTheTop)
{
	const int usub = 10, vsub = 4;
	mgl_sphere(usub, vsub, 1);
	rec = sent();
	expect_one_group_of(usub * vsub);
	/* u and v advance by repeated addition of the step */
	float ua = 0;
	for(int col = 0; col < usub; col++) {
		float ub = ua + 1.0f / usub;
		float va = 0;
		for(int row = 0; row < vsub; row++) {
			float vb = va + 1.0f / vsub;
			const Emitted *q = &rec.verts[(col * vsub + row) * 4];
			SCOPED_TRACE(testing::Message() << "column " << col << " row " << row);
			EXPECT_EQ(q[0].t[0], ua);
			EXPECT_EQ(q[0].t[1], va);
			EXPECT_EQ(q[1].t[0], ub);
			EXPECT_EQ(q[1].t[1], va);
			EXPECT_EQ(q[2].t[0], ub);
			EXPECT_EQ(q[2].t[1], vb);
			EXPECT_EQ(q[3].t[0], ua);
			EXPECT_EQ(q[3].t[1], vb);
			va = vb;
		}
		ua = ub;
	}
	/* theta = 0 lies towards +x and grows towards +z */
	EXPECT_GT(rec.verts[2].p[0], 0);
	EXPECT_GT(rec.verts[2].p[2], 0);
}

TEST_F(Generators, SpherePartCoversItsRange)
{
	mgl_sphere_part(4, 4, 1, 0.5f, 0.5f);
	rec = sent();
	expect_one_group_of(16);
	expect_outward_winding();
	float umax = 0, vmax = 0;
	for(const Emitted &e : rec.verts) {
		EXPECT_GE(e.p[1], -1e-6) << "upper hemisphere only";
		EXPECT_GE(e.p[2], -1e-6) << "half a turn from +x through +z";
		EXPECT_GE(e.t[0], 0);
		EXPECT_GE(e.t[1], 0);
		umax = std::max(umax, e.t[0]);
		vmax = std::max(vmax, e.t[1]);
		if(e.t[1] > 0.49f) {
			EXPECT_NEAR(e.p[1], 0, 1e-6) << "the last row ends at the equator";
		}
	}
	EXPECT_FLOAT_EQ(umax, 0.5f);
	EXPECT_FLOAT_EQ(vmax, 0.5f);
}

// Checks the torus shape: every vertex is the tube centre, on the circle of
// radius rad in the xz plane, plus ringrad times its unit normal.
void expect_on_torus(const std::vector<Emitted> &verts, float rad, float ringrad)
{
	for(const Emitted &e : verts) {
		double nl = sqrt((double)e.n[0] * e.n[0] + (double)e.n[1] * e.n[1] + (double)e.n[2] * e.n[2]);
		EXPECT_NEAR(nl, 1, 1e-6);
		double cx = e.p[0] - ringrad * e.n[0], cy = e.p[1] - ringrad * e.n[1], cz = e.p[2] - ringrad * e.n[2];
		EXPECT_NEAR(cy, 0, 1e-6);
		EXPECT_NEAR(sqrt(cx * cx + cz * cz), rad, 1e-5);
		double r = sqrt((double)e.p[0] * e.p[0] + (double)e.p[2] * e.p[2]);
		EXPECT_GE(r, rad - ringrad - 1e-5);
		EXPECT_LE(r, rad + ringrad + 1e-5);
		EXPECT_LE(fabs(e.p[1]), ringrad + 1e-6);
	}
}

TEST_F(Generators, TorusBounds)
{
	mgl_torus(4, 3, 2, 0.5f);
	rec = sent();
	expect_one_group_of(12);
	expect_outward_winding();
	expect_on_torus(rec.verts, 2, 0.5f);
	/* phi = 0 is the top of the tube */
	EXPECT_FLOAT_EQ(rec.verts[0].p[1], 0.5f);
	EXPECT_FLOAT_EQ(rec.verts[0].p[0], 2);
}

TEST_F(Generators, TorusPartCoversTheLowerHalfOfTheTube)
{
	mgl_torus_part(4, 4, 2, 0.5f, 1, 0.25f, 0.75f);
	rec = sent();
	expect_one_group_of(16);
	expect_outward_winding();
	expect_on_torus(rec.verts, 2, 0.5f);
	for(const Emitted &e : rec.verts) {
		EXPECT_LE(e.p[1], 1e-6) << "lower half only";
		EXPECT_GE(e.t[1], 0.25f);
		EXPECT_LE(e.t[1], 0.75f + 1e-6f);
	}
	/* every column starts at the outer equator and ends at the inner one */
	for(int col = 0; col < 4; col++) {
		const Emitted *first = &rec.verts[col * 16], *last = &rec.verts[col * 16 + 12];
		EXPECT_EQ(first[0].t[1], 0.25f);
		EXPECT_NEAR(hypot(first[0].p[0], first[0].p[2]), 2.5, 1e-5);
		EXPECT_NEAR(hypot(last[3].p[0], last[3].p[2]), 1.5, 1e-5);
	}
}

TEST_F(Generators, TooFewSubdivisionsFailTheCheckBeforeAnythingIsEmitted)
{
	struct Case {
		const char *what;
		std::function<void()> call;
		const char *msg;
	};
	const Case cases[] = {
		{"sphere usub", [] { mgl_sphere(2, 3, 1); }, "src/mglgen\\.cpp.*mgl_sphere_part.*usub > 2"},
		{"sphere vsub", [] { mgl_sphere(3, 2, 1); }, "src/mglgen\\.cpp.*mgl_sphere_part.*vsub > 2"},
		{"sphere part usub", [] { mgl_sphere_part(0, 8, 1, 1, 1); }, "mgl_sphere_part.*usub > 2"},
		{"torus usub", [] { mgl_torus(-1, 3, 2, 0.5f); }, "src/mglgen\\.cpp.*mgl_torus_part.*usub > 2"},
		{"torus vsub", [] { mgl_torus(3, 2, 2, 0.5f); }, "src/mglgen\\.cpp.*mgl_torus_part.*vsub > 2"},
		{"torus part vsub", [] { mgl_torus_part(8, 1, 2, 0.5f, 1, 0, 1); }, "mgl_torus_part.*vsub > 2"},
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.what);
		EXPECT_EXIT({
			/* nothing may be sent before the check fails */
			mglrec_on_call = [](const mgl_call &) { _exit(3); };
			c.call();
		},
			::testing::KilledBySignal(SIGABRT), c.msg);
	}
	/* the smallest counts pass */
	mgl_sphere(3, 3, 1);
	mgl_torus(3, 3, 2, 0.5f);
	EXPECT_EQ(sent().verts.size(), 72u);
}

}
