// Services of other subsystems that the world script host and its API call, declared
// weak: until a subsystem is linked in, its address is null and the call is skipped
// (or the script function is not registered). Each declaration must match the
// subsystem's own; drop it here once that subsystem's header provides it.
#pragma once
#include "core/vec4f.h"
#include "misc/zu_utils.h"
#include "squirrel/sqObject.h"

#define QM_WEAK __attribute__((weak))

// Sky.
void set_sun_direction(vec4f dir, bool interpolate) QM_WEAK;
void set_sky_name(const char* text) QM_WEAK;
// Sound events.
unsigned play_sound_event(const char* name) QM_WEAK;
void stop_world_sounds() QM_WEAK;
// Game-object services and controls.
int get_glob_res_amount(const char* name) QM_WEAK;
TempString<260> get_button_key_name(int button) QM_WEAK;
// Effects and frame composition.
void reset_common_fx() QM_WEAK;
void grab_scene_image() QM_WEAK;
// Universe and saved games.
extern sqbind::SqObject universe QM_WEAK;
extern sqbind::SqObject cur_game_info QM_WEAK;
extern int world_time QM_WEAK;
void fetch_universe_data() QM_WEAK;
void release_universe_data() QM_WEAK;

#undef QM_WEAK
