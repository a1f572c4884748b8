// The particle pools (spawn, fixed-step update, instance emission) and the effect
// pass: particles, trails and lightning into the effect targets, then the composite
// over the scene image. Owns the pools and the pass's shaders, textures and buffers.
#include "fx/commonFx.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/debug.h"
#include "core/ramps.h"
#include "core/torus.h"
#include "fx/fxRamps.h"
#include "fx/lightning.h"
#include "fx/trailFx.h"
#include "game/frameCompose.h"
#include "core/matrix44.h"
#include "render/d3dDevice.h"
#include "render/d3dRender.h"
#include "render/d3dSize.h"
#include "render/d3dVbuf.h"
#include "render/dynVBWriter.h"
#include "render/postFx.h"
#include "render/renderTarget.h"
#include "render/shaders.h"
#include "render/texture.h"

ParticlePool blend_particles;
ParticlePool glow_particles;
bool single_target_fx = false;

Texture* blend_fx_tex = nullptr;
Texture* glow_fx_tex = nullptr;
Texture* lightning_fx_tex = nullptr;
Shader* fx_shaders[2][4] = {};
IDirect3DVertexDeclaration9* fx_effect_decl = nullptr;
IDirect3DVertexDeclaration9* fx_particle_decl = nullptr;
VertexBuffer* fx_quad_vb = nullptr;
IndexBuffer* fx_quad_ib = nullptr;

enum { FXS_EFFECT, FXS_BLEND_PART, FXS_GLOW_PART, FXS_POST_BLEND };

static const VsdElement particle_vsd[] = {
    VSD_ELEM(0, 0, VSDT_SHORT2, VSDU_POSITION, 10), VSD_ELEM(0, 1, VSDT_FLOAT3, VSDU_POSITION, 0),
    VSD_ELEM(12, 1, VSDT_FLOAT2, VSDU_POSITION, 1), VSD_ELEM(20, 1, VSDT_D3DCOLOR, VSDU_COLOR, 0),
    VSD_ELEM(24, 1, VSDT_FLOAT4, VSDU_TEXCOORD, 0), VSD_END};
static const VsdElement effect_vsd[] = {VSD_ELEM(0, 0, VSDT_FLOAT3, VSDU_POSITION, 0),
                                        VSD_ELEM(12, 0, VSDT_D3DCOLOR, VSDU_COLOR, 0),
                                        VSD_ELEM(16, 0, VSDT_FLOAT2, VSDU_TEXCOORD, 0), VSD_END};

D3dColor modulate_color(D3dColor c, vec4f factor) { return vec4f_to_color(v_mul(color_to_vec4f(c), factor)); }

// ---- pools ----

static int take_record(ParticlePool& pool) {
  if (pool.freeHead < 0) {
    FxParticle& p = pool.parts.push_back();
    p.life = -1;
    p.nextFree = -1;
    pool.freeHead = pool.parts.size() - 1;
  }
  int index = pool.freeHead;
  pool.freeHead = pool.parts[index].nextFree;
  return index;
}

static void step_particle(FxParticle& p, float t) {
  p.prevPos = p.pos;
  vec4f drag = v_mul(v_mul(p.vel, v_splat_w(p.vel)), t);
  drag = v_and(drag, v_make_bits(~0u, ~0u, ~0u, 0));  // the drag acts on x, y, z only
  p.vel = v_sub(v_add(p.vel, v_mul(p.accel, t)), drag);
  vec4f move = v_and(v_mul(p.vel, t), v_make_bits(~0u, ~0u, ~0u, 0));
  p.pos = v_add(p.pos, move);
}

static void spawn(ParticlePool& pool, vec4f pos, vec4f vel, vec4f accel, float life, float delay, float size,
                  D3dColor color, float mapU, float mapV, float mapSize, float startRoll, float rollScale,
                  ColorRamp* colorAnim, FloatRamp* sizeAnim, FloatRamp* rollAnim) {
  FxParticle& p = pool.parts[take_record(pool)];
  p.pos = pos;
  p.vel = vel;
  p.accel = accel;
  p.prevPos = pos;
  p.life = life;
  p.age = -delay;
  p.size = size;
  p.color = color;
  p.halfMapSize = mapSize / 2;
  p.u = (p.halfMapSize + mapU) / 512.0f;
  p.v = (p.halfMapSize + mapV) / 256.0f;
  p.startRoll = startRoll;
  p.rollScale = rollScale;
  p.colorAnim = colorAnim;
  p.sizeAnim = sizeAnim;
  p.rollAnim = rollAnim;
  // Positions run one step ahead of the age.
  if (p.age >= 0)
    step_particle(p, FX_STEP);
  else if (p.age + FX_STEP > 0)
    step_particle(p, p.age + FX_STEP);
}

