// View frustum side planes from a camera and from an orthographic view-projection,
// and the two plane constructors.
#include "render/viewPlanes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

void expect_plane(const vec4float& p, float a, float b, float c, float d, const char* what) {
  EXPECT_NEAR(p.x, a, 1e-4f) << what;
  EXPECT_NEAR(p.y, b, 1e-4f) << what;
  EXPECT_NEAR(p.z, c, 1e-4f) << what;
  EXPECT_NEAR(p.w, d, 1e-4f) << what;
}

// Normals point out of the view: a point is rejected once any plane gives it a distance above
// 1e-4. The slack keeps points lying on a plane inside despite rounding.
bool inside(vec4f p) {
  for (const vec4float& pl : cur_clip_planes)
    if (pl.x * v_getx(p) + pl.y * v_gety(p) + pl.z * v_getz(p) + pl.w > 1e-4f) return false;
  return true;
}

// The scales are the inverse tangents of the half angles, so 1 means 90 degrees and 2 means 2 *
// atan(1/2) = 53.13 degrees.
Matrix44 diag_proj(float m00, float m11) {
  Matrix44 p = tm_identity();
  p.m[0][0] = m00;
  p.m[1][1] = m11;
  p.m[2][3] = 1;  // left-handed perspective rows; only m00 and m11 are read
  p.m[3][3] = 0;
  return p;
}

// Side planes pass through the camera position, which fixes w. With the camera at (5, 6, 7), the
// left normal (-s, 0, -s) gives w = s * (5 + 7) = 8.4853 and the right normal (s, 0, -s) gives s *
// (7 - 5) = 1.4142.
TEST(FrustumPlanes, KnownCamerasGiveKnownPlanes) {
  const float s = 0.70710678f;
  struct Case {
    const char* what;
    Matrix44 camera;
    float m00, m11;
    float planes[4][4];  // left, right, bottom, top
  } cases[] = {
      {"identity at (5, 6, 7)",
       tm_make(v_make(1, 0, 0, 0), v_make(0, 1, 0, 0), v_make(0, 0, 1, 0), v_make(5, 6, 7, 1)),
       1, 1,
       {{-s, 0, -s, 8.4853f}, {s, 0, -s, 1.4142f}, {0, -s, -s, 9.1924f}, {0, s, -s, 0.7071f}}},
      // Looking down +x (right = -z): a quarter turn about y, at the origin, 90 by 53.13 deg.
      {"turned, narrow",
       tm_make(v_make(0, 0, -1, 0), v_make(0, 1, 0, 0), v_make(1, 0, 0, 0), v_make(0, 0, 0, 1)),
       1, 2,
       {{-s, 0, s, 0}, {-s, 0, -s, 0}, {-0.4472136f, -0.8944272f, 0, 0}, {-0.4472136f, 0.8944272f, 0, 0}}},
  };
  for (const Case& c : cases) {
    set_frustum_planes(c.camera, diag_proj(c.m00, c.m11));
    for (int i = 0; i < 4; i++)
      expect_plane(cur_clip_planes[i], c.planes[i][0], c.planes[i][1], c.planes[i][2], c.planes[i][3], c.what);
  }
}

TEST(FrustumPlanes, PointsInsideTheViewPassAndOthersFail) {
  Matrix44 cam = tm_rot_y(0.6f);
  cam.pos = v_make(10, 2, -3, 1);
  const float m00 = 0.75f, m11 = 1.0f;
  set_frustum_planes(cam, diag_proj(m00, m11));
  struct Case {
    float x, y;  // screen position in -1..1 at distance 20
    bool in;
  } cases[] = {{0, 0, true}, {0.95f, 0.95f, true}, {-0.95f, -0.95f, true}, {1.1f, 0, false},
               {0, -1.1f, false}, {-1.1f, 0.5f, false}, {0.2f, 1.2f, false}};
  for (const Case& c : cases) {
    const float d = 20;
    // Undoes the projection: a screen x maps to a sideways offset of x * d / m00. For x = 1.1 that
    // is 1.1 * 20 / 0.75 = 29.33, beyond the edge at 26.67.
    vec4f p = v_add(cam.pos, v_mul(cam.forward, d));
    p = v_add(p, v_mul(cam.right, c.x * d / m00));
    p = v_add(p, v_mul(cam.up, c.y * d / m11));
    EXPECT_EQ(inside(p), c.in) << c.x << "," << c.y;
  }
  // There is no near plane in the set; the side planes alone must reject this point.
  EXPECT_FALSE(inside(v_sub(cam.pos, v_mul(cam.forward, 5))));  // behind the camera
}

