// The module's world-wide entries: the step of every object, the player's
// creation, object lookups by class and the script binding.
#pragma once
#include <squirrel.h>

#include "core/vecmath.h"

class BaseObject;
class BaseGuiScreen;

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

// The land and its fluid as the objects see them (bilinear over the torus).
vec4f land_pos_at(vec4f pos);
float land_change(float x, float z);  // how far the land still moves toward its target
float land_change_at(vec4f pos);
float water_at(float x, float z);  // fluid depth: > 0 water, < 0 lava
float water_at_pos(vec4f pos);
vec4f land_normal(float x, float z);
vec4f land_normal_at(vec4f pos);
// The fly-over hides the play overlay.
void set_showoff_mode(bool on);
extern bool showoff_mode_on;
// Development mode: a click casts the right hand's spell along the view (once per press).
void on_devmode_click(vec4f pos, vec4f dir);
// The screen that takes the play mode's input, and back to the spells UI's.
void set_game_ui_screen(BaseGuiScreen* screen);
void reset_game_ui_screen();

}  // namespace gobj
