// meshgen: builds the game's static models procedurally and writes them as ".r3d"
// files (version word, body size, shader, renderer class, textures, records,
// params, vertex layout, vertices, 16-bit triangle indices). Deterministic output.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Position, normal and colour: 28 bytes per vertex in the file; morph meshes add
// the offset of their morph target (40 bytes).
struct Vertex {
  float p[3];
  float n[3];
  uint32_t color;
  float m[3];
};

struct Model {
  std::vector<Vertex> verts;
  std::vector<uint16_t> idx;

  void tri(int a, int b, int c) {
    idx.push_back(uint16_t(a));
    idx.push_back(uint16_t(b));
    idx.push_back(uint16_t(c));
  }
  int vert(float x, float y, float z, float nx, float ny, float nz, uint32_t c) {
    float l = std::sqrt(nx * nx + ny * ny + nz * nz);
    if (l > 0) nx /= l, ny /= l, nz /= l;
    verts.push_back({{x, y, z}, {nx, ny, nz}, c, {0, 0, 0}});
    return int(verts.size()) - 1;
  }
};

constexpr double PI = 3.14159265358979323846;

// A ring-to-ring surface of revolution around y: radii and heights per ring.
void lathe(Model& m, int sides, const std::vector<float>& radius, const std::vector<float>& height, uint32_t color) {
  int base = int(m.verts.size());
  int rings = int(radius.size());
  for (int r = 0; r < rings; r++) {
    float dr = r + 1 < rings ? radius[r + 1] - radius[r] : radius[r] - radius[r - 1];
    float dh = r + 1 < rings ? height[r + 1] - height[r] : height[r] - height[r - 1];
    for (int s = 0; s < sides; s++) {
      double a = 2 * PI * s / sides;
      float c = float(std::cos(a)), sn = float(std::sin(a));
      m.vert(radius[r] * c, height[r], radius[r] * sn, c * dh, -dr, sn * dh, color);
    }
  }
  // Clockwise seen from outside (the front face of the device's convention).
  for (int r = 0; r + 1 < rings; r++)
    for (int s = 0; s < sides; s++) {
      int a = base + r * sides + s, b = base + r * sides + (s + 1) % sides;
      m.tri(a, a + sides, b);
      m.tri(b, a + sides, b + sides);
    }
}

// Axis-aligned box with per-face normals.
void box(Model& m, float x0, float y0, float z0, float x1, float y1, float z1, uint32_t color) {
  const float c[2][3] = {{x0, y0, z0}, {x1, y1, z1}};
  for (int axis = 0; axis < 3; axis++)
    for (int side = 0; side < 2; side++) {
      int u = (axis + 1) % 3, v = (axis + 2) % 3;
      float n[3] = {0, 0, 0};
      n[axis] = side ? 1.0f : -1.0f;
      int first = int(m.verts.size());
      for (int k = 0; k < 4; k++) {
        float p[3];
        p[axis] = c[side][axis];
        p[u] = c[(k == 1 || k == 2) ? 1 : 0][u];
        p[v] = c[k >= 2 ? 1 : 0][v];
        m.vert(p[0], p[1], p[2], n[0], n[1], n[2], color);
      }
      // Clockwise seen from outside.
      if (side)
        m.tri(first, first + 1, first + 2), m.tri(first, first + 2, first + 3);
      else
        m.tri(first, first + 2, first + 1), m.tri(first, first + 3, first + 2);
    }
}

// A small integer hash for repeatable irregularity.
float hash01(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return float(x & 0xFFFFFF) / float(0x1000000);
}

Model make_tree() {
  Model m;
  lathe(m, 6, {0.12f, 0.09f}, {0.0f, 1.2f}, 0xFF5A3C1Eu);
  lathe(m, 8, {0.9f, 0.5f, 0.0f}, {0.8f, 1.6f, 2.4f}, 0xFF2E6B22u);
  lathe(m, 8, {0.65f, 0.35f, 0.0f}, {1.7f, 2.3f, 3.0f}, 0xFF3A8029u);
  return m;
}

