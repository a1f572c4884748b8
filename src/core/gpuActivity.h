// The GPU activity probe for the statistics overlay (percent busy, when known).
#pragma once

// Where init_gpu_activity looks for the statistics file (a glob pattern); tests
// point it at a folder of their own.
extern const char* gpu_activity_pattern;

bool init_gpu_activity();
bool get_gpu_activity(int* percent);
void close_gpu_activity();
