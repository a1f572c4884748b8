// The module's instance renderers: the named renderers take the generated meshes of
// their names, the portal's arch is a managed renderer; every pass (forward, G-buffer,
// shadow) queues the objects' instances and draws them in one run.
#include <cmath>
#include <cstdio>

#include "buildings.h"
#include "game/gameMode.h"
#include "look.h"
#include "render/d3dRender.h"
#include "render/debugDraw.h"
#include "render/renderInst.h"
#include "world/hmData.h"
#include "world/hmRender.h"

namespace gobj {

namespace {

// Mesh names of the named renderers, in their order.
const char* const named_mesh_names[NAMED_INST_RENDERERS] = {
    "stone1",         "menhir1",       "menhir2",       "stone_cup1",    "humanoid",      "tree1",
    "tree1f",         "tree1flod",     "wyvern_head",   "wyvern_tail",   "ctrplr_head",   "ctrplr_tail",
    "wyvern_body",    "ctrplr_body01", "ctrplr_body02", "ctrplr_body03", "ctrplr_body04", "gatherer_body",
    "gatherer_eye",   "roof_corner",   "tower_corner",  "tower_wall1",   "tower_wall2",   "castle_walk",
    "merlon_top",     "merlon_corner", "merlon_wall1",  "merlon_wall2",  "castle_wall1",  "castle_wall2",
    "castle_wall3",   "castle_wall4",  "castle_slant1", "castle_slant2", "castle_slant3", "castle_slant4",
    "castle_corner1", "castle_corner2"};

InstRender* portal_renderer = nullptr;

// House cells this far from the camera cast shadows (the top-down map's reach).
constexpr int HOUSE_SHADOW_CELLS = 96;

}  // namespace

void init_inst_render() {
  close_inst_render();
  for (int i = 0; i < NAMED_INST_RENDERERS; ++i) {
    char path[96];
    std::snprintf(path, sizeof(path), "meshes/%s.r3d", named_mesh_names[i]);
    named_inst_renderers[i]->init(path);
  }
  portal_renderer = get_inst_renderer("meshes/portal_arch", "Simple");
}

void close_inst_render() {
  for (InstRender* r : named_inst_renderers) r->close();
  close_inst_render_internals();
  portal_renderer = nullptr;
}

InstRender* portal_inst() { return portal_renderer; }

void do_inst_render(float) {
  start_inst_render();
  for (InstRender* r : named_inst_renderers) {
    if (r->mesh)
      r->render();
    else
      r->instances.clear();  // queued while closed: nothing to draw it with
  }
  managed_inst_render();
  end_inst_render();
}

void queue_house_shadows() {
  using namespace HeightmapData;
  if (!surface || !HeightmapRenderer::curh) return;
  vec4f cam = cur_view_itm.pos;
  int cx = int(std::floor(v_getx(cam))), cz = int(std::floor(v_getz(cam)));
  for (int z = cz - HOUSE_SHADOW_CELLS; z < cz + HOUSE_SHADOW_CELLS; ++z)
    for (int x = cx - HOUSE_SHADOW_CELLS; x < cx + HOUSE_SHADOW_CELLS; ++x) {
      Surface& cell = surface[hm_index(x, z)];
      if (cell.groundType() == GT_HOUSE) ::render_building(&cell, x, z);
    }
}

bool show_debug_shapes() { return cur_game_mode && cur_game_mode == dev_mode; }

Matrix44 standing_tm(vec4f pos, float yaw, float scale) {
  float c = std::cos(yaw) * scale, s = std::sin(yaw) * scale;
  return tm_make(v_make(c, 0, -s, 0), v_make(0, scale, 0, 0), v_make(s, 0, c, 0), v_make(v_getx(pos), v_gety(pos), v_getz(pos), 1));
}

void draw_debug_box(const Matrix44& tm, vec4f lo, vec4f hi, D3dColor color) {
  vec4f p[8];
  for (int i = 0; i < 8; ++i) {
    vec4f l = v_make(i & 1 ? v_getx(hi) : v_getx(lo), i & 2 ? v_gety(hi) : v_gety(lo), i & 4 ? v_getz(hi) : v_getz(lo), 1);
    p[i] = v_add(v_add(v_add(v_mul(tm.right, v_getx(l)), v_mul(tm.up, v_gety(l))), v_mul(tm.forward, v_getz(l))), tm.pos);
  }
  static const int edges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                   {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
  for (const auto& e : edges) draw_debug_vis_line(p[e[0]], p[e[1]], color, color);
}

}  // namespace gobj
