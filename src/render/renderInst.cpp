// Instance renderers: building a renderer from a mesh, the instanced draws through
// the shared vertex stream, the node pool, the managed renderers made by mesh name
// and the 38 named globals.
#include "render/renderInst.h"

#include <cstring>

#include "core/allocator.h"
#include "core/debug.h"
#include "core/torus.h"
#include "game/appWindow.h"
#include "misc/zu_utils.h"
#include "render/d3dRender.h"
#include "render/dynVBWriter.h"
#include "render/mesh.h"
#include "render/shaders.h"
#include "render/texture.h"
#include "render/viewPlanes.h"

// Draws many copies of a mesh by queueing per-copy records in pooled nodes and streaming them
// beside the mesh's own vertices. The add helpers wrap a position near the camera, cull it and
// append a record; render() copies the records into common_vb_writer, whose callback issues the
// instanced draws, and then empties the list. Renders belong between start_inst_render() and
// end_inst_render(), because the renderers share a cache of the bound declaration, shader and
// texture. Renderers requested by mesh name are created once per mesh and live until
// close_inst_render_internals().
InstDataNode* inst_node_pool = nullptr;

namespace {
// Frees the pool at exit, after the named renderers (constructed later, destroyed
// earlier) have returned their nodes.
struct InstNodePoolFree {
  ~InstNodePoolFree() {
    while (inst_node_pool) {
      InstDataNode* n = inst_node_pool;
      inst_node_pool = n->next;
      dlfree(n);
    }
  }
} inst_node_pool_free;
}  // namespace

// Switches all renderers to their shadow shaders at once; render() reads it on each call.
bool InstRender::renderShadow = false;
IDirect3DVertexDeclaration9* inst_cur_decl = nullptr;
Shader* inst_cur_shader = nullptr;
Texture* inst_cur_texture = nullptr;
DynArray<InstRender*> managed_inst_renderers;

// ---- instance lists ----

void InstDataList::clear() {
  // The nodes go back to the pool with their memory kept, so later appends can reuse them without
  // allocating. Pointers handed out by append must not be used after this.
  InstDataNode* n = first;
  first = nullptr;
  total = 0;
  while (n) {
    InstDataNode* next = n->next;
    n->used = 0;
    n->next = *pool;
    *pool = n;
    n = next;
  }
}

void* InstDataList::append(int bytes) {
  G_ASSERT(bytes > 0);
  // Only the head node is tried, and a record never straddles two nodes. With 52-byte records an
  // 8192-byte node holds 157 (8164 bytes); the next one finds 28 bytes left and takes another
  // node.
  if (!first || first->capacity - first->used < bytes) {
    // A pooled node big enough, else a new one: header and data in one block.
    InstDataNode* n = nullptr;
    // Takes the first pooled node that is large enough; p points at the link leading to the node,
    // so unlinking is the same at the head and further on.
    for (InstDataNode** p = pool; *p; p = &(*p)->next)
      if ((*p)->capacity >= bytes) {
        n = *p;
        *p = n->next;
        break;
      }
    if (!n) {
      // A request above the usual size gets a node of exactly its own size, which later serves
      // smaller requests from the pool too.
      int cap = bytes > INST_NODE_BYTES ? bytes : INST_NODE_BYTES;
      n = static_cast<InstDataNode*>(dlmalloc(sizeof(InstDataNode) + size_t(cap)));
      if (!n) fatal("out of memory for %d bytes of instance data", cap);
      n->data = n + 1;
      n->capacity = cap;
    }
    n->used = 0;
    // New nodes go in front, so render() visits the newest node first; records keep their append
    // order only within a node.
    n->next = first;
    first = n;
  }
  void* p = static_cast<uint8_t*>(first->data) + first->used;
  first->used += bytes;
  total += bytes;
  return p;
}

// ---- variants ----

