// The spells the player owns in this game (the spell grid), kept in the universe
// table's "spells" slot when the game is saved.
#pragma once

namespace gobj {

void init_spell_grid();
void add_initial_spells();
void add_all_spells();
// Adds a spell (by its class id); false for an unknown id or one already owned.
bool add_spell_to_grid(int spell_id);
bool pick_up_spell(int spell_id);
bool player_has_spell_id(int spell_id);
bool player_has_spell(const char* class_name);
bool player_has_spell_selected(const char* class_name);
void save_spells();
void load_spells();
int owned_spell_count();

}  // namespace gobj
