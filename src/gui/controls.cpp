// Player control bindings: the buttons' keys (built-in defaults until the settings
// and the controls screen join) and the per-step button queries.
#include "gui/controls.h"

#include "core/input.h"

int button_keys[BUTTON_COUNT] = {'W', 'S', 'A', 'D', VK_SPACE, 'C', VK_SHIFT, VK_LBUTTON, VK_RBUTTON, VK_TAB, VK_CONTROL};

static bool valid_button(int i) { return unsigned(i) < unsigned(BUTTON_COUNT); }

void init_controls() {}
TempString<260> get_button_key_name(int button) { return TempString<260>(); }

bool button_down(int i) { return valid_button(i) && keyDown(button_keys[i]); }
bool button_up(int i) { return valid_button(i) && keyUp(button_keys[i]); }
bool button_state(int i) { return valid_button(i) && getKeyState(button_keys[i]); }