static const VsdElement simple_vsd[] = {
    VSD_ELEM(0, 1, VSDT_FLOAT3, VSDU_POSITION, 11),  VSD_ELEM(12, 1, VSDT_FLOAT3, VSDU_POSITION, 12),
    VSD_ELEM(24, 1, VSDT_FLOAT3, VSDU_POSITION, 13), VSD_ELEM(36, 1, VSDT_FLOAT3, VSDU_POSITION, 10),
    VSD_ELEM(48, 1, VSDT_D3DCOLOR, VSDU_COLOR, 10),  VSD_ELEM(52, 1, VSDT_D3DCOLOR, VSDU_POSITION, 15),
};
static const VsdElement spline_vsd[] = {
    VSD_ELEM(0, 1, VSDT_FLOAT3, VSDU_POSITION, 10),   VSD_ELEM(12, 1, VSDT_FLOAT3, VSDU_POSITION, 11),
    VSD_ELEM(24, 1, VSDT_FLOAT4, VSDU_POSITION, 12),  VSD_ELEM(40, 1, VSDT_FLOAT4, VSDU_POSITION, 13),
    VSD_ELEM(56, 1, VSDT_D3DCOLOR, VSDU_NORMAL, 10),  VSD_ELEM(60, 1, VSDT_D3DCOLOR, VSDU_NORMAL, 11),
    VSD_ELEM(64, 1, VSDT_D3DCOLOR, VSDU_COLOR, 10),   VSD_ELEM(68, 1, VSDT_D3DCOLOR, VSDU_COLOR, 11),
};
// The offsets follow BuildingInstData: x and z as shorts at 0, the four floats from height to
// spare at 4, the colour at 20, 24 bytes in all.
static const VsdElement building_vsd[] = {
    VSD_ELEM(0, 1, VSDT_SHORT2, VSDU_POSITION, 10),
    VSD_ELEM(4, 1, VSDT_FLOAT4, VSDU_POSITION, 11),
    VSD_ELEM(20, 1, VSDT_D3DCOLOR, VSDU_POSITION, 12),
};

// Shares its table with MorphInstRender and stops after five elements; the sixth sits at offset
// 52, just past the end of a simple record.
const VsdElement* SimpleInstRender::getInstVsd(int* count) {
  *count = 5;
  return simple_vsd;
}
const VsdElement* MorphInstRender::getInstVsd(int* count) {
  *count = 6;
  return simple_vsd;
}
const VsdElement* SplineInstRender::getInstVsd(int* count) {
  *count = 8;
  return spline_vsd;
}
const VsdElement* BuildingInstRender::getInstVsd(int* count) {
  *count = 3;
  return building_vsd;
}

// ---- one renderer ----

// The mesh counts of the renderer being drawn, for the writer's draw callback.
static int inst_draw_vertices = 0, inst_draw_triangles = 0;
// Called by the writer with the number of records gathered, which is the instance count. The mesh
// counts come from the statics, so render() must set them before the writer can flush.
static void draw_inst_mesh(int count, int) {
  set_instancing(count);
  draw_indexed(D3DPT_TRIANGLELIST, 0, 0, inst_draw_vertices, 0, inst_draw_triangles);
}

void* InstRender::operator new(size_t n) {
  void* p = dlmalloc(n);
  if (!p) fatal("out of memory for an instance renderer");
  return p;
}
void InstRender::operator delete(void* p) { dlfree(p); }

// Named renderers are destroyed at exit, after shut-down has freed the meshes,
// shaders and textures they may still point at: the destructor only hands the
// nodes back. Whoever initialises a renderer closes it (the module's
// close_inst_render, close_inst_render_internals) while those caches still live.
InstRender::~InstRender() {
  instances.clear();
  decl = nullptr;
  texture = nullptr;
  shader = shadowShader = nullptr;
  mesh = nullptr;
}

