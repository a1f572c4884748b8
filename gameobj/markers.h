// Markers the world script places: a column of light (a pillar for a while), a sensor
// that tells the script when the player comes near, and an arrow pointing the way.
#pragma once
#include <squirrel.h>

#include "misc/zu_utils.h"
#include "objects.h"

namespace gobj {

class LightPillarEffect : public ModObject {
 public:
  float timeLeft = 10;  // seconds; the pillar goes at 0
  float glowTimer = 0;
  int classId() const override { return CLS_LightPillarEffect; }
  void update(float dt) override;
  void saveState(OutputStream& out) override;
  void loadState(InputStream& in) override;
};

class Sensor : public ModObject {
 public:
  float radius = 4;
  bool inside = false;  // the player was within the radius at the last step
  String name;          // told to the world script
  int classId() const override { return CLS_Sensor; }
  void update(float dt) override;
  void saveState(OutputStream& out) override;
  void loadState(InputStream& in) override;
};

class MapArrow : public ModObject {
 public:
  vec4f target = v_make(0, 0, 0, 1);
  float glowTimer = 0;
  int classId() const override { return CLS_MapArrow; }
  void update(float dt) override;
  void saveState(OutputStream& out) override;
  void loadState(InputStream& in) override;
};

// create_light_pillar(pos, seconds), create_sensor(pos, radius, name), create_map_arrow(pos, target).
void bind_marker_objects(SQVM* vm);

}  // namespace gobj
