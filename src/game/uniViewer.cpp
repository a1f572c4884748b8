// The "uni_viewer" behaviour (mouse panning and zooming of the universe map) and
// the world icons drawn on it.
#include "game/uniViewer.h"

#include <algorithm>
#include <cmath>

#include "render/d3dVbuf.h"
#include "render/shaders.h"

// Pans and zooms the universe map from mouse events and queues icon quads for it. The view state
// lives in the element: the handler and uni_view_zoom change its centre and extent, clamp the
// centre to the bounds, then call on_view_changed. Icons are drawn through a batch state that
// init_universe_ui must fill first.
UniViewerBehavior uni_viewer_behavior;
StdRenderBatchState world_icon_batch_state;

static void clamp_center(UniverseViewElement* v) {
  // std::clamp is undefined when the upper limit is below the lower one; the inner max makes such
  // bounds collapse to the lower one.
  v->view_center_x = std::clamp(v->view_center_x, v->view_bounds[0], std::max(v->view_bounds[0], v->view_bounds[2]));
  v->view_center_y = std::clamp(v->view_center_y, v->view_bounds[1], std::max(v->view_bounds[1], v->view_bounds[3]));
}

// Until the module has set a mapping, screen points have no universe point to go to.
static bool has_view_scale(const UniverseViewElement* v) {
  return v->view_scale[0] != 0 && v->view_scale[1] != 0 && std::isfinite(v->view_scale[0]) &&
         std::isfinite(v->view_scale[1]);
}

void uni_view_zoom(UniverseViewElement* v, float px, float py, float amount) {
  if (!has_view_scale(v)) return;
  float e = v->view_extent;
  float e2 = e * std::max(amount + 1.0f, 0.1f);
  // The minimum of 160 is applied last, so it wins even when the bounds are so small that the
  // upper limit falls below it.
  e2 = std::min(e2, 2.0f * std::max(v->view_bounds[2] - v->view_bounds[0], v->view_bounds[3] - v->view_bounds[1]));
  e2 = std::max(e2, 160.0f);
  v->view_extent = e2;
  float rx = (px - v->view_origin[0]) / v->view_scale[0];
  float ry = (py - v->view_origin[1]) / v->view_scale[1];
  float k = 1.0f - e / e2;
  float cx = v->view_center_x, cy = v->view_center_y;
  v->view_center_x = cx - (rx - cx) * k;
  v->view_center_y = cy - (ry - cy) * k;
  clamp_center(v);
  v->on_view_changed(0);
}

int UniViewerBehavior::handleEvent(NewGuiEvent& ev, GuiElement* elem, int mode) {
  // The cast is unchecked, so this behaviour may be attached only to UniverseViewElement objects.
  auto* v = static_cast<UniverseViewElement*>(elem);
  // Handled ahead of the interactivity test, so a reset ends a drag even on an element that takes
  // no input.
  if (ev.type == GUI_EV_RESET) {
    v->setPressed(false);
    return GUI_NOT_HANDLED;
  }
  if (!v->isInteractive()) return GUI_NOT_HANDLED;
  auto* input = dynamic_cast<NewGuiInputEvent*>(&ev);
  if (!input) return GUI_HANDLED;  // no mouse position to drag with
  float mx = input->input.x, my = input->input.y;
  if (ev.type == GUI_EV_BUTTON_DOWN) {
    // A second button pressed during a drag changes neither the anchor nor the kind of drag.
    if (!v->getPressed()) {
      v->drag_anchor_x = mx;
      v->drag_anchor_y = my;
      v->zoom_drag = (input->input.flags & INPUT_RBUTTON) != 0;
    }
    v->setPressed(true);
  } else if (ev.type == GUI_EV_BUTTON_UP) {
    v->setPressed(false);
  } else if (ev.type == GUI_EV_WHEEL) {
    // One wheel step of +1 gives -0.2, which scales the extent by 0.8 and zooms in.
    uni_view_zoom(v, mx, my, float(-input->input.wheel) * 0.2f);
  }
  if (!v->getPressed() || !has_view_scale(v)) return GUI_HANDLED;

  float dx = mx - v->drag_anchor_x, dy = my - v->drag_anchor_y;
  if (v->zoom_drag) {
    // Moving right or up zooms in: dx = 10, dy = 0 gives -0.1, an extent factor of 0.9.
    uni_view_zoom(v, v->drag_anchor_x, v->drag_anchor_y, (dy - dx) * 0.01f);
  } else {
    // Dividing by the scale turns pixels into universe units; subtracting makes the map follow the
    // mouse.
    v->view_center_x -= dx / v->view_scale[0];
    v->view_center_y -= dy / v->view_scale[1];
  }
  clamp_center(v);
  // Moving the anchor makes the next event count only the new movement.
  v->drag_anchor_x = mx;
  v->drag_anchor_y = my;
  v->on_view_changed(0);
  return GUI_HANDLED;
}