Model make_stone() {
  Model m;
  const int rings = 7, sides = 10;
  int base = int(m.verts.size());
  for (int r = 0; r <= rings; r++) {
    double phi = PI * r / rings;
    for (int s = 0; s < sides; s++) {
      double th = 2 * PI * s / sides;
      float k = 0.8f + 0.4f * hash01(uint32_t(r * 131 + s * 7 + 1));
      if (r == 0 || r == rings) k = 1.0f;
      float x = float(std::sin(phi) * std::cos(th)), y = float(std::cos(phi)), z = float(std::sin(phi) * std::sin(th));
      uint32_t g = 0x70 + uint32_t(hash01(uint32_t(r * 17 + s)) * 0x20);
      m.vert(0.6f * k * x, 0.35f * k * y + 0.25f, 0.5f * k * z, x, y, z, 0xFF000000u | g << 16 | g << 8 | g);
    }
  }
  for (int r = 0; r < rings; r++)
    for (int s = 0; s < sides; s++) {
      int a = base + r * sides + s, b = base + r * sides + (s + 1) % sides;
      m.tri(a, b, a + sides);
      m.tri(b, b + sides, a + sides);
    }
  return m;
}

// A tube along z from 0 to 1 around the z axis, unit radius scaled per ring: the
// cross-section of a spline segment (the shader bends it along the curve).
void tube(Model& m, int sides, int rings, float r0, float r1, uint32_t color) {
  int base = int(m.verts.size());
  for (int r = 0; r <= rings; r++) {
    float t = float(r) / float(rings);
    float k = r0 + (r1 - r0) * t;
    for (int s = 0; s < sides; s++) {
      double a = 2 * PI * s / sides;
      float c = float(std::cos(a)), sn = float(std::sin(a));
      m.vert(k * c, k * sn, t, c, sn, 0, color);
    }
  }
  for (int r = 0; r < rings; r++)
    for (int s = 0; s < sides; s++) {
      int a = base + r * sides + s, b = base + r * sides + (s + 1) % sides;
      m.tri(a, b, a + sides);
      m.tri(b, b + sides, a + sides);
    }
}

// A sphere of radii (rx, ry, rz) around (cx, cy, cz), optionally bumpy.
void ellipsoid(Model& m, float cx, float cy, float cz, float rx, float ry, float rz, int rings, int sides, uint32_t color,
               uint32_t seed) {
  int base = int(m.verts.size());
  for (int r = 0; r <= rings; r++) {
    double phi = PI * r / rings;
    for (int s = 0; s < sides; s++) {
      double th = 2 * PI * s / sides;
      float k = seed && r > 0 && r < rings ? 0.85f + 0.3f * hash01(seed + uint32_t(r * 131 + s * 7)) : 1.0f;
      float x = float(std::sin(phi) * std::cos(th)), y = float(std::cos(phi)), z = float(std::sin(phi) * std::sin(th));
      m.vert(cx + rx * k * x, cy + ry * k * y, cz + rz * k * z, x / rx, y / ry, z / rz, color);
    }
  }
  for (int r = 0; r < rings; r++)
    for (int s = 0; s < sides; s++) {
      int a = base + r * sides + s, b = base + r * sides + (s + 1) % sides;
      m.tri(a, b, a + sides);
      m.tri(b, b + sides, a + sides);
    }
}

Model make_menhir(float h) {
  Model m;
  lathe(m, 5, {0.45f, 0.4f, 0.3f, 0.0f}, {0.0f, h * 0.5f, h * 0.9f, h}, 0xFF8C8A84u);
  return m;
}

Model make_stone_cup() {
  Model m;
  lathe(m, 10, {0.5f, 0.7f, 0.75f, 0.55f, 0.0f}, {0.0f, 0.2f, 0.45f, 0.4f, 0.25f}, 0xFF85817Au);
  return m;
}

