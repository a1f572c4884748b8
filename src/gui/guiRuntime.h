// GUI runtime entry for the game host: the destruction queues emptied once per
// update step. The types and exports the module uses are in gui/guiApi.h.
#pragma once
#include "gui/guiApi.h"

void destroy_queued_gui_elements();
