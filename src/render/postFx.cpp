// Post effects; filled in with the renderer.
#include "render/postFx.h"

bool use_postfx = true;

void init_post_effects() {}
void close_post_effects() {}
