// Player control bindings; filled in with the GUI.
#include "gui/controls.h"

void init_controls() {}
TempString<260> get_button_key_name(int button) { return TempString<260>(); }