Model make_humanoid() {
  Model m;
  const uint32_t cloth = 0xFF7A5A3Cu, skin = 0xFFD8B08Cu;
  box(m, -0.25f, 0.9f, -0.12f, 0.25f, 1.5f, 0.12f, cloth);
  box(m, -0.22f, 0.0f, -0.1f, -0.04f, 0.9f, 0.1f, cloth);
  box(m, 0.04f, 0.0f, -0.1f, 0.22f, 0.9f, 0.1f, cloth);
  box(m, -0.4f, 0.85f, -0.08f, -0.26f, 1.45f, 0.08f, skin);
  box(m, 0.26f, 0.85f, -0.08f, 0.4f, 1.45f, 0.08f, skin);
  ellipsoid(m, 0, 1.68f, 0, 0.14f, 0.17f, 0.14f, 5, 8, skin, 0);
  return m;
}

// A portal: two stone posts under a round arch, 2.2 wide and about 3.3 high, its
// opening along z. The arch is a tube bent over the posts (the tube's winding).
Model make_portal() {
  Model m;
  const uint32_t stone = 0xFF8A86A0u, rune = 0xFF7A60C8u;
  const float R = 1.1f, Y0 = 2.0f, r = 0.22f;
  box(m, -R - 0.25f, 0.0f, -0.25f, -R + 0.25f, Y0, 0.25f, stone);
  box(m, R - 0.25f, 0.0f, -0.25f, R + 0.25f, Y0, 0.25f, stone);
  box(m, -R - 0.35f, 0.0f, -0.35f, -R + 0.35f, 0.3f, 0.35f, rune);
  box(m, R - 0.35f, 0.0f, -0.35f, R + 0.35f, 0.3f, 0.35f, rune);
  const int segs = 12, sides = 6;
  int base = int(m.verts.size());
  for (int i = 0; i <= segs; i++) {
    double th = PI * i / segs;
    float c = float(std::cos(th)), sn = float(std::sin(th));
    for (int k = 0; k < sides; k++) {
      double a = 2 * PI * k / sides;
      float ca = float(std::cos(a)), sa = float(std::sin(a));
      // radial (c, sn, 0) and (0, 0, -1): their cross product is the arch's direction
      float nx = ca * c, ny = ca * sn, nz = -sa;
      m.vert(R * c + r * nx, Y0 + R * sn + r * ny, r * nz, nx, ny, nz, i == segs / 2 ? rune : stone);
    }
  }
  for (int i = 0; i < segs; i++)
    for (int k = 0; k < sides; k++) {
      int a = base + i * sides + k, b = base + i * sides + (k + 1) % sides;
      m.tri(a, b, a + sides);
      m.tri(b, b + sides, a + sides);
    }
  return m;
}

Model make_tree_lod(bool fallen, bool lod) {
  Model m;
  int sides = lod ? 4 : 8;
  lathe(m, lod ? 3 : 6, {0.12f, 0.09f}, {0.0f, 1.2f}, 0xFF5A3C1Eu);
  uint32_t leaf = fallen ? 0xFF6B5A22u : 0xFF2E6B22u;
  lathe(m, sides, {0.9f, 0.0f}, {0.8f, 2.8f}, leaf);
  if (!lod) lathe(m, sides, {0.6f, 0.0f}, {1.8f, 3.2f}, fallen ? 0xFF7D6A29u : 0xFF3A8029u);
  return m;
}

Model make_head(uint32_t color, float len) {
  Model m;
  ellipsoid(m, 0, 0, len * 0.5f, 0.3f, 0.25f, len * 0.5f, 6, 10, color, 0);
  ellipsoid(m, 0.15f, 0.12f, len * 0.8f, 0.06f, 0.06f, 0.06f, 3, 6, 0xFFE0C020u, 0);
  ellipsoid(m, -0.15f, 0.12f, len * 0.8f, 0.06f, 0.06f, 0.06f, 3, 6, 0xFFE0C020u, 0);
  return m;
}

