// GUI elements, screens and their destruction queue.
#pragma once

void destroy_queued_gui_elements();
