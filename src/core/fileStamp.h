// FileStamp: a file the program read, with its modification time then; the shader
// table and the reloadable script VMs keep lists of them to see what changed.
#pragma once
#include <cstdint>

struct FileStamp {
  char path[260];  // as the owner names the file (see each list)
  int64_t time;    // modification time when read (0 when unknown)
};
