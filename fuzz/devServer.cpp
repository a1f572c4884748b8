// Development-server messages: the command and its typed parameters decoded and
// run as the server does for each message read from its pipe.
#include <cstdint>

#include "core/timer.h"
#include "fuzz_env.h"
#include "game/devServer.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qmfuzz::enter_temp_folders("devServer");
  init_timer();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > size_t(DEV_MESSAGE_MAX)) return 0;  // the pipe reader refuses longer ones
  dev_server.on_message(data, int(size));
  return 0;
}
