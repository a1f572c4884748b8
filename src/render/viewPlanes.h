// The four side planes of the current view (left/right/bottom/top or the clip
// x/y = +-1 planes of an orthographic view), read by the game module to cull.
// Owns cur_clip_planes.
#pragma once
#include "core/matrix44.h"
#include "core/vec4f.h"

// A point p is inside when a p.x + b p.y + c p.z + d <= 0 for all four planes.
extern vec4float cur_clip_planes[4];

// camera: world matrix of the camera (right, up, forward, position); only m00 and
// m11 of proj are read. Planes: left, right, bottom, top.
void set_frustum_planes(const Matrix44& camera, const Matrix44& proj);
// viewProj of an orthographic view. Planes: clip x = +1, x = -1, y = +1, y = -1.
void set_ortho_planes(const Matrix44& viewProj);

// (n.xyz, n.w - n.xyz . p.xyz).
vec4f plane_from_point_normal(vec4f n, vec4f p);
// Through a, b, c with normal normalised cross(b - a, c - a) (zero when degenerate).
vec4f plane_from_points(vec4f a, vec4f b, vec4f c);
