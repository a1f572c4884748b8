// Bitmap font and splash; filled in with the renderer.
#include "render/font.h"

void init_font() {}
void close_font() {}
void update_font_scale() {}
void show_splash(const char* text, float progress) {}
