// Player control bindings; filled in with the GUI.
#include "gui/controls.h"

void init_controls() {}
