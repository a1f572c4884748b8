// Render targets in the texture table, sized to the back buffer when 0 x 0.
#pragma once

struct Texture;

Texture* create_render_target(int wd, int ht, int format);