// Clip x is 0.1 * x + 3, which reaches +1 at x = -20 and -1 at x = -40. The raw plane 0.1 * x + 2
// is divided by its normal's length 0.1, giving x + 20.
TEST(OrthoPlanes, ClipBoxBecomesFourUnitPlanes) {
  Matrix44 vp = tm_identity();
  vp.m[0][0] = 0.1f;
  vp.m[3][0] = 3;
  vp.m[1][1] = 0.2f;
  vp.m[3][1] = -4;
  set_ortho_planes(vp);
  expect_plane(cur_clip_planes[0], 1, 0, 0, 20, "x = +1");
  expect_plane(cur_clip_planes[1], -1, 0, 0, -40, "x = -1");
  expect_plane(cur_clip_planes[2], 0, 1, 0, -25, "y = +1");
  expect_plane(cur_clip_planes[3], 0, -1, 0, 15, "y = -1");
  // The z of 123 has no effect, because only the four sides are tested.
  EXPECT_TRUE(inside(v_make(-30, 20, 123, 1)));
  EXPECT_FALSE(inside(v_make(-19, 20, 0, 1)));
  EXPECT_FALSE(inside(v_make(-30, 26, 0, 1)));

  // A light view along -y, rotated: every point mapping into the clip square passes.
  Matrix44 rot = tm_rot_x(float(M_PI / 2)) * tm_rot_y(0.3f);
  Matrix44 scale = tm_identity();
  scale.m[0][0] = 0.05f;
  scale.m[1][1] = 0.05f;
  Matrix44 view = rot * scale;
  set_ortho_planes(view);
  // Starting from clip positions and going back through the inverse lets the expected answer be
  // read straight from cx and cy.
  Matrix44 inv = tm_inverse(view);
  for (float cx : {-0.9f, 0.0f, 0.9f, 1.1f})
    for (float cy : {-1.2f, -0.5f, 0.99f}) {
      vec4f p = tm_transform(inv, v_make(cx, cy, 0.3f, 1));
      EXPECT_EQ(inside(p), std::fabs(cx) <= 1 && std::fabs(cy) <= 1) << cx << "," << cy;
    }
}

// Both x planes get a zero normal, which has no length to divide by. They must come out as zeros,
// not NaN: inside() then computes 0 and rejects nothing.
TEST(OrthoPlanes, AZeroColumnGivesPlanesNoPointFails) {
  Matrix44 vp = tm_identity();
  vp.m[0][0] = 0;
  vp.m[3][3] = 0;  // clip x and w do not depend on the position
  set_ortho_planes(vp);
  for (int i = 0; i < 2; i++) expect_plane(cur_clip_planes[i], 0, 0, 0, 0, "degenerate");
}

TEST(Planes, FromPointNormalAndFromPoints) {
  // The w of the normal is added to the plane's own offset: 0.5 - dot(normal, point) = 0.5 - 3 =
  // -2.5.
  vec4f pl = plane_from_point_normal(v_make(0, 0, 1, 0.5f), v_make(1, 2, 3, 1));
  EXPECT_NEAR(v_getw(pl), 0.5f - 3, 1e-6f);
  EXPECT_NEAR(v_getz(pl), 1, 1e-6f);

  // The normal follows (b - a) x (c - a), so swapping b and c flips the plane. In the third case
  // (0, 0, 5) x (0, 2, 0) = (-10, 0, 0), normalised to -1 with w = 3.
  struct Case {
    vec4f a, b, c;
    float n[4];
  } cases[] = {
      {v_make(0, 0, 2, 1), v_make(1, 0, 2, 1), v_make(0, 1, 2, 1), {0, 0, 1, -2}},
      {v_make(0, 0, 2, 1), v_make(0, 1, 2, 1), v_make(1, 0, 2, 1), {0, 0, -1, 2}},
      {v_make(3, 0, 0, 1), v_make(3, 0, 5, 1), v_make(3, 2, 0, 1), {-1, 0, 0, 3}},
      {v_make(1, 1, 1, 1), v_make(2, 2, 2, 1), v_make(3, 3, 3, 1), {0, 0, 0, 0}},  // collinear
  };
  for (const Case& c : cases) {
    vec4f p = plane_from_points(c.a, c.b, c.c);
    expect_plane(v_to_vec4float(p), c.n[0], c.n[1], c.n[2], c.n[3], "from points");
  }
}

}  // namespace
