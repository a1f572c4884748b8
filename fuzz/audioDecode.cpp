// Sound files through the audio layer's decoder, from memory: a sample decoded
// whole, and a stream opened over the same bytes.
#include <cstdint>
#include <cstdlib>

#include "audio/audio.h"
#include "fuzz_env.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qmfuzz::enter_temp_folders("audioDecode");
  if (!BASS_Init(-1, 44100, 0, nullptr, nullptr)) return 1;
  std::atexit([] { BASS_Free(); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1 << 20)) return 0;
  if (HSAMPLE s = BASS_SampleLoad(TRUE, data, 0, DWORD(size), 1, 0)) {
    BASS_SAMPLE info;
    BASS_SampleGetInfo(s, &info);
    BASS_SampleFree(s);
  }
  if (HSTREAM h = BASS_StreamCreateFile(TRUE, data, 0, size, 0)) {
    BASS_ChannelGetLength(h, 0);
    BASS_StreamFree(h);
  }
  return 0;
}