Model make_tail(uint32_t color, float len) {
  Model m;
  lathe(m, 8, {0.25f, 0.15f, 0.0f}, {0.0f, len * 0.6f, len}, color);
  return m;
}

Model make_body(int rings, float r0, float r1, uint32_t color) {
  Model m;
  tube(m, 10, rings, r0, r1, color);
  return m;
}

// A round body whose morph target squashes it and widens its base.
Model make_gatherer_body() {
  Model m;
  ellipsoid(m, 0, 0.6f, 0, 0.5f, 0.6f, 0.5f, 8, 12, 0xFF6A8FB0u, 0);
  for (Vertex& v : m.verts) {
    float y = v.p[1] - 0.6f;
    v.m[0] = v.p[0] * 0.3f * (0.6f - y);
    v.m[1] = -0.3f * (y + 0.6f);
    v.m[2] = v.p[2] * 0.3f * (0.6f - y);
  }
  return m;
}

Model make_eye() {
  Model m;
  ellipsoid(m, 0, 0, 0, 0.12f, 0.12f, 0.12f, 5, 8, 0xFFF0F0E0u, 0);
  return m;
}

// Building pieces. Each covers one grid cell, x and z in -0.5 .. 0.5, in heights
// relative to the cell's corners: y 0 is the lowest corner and 1 the highest (the
// instance scales and lifts them). Turn 0 has the outside toward -z and a corner
// piece's high corner at (+x, +z). Every piece is a closed solid reaching below its
// lowest corner, so a house cell is never a hole in the land round it.
constexpr float PIECE_FOOT = -0.35f;

// A quad with the winding that faces along `out` (clockwise seen from there).
void face(Model& m, const float (&p)[4][3], const float (&out)[3], uint32_t color) {
  float a[3], b[3], n[3];
  for (int i = 0; i < 3; i++) a[i] = p[1][i] - p[0][i], b[i] = p[2][i] - p[0][i];
  n[0] = a[1] * b[2] - a[2] * b[1];
  n[1] = a[2] * b[0] - a[0] * b[2];
  n[2] = a[0] * b[1] - a[1] * b[0];
  bool flip = n[0] * out[0] + n[1] * out[1] + n[2] * out[2] < 0;
  if (std::fabs(n[0]) + std::fabs(n[1]) + std::fabs(n[2]) < 1e-6f) return;  // degenerate
  if (flip) n[0] = -n[0], n[1] = -n[1], n[2] = -n[2];
  int v[4];
  for (int k = 0; k < 4; k++) v[k] = m.vert(p[k][0], p[k][1], p[k][2], n[0], n[1], n[2], color);
  if (flip)
    m.tri(v[0], v[2], v[1]), m.tri(v[0], v[3], v[2]);
  else
    m.tri(v[0], v[1], v[2]), m.tri(v[0], v[2], v[3]);
}

