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

Model make_castle_wall() {
  Model m;
  const uint32_t stone = 0xFF9A948Au, dark = 0xFF7D776Eu;
  box(m, -1, 0, -0.4f, 1, 2, 0.4f, stone);
  for (int i = 0; i < 3; i++) {
    float x = -1 + i * 0.8f;
    box(m, x, 2, -0.4f, x + 0.4f, 2.4f, 0.4f, dark);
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

// Building pieces on a unit cell, x and z in -0.5 .. 0.5, y up from the base.
Model make_piece(int kind) {
  Model m;
  const uint32_t stone = 0xFF9A948Au, dark = 0xFF7D776Eu, roof = 0xFF8A3A2Au;
  switch (kind) {
    case 0:  // roof corner: a stepped pyramid quarter
      for (int i = 0; i < 4; i++) box(m, -0.5f, 0.25f * i, -0.5f, 0.5f - 0.25f * i, 0.25f * (i + 1), 0.5f - 0.25f * i, roof);
      break;
    case 1:  // tower corner
      box(m, -0.5f, 0, -0.5f, 0.5f, 3, 0.5f, stone);
      break;
    case 2:
    case 3:  // tower walls, plain and with a window ledge
      box(m, -0.5f, 0, 0.1f, 0.5f, 3, 0.5f, stone);
      if (kind == 3) box(m, -0.15f, 1.5f, 0.0f, 0.15f, 1.6f, 0.1f, dark);
      break;
    case 4:  // castle walk
      box(m, -0.5f, 1.8f, -0.5f, 0.5f, 2.0f, 0.5f, dark);
      break;
    case 5:  // merlon top
      box(m, -0.5f, 0, -0.5f, 0.5f, 0.1f, 0.5f, dark);
      break;
    case 6:  // merlon corner
      box(m, -0.5f, 0, 0.2f, 0.5f, 0.4f, 0.5f, stone);
      box(m, 0.2f, 0, -0.5f, 0.5f, 0.4f, 0.2f, stone);
      break;
    case 7:
    case 8:  // merlon walls, one or two teeth
      box(m, kind == 7 ? -0.2f : -0.5f, 0, 0.2f, kind == 7 ? 0.2f : -0.1f, 0.4f, 0.5f, stone);
      if (kind == 8) box(m, 0.1f, 0, 0.2f, 0.5f, 0.4f, 0.5f, stone);
      break;
    case 9:
    case 10:
    case 11:  // castle walls 2-4: heights 1, 1.5 and 2
      box(m, -0.5f, 0, -0.3f, 0.5f, 1.0f + 0.5f * float(kind - 9), 0.3f, kind == 10 ? dark : stone);
      break;
    case 12:
    case 13:
    case 14:
    case 15:  // castle slants: steps rising along x
      for (int i = 0; i < 4; i++) {
        float x = -0.5f + 0.25f * i;
        box(m, x, 0, -0.3f, x + 0.25f, 0.5f + 0.25f * i + 0.5f * float(kind - 12), 0.3f, stone);
      }
      break;
    default:  // castle corners 1 and 2
      box(m, -0.3f, 0, -0.3f, 0.3f, kind == 16 ? 2.0f : 2.5f, 0.3f, stone);
      box(m, -0.5f, 0, -0.3f, 0.5f, 1.5f, 0.3f, dark);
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
      {"castle_wall1", "building.sh", "Building", make_castle_wall(), false},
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
  };
  const char* pieces[] = {"roof_corner", "tower_corner", "tower_wall1", "tower_wall2", "castle_walk", "merlon_top",
                          "merlon_corner", "merlon_wall1", "merlon_wall2", "castle_wall2", "castle_wall3",
                          "castle_wall4", "castle_slant1", "castle_slant2", "castle_slant3", "castle_slant4",
                          "castle_corner1", "castle_corner2"};
  for (int i = 0; i < int(sizeof(pieces) / sizeof(pieces[0])); i++)
    out.push_back({pieces[i], "building.sh", "Building", make_piece(i), false});
  for (const MeshOut& o : out)
    if (!write_r3d(dir + o.name + ".r3d", o.shader, o.cls, o.model, o.morph)) {
      std::fprintf(stderr, "meshgen: cannot write into %s\n", argv[1]);
      return 1;
    }
  return 0;
}
