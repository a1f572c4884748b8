// CPU cost of the device layer per call: 1,000 small draws of one state per iteration,
// from a static buffer, from user memory, after a register write; and discard locks.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "d3d9/d3d9.h"

namespace {

const char* VS =
    "#version 450 core\n"
    "uniform vec4 vc[256];\n"
    "layout(location=0) in vec3 pos;\n"
    "void main() { gl_Position = vec4(pos.xy * 0.005 + vc[16].xy, pos.z, 1.0); }\n";
const char* PS =
    "#version 450 core\n"
    "uniform vec4 pc[224];\n"
    "layout(location=0) out vec4 col;\n"
    "void main() { col = pc[0]; }\n";

struct Quad {
  float x, y, z;
};
const Quad quad[6] = {{-1, 1, 0}, {1, 1, 0}, {-1, -1, 0}, {1, 1, 0}, {1, -1, 0}, {-1, -1, 0}};
constexpr int DRAWS = 1000;

// State shared by all the benchmarks: shaders, vertex format, cull mode and colour are set once
// here and stay bound, while stream 0 is left to each benchmark that draws from a buffer.
struct Bench {
  HWND window = nullptr;
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* dev = nullptr;
  IDirect3DVertexBuffer9* vb = nullptr;
  IDirect3DQuery9* query = nullptr;

  Bench() {
    // The last argument 0 keeps a driver already chosen in the environment. This has to come
    // before the window is created.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    window = d3d_create_test_window(640, 360);
    d3d = window ? Direct3DCreate9(D3D_SDK_VERSION) : nullptr;
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 640;
    pp.BackBufferHeight = 360;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    if (!d3d || d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev) != D3D_OK) {
      fprintf(stderr, "no device\n");
      exit(1);
    }
    IDirect3DVertexShader9* vs;
    IDirect3DPixelShader9* ps;
    dev->CreateVertexShader((const DWORD*)VS, &vs);
    dev->CreatePixelShader((const DWORD*)PS, &ps);
    dev->SetVertexShader(vs);
    dev->SetPixelShader(ps);
    // The device keeps its own reference to a bound shader, so the local ones can go.
    vs->Release();
    ps->Release();
    dev->CreateVertexBuffer(sizeof quad, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb, nullptr);
    void* p;
    vb->Lock(0, 0, &p, 0);
    memcpy(p, quad, sizeof quad);
    vb->Unlock();
    dev->SetFVF(D3DFVF_XYZ);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    float c[4] = {1, 0.5f, 0.25f, 1};
    dev->SetPixelShaderConstantF(0, c, 1);
    dev->CreateQuery(D3DQUERYTYPE_EVENT, &query);
  }

  // Waits for the GPU outside the timed part, so each iteration starts idle.
  void finish() {
    // The event completes once the GPU has passed all earlier commands. The FLUSH flag submits
    // queued work, without which the loop could spin on an event never sent. Any result but
    // S_FALSE, an error included, ends the wait.
    query->Issue(D3DISSUE_END);
    while (query->GetData(nullptr, 0, D3DGETDATA_FLUSH) == S_FALSE) {
    }
  }
};

Bench& bench() {
  static Bench b;
  return b;
}

// items = draw calls; an iteration's time in microseconds over 1,000 draws reads as
// nanoseconds per draw.
void report(benchmark::State& state, int draws = DRAWS) { state.SetItemsProcessed(state.iterations() * draws); }

void BM_DrawPrimitive(benchmark::State& state) {
  Bench& b = bench();
  b.dev->SetStreamSource(0, b.vb, 0, sizeof(Quad));
  for (auto _ : state) {
    b.dev->BeginScene();
    for (int i = 0; i < DRAWS; i++) b.dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2);
    b.dev->EndScene();
    state.PauseTiming();
    b.finish();
    state.ResumeTiming();
  }
  report(state);
}
BENCHMARK(BM_DrawPrimitive)->Unit(benchmark::kMicrosecond);

void BM_DrawPrimitiveUP(benchmark::State& state) {
  Bench& b = bench();
  for (auto _ : state) {
    b.dev->BeginScene();
    // The 72 bytes of vertices go through the device layer on every call, unlike the static buffer
    // of BM_DrawPrimitive.
    for (int i = 0; i < DRAWS; i++) b.dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, sizeof(Quad));
    b.dev->EndScene();
    state.PauseTiming();
    b.finish();
    state.ResumeTiming();
  }
  report(state);
}
BENCHMARK(BM_DrawPrimitiveUP)->Unit(benchmark::kMicrosecond);

void BM_ConstantThenDraw(benchmark::State& state) {
  Bench& b = bench();
  // Bound again here because DrawPrimitiveUP leaves stream 0 unset in Direct3D 9.
  b.dev->SetStreamSource(0, b.vb, 0, sizeof(Quad));
  for (auto _ : state) {
    b.dev->BeginScene();
    for (int i = 0; i < DRAWS; i++) {
      // Lays the draws out in 25 rows of 40; the integer division picks the row. For i = 85 the
      // column is 5 and the row 2, giving (-0.75, -0.84). Consecutive draws always differ in x, so
      // no write repeats the value before it.
      float c16[4] = {(i % 40) * 0.05f - 1, (i / 40) * 0.08f - 1, 0, 0};
      b.dev->SetVertexShaderConstantF(16, c16, 1);
      b.dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2);
    }
    b.dev->EndScene();
    state.PauseTiming();
    b.finish();
    state.ResumeTiming();
  }
  report(state);
}
BENCHMARK(BM_ConstantThenDraw)->Unit(benchmark::kMicrosecond);

// The dynamic vertex writer's pattern: 100 flushes per frame, each a 64 KiB dynamic
// buffer locked whole with DISCARD (rotating over four), ten quads written, one draw.
void BM_DiscardLockThenDraw(benchmark::State& state) {
  Bench& b = bench();
  const int FLUSHES = 100;
  IDirect3DVertexBuffer9* ring[4];
  for (auto& vb : ring)
    b.dev->CreateVertexBuffer(65536, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &vb, nullptr);
  for (auto _ : state) {
    b.dev->BeginScene();
    for (int i = 0; i < FLUSHES; i++) {
      // i & 3 cycles through the four buffers, so each is discarded 25 times per iteration.
      IDirect3DVertexBuffer9* vb = ring[i & 3];
      uint8_t* p;
      vb->Lock(0, 0, (void**)&p, D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK);
      // Ten quads are 60 vertices, 720 bytes of the 65536, and match the 20 triangles drawn below.
      for (int q = 0; q < 10; q++) memcpy(p + q * sizeof quad, quad, sizeof quad);
      vb->Unlock();
      b.dev->SetStreamSource(0, vb, 0, sizeof(Quad));
      b.dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 20);
    }
    b.dev->EndScene();
    state.PauseTiming();
    b.finish();
    state.ResumeTiming();
  }
  // Unbinds the last ring buffer so that the device holds no reference to it when the ring is
  // released.
  b.dev->SetStreamSource(0, nullptr, 0, 0);
  for (auto& vb : ring) vb->Release();
  // Items are flushes here, not 1,000 draws: an iteration of 50 microseconds means 500 ns per
  // flush.
  report(state, FLUSHES);
}
BENCHMARK(BM_DiscardLockThenDraw)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
