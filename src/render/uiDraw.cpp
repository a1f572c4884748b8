// UI primitives; filled in with the renderer.
#include "render/uiDraw.h"

void init_ui_image_state(StdRenderBatchState& state, Texture* texture, Shader* shader) {}
