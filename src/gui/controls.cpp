// Player control bindings: the buttons' keys from built-in defaults and the
// settings file, rebinding from the controls screen, and the per-step button queries.
#include "gui/controls.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "core/appConfig.h"
#include "core/input.h"
#include "gui/guiApi.h"

// Holds one live key code per button, which the button queries look up on every call, so a
// rebinding takes effect at once. init_controls fills the codes from button_info, then from the
// settings; set_button_key changes one and stores it in the "#<decimal>" form that init_controls
// parses. Both tables are indexed by PlayerButton, so their rows must keep the enum's order.
int button_keys[BUTTON_COUNT] = {'W', 'S', 'A', 'D', VK_SPACE, 'C', VK_SHIFT, VK_LBUTTON, VK_RBUTTON, VK_TAB, VK_CONTROL};

namespace {
struct ButtonInfo {
  const char* config_key;
  const char* ui_name;
  int default_key;
};
const ButtonInfo button_info[BUTTON_COUNT] = {
    {"B_forward", "Forward", 'W'},
    {"B_back", "Backward", 'S'},
    {"B_left", "Left", 'A'},
    {"B_right", "Right", 'D'},
    {"B_up", "Up", VK_SPACE},
    {"B_down", "Down", 'C'},
    {"B_turbo", "Go faster", VK_SHIFT},
    {"B_lspell", "Left spell", VK_LBUTTON},
    {"B_rspell", "Right spell", VK_RBUTTON},
    {"B_map", "Show map", VK_TAB},
    {"B_spells", "Select spells", VK_CONTROL},
};

// The cast turns a negative index into a huge value, so one comparison rejects both ends: -1
// becomes 4294967295, not below 11.
bool valid_button(int i) { return unsigned(i) < unsigned(BUTTON_COUNT); }

// Leading decimal digits as atoi reads them, kept within 32 bits; 0 without digits.
int parse_key_code(const char* s) {
  errno = 0;
  long long v = std::strtoll(s, nullptr, 10);
  // Parsing in 64 bits lets an oversized code be clamped rather than wrapped: "3000000000" gives
  // 2147483647.
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return int(v);
}
}  // namespace

void init_controls() {
  for (int i = 0; i < BUTTON_COUNT; ++i) {
    button_keys[i] = button_info[i].default_key;
    char value[64];
    // Without the leading '#' the default set above stays; "#65" binds 'A', and a bare "#" gives
    // 0.
    if (get_config_str(button_info[i].config_key, value, sizeof(value)) && value[0] == '#')
      button_keys[i] = parse_key_code(value + 1);
  }
  register_behavior(keybox_behavior, "keybox");
}

const char* get_button_ui_name(int i) { return valid_button(i) ? button_info[i].ui_name : nullptr; }
const char* get_button_config_key(int i) { return valid_button(i) ? button_info[i].config_key : nullptr; }

TempString<260> get_button_key_name(int button) {
  TempString<260> name;
  if (valid_button(button)) name.format("%s", getKeyName(button_keys[button]));
  return name;
}

void set_button_key(int i, int key) {
  if (!valid_button(i)) return;
  button_keys[i] = key;
  TempString<32> value;
  set_config_str(button_info[i].config_key, value.format("#%d", key));
}

// The index test must come first: && then skips the array read for a bad index.
bool button_down(int i) { return valid_button(i) && keyDown(button_keys[i]); }
bool button_up(int i) { return valid_button(i) && keyUp(button_keys[i]); }
bool button_state(int i) { return valid_button(i) && getKeyState(button_keys[i]); }
