// The build's version label: "Quillmoor 0.27.1" and the edition word; the window
// title, and the first log line's version part.
#pragma once

extern const char* const app_version_label;
extern const char* const app_edition_word;
