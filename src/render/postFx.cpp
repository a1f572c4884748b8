// Post effects; filled in with the renderer.
#include "render/postFx.h"

bool use_postfx = true;
Texture* post_rt_a = nullptr;
Texture* post_rt_b = nullptr;
Texture* post_rt_c = nullptr;
Texture* post_rt_d = nullptr;

void init_post_effects() {}
void close_post_effects() {}
void render_taa(Texture* current, Texture* aux, Texture* history, float weight) {}
void render_post_effects() {}
