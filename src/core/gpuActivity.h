// The GPU activity probe for the statistics overlay (percent busy, when known).
#pragma once

bool init_gpu_activity();
bool get_gpu_activity(int* percent);
void close_gpu_activity();