void InstRender::init(Mesh* m) {
  mesh = m;
  int inum = 0;
  const VsdElement* inst = getInstVsd(&inum);
  // The strict comparison keeps one slot free for the VSD_END written after both lists.
  G_ASSERT(mesh->vsd.size()+inum<MAX_VDECL_LEN);
  VsdElement list[MAX_VDECL_LEN];
  int n = 0;
  for (int i = 0; i < mesh->vsd.size(); i++) list[n++] = mesh->vsd[i];
  for (int i = 0; i < inum; i++) list[n++] = inst[i];
  list[n] = VSD_END;
  decl = get_vertex_decl(list);

  const char* sh = mesh->shader.size() ? mesh->shader.data : "";
  // At gfx_quality 1 a mesh shader named "rock" is loaded as "dr_rock"; the normal and the shadow
  // shader share the resulting name.
  TempString<260> name;
  // A cut name would load another shader.
  if (!name.tryFormat(gfx_quality == 1 ? "dr_%s" : "%s", sh)) fatal("shader name too long in mesh: %.64s...", sh);
  shader = create_shader(name.c_str(), nullptr);
  // Holds the name and its value as two zero-terminated strings; the literal's own final zero adds
  // an empty one after them.
  static const char shadow_defines[] = "SHADOW\0 1\0";
  shadowShader = create_shader(name.c_str(), shadow_defines);
  // Only the mesh's first texture is used; without one the pointer is left alone and render()
  // skips the texture step.
  if (mesh->textures.size() > 0) texture = get_texture(mesh->textures[0].name, true);
}

void InstRender::init(const char* path) { init(get_mesh(path, true)); }

// Gives back what init acquired and nulls the pointers. It also recycles queued records, so
// instances not yet drawn are dropped.
void InstRender::close() {
  decl = nullptr;
  free_texture(texture);
  texture = nullptr;
  destroy_shader(shader);
  destroy_shader(shadowShader);
  shader = shadowShader = nullptr;
  release_mesh(mesh);
  mesh = nullptr;
  instances.clear();
}

void InstRender::render() {
  // An idle renderer leaves before touching the device or the cached state.
  if (!instances.first) return;
  if (decl != inst_cur_decl) {
    inst_cur_decl = decl;
    set_vertex_decl(decl);
  }
  Shader* s = renderShadow ? shadowShader : shader;
  if (s != inst_cur_shader) {
    inst_cur_shader = s;
    set_shader(s);
  }
  // A renderer without a texture binds nothing, so stage 0 keeps what the previous draw used.
  if (texture && texture != inst_cur_texture) {
    inst_cur_texture = texture;
    set_texture(0, texture);
  }
  set_index_buffer(mesh->ib);
  set_vertex_buffer(0, mesh->vb, 0, mesh->vertexSize);

  int stride = getInstStride();
  DynVBWriter& w = common_vb_writer;
  // Counted in whole records, so a remainder at the end of the buffer stays unused: 1000 bytes at
  // a stride of 72 give 13 records, 936 bytes.
  int capacity = w.vbSize / stride;
  // The counts go apart: packed into one int they would wrap past 65,535.
  inst_draw_vertices = mesh->vertexCount;
  inst_draw_triangles = mesh->triangleCount;
  // Stream 1 carries the records while stream 0 holds the mesh bound above.
  w.begin(draw_inst_mesh, 0, 1, stride);
  for (InstDataNode* n = instances.first; n; n = n->next) {
    int records = n->used / stride;
    const uint8_t* src = static_cast<const uint8_t*>(n->data);
    // Splits a node over as many draws as needed. With a capacity of 100, 90 records waiting and
    // 25 to add, 10 are copied, the stream is flushed and the other 15 follow.
    while (records > 0) {
      int room = capacity - w.count;
      if (room <= 0) {
        w.flush(false);
        room = capacity;
      }
      int k = records < room ? records : room;
      std::memcpy(w.cur, src, size_t(k) * size_t(stride));
      w.cur += k * stride;
      w.count += k;
      src += k * stride;
      records -= k;
    }
  }
  w.flush(true);
  // Drawing consumes the records, so a further pass, such as one with renderShadow set, needs them
  // appended again.
  instances.clear();
}

// ---- runs of renders and the managed renderers ----

void start_inst_render() {
  // Forgets the cached bindings so the next render sets its own. Needed whenever other code may
  // have changed the device state since the last run.
  inst_cur_decl = nullptr;
  inst_cur_shader = nullptr;
  inst_cur_texture = nullptr;
}

