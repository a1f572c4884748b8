// The sky and its script "sky.nut".
#pragma once

void init_sky();
void close_sky();
void reload_sky_script_if_changed();
