// Shared pieces of the device tests: program folders, opening and closing the
// device with the shared vertex stream, pixel read-back and call recording.
#include "render_env.h"

#include <cstdio>
#include <filesystem>

#include "core/paths.h"
#include "render/dynVBWriter.h"
#include "render/shaders.h"
#include "render/texture.h"
#include "surface_read.h"
#include "test_env.h"

namespace rtenv {

namespace fs = std::filesystem;

// Builds the surroundings of a device test and takes them down again. The program folder comes
// first: the copy and link helpers join names straight onto dir, so it must end in "/" and its
// subfolders must already exist. Then set_app_path points the program at it and open_device brings
// up the device and the vertex stream. Recording works on the global call list, which
// start_recording clears and stop_recording filters by method name.
std::string make_app_dir(const char* prefix, bool shaders) {
  std::string dir = qmtest::make_temp_dir(prefix) + "/";
  fs::create_directories(dir + "cache");
  if (shaders) fs::create_directories(dir + "shaders");
  return dir;
}

void copy_data(const std::string& dir, std::initializer_list<const char*> files) {
  const std::string data = std::string(QM_SOURCE_DIR) + "/data/";
  // copy_file throws when the source is missing or the target already exists, so a file can be
  // copied into a folder only once.
  for (const char* f : files) fs::copy_file(data + f, dir + f);
}

void copy_bin(const std::string& dir, std::initializer_list<const char*> files) {
  for (const char* f : files) fs::copy_file(std::string(QM_BIN_DIR) + "/" + f, dir + f);
}

void link_compiler(const std::string& dir) {
  fs::create_symlink(std::string(QM_BIN_DIR) + "/" + SHADER_COMPILER_LIBRARY, dir + SHADER_COMPILER_LIBRARY);
}

void set_app_path(const std::string& dir) { std::snprintf(app_path, sizeof(app_path), "%s", dir.c_str()); }

bool open_device(HWND window, int w, int h) {
  // The stream is set up only on a device that came up; after false it has not been initialised
  // here.
  if (!init_d3d(window, w, h)) return false;
  common_vb_writer.init(65536, 4);
  return true;
}

void drop_recording() {
  d3d_recording = false;
  d3d_recorded_calls.clear();
}

void close_device(bool free_textures) {
  // Flushing makes sense only while the stream has a start pointer; release and the device close
  // follow in that order, so nothing of the stream outlives its device.
  if (common_vb_writer.startPtr) common_vb_writer.flush(true);
  common_vb_writer.release();
  if (free_textures) free_all_textures();
  close_d3d();
}

std::vector<uint32_t> read_surface(IDirect3DSurface9* s) { return qmtest::read_surface(d3d, s); }

std::vector<uint32_t> read_back_buffer() {
  IDirect3DSurface9* bb = nullptr;
  EXPECT_EQ(d3d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
  std::vector<uint32_t> px = read_surface(bb);
  // GetBackBuffer adds a reference, which has to be given back or the surface would keep the
  // device's resources alive.
  bb->Release();
  return px;
}

void start_recording() {
  d3d_recorded_calls.clear();
  d3d_recording = true;
}

std::vector<const D3dCallRecord*> stop_recording(const char* method) {
  d3d_recording = false;
  return d3d_recorded(method);
}

}  // namespace rtenv
