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
