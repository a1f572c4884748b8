// The post-effect passes that finish the scene.
#pragma once

extern bool use_postfx;

void init_post_effects();
void close_post_effects();