// A solid over the rectangle with a flat bottom and a top through the corner heights
// t (at (x0, z0), (x1, z0), (x0, z1), (x1, z1)); the top is split along the
// (x0, z0)-(x1, z1) diagonal, so four roof pieces round a point make a pyramid.
void block(Model& m, float x0, float z0, float x1, float z1, const float (&t)[4], float bottom, uint32_t color) {
  const float down[3] = {0, -1, 0};
  // Upward triangles: clockwise seen from above.
  auto tri_face = [&](const float (&p0)[3], const float (&p1)[3], const float (&p2)[3]) {
    float e1[3], e2[3];
    for (int i = 0; i < 3; i++) e1[i] = p1[i] - p0[i], e2[i] = p2[i] - p0[i];
    float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    bool flip = n[1] < 0;
    if (flip) n[0] = -n[0], n[1] = -n[1], n[2] = -n[2];
    int v0 = m.vert(p0[0], p0[1], p0[2], n[0], n[1], n[2], color);
    int v1 = m.vert(p1[0], p1[1], p1[2], n[0], n[1], n[2], color);
    int v2 = m.vert(p2[0], p2[1], p2[2], n[0], n[1], n[2], color);
    if (flip)
      m.tri(v0, v2, v1);
    else
      m.tri(v0, v1, v2);
  };
  const float a[3] = {x0, t[0], z0}, b[3] = {x1, t[1], z0}, c[3] = {x0, t[2], z1}, d[3] = {x1, t[3], z1};
  tri_face(a, c, d);
  tri_face(a, d, b);
  const float base[4][3] = {{x0, bottom, z0}, {x1, bottom, z0}, {x1, bottom, z1}, {x0, bottom, z1}};
  face(m, base, down, color);
  const float mz[3] = {0, 0, -1}, pz[3] = {0, 0, 1}, mx[3] = {-1, 0, 0}, px[3] = {1, 0, 0};
  const float s0[4][3] = {{x0, bottom, z0}, {x1, bottom, z0}, {x1, t[1], z0}, {x0, t[0], z0}};
  const float s1[4][3] = {{x0, bottom, z1}, {x1, bottom, z1}, {x1, t[3], z1}, {x0, t[2], z1}};
  const float s2[4][3] = {{x0, bottom, z0}, {x0, bottom, z1}, {x0, t[2], z1}, {x0, t[0], z0}};
  const float s3[4][3] = {{x1, bottom, z0}, {x1, bottom, z1}, {x1, t[3], z1}, {x1, t[1], z0}};
  face(m, s0, mz, color);
  face(m, s1, pz, color);
  face(m, s2, mx, color);
  face(m, s3, px, color);
}

void flat_block(Model& m, float x0, float y0, float z0, float x1, float y1, float z1, uint32_t color) {
  const float t[4] = {y1, y1, y1, y1};
  block(m, x0, z0, x1, z1, t, y0, color);
}

// Battlement teeth on the outer (-z) edge between x0 and x1.
void tooth(Model& m, float x0, float x1, uint32_t color) { flat_block(m, x0, 0.99f, -0.5f, x1, 1.15f, -0.25f, color); }

