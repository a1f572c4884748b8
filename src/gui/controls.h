// The eleven player buttons and their key bindings.
#pragma once

#include "misc/zu_utils.h"

void init_controls();
TempString<260> get_button_key_name(int button);
