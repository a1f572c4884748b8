// The universe screen's pieces the program supplies: the "uni_viewer" behaviour
// that pans and zooms the module's universe view element, and world icons.
#pragma once
#include "gameobj_api/moduleScreens.h"
#include "core/color.h"
#include "gui/guiApi.h"
#include "render/renderBatch.h"

// The module's universe view element derives from this; the members come right after
// GuiElement's, in this order.
class UniverseViewElement : public GuiElement {
 public:
  float view_scale[4] = {1, 1, 1, 1};   // x, y: screen pixels per universe unit
  float view_origin[4] = {0, 0, 0, 0};  // x, y: screen position of universe (0, 0)
  float view_bounds[4] = {0, 0, 0, 0};  // x0, y0, x1, y1: where the centre may go
  float module_values[3] = {0, 0, 0};
  float view_center_x = 0, view_center_y = 0;
  float view_extent = 0;  // size of the visible area in universe units
  float drag_anchor_x = 0, drag_anchor_y = 0;
  bool zoom_drag = false;  // the drag zooms instead of panning

  // Called with 0 after every change of centre or extent; the module recomputes
  // view_scale and view_origin.
  virtual void on_view_changed(float t) {}
};

class UniViewerBehavior : public NewGuiEventHandler {
 public:
  constexpr UniViewerBehavior() : NewGuiEventHandler(0x7F0) {}
  int handleEvent(NewGuiEvent& ev, GuiElement* elem, int mode) override;
  void attach(GuiElement* elem) override;
  void detach(GuiElement* elem) override;
};

extern UniViewerBehavior uni_viewer_behavior;
extern StdRenderBatchState world_icon_batch_state;

// Zooms the view at screen point (px, py) by amount (the extent scales by amount + 1).
void uni_view_zoom(UniverseViewElement* view, float px, float py, float amount);

void init_universe_ui();
void render_world_icon(RenderBatch& batch, float x, float y, float size, D3dColor colour, D3dColor code,
                       D3dColor flags);
