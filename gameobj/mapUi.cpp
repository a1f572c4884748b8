// The world map: the map texture the terrain renderer paints, with the player, the
// castle and the portals marked; shown in play while B_map is held and in the
// development mode's overlay when the command server asks for it.
#include <cmath>

#include "game/devServer.h"
#include "game/gameMode.h"
#include "game/universe.h"
#include "gui/controls.h"
#include "render/d3dSize.h"
#include "render/distIcons.h"
#include "render/renderTarget.h"
#include "render/uiDraw.h"
#include "roadObjects.h"
#include "spellsUi.h"
#include "uiKit.h"
#include "world/hmRender.h"

#include "gameobj_api/gameobjApi.h"

namespace spellsui {

namespace {

StdRenderBatchState map_ui_state;

void mark(float x0, float y0, float size, vec4f pos, float r, D3dColor c) {
  float x = x0 + size * std::fmod(std::fmod(v_getx(pos), 256.0f) + 256.0f, 256.0f) / 256.0f;
  float y = y0 + size * std::fmod(std::fmod(v_getz(pos), 256.0f) + 256.0f, 256.0f) / 256.0f;
  render_rounded_box(gui_batch, v_make(x - r, y - r, x + r, y + r), v_splats(r), c, 1, 0, 0, 1, D3dColor(0xC0000000u), 1);
}

}  // namespace

void init_map_ui() { init_ui_image_state(map_ui_state, HeightmapRenderer::mapTex, nullptr); }

// The map as a square of `size` pixels, centred; the world's z grows down the map.
void draw_world_map(float size) {
  if (!HeightmapRenderer::mapTex) return;
  map_ui_state.texture = HeightmapRenderer::mapTex;  // the renderer may have made it anew
  if (!map_ui_state.shader) init_ui_image_state(map_ui_state, HeightmapRenderer::mapTex, nullptr);
  float x0 = 0.5f * (float(d3d_wd) - size), y0 = 0.5f * (float(d3d_ht) - size);
  float s = float(d3d_ht) * 0.001f;
  ui::draw_box(v_make(x0 - 10 * s, y0 - 10 * s, x0 + size + 10 * s, y0 + size + 10 * s), 12 * s, D3dColor(0xE00C1118u));
  render_ui_image(gui_batch, map_ui_state, v_make(x0, y0, x0 + size, y0 + size), D3dColor(0xFFFFFFFFu),
                  v_make(0, 0, 1, 1));
  for (BaseObject* o : WorldPortal_list)
    if (!(o->flags & BaseObject::DESTROYED))
      mark(x0, y0, size, static_cast<gobj::ModObject*>(o)->pos, 6 * s, D3dColor(0xFFC080FFu));
  for (BaseObject* o : CastleObject_list)
    if (!(o->flags & BaseObject::DESTROYED))
      mark(x0, y0, size, static_cast<gobj::ModObject*>(o)->pos, 8 * s, D3dColor(0xFFFFD060u));
  // The camera: the player in play, the flying camera in development.
  mark(x0, y0, size, camera_target, 7 * s, D3dColor(0xFFFFFFFFu));
}

void prepare_world_map() {
  if (update_map_texture()) set_back_buffer_target();
}

void render_world_map(float t) {
  prepare_world_map();
  ui::begin_draw();
  draw_world_map(0.85f * float(d3d_ht));
  ui::end_draw();
}

// Development mode: the map while the command server forces it or B_map is held.
void render_dev_world_map(float t) {
  if (!force_dev_map && !button_state(B_map)) return;
  render_world_map(t);
}

}  // namespace spellsui