Model make_piece(int tile) {
  Model m;
  const uint32_t stone = 0xFF9A948Au, dark = 0xFF7D776Eu, roof = 0xFF8A3A2Au, walk = 0xFF8C8578u;
  const float full[4] = {1, 1, 1, 1};
  switch (tile) {
    case 0: {  // roof corner: a quarter pyramid rising to (+x, +z)
      const float t[4] = {0, 0, 0, 1};
      block(m, -0.5f, -0.5f, 0.5f, 0.5f, t, PIECE_FOOT, roof);
      break;
    }
    case 1:  // tower corner, a tooth on the outer corner
      block(m, -0.5f, -0.5f, 0.5f, 0.5f, full, PIECE_FOOT, stone);
      flat_block(m, -0.5f, 0.99f, -0.5f, -0.2f, 1.15f, -0.2f, stone);
      break;
    case 2:  // tower wall, one tooth in the middle
      block(m, -0.5f, -0.5f, 0.5f, 0.5f, full, PIECE_FOOT, stone);
      tooth(m, -0.2f, 0.2f, stone);
      break;
    case 3:  // tower wall with a window slit, teeth at both ends
      block(m, -0.5f, -0.5f, 0.5f, 0.5f, full, PIECE_FOOT, stone);
      tooth(m, -0.5f, -0.3f, stone);
      tooth(m, 0.3f, 0.5f, stone);
      flat_block(m, -0.08f, 0.45f, -0.53f, 0.08f, 0.7f, -0.45f, 0xFF2A2622u);
      break;
    case 4:  // castle walk: a flat slab
      block(m, -0.5f, -0.5f, 0.5f, 0.5f, full, PIECE_FOOT, walk);
      break;
    case 5:  // merlon top: a flat slab
      block(m, -0.5f, -0.5f, 0.5f, 0.5f, full, PIECE_FOOT, stone);
      break;
    case 6:  // merlon corner
    case 7:
    case 8:  // merlon walls: the merlon's face toward the crenel at -z
      block(m, -0.5f, -0.5f, 0.5f, 0.5f, full, PIECE_FOOT, tile == 7 ? dark : stone);
      break;
    case 9:
    case 11:  // castle walls, one tooth in the middle
      block(m, -0.5f, -0.5f, 0.5f, 0.5f, full, PIECE_FOOT, stone);
      tooth(m, -0.25f, 0.25f, stone);
      break;
    case 10:
    case 12:  // castle walls, teeth at both ends
      block(m, -0.5f, -0.5f, 0.5f, 0.5f, full, PIECE_FOOT, stone);
      tooth(m, -0.5f, -0.3f, stone);
      tooth(m, 0.3f, 0.5f, stone);
      break;
    case 13:
    case 15: {  // castle slants: the top falls by a third toward +x
      const float t[4] = {1, 2.0f / 3, 1, 2.0f / 3};
      block(m, -0.5f, -0.5f, 0.5f, 0.5f, t, PIECE_FOOT, tile == 15 ? dark : stone);
      break;
    }
    case 14:
    case 16: {  // castle slants: the top rises by a third toward +x
      const float t[4] = {2.0f / 3, 1, 2.0f / 3, 1};
      block(m, -0.5f, -0.5f, 0.5f, 0.5f, t, PIECE_FOOT, tile == 16 ? dark : stone);
      break;
    }
    default:  // castle corners where the walls meet the towers
      block(m, -0.5f, -0.5f, 0.5f, 0.5f, full, PIECE_FOOT, tile == 17 ? stone : dark);
      if (tile == 17) tooth(m, -0.2f, 0.2f, stone);
      break;
  }
  return m;
}

void put(std::vector<uint8_t>& b, const void* p, size_t n) {
  const uint8_t* c = static_cast<const uint8_t*>(p);
  b.insert(b.end(), c, c + n);
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i)));
}
void put_f(std::vector<uint8_t>& b, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  put32(b, v);
}
void put_str(std::vector<uint8_t>& b, const char* s) {
  size_t n = std::strlen(s);
  b.push_back(uint8_t(n));
  put(b, s, n);
  b.push_back(0);
}
void put_elem(std::vector<uint8_t>& b, int offset, int type, int usage, int index) {
  b.push_back(uint8_t(offset));
  b.push_back(uint8_t(offset >> 8));
  b.push_back(0);  // stream
  b.push_back(uint8_t(type));
  b.push_back(uint8_t(usage));
  b.push_back(uint8_t(index));
}

