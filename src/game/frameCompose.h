// Frame composition: the current mode's 3-D view and overlay, the error line,
// the visual log and the splash image behind loading screens.
#pragma once
#include "render/renderBatch.h"

extern StdRenderBatchState splash_image_state;
