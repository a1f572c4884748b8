// The objects of a game's road: the player, the castle where the player appears,
// and the portals that lead to the linked worlds of the universe.
#pragma once
#include "objects.h"

namespace gobj {

// Height of the player's eye over the land or the fluid under it.
constexpr float PLAYER_EYE_HEIGHT = 2.0f;
// A portal is used by walking into this radius or casting "Use portal" within reach.
constexpr float PORTAL_RADIUS = 1.5f;
constexpr float PORTAL_REACH = 40.0f;

class Player : public ModObject {
 public:
  int selectedSpell[2] = {0, 0};  // spell ids of the left and right hand, 0 none

  int classId() const override { return CLS_Player; }
  void after_create() override;
  void control(float dt, float speed, const vec4f* move, const Matrix44* camera, int dash) override;
  void select_spell(int slot, int spell_id) override;
  void resume_control() override;
  void saveState(OutputStream& out) override;
  void loadState(InputStream& in) override;
  void onDestroy() override;
  // The player is the camera point: only its figure's shadow is drawn.
  void renderShadow(float t) override;

  // Stands the eye over the ground at the current x, z.
  void stand();
  // Casts the spell of the hand (0 left, 1 right).
  void cast(int slot, const Matrix44* camera);
};

class CastleObject : public ModObject {
 public:
  // pos is the castle's gate, where its player appears.
  int classId() const override { return CLS_CastleObject; }
  void renderDebug(float t) override;
};

class WorldPortal : public ModObject {
 public:
  int targetWorld = -1;  // index into the universe's worlds
  float glowTimer = 0;

  int classId() const override { return CLS_WorldPortal; }
  void update(float dt) override;
  void render(float t) override;
  void renderShadow(float t) override { render(t); }
  void renderDebug(float t) override;
  void saveState(OutputStream& out) override;
  void loadState(InputStream& in) override;
};

// The portal nearest to pos within reach (horizontal distance over the torus), or null.
WorldPortal* nearest_portal(vec4f pos, float reach);
// Leaves the world through the portal: the universe screen then enters its world.
void use_portal(WorldPortal* portal);
// The world a used portal leads to, -1 when none; taken once.
int take_portal_target();

// Leaves the world through the warp effect (warp mode ends the visit).
void warp_to_universe();

// Horizontal distance over the torus.
float torus_distance(vec4f a, vec4f b);

}  // namespace gobj