void add_blend_particle(vec4f pos, vec4f vel, vec4f accel, float life, float delay, float size, D3dColor color,
                        float mapU, float mapV, float mapSize, float startRoll, float rollScale,
                        ColorRamp* colorAnim, FloatRamp* sizeAnim, FloatRamp* rollAnim) {
  spawn(blend_particles, pos, vel, accel, life, delay, size, color, mapU, mapV, mapSize, startRoll, rollScale,
        colorAnim, sizeAnim, rollAnim);
}

void add_glow_particle(vec4f pos, vec4f vel, vec4f accel, float life, float delay, float size, D3dColor color,
                       float mapU, float mapV, float mapSize, float startRoll, float rollScale,
                       ColorRamp* colorAnim, FloatRamp* sizeAnim, FloatRamp* rollAnim) {
  spawn(glow_particles, pos, vel, accel, life, delay, size, color, mapU, mapV, mapSize, startRoll, rollScale,
        colorAnim, sizeAnim, rollAnim);
}

void update_particle_pool(ParticlePool& pool, float dt) {
  for (int i = 0; i < pool.parts.size(); i++) {
    FxParticle& p = pool.parts[i];
    if (p.life <= 0) continue;
    p.age += dt;
    if (p.age >= p.life) {
      p.life = -1;
      p.nextFree = pool.freeHead;
      pool.freeHead = i;
    } else if (p.age < 0) {
      if (p.age + dt > 0) step_particle(p, p.age + dt);
    } else {
      step_particle(p, dt);
    }
  }
}

static void reset_pool(ParticlePool& pool) {
  pool.parts.clear();
  pool.parts.reserve(FX_POOL_RESERVE);
  pool.freeHead = -1;
}

void reset_common_fx() {
  reset_pool(blend_particles);
  reset_pool(glow_particles);
  reset_trails();
  reset_lightning();
}

void update_common_fx(float dt) {
  update_particle_pool(blend_particles, dt);
  update_particle_pool(glow_particles, dt);
  update_trails(dt);
  update_lightning(dt);
}

// ---- emission ----

bool make_particle_instance(const FxParticle& p, float sinceUpdate, float stepFraction, vec4f camPos,
                            FxParticleInstance& out) {
  if (p.life <= 0) return false;
  float s = (p.age + sinceUpdate) / p.life;
  if (s < 0 || s > 1) return false;
  float f = stepFraction;
  if (p.age < 0) f = (p.age + sinceUpdate) / (sinceUpdate / stepFraction + p.age);
  vec4f pos = torus_near(v_lerp(p.prevPos, p.pos, f), camPos);
  out.x = v_getx(pos);
  out.y = v_gety(pos);
  out.z = v_getz(pos);
  out.size = p.sizeAnim ? p.size * p.sizeAnim->get(s) : p.size;
  out.roll = p.rollAnim ? p.startRoll + p.rollScale * p.rollAnim->get(s) : p.startRoll;
  out.color = p.colorAnim ? modulate_color(p.color, p.colorAnim->get(s)) : p.color;
  out.u = p.u;
  out.v = p.v;
  out.halfU = p.halfMapSize / 512.0f;
  out.negHalfV = -p.halfMapSize / 256.0f;
  return true;
}

void emit_particle_pool(const ParticlePool& pool, float sinceUpdate, float stepFraction) {
  DynVBWriter& w = common_vb_writer;
  vec4f camPos = cur_view_itm.pos;
  for (const FxParticle& p : pool.parts) {
    FxParticleInstance inst;
    if (!make_particle_instance(p, sinceUpdate, stepFraction, camPos, inst)) continue;
    w.reserve(FX_INSTANCE_BYTES);
    uint8_t* ptr = w.cur;
    G_ASSERT(ptr);
    std::memcpy(ptr, &inst, sizeof(inst));
    w.cur += FX_INSTANCE_BYTES;
    w.count++;
  }
}

// ---- the effect pass ----

static void draw_particle_pool(const ParticlePool& pool, Shader* shader, Texture* tex, float sinceUpdate,
                               float stepFraction) {
  set_shader(shader);
  set_texture(0, tex);
  common_vb_writer.begin(dyn_vb_draw_instanced, FX_QUAD_DRAW_ARG, 1, FX_INSTANCE_BYTES);
  emit_particle_pool(pool, sinceUpdate, stepFraction);
  common_vb_writer.flush(true);
}

