// Statistics overlay; filled in with the renderer.
#include "render/statsOverlay.h"

void reset_update_stats() {}
void record_update_stats() {}
void draw_frame_stats() {}
