// The program's effects: particle pools, trails and lightning, stepped and drawn.
#pragma once

void init_common_fx();
void update_common_fx(float dt);
void reset_common_fx();
