// The crafting panel of the spells UI: what a spell or a building costs in the
// global resources, each cost with the amount owned (red while it falls short).
#include <cstdio>

#include "cont/zu_dynArray.h"
#include "render/d3dSize.h"
#include "spellsUi.h"
#include "uiKit.h"

#include "gameobj_api/gameobjApi.h"

namespace spellsui {

namespace {

struct Cost {
  int res, amount;
};

struct CraftingState {
  bool shown = false;
  String title;
  DynArray<Cost> costs;
};
CraftingState craft;

}  // namespace

void reset_crafting_ui() {
  craft.shown = false;
  craft.title = String("");
  craft.costs.clear();
}

void show_crafting_ui(const char* title) {
  craft.shown = true;
  craft.title = String(title ? title : "");
}

// A resource listed twice adds up; unknown resources and amounts below 1 are ignored.
void add_crafting_cost(int res_id, int amount) {
  if (res_id < 0 || res_id >= GLOB_RES_COUNT || amount <= 0) return;
  for (Cost& c : craft.costs)
    if (c.res == res_id) {
      c.amount = amount > 1000000000 - c.amount ? 1000000000 : c.amount + amount;
      return;
    }
  craft.costs.push_back(Cost{res_id, amount});
}

void hide_crafting_ui() { craft.shown = false; }

bool crafting_ui_shown() { return craft.shown; }

void draw_crafting_ui() {
  if (!craft.shown) return;
  float s = float(d3d_ht) * 0.001f;
  float w = 420 * s, row = 64 * s, x1 = float(d3d_wd) - 30 * s, x0 = x1 - w, y0 = 160 * s;
  float h = (80 + craft.costs.size() * 64 + 20) * s;
  ui::draw_box(v_make(x0, y0, x1, y0 + h), 16 * s, D3dColor(0xE00C1118u));
  ui::draw_text(v_make(x0, y0, x1, y0 + 70 * s), 0, D3dColor(0xFFF0E6C8u), 36 * s, craft.title.c_str());
  float y = y0 + 80 * s;
  for (const Cost& c : craft.costs) {
    const GlobResInfo& r = glob_res_info[c.res];
    int have = get_glob_res_amount(r.name);
    ui::draw_icon(x0 + 50 * s, y + 0.5f * row, 48 * s, r.iconId, D3dColor(0xFFF4E8C0u), D3dColor(0x80000000u));
    ui::draw_text(v_make(x0 + 90 * s, y, x1 - 120 * s, y + row), 1, D3dColor(0xFFD8DCE0u), 28 * s, r.title);
    char t[48];
    std::snprintf(t, sizeof(t), "%d / %d", have, c.amount);
    ui::draw_text(v_make(x1 - 140 * s, y, x1 - 20 * s, y + row), 2,
                  have >= c.amount ? D3dColor(0xFFA0E0A0u) : D3dColor(0xFFFF7060u), 28 * s, t);
    y += row;
  }
}

}  // namespace spellsui
