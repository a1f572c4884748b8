// GPU activity from the kernel's DRM statistics; no figure where the driver has none.
// The statistics file is found once when the probe opens, not at every frame.
#include "core/gpuActivity.h"

#include <string>

#include "system/system.h"

static std::string gpu_busy_file;
const char* gpu_activity_pattern = sys::GPU_BUSY_PATTERN;

bool init_gpu_activity() {
  if (!gpu_busy_file.empty()) return true;
  gpu_busy_file = sys::find_gpu_busy_file(gpu_activity_pattern);
  return !gpu_busy_file.empty();
}

bool get_gpu_activity(int* percent) {
  if (gpu_busy_file.empty()) return false;
  int v = sys::read_gpu_busy_percent(gpu_busy_file.c_str());
  if (v < 0) return false;
  if (percent) *percent = v;
  return true;
}

void close_gpu_activity() { gpu_busy_file.clear(); }
