// Whole frames of the game at 1280 x 720 on the shipped settings, both qualities:
// the main menu's fly-over and a player's eye in a sandbox world, with a world step
// every third frame (20 steps a second at 60 frames). Each pass of the frame is
// timed by GPU timestamps and by the main thread's CPU clock (a software driver
// transforms and bins the triangles there); a reference pass (one textured
// full-screen quad) is timed in the same run so that frame costs can be read in
// reference passes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "frameScenes.h"
#include "game/frameCompose.h"
#include "render/d3dRender.h"
#include "render/d3dVbuf.h"
#include "render/postFx.h"
#include "render/renderTarget.h"
#include "render/shaders.h"
#include "render/texture.h"

namespace {

constexpr int W = 1280, H = 720;
constexpr int RING = 3;        // frames in flight before one's timestamps are read
constexpr int MAX_MARKS = 48;  // passes of one frame

struct FrameMarks {
  IDirect3DQuery9* q[MAX_MARKS] = {};
  const char* name[MAX_MARKS] = {};
  double cpu[MAX_MARKS] = {};  // this thread's CPU clock (ms) at each mark
  int n = 0;
};

FrameMarks ring[RING];
int ring_pos = 0;
bool sync_marks = false;  // QM_BENCH_SYNC: wait for the GPU at every mark, CPU clock
std::chrono::steady_clock::time_point sync_t[MAX_MARKS];

// Sums of pass times (ms) over the frames read so far: on the GPU, and this
// thread's CPU time issuing them (the driver's vertex work and binning run here).
std::map<std::string, double> pass_ms, pass_cpu_ms;
std::vector<std::string> pass_order;
int frames_read = 0;
double ref_pass_ms = 0;

double thread_cpu_ms() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) * 1e-6;
}

void on_mark(const char* name) {
  FrameMarks& f = ring[ring_pos];
  if (f.n >= MAX_MARKS) return;
  f.name[f.n] = name;
  f.cpu[f.n] = thread_cpu_ms();
  if (sync_marks) {
    flush_gpu();
    sync_t[f.n] = std::chrono::steady_clock::now();
  } else {
    if (!f.q[f.n]) d3d->CreateQuery(D3DQUERYTYPE_TIMESTAMP, &f.q[f.n]);
    if (f.q[f.n]) f.q[f.n]->Issue(D3DISSUE_END);
  }
  f.n++;
}

void add_pass(const char* name, double ms, double cpu_ms) {
  if (!pass_ms.count(name)) pass_order.push_back(name);
  pass_ms[name] += ms;
  pass_cpu_ms[name] += cpu_ms;
}

// The slot's frame into the sums (waiting for its timestamps); the slot is free again.
void read_marks(FrameMarks& f) {
  if (f.n == 0) return;
  std::vector<double> at(f.n);
  for (int i = 0; i < f.n; ++i) {
    if (sync_marks) {
      at[i] = std::chrono::duration<double, std::milli>(sync_t[i] - sync_t[0]).count();
      continue;
    }
    UINT64 ns = 0;
    while (f.q[i]->GetData(&ns, sizeof(ns), D3DGETDATA_FLUSH) == S_FALSE) {
    }
    at[i] = double(ns) * 1e-6;
  }
  for (int i = 0; i + 1 < f.n; ++i) add_pass(f.name[i], std::max(0.0, at[i + 1] - at[i]), f.cpu[i + 1] - f.cpu[i]);
  frames_read++;
  f.n = 0;
}

void release_marks() {
  for (FrameMarks& f : ring) {
    for (IDirect3DQuery9*& q : f.q)
      if (q) q->Release(), q = nullptr;
    f.n = 0;
  }
}

void reset_sums() {
  pass_ms.clear();
  pass_cpu_ms.clear();
  pass_order.clear();
  frames_read = 0;
}

bool ensure_game(int q) {
  if (frame_scenes::quality == q) return true;
  release_marks();
  frame_scenes::stop_game();
  char exe[200];
  if (!get_exe_path(exe, sizeof(exe))) return false;
  std::string bin = std::string(exe) + "../bin/";  // build/bench -> build/bin
  return frame_scenes::start_game(q, W, H, bin.c_str());
}

