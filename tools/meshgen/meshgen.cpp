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

// Position, normal and colour: 28 bytes per vertex.
struct Vertex {
  float p[3];
  float n[3];
  uint32_t color;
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
    verts.push_back({{x, y, z}, {nx, ny, nz}, c});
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

bool write_r3d(const std::string& path, const char* shader, const char* cls, const Model& m) {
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
  body.push_back(3);
  put_elem(body, 0, 3, 0, 0);   // FLOAT3 POSITION 0
  put_elem(body, 12, 3, 1, 0);  // FLOAT3 NORMAL 0
  put_elem(body, 24, 5, 2, 0);  // D3DCOLOR COLOR 0
  put32(body, uint32_t(sizeof(Vertex)));
  put32(body, uint32_t(m.verts.size()));
  put32(body, uint32_t(m.idx.size() / 3));
  for (const Vertex& v : m.verts) {
    for (float f : v.p) put_f(body, f);
    for (float f : v.n) put_f(body, f);
    put32(body, v.color);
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

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: meshgen <output folder>\n");
    return 2;
  }
  std::string dir = std::string(argv[1]) + "/";
  bool ok = write_r3d(dir + "tree1.r3d", "mesh.sh", "Simple", make_tree()) &&
            write_r3d(dir + "stone1.r3d", "mesh.sh", "Simple", make_stone()) &&
            write_r3d(dir + "castle_wall1.r3d", "building.sh", "Building", make_castle_wall());
  if (!ok) std::fprintf(stderr, "meshgen: cannot write into %s\n", argv[1]);
  return ok ? 0 : 1;
}
