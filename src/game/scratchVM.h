// The scratch script VM (saved-game headers, gameplay-mode descriptions) and the
// discovery of the gameplay modes under "gameModes/".
#pragma once
#include "squirrel/sqObject.h"

extern SQVM* scratch_vm;  // null before create_scratch_vm and after close_scratch_vm

void create_scratch_vm();
void close_scratch_vm();
// The modes' info tables (slot "id" = folder name), sorted by "sortOrder" (absent = 0),
// equal ones by folder name. Without a scratch VM it throws SquirrelError.
sqbind::SqObject scan_gameplay_modes();
// True when name is the folder name of a gameplay mode: a folder under "gameModes"
// in the program folder, named without "/", "\\" or control characters, not "." or
// "..", 1 to GAMEPLAY_MODE_NAME_MAX characters.
constexpr int GAMEPLAY_MODE_NAME_MAX = 63;
bool is_gameplay_mode(const char* name);
