// The play-mode interface: the spell grid (owned spells with their icons, opened by
// B_spells, a click picks the spell for a hand), the hands, mana, the global
// resources, screen messages, pick-up animations, the world script's actions, the
// crafting panel, the world map and the tooltip.
#pragma once
#include "core/vecmath.h"
#include "squirrel/sqObject.h"

class GuiElement;
class String;

namespace spellsui {

void init_spells_ui();
void close_spells_ui();
void spells_ui_after_resize();
void set_spells_ui_actions(const sqbind::SqObject& actions);
void start_spell_pick_up_anim(int spell_id, vec4f from);
void start_res_pick_up_anim(int res_id, vec4f from);
void show_screen_message(const char* text);
void show_screen_sub_message(const char* text);
void draw_spells_ui(float t);
void update_spells_ui(float dt);
bool update_spells_ui_mouse(float t);
// The grid is open (B_spells held): mouse clicks pick spells instead of casting.
bool spells_ui_owns_pointer();

int get_owned_mana();
void recalc_mana_ownership();
void toggle_mana_cheat();
bool mana_cheat_on();

// Crafting panel (craftingUi.cpp).
void reset_crafting_ui();
void show_crafting_ui(const char* title);
void add_crafting_cost(int res_id, int amount);
void hide_crafting_ui();
void draw_crafting_ui();
bool crafting_ui_shown();

// World map (mapUi.cpp).
void init_map_ui();
void render_world_map(float t);
void render_dev_world_map(float t);
// Inside an open gui batch.
void draw_world_map(float size);
// Before the UI pass of a frame that shows the map: the map texture brought up to date.
void prepare_world_map();

// Tooltip (tooltip.cpp).
void init_tooltip();
void show_tooltip(const String& text, vec4f rect);
void hide_tooltip();
void update_tooltip(float dt);
void render_tooltip(float t);
// Inside an open gui batch.
void draw_tooltip();
// The text now asked for (empty when hidden).
const char* tooltip_text();

// Screen hooks set after every link.
void link_spells_gui();
void link_tooltip_gui();

}  // namespace spellsui
