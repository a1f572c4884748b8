// The module's world-wide entries: the step of every object, the player's
// creation, object lookups by class and the script binding.
#pragma once
#include <squirrel.h>

#include "core/vecmath.h"

class BaseObject;

namespace gobj {

BaseObject* get_local_player();
float land_height_at(vec4f pos);
int get_world_time();
void visit_objects(void (*visit)(BaseObject* obj, void* ctx), void* ctx);
// One world step: the clock, every object, the destroyed ones freed, the world script's update.
void update_objects(float dt);
void init_objects();
// Every object's drawing of the frame, of the shadow casters, of the debug shapes.
void render_objects(float t);
void render_object_shadows(float t);
void render_object_debug(float t);
BaseObject* create_player(vec4f pos);
BaseObject* new_object_by_id(int class_id);
void bind_objects(SQVM* vm);

}  // namespace gobj
