// The eleven player buttons and their key bindings.
#pragma once

#include "misc/zu_utils.h"

enum PlayerButton {
  B_forward = 0,
  B_back,
  B_left,
  B_right,
  B_up,
  B_down,
  B_turbo,
  B_lspell,
  B_rspell,
  B_map,
  B_spells,
  BUTTON_COUNT
};

extern int button_keys[BUTTON_COUNT];  // virtual-key code of each button

void init_controls();
TempString<260> get_button_key_name(int button);
// The button's key went down (up) during this update step; it is held now.
// An index outside 0..10 gives false.
bool button_down(int i);
bool button_up(int i);
bool button_state(int i);
