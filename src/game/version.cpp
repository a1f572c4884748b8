// The build's version label and its edition word.
#include "game/version.h"

const char* const app_version_label = "Quillmoor 0.27.1 full";
const char* const app_edition_word = "full";
