// The eleven player buttons and their key bindings: built-in defaults, the
// settings file's "#<code>" values, rebinding and the per-step button queries.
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

// Defaults, then the settings values; registers the "keybox" behaviour.
void init_controls();
// An index outside 0..10 gives null, false or an empty text and changes nothing.
const char* get_button_ui_name(int i);
const char* get_button_config_key(int i);
TempString<260> get_button_key_name(int button);
// Binds the button and stores "#<key>" under its settings key.
void set_button_key(int i, int key);
// The button's key went down (up) during this update step; it is held now.
bool button_down(int i);
bool button_up(int i);
bool button_state(int i);
