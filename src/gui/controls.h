// The eleven player buttons and their key bindings.
#pragma once

void init_controls();