bool write_r3d(const std::string& path, const char* shader, const char* cls, const Model& m, bool morph = false) {
  std::vector<uint8_t> body;
  put_str(body, shader);
  put_str(body, cls);
  body.push_back(0);  // no textures: the models are vertex coloured
  body.push_back(0);  // no records
  float r = 0, h = 0;
  for (const Vertex& v : m.verts) {
    r = std::fmax(r, std::sqrt(v.p[0] * v.p[0] + v.p[2] * v.p[2]));
    h = std::fmax(h, v.p[1]);
  }
  put_f(body, r);  // params: ground radius and height
  put_f(body, h);
  put_f(body, 0);
  put_f(body, 0);
  body.push_back(morph ? 4 : 3);
  put_elem(body, 0, 3, 0, 0);               // FLOAT3 POSITION 0
  put_elem(body, 12, 3, 1, 0);              // FLOAT3 NORMAL 0
  put_elem(body, 24, 5, 2, 0);              // D3DCOLOR COLOR 0
  if (morph) put_elem(body, 28, 3, 3, 0);  // FLOAT3 TEXCOORD 0: morph offset
  put32(body, morph ? 40u : 28u);
  put32(body, uint32_t(m.verts.size()));
  put32(body, uint32_t(m.idx.size() / 3));
  for (const Vertex& v : m.verts) {
    for (float f : v.p) put_f(body, f);
    for (float f : v.n) put_f(body, f);
    put32(body, v.color);
    if (morph)
      for (float f : v.m) put_f(body, f);
  }
  for (uint16_t i : m.idx) body.push_back(uint8_t(i)), body.push_back(uint8_t(i >> 8));

  std::vector<uint8_t> file;
  put32(file, 0x14030200u);
  put32(file, uint32_t(body.size()));
  put(file, body.data(), body.size());
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

struct MeshOut {
  const char* name;
  const char* shader;
  const char* cls;
  Model model;
  bool morph;
};

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: meshgen <output folder>\n");
    return 2;
  }
  std::string dir = std::string(argv[1]) + "/";
  const uint32_t wyvern = 0xFF4E7A3Au, ctrplr = 0xFF8A6A2Au;
  std::vector<MeshOut> out = {
      {"tree1", "mesh.sh", "Simple", make_tree(), false},
      {"stone1", "mesh.sh", "Simple", make_stone(), false},
      {"menhir1", "mesh.sh", "Simple", make_menhir(2.5f), false},
      {"menhir2", "mesh.sh", "Simple", make_menhir(1.6f), false},
      {"stone_cup1", "mesh.sh", "Simple", make_stone_cup(), false},
      {"humanoid", "mesh.sh", "Simple", make_humanoid(), false},
      {"tree1f", "mesh.sh", "Simple", make_tree_lod(true, false), false},
      {"tree1flod", "mesh.sh", "Simple", make_tree_lod(true, true), false},
      {"wyvern_head", "mesh.sh", "Simple", make_head(wyvern, 0.9f), false},
      {"wyvern_tail", "mesh.sh", "Simple", make_tail(wyvern, 1.5f), false},
      {"ctrplr_head", "mesh.sh", "Simple", make_head(ctrplr, 0.6f), false},
      {"ctrplr_tail", "mesh.sh", "Simple", make_tail(ctrplr, 0.5f), false},
      {"wyvern_body", "spline.sh", "Spline", make_body(8, 1.0f, 1.0f, wyvern), false},
      {"ctrplr_body01", "spline.sh", "Spline", make_body(4, 1.0f, 1.0f, ctrplr), false},
      {"ctrplr_body02", "spline.sh", "Spline", make_body(4, 1.0f, 0.9f, ctrplr), false},
      {"ctrplr_body03", "spline.sh", "Spline", make_body(4, 0.9f, 0.8f, ctrplr), false},
      {"ctrplr_body04", "spline.sh", "Spline", make_body(4, 0.8f, 0.6f, ctrplr), false},
      {"gatherer_body", "morph.sh", "Morph", make_gatherer_body(), true},
      {"gatherer_eye", "mesh.sh", "Simple", make_eye(), false},
      {"portal_arch", "mesh.sh", "Simple", make_portal(), false},
  };
  // The building pieces in house-tile order ("a" .. "s").
  const char* pieces[] = {"roof_corner",  "tower_corner",  "tower_wall1",   "tower_wall2",    "castle_walk",
                          "merlon_top",   "merlon_corner", "merlon_wall1",  "merlon_wall2",   "castle_wall1",
                          "castle_wall2", "castle_wall3",  "castle_wall4",  "castle_slant1",  "castle_slant2",
                          "castle_slant3", "castle_slant4", "castle_corner1", "castle_corner2"};
  for (int i = 0; i < int(sizeof(pieces) / sizeof(pieces[0])); i++)
    out.push_back({pieces[i], "building.sh", "Building", make_piece(i), false});
  for (const MeshOut& o : out)
    if (!write_r3d(dir + o.name + ".r3d", o.shader, o.cls, o.model, o.morph)) {
      std::fprintf(stderr, "meshgen: cannot write into %s\n", argv[1]);
      return 1;
    }
  return 0;
}
