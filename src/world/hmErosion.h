// Hydraulic erosion by rain droplets over HeightmapData::hmap and surface: the
// parameters with their colour reactions, the droplet loop, its figures, and the
// world script's gen_droplet_erosion.
#pragma once
#include <cstdint>

#include "cont/zu_dynArray.h"
#include "core/vecmath.h"
#include "squirrel/sqFunc.h"

namespace HeightmapData {

// Rate of change of the colour channels (r, g, b, a): delta * prod_j c_j^exponents[j];
// an exponent of 0 or below contributes 1.
struct ErosionReaction {
  vec4f delta;
  int32_t exponents[4];
};

class ErosionParams {
 public:
  float Kq = 10.0f;          // sediment capacity factor
  float Kw = 0.001f;         // evaporation per step
  float Kr = 0.9f;           // erosion rate
  float Kd = 0.02f;          // deposition rate
  float Ki = 0.1f;           // inertia
  float minSlope = 0.05f;    // least slope in the capacity
  float g = 20.0f;           // gravity
  float depositBlend = 2.0f; // colour transfer rate of deposits
  float reactionTime = 100.0f;
  int32_t periodStep = 10240;  // onPeriod after every periodStep droplets
  DynArray<ErosionReaction> reactions;

  virtual ~ErosionParams() = default;
  virtual void onPeriod() {}
};

// The script's parameters: onPeriod calls the script function (none: nothing).
class SqErosionParams : public ErosionParams {
 public:
  sqbind::SqFunc<void> onPeriodFunc;

  ~SqErosionParams() override;
  void onPeriod() override;
};

// Figures of the last genDropletErosion (also logged).
struct ErosionStats {
  uint32_t droplets;
  uint64_t pathSteps;   // steps of every droplet, cut ones included
  uint64_t cutPaths;    // droplets stopped after MAX_DROPLET_STEPS, their sediment lost
  uint64_t randomDirs;  // random directions picked on flat land
  double eroded;        // sediment picked up
  double deposited;     // sediment laid down
  double lost;          // sediment of the cut droplets
  int msec;
};
extern ErosionStats erosion_stats;

constexpr int MAX_DROPLET_STEPS = 1024;
constexpr int MAX_REACTION_SUBSTEPS = 10;

// Runs n droplets over hmap and surface (not target_hmap), drawing from game_rnd_seed.
// An exception from onPeriod leaves the grid partly eroded and passes on.
void genDropletErosion(unsigned n, ErosionParams& params);

// The colour chemistry of one deposit: c after reactionTime of the reactions.
vec4f runErosionReactions(vec4f c, const ErosionParams& params);

// Fills params from the script table (null: the defaults stay). Bad keys are
// script errors and leave params partly filled.
void read_erosion_params(SQVM* vm, const sqbind::SqObject& table, SqErosionParams& params);

}  // namespace HeightmapData

// Largest reaction exponent a script may give (the powers are repeated products).
constexpr int MAX_EROSION_EXPONENT = 64;

// gen_droplet_erosion(drops, params); added to the world script's generation stage.
void bind_erosion_functions(SQVM* vm);
