// How the module's objects look: the instance renderers it sets up and draws, the
// static world objects (trees, stones, menhirs, stone cups, statues) and the global
// resources lying in a world.
#pragma once
#include <squirrel.h>

#include "core/color.h"
#include "core/matrix44.h"
#include "objects.h"

class InstRender;
class SimpleInstRender;

namespace gobj {

// ---- instance renderers ----

// Sets up the named renderers with their meshes and the module's own (the portal);
// again after a close. Closing lets every mesh, shader and texture go.
void init_inst_render();
void close_inst_render();
// Draws and empties every queued instance (the pass's shaders: InstRender::renderShadow).
void do_inst_render(float t);
// The portal's arch, null while the renderers are closed.
InstRender* portal_inst();
// The house cells around the camera as shadow casters (the castle and the villages).
void queue_house_shadows();
// Debug shapes are drawn in the development mode only.
bool show_debug_shapes();

// The placement of a mesh standing at pos, turned by yaw about y and scaled.
Matrix44 standing_tm(vec4f pos, float yaw, float scale);
// A box from min to max in the space of tm (8 corners), for the debug drawing.
void draw_debug_box(const Matrix44& tm, vec4f lo, vec4f hi, D3dColor color);

// ---- static world objects ----

enum StaticKind { SK_TREE, SK_STONE, SK_MENHIR1, SK_MENHIR2, SK_STONE_CUP, SK_HUMANOID, SK_COUNT };

struct StaticKindInfo {
  const char* name;  // the world script's name of the kind
  int classId;
  SimpleInstRender* renderer;
  float lo[3], hi[3];  // bounds of the mesh at scale 1, base at y 0
};
extern const StaticKindInfo static_kinds[SK_COUNT];
// -1 for an unknown name.
int static_kind_by_name(const char* name);

// A mesh standing on the land; it follows the land when that moves.
class StaticMeshObject : public ModObject {
 public:
  float yaw = 0;
  float scale = 1;

  virtual StaticKind kind() const = 0;
  void update(float dt) override;
  void render(float t) override;
  void renderShadow(float t) override;
  void renderDebug(float t) override;
  void saveState(OutputStream& out) override;
  void loadState(InputStream& in) override;

  // Stands the base on the land and files the object in the proximity grid.
  void place();
  float radius() const;
  Matrix44 tm() const { return standing_tm(pos, yaw, scale); }
};

constexpr float MIN_STATIC_SCALE = 0.05f, MAX_STATIC_SCALE = 20.0f;

// A new listed object of the kind; yaw in radians.
StaticMeshObject* create_static_object(int kind, vec4f pos, float yaw, float scale);

// ---- global resources ----

// A resource waiting in the world: gathered by the player walking into it.
class GlobResObject : public ModObject {
 public:
  int resId = 0;  // index into glob_res_info
  int amount = 1;
  float fxTimer = 0;

  int classId() const override { return CLS_GlobResObject; }
  void update(float dt) override;
  void renderDebug(float t) override;
  void saveState(OutputStream& out) override;
  void loadState(InputStream& in) override;

  // Adds the amount to the universe's resources and goes; false (and stays) when
  // there is no universe to keep it in.
  bool gather();
  void place();
};

constexpr float RES_GATHER_RADIUS = 1.5f;  // horizontal, from the player's eye
constexpr float RES_HOVER = 0.8f;          // over the ground
constexpr int MAX_RES_AMOUNT = 1000000;

GlobResObject* create_glob_res(int res_id, vec4f pos, int amount);
// The resource's sparkles, coloured by its kind.
void spawn_resobj_fx(BaseObject* obj);

// World-script functions of this file group.
void bind_look_objects(SQVM* vm);

}  // namespace gobj
