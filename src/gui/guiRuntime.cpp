// GUI runtime; filled in with the GUI.
#include "gui/guiRuntime.h"

void destroy_queued_gui_elements() {}
