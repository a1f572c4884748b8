// Instance renderers: one mesh drawn many times per instanced draw, its per-copy
// records streamed through common_vb_writer on stream 1. Owns InstRender and its
// variants, the 38 named renderers, the managed renderers and the node pool.
#pragma once
#include <cstddef>
#include <cstdint>

#include "cont/zu_dynArray.h"
#include "core/color.h"
#include "core/matrix44.h"
#include "render/d3dVbuf.h"

struct Mesh;
struct Shader;
struct Texture;

// A block of instance records; used is a whole number of records when drawn.
struct InstDataNode {
  void* data;
  int used;      // bytes
  int capacity;  // bytes of data (the appending side's word)
  InstDataNode* next;
};

// Free nodes, pushed at the head; each node is one general-allocator block.
extern InstDataNode* inst_node_pool;

struct InstDataList {
  InstDataNode* first = nullptr;
  int total = 0;  // bytes appended since the last clear
  InstDataNode** pool = &inst_node_pool;

  void clear();
  // Room for bytes more bytes of records, contiguous in one node; never null.
  void* append(int bytes);
};

#define INST_NODE_BYTES 8192  // data bytes of a node made by append

class InstRender {
 public:
  InstDataList instances;
  Mesh* mesh = nullptr;
  Shader* shader = nullptr;
  Shader* shadowShader = nullptr;
  IDirect3DVertexDeclaration9* decl = nullptr;
  Texture* texture = nullptr;

  static bool renderShadow;

  InstRender() = default;
  InstRender(const InstRender&) = delete;
  InstRender& operator=(const InstRender&) = delete;
  virtual ~InstRender();
  virtual const VsdElement* getInstVsd(int* count) = 0;
  virtual int getInstStride() = 0;

  void init(Mesh* m);  // takes over the caller's reference
  void init(const char* path);
  void close();
  void render();

  static void* operator new(size_t n);
  static void operator delete(void* p);
};

class SimpleInstRender : public InstRender {
 public:
  const VsdElement* getInstVsd(int* count) override;
  int getInstStride() override { return 52; }
};

class MorphInstRender : public InstRender {
 public:
  const VsdElement* getInstVsd(int* count) override;
  int getInstStride() override { return 56; }
};

class SplineInstRender : public InstRender {
 public:
  const VsdElement* getInstVsd(int* count) override;
  int getInstStride() override { return 72; }
};

class BuildingInstRender : public InstRender {
 public:
  const VsdElement* getInstVsd(int* count) override;
  int getInstStride() override { return 24; }
};

// Records as the mesh shaders read them.
#pragma pack(push, 1)
struct SimpleInstData {
  float right[3], up[3], forward[3], pos[3];
  uint32_t color;
};
struct MorphInstData {
  SimpleInstData base;
  uint32_t morph;  // bits 16-23 weigh the mesh's morph offsets (0..255 for 0..1)
};
// A cubic from p0 to p1 with tangents t0, t1 whose w is the tube radius at that end;
// up vectors packed as colours (xyz * 0.5 + 0.5), a colour at each end.
struct SplineInstData {
  float p0[3], p1[3], t0[4], t1[4];
  uint32_t up0, up1, color0, color1;
};
// Cell (x, z) of the grid, base height, quarter turns, vertical scale, spare; colour.
struct BuildingInstData {
  int16_t x, z;
  float height, turn, scaleY, spare;
  uint32_t color;
};
#pragma pack(pop)
static_assert(sizeof(SimpleInstData) == 52 && sizeof(MorphInstData) == 56 && sizeof(SplineInstData) == 72 &&
                  sizeof(BuildingInstData) == 24,
              "instance record sizes");

// The render-state cache of a run of instance renders.
extern IDirect3DVertexDeclaration9* inst_cur_decl;
extern Shader* inst_cur_shader;
extern Texture* inst_cur_texture;

extern DynArray<InstRender*> managed_inst_renderers;

extern SimpleInstRender stone1_inst, menhir1_inst, menhir2_inst, stone_cup1_inst, humanoid_inst, tree1_inst,
    tree1f_inst, tree1flod_inst, wyvern_head_inst, wyvern_tail_inst, ctrplr_head_inst, ctrplr_tail_inst;
extern SplineInstRender wyvern_body_inst, ctrplr_body01_inst, ctrplr_body02_inst, ctrplr_body03_inst,
    ctrplr_body04_inst;
extern MorphInstRender gatherer_body_inst;
extern SimpleInstRender gatherer_eye_inst;
extern BuildingInstRender roof_corner_inst, tower_corner_inst, tower_wall1_inst, tower_wall2_inst, castle_walk_inst,
    merlon_top_inst, merlon_corner_inst, merlon_wall1_inst, merlon_wall2_inst, castle_wall1_inst, castle_wall2_inst,
    castle_wall3_inst, castle_wall4_inst, castle_slant1_inst, castle_slant2_inst, castle_slant3_inst,
    castle_slant4_inst, castle_corner1_inst, castle_corner2_inst;

constexpr int NAMED_INST_RENDERERS = 38;
// The named renderers in construction order.
extern InstRender* const named_inst_renderers[NAMED_INST_RENDERERS];

void start_inst_render();
void end_inst_render();
void managed_inst_render();
InstRender* get_inst_renderer(const char* name, const char* className);
void init_inst_render_internals();
void close_inst_render_internals();

// Appending helpers for the object code. The position is moved to its copy on the
// world torus nearest the camera (cur_view_itm); false when a sphere of the radius
// around it lies outside one of cur_clip_planes (nothing is queued then).
bool inst_place(vec4f& pos, float radius);
bool add_simple_inst(InstRender& r, const Matrix44& tm, D3dColor color, float radius);
bool add_morph_inst(InstRender& r, const Matrix44& tm, D3dColor color, uint32_t morph, float radius);
// Cell (x, z) wrapped near the camera like inst_place, culled with the radius
// around the cell's centre at the base height.
bool add_building_inst(InstRender& r, int x, int z, float height, int turn, float scaleY, D3dColor color,
                       float radius);