// Turns instancing off again, as the draw callback leaves it set to the last instance count.
void end_inst_render() { set_instancing(0); }

void managed_inst_render() {
  for (InstRender* r : managed_inst_renderers) r->render();
}

InstRender* get_inst_renderer(const char* name, const char* className) {
  if (!name || !*name) return nullptr;
  TempString<260> path;
  if (!path.tryFormat("%s.r3d", name)) fatal("mesh name too long: %.64s...", name);
  Mesh* m = get_mesh(path.c_str(), true);
  const char* cls = m->renderClass.size() ? m->renderClass.data : "";
  // The caller's class must match the mesh's, because it decides the record layout that the caller
  // will append.
  if (std::strcmp(cls, className ? className : "") != 0)
    fatal("Expected class '%s' for '%s', got '%s'", className ? className : "", name, cls);
  for (InstRender* r : managed_inst_renderers)
    if (r->mesh == m) {
      // The renderer found already holds its own reference to this mesh, so the one just taken by
      // get_mesh is returned.
      release_mesh(m);
      return r;
    }
  InstRender* r;
  if (!std::strcmp(cls, "Simple"))
    r = new SimpleInstRender;
  else if (!std::strcmp(cls, "Morph"))
    r = new MorphInstRender;
  else if (!std::strcmp(cls, "Spline"))
    r = new SplineInstRender;
  else if (!std::strcmp(cls, "Building"))
    r = new BuildingInstRender;
  else
    fatal("Unknown instance renderer class '%s' in '%s'", cls, name);
  // The reference from get_mesh passes to the renderer here, and its close() releases it.
  r->init(m);
  managed_inst_renderers.push_back(r);
  return r;
}

void init_inst_render_internals() {}

void close_inst_render_internals() {
  for (InstRender* r : managed_inst_renderers) {
    // close() has to come before delete, since the destructor only nulls the mesh, shader and
    // texture pointers without releasing them.
    r->close();
    delete r;
  }
  managed_inst_renderers.free();
}

// ---- appending helpers ----

bool inst_place(vec4f& pos, float radius) {
  // The caller's pos is overwritten even when the answer is false.
  pos = torus_near(pos, cur_view_itm.pos);
  vec4float p = v_to_vec4float(pos);
  // The planes face outwards: a positive distance means outside. With a radius of 2, a centre 3
  // beyond a plane is rejected, while one exactly 2 beyond is kept.
  for (const vec4float& pl : cur_clip_planes)
    if (pl.x * p.x + pl.y * p.y + pl.z * p.z + pl.w > radius) return false;
  return true;
}

// Takes pos apart from tm because inst_place may have moved it, while tm.pos still holds the
// unwrapped position. Components are written singly, as each field has room for just three floats.
static void write_simple(SimpleInstData& d, const Matrix44& tm, vec4f pos, D3dColor color) {
  const vec4f rows[3] = {tm.right, tm.up, tm.forward};
  float* out[3] = {d.right, d.up, d.forward};
  for (int i = 0; i < 3; i++) {
    vec4float r = v_to_vec4float(rows[i]);
    out[i][0] = r.x, out[i][1] = r.y, out[i][2] = r.z;
  }
  vec4float p = v_to_vec4float(pos);
  d.pos[0] = p.x, d.pos[1] = p.y, d.pos[2] = p.z;
  d.color = color.u;
}

bool add_simple_inst(InstRender& r, const Matrix44& tm, D3dColor color, float radius) {
  G_ASSERT(r.getInstStride() == int(sizeof(SimpleInstData)));
  vec4f pos = tm.pos;
  if (!inst_place(pos, radius)) return false;
  write_simple(*static_cast<SimpleInstData*>(r.instances.append(sizeof(SimpleInstData))), tm, pos, color);
  return true;
}

