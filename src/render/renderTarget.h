// Render targets in the texture table (0 x 0 follows the back buffer's size),
// binding colour targets with or without the shared depth surface, and copies.
#pragma once

struct Texture;

Texture* create_render_target(int wd, int ht, int formatCode);
Texture* create_screen_render_target();  // back-buffer size, A8R8G8B8
// A null texture (or one without a device texture) unbinds colour target index;
// target 0 also binds the shared depth surface when useDepth, else none.
void set_render_target(Texture* t, int index, bool useDepth);
void set_back_buffer_target();  // colour target 0, no depth surface
void copy_texture(Texture* from, Texture* to);
bool copy_back_buffer_to_texture(Texture* t);
