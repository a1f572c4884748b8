// Effects; filled in with the effects.
#include "fx/commonFx.h"

void init_common_fx() {}
void update_common_fx(float dt) {}
void reset_common_fx() {}