bool add_morph_inst(InstRender& r, const Matrix44& tm, D3dColor color, uint32_t morph, float radius) {
  // The stride check guards against queueing on a renderer of another variant, where render()
  // would cut the node's bytes at the wrong places.
  G_ASSERT(r.getInstStride() == int(sizeof(MorphInstData)));
  vec4f pos = tm.pos;
  if (!inst_place(pos, radius)) return false;
  MorphInstData* d = static_cast<MorphInstData*>(r.instances.append(sizeof(MorphInstData)));
  write_simple(d->base, tm, pos, color);
  d->morph = morph;
  return true;
}

bool add_building_inst(InstRender& r, int x, int z, float height, int turn, float scaleY, D3dColor color,
                       float radius) {
  G_ASSERT(r.getInstStride() == int(sizeof(BuildingInstData)));
  // Cells wrap on a 256 grid, so 300 becomes 44 and -1 becomes 255; the added half puts the test
  // point at the cell's centre.
  vec4f pos = v_make(float(x & 255) + 0.5f, height, float(z & 255) + 0.5f, 1);
  if (!inst_place(pos, radius)) return false;
  BuildingInstData* d = static_cast<BuildingInstData*>(r.instances.append(sizeof(BuildingInstData)));
  // Taking the half off again leaves a whole number for the cast. The result may lie outside 0 to
  // 255: a centre moved to -0.5 is stored as -1.
  d->x = int16_t(v_getx(pos) - 0.5f);
  d->z = int16_t(v_getz(pos) - 0.5f);
  d->height = height;
  // Keeps whole quarter turns in 0 to 3, so 5 becomes 1 and -1 becomes 3.
  d->turn = float(turn & 3);
  d->scaleY = scaleY;
  d->spare = 0;
  d->color = color.u;
  return true;
}

// ---- the named renderers, in construction order ----

SimpleInstRender stone1_inst, menhir1_inst, menhir2_inst, stone_cup1_inst, humanoid_inst, tree1_inst, tree1f_inst,
    tree1flod_inst, wyvern_head_inst, wyvern_tail_inst, ctrplr_head_inst, ctrplr_tail_inst;
SplineInstRender wyvern_body_inst, ctrplr_body01_inst, ctrplr_body02_inst, ctrplr_body03_inst, ctrplr_body04_inst;
MorphInstRender gatherer_body_inst;
SimpleInstRender gatherer_eye_inst;
BuildingInstRender roof_corner_inst, tower_corner_inst, tower_wall1_inst, tower_wall2_inst, castle_walk_inst,
    merlon_top_inst, merlon_corner_inst, merlon_wall1_inst, merlon_wall2_inst, castle_wall1_inst, castle_wall2_inst,
    castle_wall3_inst, castle_wall4_inst, castle_slant1_inst, castle_slant2_inst, castle_slant3_inst,
    castle_slant4_inst, castle_corner1_inst, castle_corner2_inst;

// Keep this list in step with the definitions above and with NAMED_INST_RENDERERS: an entry too
// few would compile and leave a null pointer at the end.
InstRender* const named_inst_renderers[NAMED_INST_RENDERERS] = {
    &stone1_inst,        &menhir1_inst,       &menhir2_inst,       &stone_cup1_inst,    &humanoid_inst,
    &tree1_inst,         &tree1f_inst,        &tree1flod_inst,     &wyvern_head_inst,   &wyvern_tail_inst,
    &ctrplr_head_inst,   &ctrplr_tail_inst,   &wyvern_body_inst,   &ctrplr_body01_inst, &ctrplr_body02_inst,
    &ctrplr_body03_inst, &ctrplr_body04_inst, &gatherer_body_inst, &gatherer_eye_inst,  &roof_corner_inst,
    &tower_corner_inst,  &tower_wall1_inst,   &tower_wall2_inst,   &castle_walk_inst,   &merlon_top_inst,
    &merlon_corner_inst, &merlon_wall1_inst,  &merlon_wall2_inst,  &castle_wall1_inst,  &castle_wall2_inst,
    &castle_wall3_inst,  &castle_wall4_inst,  &castle_slant1_inst, &castle_slant2_inst, &castle_slant3_inst,
    &castle_slant4_inst, &castle_corner1_inst, &castle_corner2_inst,
};
