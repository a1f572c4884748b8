// Lightning bolts: jagged ribbons along a noisy quadratic path whose lit window
// runs from start to end over the bolt's life. Owns lightning_bolts.
#pragma once
#include "cont/zu_dynArray.h"
#include "core/color.h"
#include "core/vec4f.h"

constexpr int LIGHTNING_SEGMENT_BYTES = 144;

struct LightningPoint {
  vec4f pos;
  D3dColor color;
  float texcoord;  // u along the bolt
};

struct LightningBolt {
  DynArray<LightningPoint> points;
  float age = 0;       // seconds
  float lifetime = 0;  // seconds
  float width = 0;     // half width of the ribbon
};

extern DynArray<LightningBolt> lightning_bolts;

// segments below 3 count as 3; draws four values from game_rnd_seed.
void add_lightning_fx(vec4f from, vec4f to, vec4f ctrl, float width, float noiseScale, float amplitude,
                      float lifetime, D3dColor color, int segments);

// Parts of the effect pass (commonFx).
void update_lightning(float dt);
// Into the shared writer, begun for 24-byte triangle lists.
void render_lightning(float sinceUpdate);
void reset_lightning();
// The brightness of point i of n at life fraction s (1 fully lit).
float lightning_pulse(float s, int i, int n);
