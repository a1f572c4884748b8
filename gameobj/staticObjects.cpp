// Static world objects: trees, stones, menhirs, stone cups and statues, one mesh each,
// standing on the land where the world script put them; shadow casters all.
#include <cmath>
#include <cstring>

#include "core/torus.h"
#include "game/universe.h"
#include "look.h"
#include "render/d3dRender.h"
#include "render/renderInst.h"

namespace gobj {

// Each row describes one kind of object, and the rest of the code looks up class id, mesh renderer
// and local box through kind(), so the classes differ only in their index into this table. Rows
// must stay in the order of the StaticKind values, because the enum is the index. An object gets
// position, yaw and scale from create_static_object() or loadState(); place() then settles it on
// the land and registers its footprint, and update() repeats that at intervals.
const StaticKindInfo static_kinds[SK_COUNT] = {
    {"tree", CLS_TreeObject, &tree1_inst, {-0.9f, 0, -0.9f}, {0.9f, 3.0f, 0.9f}},
    {"stone", CLS_Stone1StaticObject, &stone1_inst, {-0.72f, 0, -0.6f}, {0.72f, 0.7f, 0.6f}},
    {"menhir1", CLS_Menhir1StaticObject, &menhir1_inst, {-0.45f, 0, -0.45f}, {0.45f, 2.5f, 0.45f}},
    {"menhir2", CLS_Menhir2StaticObject, &menhir2_inst, {-0.45f, 0, -0.45f}, {0.45f, 1.6f, 0.45f}},
    {"stone_cup", CLS_StoneCup1Object, &stone_cup1_inst, {-0.75f, 0, -0.75f}, {0.75f, 0.45f, 0.75f}},
    {"humanoid", CLS_HumanoidStaticObject, &humanoid_inst, {-0.4f, 0, -0.14f}, {0.4f, 1.85f, 0.14f}},
};

// Gives -1 for a null or unknown name. create_static_object() answers -1 with null, so the result
// can be passed on unchecked.
int static_kind_by_name(const char* name) {
  if (!name) return -1;
  for (int i = 0; i < SK_COUNT; ++i)
    if (!std::strcmp(static_kinds[i].name, name)) return i;
  return -1;
}

namespace {

// Bases sink a little so that slopes show no gap under them.
constexpr float SINK = 0.08f;
// Objects look again at the land under them every so many steps (spread by serial).
constexpr int LAND_CHECK_STEPS = 16;

// The id an object reports and the id it is registered under come from the same row K, so they
// cannot drift apart.
#define STATIC_CLASS(T, K)                                        \
  class T : public StaticMeshObject {                             \
   public:                                                        \
    int classId() const override { return static_kinds[K].classId; } \
    StaticKind kind() const override { return K; }                \
  };                                                              \
  GAMEOBJ_CLASS(T, static_kinds[K].classId)

}  // namespace

STATIC_CLASS(TreeObject, SK_TREE);
STATIC_CLASS(Stone1StaticObject, SK_STONE);
STATIC_CLASS(Menhir1StaticObject, SK_MENHIR1);
STATIC_CLASS(Menhir2StaticObject, SK_MENHIR2);
STATIC_CLASS(StoneCup1Object, SK_STONE_CUP);
STATIC_CLASS(HumanoidStaticObject, SK_HUMANOID);

// Takes the farther face on each axis, so a sphere around the mesh origin, not the box centre,
// holds the whole box. For a tree at scale 1: 0.81 + 9 + 0.81 = 10.62, whose root is about 3.26.
float StaticMeshObject::radius() const {
  const StaticKindInfo& k = static_kinds[kind()];
  float r = 0;
  for (int i = 0; i < 3; ++i) r += std::fmax(k.lo[i] * k.lo[i], k.hi[i] * k.hi[i]);
  return std::sqrt(r) * scale;
}

// The height passed in pos is discarded and read anew from the land. The sink grows with the
// object, 0.16 at scale 2.
void StaticMeshObject::place() {
  float x = wrap_world(v_getx(pos)), z = wrap_world(v_getz(pos));
  pos = v_make(x, land_height(x, z) - SINK * scale, z, 1);
  const StaticKindInfo& k = static_kinds[kind()];
  // Half the side of the footprint square is the largest horizontal extent of the box, 0.72 for a
  // stone at scale 1.
  float r = std::fmax(std::fmax(-k.lo[0], k.hi[0]), std::fmax(-k.lo[2], k.hi[2])) * scale;
  update_proximity(this, v_make(x - r, z - r, x + r, z + r));
}

void StaticMeshObject::update(float) {
  // Adding the serial spreads the land checks over the steps: serial 5 is placed when world_time %
  // 16 is 11, serial 6 one step earlier.
  if ((world_time + serialId) % LAND_CHECK_STEPS == 0) place();
}

void StaticMeshObject::render(float) {
  SimpleInstRender& r = *static_kinds[kind()].renderer;
  add_simple_inst(r, tm(), D3dColor(0xFFFFFFFFu), radius());
}

void StaticMeshObject::renderShadow(float t) { render(t); }

void StaticMeshObject::renderDebug(float) {
  if (!show_debug_shapes()) return;
  const StaticKindInfo& k = static_kinds[kind()];
  Matrix44 m = tm();
  // The world wraps round, so the box is moved to the copy nearest the camera; otherwise it could
  // be drawn a whole world away.
  m.pos = torus_near(m.pos, cur_view_itm.pos);
  draw_debug_box(m, v_make(k.lo[0], k.lo[1], k.lo[2], 1), v_make(k.hi[0], k.hi[1], k.hi[2], 1),
                 D3dColor(0xFF40FF40u));
}

// loadState() reads these values in the same order.
void StaticMeshObject::saveState(OutputStream& out) {
  out.writeVec4f(pos);
  out.writeFloat(yaw);
  out.writeFloat(scale);
}

void StaticMeshObject::loadState(InputStream& in) {
  // Everything is read into locals and checked first, so a bad save throws before this object's
  // fields change.
  vec4f p = in.readVec4f();
  float y = in.readFloat(), s = in.readFloat();
  if (!std::isfinite(v_getx(p)) || !std::isfinite(v_gety(p)) || !std::isfinite(v_getz(p)) || !std::isfinite(y))
    throw InputStream::Exception("bad static object placement", in.getPos());
  // Written as a negated range so that a NaN scale fails as well.
  if (!(s >= MIN_STATIC_SCALE && s <= MAX_STATIC_SCALE))
    throw InputStream::Exception("bad static object scale", in.getPos());
  pos = p;
  yaw = y;
  scale = s;
  float x = wrap_world(v_getx(pos)), z = wrap_world(v_getz(pos));
  // Keeps the saved height instead of calling place(); the next land check in update() settles the
  // object again.
  pos = v_make(x, v_gety(pos), z, 1);
  const StaticKindInfo& k = static_kinds[kind()];
  float r = std::fmax(std::fmax(-k.lo[0], k.hi[0]), std::fmax(-k.lo[2], k.hi[2])) * scale;
  update_proximity(this, v_make(x - r, z - r, x + r, z + r));
}

StaticMeshObject* create_static_object(int kind, vec4f pos, float yaw, float scale) {
  if (kind < 0 || kind >= SK_COUNT) return nullptr;
  BaseObject* obj = make_object(static_kinds[kind].classId);
  if (!obj) return nullptr;
  StaticMeshObject* s = static_cast<StaticMeshObject*>(obj);
  // Position and scale must be set before place(), which reads both.
  s->pos = pos;
  s->yaw = yaw;
  s->scale = scale;
  add_object(s);
  s->place();
  return s;
}

}  // namespace gobj