// Whether the pass would draw anything: an empty pass clears its target to zero and
// blends zero over the scene, which leaves the scene as it was.
static bool fx_pass_has_work(float sinceUpdate, float stepFraction) {
  if (lightning_bolts.size() > 0) return true;
  for (const TrailFx& tr : trail_pool)
    if (tr.count > 0) return true;
  vec4f camPos = cur_view_itm.pos;
  FxParticleInstance inst;
  for (const ParticlePool* pool : {&blend_particles, &glow_particles})
    for (const FxParticle& p : pool->parts)
      if (make_particle_instance(p, sinceUpdate, stepFraction, camPos, inst)) return true;
  return false;
}

// The pixels the composite must cover: the screen rectangle round every particle's
// quad, as its vertex stage places it (view-projection rows in c0-c3, camera right
// and up in c4, c5), a few pixels wider; the whole screen when ribbons or bolts are
// drawn or a quad reaches from in front of the camera to its plane or behind it.
// Quads wholly behind the camera add nothing.
static RECT fx_screen_rect(float sinceUpdate, float stepFraction) {
  const RECT full = {0, 0, LONG(d3d_wd), LONG(d3d_ht)};
  if (lightning_bolts.size() > 0) return full;
  for (const TrailFx& tr : trail_pool)
    if (tr.count > 0) return full;
  alignas(16) float c[6][4];
  if (FAILED(d3d->GetVertexShaderConstantF(0, &c[0][0], 6))) return full;
  const Matrix44 glob = tm_make(v_ld(c[0]), v_ld(c[1]), v_ld(c[2]), v_ld(c[3]));
  const vec4f right = v_ld(c[4]), up = v_ld(c[5]);
  vec4f camPos = cur_view_itm.pos;
  float x0 = 1, y0 = 1, x1 = -1, y1 = -1;  // clip-space x and y
  FxParticleInstance inst;
  for (const ParticlePool* pool : {&blend_particles, &glow_particles})
    for (const FxParticle& p : pool->parts) {
      if (!make_particle_instance(p, sinceUpdate, stepFraction, camPos, inst)) continue;
      // The rolled corner lies within size * sqrt 2 of the centre along right and up.
      float r = std::fabs(inst.size) * 1.4143f;
      vec4f centre = v_make(inst.x, inst.y, inst.z, 1);
      vec4f h[4];
      int behind = 0, near = 0;
      for (int k = 0; k < 4; k++) {
        vec4f q = v_add(centre, v_add(v_mul(right, k & 1 ? r : -r), v_mul(up, k & 2 ? r : -r)));
        h[k] = tm_transform(glob, v_make(v_getx(q), v_gety(q), v_getz(q), 1));
        float w = v_getw(h[k]);
        behind += !(w > 0);
        near += !(w > 1e-3f);
      }
      // Wholly behind the eye, the quad is clipped away; across it, it may cover anything.
      if (behind == 4) continue;
      if (near) return full;
      for (const vec4f& c : h) {
        float x = v_getx(c) / v_getw(c), y = v_gety(c) / v_getw(c);
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
    }
  if (!(x0 <= x1 && y0 <= y1)) return RECT{0, 0, 0, 0};
  const float W = float(d3d_wd), H = float(d3d_ht), margin = 4;
  auto px = [&](float v, float size) { return std::clamp(v, -1.0f, 1.0f) * 0.5f * size + 0.5f * size; };
  RECT rc;
  rc.left = LONG(std::max(0.0f, std::floor(px(x0, W) - margin)));
  rc.right = LONG(std::min(W, std::ceil(px(x1, W) + margin)));
  rc.top = LONG(std::max(0.0f, std::floor(H - px(y1, H) - margin)));
  rc.bottom = LONG(std::min(H, std::ceil(H - px(y0, H) + margin)));
  return rc;
}

void render_common_fx(float sinceUpdate, float stepFraction) {
  // Nothing to draw with before start-up, nor into until the post effects have made
  // their targets.
  if (!fx_quad_vb || (single_target_fx ? !fx_fp_target : (!post_rt_a || !post_rt_b))) return;
  if (!fx_pass_has_work(sinceUpdate, stepFraction)) return;
  Shader* const* sh = fx_shaders[single_target_fx ? 1 : 0];
  // Outside the effects' rectangle the targets hold zero, which blends to nothing.
  RECT rc = fx_screen_rect(sinceUpdate, stepFraction);
  bool part = rc.left > 0 || rc.top > 0 || rc.right < LONG(d3d_wd) || rc.bottom < LONG(d3d_ht);
  // The floating-point target is the effects' own: nothing reads it outside the
  // rectangle, so only the rectangle is cleared and drawn. The shared targets of the
  // other mode are cleared whole.
  bool scissored = part && single_target_fx;

  if (single_target_fx) {
    set_render_target(fx_fp_target, 0, true);
  } else {
    set_render_target(post_rt_b, 0, true);
    set_render_target(post_rt_a, 1, false);
  }
  if (scissored) {
    d3d->SetScissorRect(&rc);
    d3d->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
  }
  clear_view_color(D3dColor(0u));

  set_vertex_decl(fx_particle_decl);
  set_vertex_buffer(0, fx_quad_vb, 0, 4);
  set_index_buffer(fx_quad_ib);
  set_blend_additive();
  set_cull_mode(0);
  set_zwrite(false);
  draw_particle_pool(blend_particles, sh[FXS_BLEND_PART], blend_fx_tex, sinceUpdate, stepFraction);
  draw_particle_pool(glow_particles, sh[FXS_GLOW_PART], glow_fx_tex, sinceUpdate, stepFraction);

  set_instancing(0);
  // The ribbons' u runs past 1 and scrolls: stage 0 wraps, whatever the frame before
  // (the composite below clamps it) or a quality setting left there.
  set_texture_address(0, 0);
  set_vertex_decl(fx_effect_decl);
  set_shader(sh[FXS_EFFECT]);
  common_vb_writer.begin(dyn_vb_draw_prims, D3DPT_TRIANGLELIST, 0, sizeof(FxVertex));
  render_trails(stepFraction);  // with the glow atlas still on stage 0
  common_vb_writer.flush(false);
  set_texture(0, lightning_fx_tex);
  render_lightning(sinceUpdate);
  common_vb_writer.flush(true);

  set_blend_none();
  set_cull_mode(1);
  set_zwrite(true);

  set_render_target(scene_image, 0, true);
  set_render_target(nullptr, 1, false);
  set_shader(sh[FXS_POST_BLEND]);
  if (single_target_fx) {
    set_texture(0, fx_fp_target);
  } else {
    set_texture(0, post_rt_b);
    set_texture(1, post_rt_a);
  }
  set_texture_address(0, 1, 1, 1);
  float screen[4] = {0.5f, -0.5f, 0.5f + 0.5f / float(d3d_wd), 0.5f + 0.5f / float(d3d_ht)};
  set_vs_constants(16, screen, 1);
  set_zenable(false);
  set_blend_prealpha();
  if (use_wireframe) set_wireframe(false);
  if (part) {  // binding the scene image reset the rectangle
    d3d->SetScissorRect(&rc);
    d3d->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
  }
  if (rc.right > rc.left && rc.bottom > rc.top) draw_postfx();
  if (part) d3d->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
  if (use_wireframe) set_wireframe(true);

  set_blend_none();
  set_cull_mode(1);
  set_zenable(true);
  set_zwrite(true);
}

// ---- start-up ----

void init_common_fx() {
  init_fx_ramps();
  reset_common_fx();
  blend_fx_tex = get_texture("blendfx.dds", true);
  glow_fx_tex = get_texture("glowfx.dds", true);
  lightning_fx_tex = get_texture("lightning.dds", true);
  static const char* const names[4] = {"effect.sh", "blendPart.sh", "glowPart.sh", "postBlend.sh"};
  static const char single_rt[] = "SINGLE_RT\0" "1\0";
  for (int single = 0; single < 2; single++)
    for (int i = 0; i < 4; i++) fx_shaders[single][i] = create_shader(names[i], single ? single_rt : nullptr);
  fx_effect_decl = get_vertex_decl(effect_vsd);
  fx_particle_decl = get_vertex_decl(particle_vsd);
  single_target_fx = fx_fp_target != nullptr;

  fx_quad_vb = create_vertex_buffer(16, BUF_STATIC);
  fx_quad_ib = create_index_buffer(6, BUF_STATIC);
  if (!fx_quad_vb || !fx_quad_ib) fatal("can't create particle VB");
  int16_t* ptr = static_cast<int16_t*>(lock_vertex_buffer(fx_quad_vb, 0, 0));
  G_ASSERT(ptr);
  static const int16_t corners[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
  std::memcpy(ptr, corners, sizeof(corners));
  unlock_vertex_buffer(fx_quad_vb);
  uint16_t* ip = static_cast<uint16_t*>(lock_index_buffer(fx_quad_ib, 0, 0));
  G_ASSERT(ip);
  static const uint16_t indices[6] = {0, 2, 1, 1, 2, 3};
  std::memcpy(ip, indices, sizeof(indices));
  unlock_index_buffer(fx_quad_ib);
}
