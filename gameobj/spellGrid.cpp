// The spell grid: the owned spells in the order they were gained. A new game
// starts with "Use portal" in a universe and with every spell without one.
#include "spellGrid.h"

#include "audio/soundScript.h"
#include "core/debug.h"
#include "game/universe.h"
#include "roadObjects.h"
#include "world/worldScript.h"

namespace gobj {

namespace {
// Spell ids without repeats: add_spell_to_grid is the one place that appends, and it turns away
// ids already in the list. The other functions here keep that rule by going through it.
DynArray<int> owned;
}

int owned_spell_count() { return owned.size(); }

bool player_has_spell_id(int spell_id) {
  for (int id : owned)
    if (id == spell_id) return true;
  return false;
}

bool add_spell_to_grid(int spell_id) {
  if (!get_spell_info(spell_id) || player_has_spell_id(spell_id)) return false;
  owned.push_back(spell_id);
  return true;
}

bool pick_up_spell(int spell_id) {
  // A repeated or unknown spell ends here, so the sound plays just for a real gain.
  if (!add_spell_to_grid(spell_id)) return false;
  play_sound_event(11);  // pick_up_spell
  return true;
}

void init_spell_grid() {
  owned.clear();
  add_initial_spells();
}

void add_initial_spells() {
  if (!game_mode_has_universe) {
    add_all_spells();
    return;
  }
  add_spell_to_grid(CLS_UsePortalSpell);
}

void add_all_spells() {
  // The table ends with an entry whose id is 0, which is why 0 cannot be a spell's id.
  for (SpellInfo* s = spell_info; s->id; ++s) add_spell_to_grid(s->id);
}

bool player_has_spell(const char* class_name) {
  SpellInfo* s = get_spell_info(class_name);
  return s && player_has_spell_id(s->id);
}

bool player_has_spell_selected(const char* class_name) {
  // The lookup by name gives null for an unknown class, which then counts as not selected.
  SpellInfo* s = get_spell_info(class_name);
  if (!s || !local_player) return false;
  Player* p = static_cast<Player*>(local_player);
  return p->selectedSpell[0] == s->id || p->selectedSpell[1] == s->id;
}

void save_spells() {
  SQVM* vm = universe.vm;
  // Without a universe or its script machine there is nowhere to write, and an earlier "spells"
  // slot stays as it was.
  if (universe.isNull() || !vm) return;
  sqbind::SqObject list = sqbind::newArray(vm, owned.size());
  for (int i = 0; i < owned.size(); ++i) sqbind::setArrayItem(vm, list, i, owned[i]);
  universe.newSlot("spells", list);
}

void load_spells() {
  owned.clear();
  if (universe.isNull()) return;
  try {
    sqbind::SqObject list = universe.getSlot<sqbind::SqObject>("spells");
    int n = list.len();
    // Going through add_spell_to_grid drops ids that are no longer spells and repeats in the saved
    // array, while the saved order is kept.
    for (int i = 0; i < n; ++i) add_spell_to_grid(list.getSlot<int>(i));
  } catch (const sqbind::SquirrelError& e) {
    // A missing slot throws and lands here. Ids read before an error stay in the list, and the
    // initial spells join them without duplicates.
    debug("no spells in the universe (%s): the initial ones", e.what());
    add_initial_spells();
  }
}

}  // namespace gobj
