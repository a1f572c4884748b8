// UI primitives: rounded boxes, lines and UI images.
#pragma once
#include "render/renderBatch.h"

struct Texture;
struct Shader;

void init_ui_image_state(StdRenderBatchState& state, Texture* texture, Shader* shader);
