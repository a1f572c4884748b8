// The post-effect passes that finish the scene, and the screen-sized targets the
// deferred scene pass and the effects share.
#pragma once

struct Texture;

extern bool use_postfx;
extern Texture* post_rt_a;
extern Texture* post_rt_b;
extern Texture* post_rt_c;
extern Texture* post_rt_d;

void init_post_effects();
void close_post_effects();
// One reprojection blend into the bound target.
void render_taa(Texture* current, Texture* aux, Texture* history, float weight);
// The scene image onto the back buffer (end of a frame's view).
void render_post_effects();
