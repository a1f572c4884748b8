// View frustum side planes from a perspective camera or an orthographic
// view-projection matrix.
#include "render/viewPlanes.h"

// Computes four planes, with normals pointing out of the view, into the shared cur_clip_planes;
// each setter overwrites all four. The perspective path crosses pairs of edge directions through
// the camera position, the orthographic one combines matrix columns.
vec4float cur_clip_planes[4];

static vec4f xyz_of(vec4f v) { return v_and(v, v_make_bits(~0u, ~0u, ~0u, 0)); }

vec4f plane_from_point_normal(vec4f n, vec4f p) {
  // For n = (0, 0, 1, 0) and p = (0, 0, 5), d is -5, and a point at z = 3 gives -2, which is
  // inside.
  float d = v_getw(n) - v_getx(v_dot(xyz_of(n), xyz_of(p)));
  return v_make(v_getx(n), v_gety(n), v_getz(n), d);
}

vec4f plane_from_points(vec4f a, vec4f b, vec4f c) {
  vec4f n = v_norm3(v_cross(v_sub(b, a), v_sub(c, a)));
  return plane_from_point_normal(xyz_of(n), a);
}

// Through p with the normalised cross product of two edge directions as normal.
static vec4f edge_plane(vec4f d0, vec4f d1, vec4f p) {
  return plane_from_point_normal(xyz_of(v_norm3(v_cross(d0, d1))), p);
}

void set_frustum_planes(const Matrix44& camera, const Matrix44& proj) {
  const vec4f f = xyz_of(camera.forward);
  const vec4f r = xyz_of(v_div(camera.right, proj.m[0][0]));
  const vec4f u = xyz_of(v_div(camera.up, proj.m[1][1]));
  const vec4f p = camera.pos;
  // The factor doesn't affect the planes, since edge_plane normalises the normal. The order of
  // each pair below does matter: swapping them turns the plane inside out.
  const vec4f d1 = v_mul(v_sub(v_sub(f, r), u), 128.0f);  // lower left
  const vec4f d2 = v_mul(v_add(v_sub(f, r), u), 128.0f);  // upper left
  const vec4f d3 = v_mul(v_add(v_add(f, r), u), 128.0f);  // upper right
  const vec4f d4 = v_mul(v_sub(v_add(f, r), u), 128.0f);  // lower right
  cur_clip_planes[0] = v_to_vec4float(edge_plane(d1, d2, p));
  cur_clip_planes[1] = v_to_vec4float(edge_plane(d3, d4, p));
  cur_clip_planes[2] = v_to_vec4float(edge_plane(d4, d1, p));
  cur_clip_planes[3] = v_to_vec4float(edge_plane(d2, d3, p));
}

static vec4f unit_plane(vec4f pl) {
  vec4f len = v_len3(pl);
  // A zero normal gives a zero plane, which every point passes, instead of NaNs.
  return v_andnot(v_cmp_eq(len, v_zero()), v_div(pl, len));
}

void set_ortho_planes(const Matrix44& viewProj) {
  vec4f c0 = viewProj.row[0], c1 = viewProj.row[1], c2 = viewProj.row[2], c3 = viewProj.row[3];
  // Points are row vectors, so clip x and w are dot products with columns 0 and 3. x <= w becomes
  // p . (c0 - c3) <= 0.
  _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
  (void)c2;
  cur_clip_planes[0] = v_to_vec4float(unit_plane(v_sub(c0, c3)));
  cur_clip_planes[1] = v_to_vec4float(unit_plane(v_sub(v_neg(c0), c3)));
  cur_clip_planes[2] = v_to_vec4float(unit_plane(v_sub(c1, c3)));
  cur_clip_planes[3] = v_to_vec4float(unit_plane(v_sub(v_neg(c1), c3)));
}
