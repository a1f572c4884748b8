// Frame composition; filled in with the game host.
#include "game/frameCompose.h"

StdRenderBatchState splash_image_state;