// One frame as the main loop draws it, between a first and a last mark.
void draw_one_frame(float t) {
  frame_pass_hook = on_mark;
  on_mark("frame start");
  draw_frame(t);
  on_mark("present");
  present_frame();
  on_mark("end");
  frame_pass_hook = nullptr;
  ring_pos = (ring_pos + 1) % RING;
  if (sync_marks) read_marks(ring[(ring_pos + RING - 1) % RING]);
  else read_marks(ring[ring_pos]);  // the oldest frame: keeps RING - 1 frames in flight
}

// Reference: full-screen quads of the plain copy shader from one screen target into
// another, alternating, so that each is a pass of its own as in the frame.
void BM_ReferencePass(benchmark::State& state) {
  if (!ensure_game(0)) {
    state.SkipWithError("no device");
    return;
  }
  Texture* t[2] = {post_rt_a, post_rt_c};
  const float vc16[4] = {0.5f, -0.5f, 0.5f + 0.5f / W, 0.5f + 0.5f / H};
  const float pc1[4] = {1, 1, 1, 1};
  const int N = 20;
  int i = 0;
  double total = 0;
  d3d->BeginScene();
  for (auto _ : state) {
    flush_gpu();
    auto t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < N; ++k, ++i) {
      set_render_target(t[i & 1], 0, false);
      set_shader(postfx_none_shader);
      set_texture(0, t[(i + 1) & 1]);
      set_vs_constants(16, vc16, 1);
      set_ps_constants(1, pc1, 1);
      draw_postfx();
    }
    flush_gpu();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(s / N);
    total += s;
  }
  d3d->EndScene();
  ref_pass_ms = total * 1000 / (double(state.iterations()) * N);
  state.counters["ref_pass_ms"] = ref_pass_ms;
  std::printf("reference pass (textured full-screen quad, %dx%d): %.3f ms\n", W, H, ref_pass_ms);
}
BENCHMARK(BM_ReferencePass)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_Frame(benchmark::State& state) {
  int q = int(state.range(0));
  auto scene = frame_scenes::Scene(state.range(1));
  if (!ensure_game(q)) {
    state.SkipWithError("no device");
    return;
  }
  sync_marks = getenv("QM_BENCH_SYNC") != nullptr;
  frame_scenes::enter_scene(scene);
  for (int i = 0; i < 20; ++i) frame_scenes::step_world();
  int frame = 0;
  auto frame_t = [&] { return 0.05f * float(frame % 3) / 3.0f; };
  for (int i = 0; i < 9; ++i, ++frame) {  // warm-up: shader builds, first refreshes
    if (frame % 3 == 0) frame_scenes::step_world();
    draw_one_frame(frame_t());
  }
  for (FrameMarks& f : ring) read_marks(f);
  reset_sums();
  for (auto _ : state) {
    if (frame % 3 == 0) {
      state.PauseTiming();
      frame_scenes::step_world();
      state.ResumeTiming();
    }
    draw_one_frame(frame_t());
    ++frame;
  }
  for (int k = 0; k < RING; ++k) read_marks(ring[(ring_pos + k) % RING]);

  double frame_ms = 0, frame_cpu_ms = 0;
  std::printf("\n%s quality, %s scene: per pass (ms, over %d frames)   %s  main thread CPU\n", q ? "high" : "low",
              frame_scenes::scene_names[scene], frames_read, sync_marks ? "wall" : "GPU");
  for (const std::string& name : pass_order) {
    double ms = pass_ms[name] / std::max(1, frames_read);
    double cpu = pass_cpu_ms[name] / std::max(1, frames_read);
    frame_ms += ms;
    frame_cpu_ms += cpu;
    std::printf("  %-20s %8.3f %8.3f\n", name.c_str(), ms, cpu);
  }
  std::printf("  %-20s %8.3f %8.3f  (%.1f reference passes)\n", "sum", frame_ms, frame_cpu_ms,
              ref_pass_ms > 0 ? frame_ms / ref_pass_ms : 0.0);
  state.counters["gpu_ms"] = frame_ms;
  state.counters["main_cpu_ms"] = frame_cpu_ms;
  if (ref_pass_ms > 0) state.counters["ref_passes"] = frame_ms / ref_pass_ms;
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  reset_sums();
}
BENCHMARK(BM_Frame)
    ->ArgNames({"high", "scene"})
    ->Args({0, frame_scenes::MENU})
    ->Args({0, frame_scenes::WORLD})
    ->Args({1, frame_scenes::MENU})
    ->Args({1, frame_scenes::WORLD})
    ->Iterations(120)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  release_marks();
  frame_scenes::stop_game();
  benchmark::Shutdown();
  return 0;
}
