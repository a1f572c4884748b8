// The world script's functions of the spells (create_spell_object, create_natural_volcano).
#pragma once
#include <squirrel.h>

namespace gobj {
void bind_spell_objects(SQVM* vm);
}