void UniViewerBehavior::attach(GuiElement* elem) { elem->setPressed(false); }
void UniViewerBehavior::detach(GuiElement* elem) { elem->setPressed(false); }

void init_universe_ui() {
  register_behavior(&uni_viewer_behavior, "uni_viewer");
  // The offsets must match WorldIconVertex: 16 bytes of floats, then three 4-byte values, 28 in
  // all.
  static const VsdElement vsd[] = {
      VSD_ELEM(0, 0, VSDT_FLOAT4, VSDU_POSITION, 0), VSD_ELEM(16, 0, VSDT_D3DCOLOR, VSDU_COLOR, 0),
      VSD_ELEM(20, 0, VSDT_D3DCOLOR, VSDU_COLOR, 1), VSD_ELEM(24, 0, VSDT_D3DCOLOR, VSDU_COLOR, 2), VSD_END};
  world_icon_batch_state.shader = create_shader("worldIcon.sh", nullptr);
  world_icon_batch_state.decl = get_vertex_decl(vsd);
  world_icon_batch_state.stride = 28;
}

namespace {
struct WorldIconVertex {
  float x, y, u, v;
  uint32_t code, colour, flags;
};
static_assert(sizeof(WorldIconVertex) == 28, "world icon vertex is 28 bytes");
}  // namespace

void render_world_icon(RenderBatch& batch, float x, float y, float size, D3dColor colour, D3dColor code,
                       D3dColor flags) {
  // Written as a negation so that NaN is turned away as well.
  if (!(size > 0)) return;  // no icon, and no division by it
  float h = size + 1.0f;
  if (flags.u != 0) h += size * 0.5f;
  // Keeps the icon's edge at coordinate 1 whatever the margin: size 20 with flags set gives h = 31
  // and q = 1.55.
  float q = h / size;
  // 168 bytes are six vertices of 28, making two triangles.
  auto* out = static_cast<WorldIconVertex*>(batch.add(&world_icon_batch_state, v_make(x - h, y - h, x + h, y + h), 168, 2));
  if (!out) return;
  // Small icons are fully opaque: the low byte of a larger value would wrap round.
  uint32_t alpha = uint32_t(std::min(std::nearbyint(765.0f / size), 255.0f));
  // The colour's own top byte is replaced. Alpha fades with size: 255 up to size 3, 15 at size 51.
  uint32_t c = (colour.u & 0x00FFFFFFu) | (alpha << 24);
  const float corners[6][4] = {{x - h, y - h, -q, -q}, {x + h, y - h, q, -q}, {x + h, y + h, q, q},
                               {x - h, y - h, -q, -q}, {x + h, y + h, q, q},  {x - h, y + h, -q, q}};
  for (int i = 0; i < 6; ++i) out[i] = WorldIconVertex{corners[i][0], corners[i][1], corners[i][2], corners[i][3], code.u, c, flags.u};
}
