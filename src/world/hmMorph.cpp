// Land morphing: moves hmap toward target_hmap four cells at a time, gathers the
// moving amount into the eight land-sound bins and drives their channels.
#include "world/hmMorph.h"

#include <cmath>

#include "audio/sound.h"
#include "audio/soundScript.h"
#include "render/d3dRender.h"
#include "world/hmData.h"

static constexpr int SE_LAND_MOVING = 33;

void get_camera_cell(int& cx, int& cz) {
  vec4f p = cur_view_itm.pos;
  cx = hm_floor(v_getx(p) + 0.5f) & HMAP_MASK;
  cz = hm_floor(v_getz(p) + 0.5f) & HMAP_MASK;
}

// h moves by sign(d) min(|d| k + dt, |d|), k = min(0.2 dt, 1); a step that covers the
// whole distance lands on the target exactly.
static inline vec4f morph4(vec4f h, vec4f t, float dt, float k) {
  vec4f d = v_sub(t, h);
  vec4f ad = v_abs(d);
  vec4f step = v_add(v_mul(ad, k), dt);
  vec4f moved = v_add(h, v_or(step, v_and(d, v_splats(-0.0f))));
  return v_sel(v_cmp_ge(step, ad), t, moved);
}

static inline float morph_k(float dt) { return std::fmin(0.2f * dt, 1.0f); }

void HeightmapData::morphHmap(float t, float* out) {
  float k = morph_k(t);
  for (int i = 0; i < HMAP_CELLS; i += 4) v_stu(out + i, morph4(v_ldu(hmap + i), v_ldu(target_hmap + i), t, k));
}

static inline int torus_offset(int d) {
  if (d < -HMAP_SIZE / 2) return d + HMAP_SIZE;
  if (d > HMAP_SIZE / 2) return d - HMAP_SIZE;
  return d;
}

static void update_land_sounds() {
  using HeightmapData::land_sound;
  for (HeightmapData::LandSoundGroup& g : land_sound) {
    float a = v_getw(g.sum);
    if (a > 0) {
      bool fresh = false;
      if (!is_sound_playing(g.channel)) {
        g.channel = get_sound_event_channel(SE_LAND_MOVING);
        fresh = true;
      }
      set_sound_3d_params(g.channel, std::pow(a, 0.33333f) * 10.0f, 256.0f);
      set_sound_3d_pos(g.channel, v_div(g.sum, a), v_zero());
      if (fresh) {
        set_relative_sound_pos(g.channel, rnd_float(game_rnd_seed));
        slide_sound_volume(g.channel, 1.0f, 50);
        play_sound(g.channel, false);  // from the random point, not rewound
      }
    } else if (g.channel) {
      fade_out_and_stop_sound(g.channel, 50);
    }
  }
}

void HeightmapData::updateHmap(float dt) {
  int cx, cz;
  get_camera_cell(cx, cz);
  for (LandSoundGroup& g : land_sound) g.sum = v_zero();

  float k = morph_k(dt);
  for (int i = 0; i < HMAP_CELLS; i += 4) {
    vec4f h = v_ldu(hmap + i), t = v_ldu(target_hmap + i);
    vec4f ad = v_abs(v_sub(t, h));
    if (!v_signmask(v_cmp_ge(ad, 0.001f))) continue;  // settled groups keep tiny offsets

    int dx = torus_offset((i & HMAP_MASK) - cx);
    int dz = torus_offset((i >> HMAP_SIZE_SHIFT) - cz);
    float a = v_getx(v_hmax(ad)), y = v_getx(v_hmax(h));
    LandSoundGroup& g = land_sound[land_sound_bin(dx, dz)];
    g.sum = v_add(g.sum, v_mul(v_make(float(cx + dx), y, float(cz + dz), 1.0f), a));

    v_stu(hmap + i, morph4(h, t, dt, k));
  }
  update_land_sounds();
}
