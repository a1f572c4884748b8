// Shared pieces of the fuzz targets: a private program folder and per-user folder
// for the process (removed at exit), and inputs written into files there.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/paths.h"

namespace qmfuzz {

inline std::string& temp_root() {
  static std::string root;
  return root;
}

// Makes <tmp>/qm_fuzz_<tag>_XXXXXX with bin/ as the program folder and data/ as
// XDG_DATA_HOME, and runs headless. Call once, from LLVMFuzzerInitialize.
inline void enter_temp_folders(const char* tag) {
  namespace fs = std::filesystem;
  std::string tmpl = (fs::temp_directory_path() / (std::string("qm_fuzz_") + tag + "_XXXXXX")).string();
  if (!mkdtemp(tmpl.data())) std::abort();
  temp_root() = tmpl;
  fs::create_directories(tmpl + "/bin/cache");
  fs::create_directories(tmpl + "/data");
  std::snprintf(app_path, sizeof(app_path), "%s/bin/", tmpl.c_str());
  setenv("XDG_DATA_HOME", (tmpl + "/data").c_str(), 1);
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("ALSOFT_DRIVERS", "null", 1);
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(temp_root(), ec);
  });
}

inline bool write_file(const std::string& path, const void* data, size_t size) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

inline bool write_file(const std::string& path, const std::string& text) {
  return write_file(path, text.data(), text.size());
}

// A program-folder file, relative name as the program gives it.
inline std::string app_file(const char* rel) { return std::string(app_path) + rel; }

}  // namespace qmfuzz
