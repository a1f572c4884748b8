// The bitmap font ("font.tga") and the splash screen drawn with it.
#pragma once

void init_font();
void close_font();
void update_font_scale();
void show_splash(const char* text, float progress);
