// GPU activity from the kernel's DRM statistics; no figure where the driver has none.
#include "core/gpuActivity.h"

#include "system/system.h"

static bool gpu_probe_open = false;

bool init_gpu_activity() {
  if (gpu_probe_open) return true;
  gpu_probe_open = sys::gpu_busy_percent() >= 0;
  return gpu_probe_open;
}

bool get_gpu_activity(int* percent) {
  if (!gpu_probe_open) return false;
  int v = sys::gpu_busy_percent();
  if (v < 0) return false;
  if (percent) *percent = v;
  return true;
}

void close_gpu_activity() { gpu_probe_open = false; }
