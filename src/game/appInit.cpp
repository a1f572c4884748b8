// Ordered start-up (init_app) and shut-down (close_scene, close_app) of every
// subsystem, and the hook run after each successful device reset.
#include <cinttypes>
#include <cstdio>

#include "audio/sound.h"
#include "audio/soundScript.h"
#include "core/appConfig.h"
#include "core/debug.h"
#include "core/gpuActivity.h"
#include "core/input.h"
#include "core/paths.h"
#include "fx/commonFx.h"
#include "game/appWindow.h"
#include "game/devServer.h"
#include "game/frameCompose.h"
#include "game/gameMode.h"
#include "gameobj_api/gameobjApi.h"
#include "game/gameobjLink.h"
#include "game/mainLoop.h"
#include "game/scratchVM.h"
#include "game/universe.h"
#include "gui/controls.h"
#include "render/d3dDevice.h"
#include "render/d3dSize.h"
#include "render/debugDraw.h"
#include "render/distFont.h"
#include "render/distIcons.h"
#include "render/dynVBWriter.h"
#include "render/font.h"
#include "render/mesh.h"
#include "render/postFx.h"
#include "render/renderTarget.h"
#include "render/shadowMaps.h"
#include "render/shaders.h"
#include "render/texture.h"
#include "render/uiDraw.h"
#include "world/bitMap.h"
#include "world/hmData.h"
#include "world/hmErosion.h"
#include "world/hmMask.h"
#include "world/hmRender.h"
#include "world/intMap.h"
#include "world/sky.h"
#include "world/worldScript.h"

// Brings the subsystems up in a fixed order and ends start-up either in the main menu or in the
// game asked for on the command line. close_scene takes down what init_app built, and close_app
// runs it first, then frees the shared stores and finally the device. The scene textures and
// shaders below are created in init_app and released and nulled in close_scene. In low quality
// only scene_image is created; the others stay null.
Texture* scene_image = nullptr;
Texture* shadow_term = nullptr;
Texture* taa_history = nullptr;
Texture* shadow_history = nullptr;
Shader* dr_final_shader = nullptr;
Shader* dr_calc_light_shader = nullptr;
Shader* dr_shadow_blur_shader = nullptr;
Shader* dr_shadow_map_shader = nullptr;

void init_app() {
  alloc_heightmap_data();
  // The bindings are registered before init_world_script runs further down, so that a script
  // started there can use them.
  add_world_script_binding(WSB_MAPS, bind_hmap_mask);
  add_world_script_binding(WSB_MAPS, bind_int_map);
  add_world_script_binding(WSB_MAPS, bind_bit_map);
  add_world_script_binding(WSB_UNIVERSE, bind_universe);
  add_world_script_binding(WSB_GENERATION, bind_erosion_functions);
  // The 20 must agree with the 20.0f factors in camera.cpp, which turn the seconds since the last
  // step into a fraction of a step: 0.025 s gives 0.5. Changing it here alone would make the drawn
  // camera stop short of its target or run past it.
  set_update_rate(20, 5);
  create_scratch_vm();
  init_controls();

  init_sound(true);
  init_sound_script("sound/sound.nut");
  set_listener_3d_factors(1.0f, 1.0f, 1.0f);

  int sound_volume = 10000, music_volume = 10000;
  get_config_int("sound_volume", sound_volume);
  get_config_int("music_volume", music_volume);
  set_global_sample_volume(sound_volume);
  set_global_stream_volume(music_volume);
  get_config_float("taa_blur", taa_radius);
  get_config_bool("shadow_taa", use_shadows_taa);

  debug("Graphics quality: %s", gfx_quality_name[gfx_quality ? 1 : 0]);

  scene_image = create_render_target(0, 0, 1);
  if (!scene_image) fatal("can't create scene image texture");
  // High quality needs the extra targets and shaders as a set, so a missing target ends start-up
  // rather than leaving a half-built pipeline.
  if (gfx_quality == 1) {
    shadow_term = create_render_target(0, 0, 1);
    if (!shadow_term) fatal("can't create scene texture");
    taa_history = create_render_target(0, 0, 1);
    shadow_history = create_render_target(0, 0, 1);
    if (!taa_history || !shadow_history) fatal("can't create scene image texture");
    dr_final_shader = create_shader("dr_final.sh", nullptr);
    dr_calc_light_shader = create_shader("dr_calc_light.sh", nullptr);
    dr_shadow_blur_shader = create_shader("dr_shadow_blur.sh", nullptr);
    dr_shadow_map_shader = create_shader("dr_shadow_map.sh", nullptr);
    // The resolution is set first so that init_shadow_maps can already work with it.
    set_shadow_map_quality(shadow_resolution);
    init_shadow_maps();
  } else {
    use_postfx = false;
  }

  init_sky();
  init_land_render();
  init_post_effects();
  create_warp_shader();
  init_debug_vis();

  debug("game_rnd_seed=%" PRIu64 ";", game_rnd_seed);
  setMousePos(float(d3d_wd / 2), float(d3d_ht / 2));

  // The module is loaded before the gameobj:: set-up calls that follow; close_scene mirrors this
  // by unloading it only after their close calls.
  init_gameobj_dll("../compiler/", "main.ls");

  gameobj::init_inst_render();
  init_common_fx();
  gameobj::init_new_gui();
  gameobj::init_spells_ui();
  init_ui_image_state(splash_image_state, nullptr, nullptr);
  gameobj::init_gameobj();

  init_dev_server();

  if (start_game_mode.empty()) {
    go_to_main_menu();
  } else {
    init_world_script(start_game_mode);
    // Checked once the world script is initialised but before a game starts. With -start and no
    // -slot, start_game_slot is still -1, so a mode with saves stops here.
    if (game_mode_has_saves && start_game_slot < 0)
      fatal("No savegame slot specified for the game mode %s, use -slot N", start_game_mode.c_str());
    gameobj::start_new_game(start_game_slot);
    set_game_mode(universe_mode);
  }

  // Without a local player, as can happen in the menu, the camera keeps its present target.
  if (local_player) camera_target = local_player_pos();
}

void close_scene() {
  close_dev_server();
  gameobj::close_game_menu();
  // The objects go while the world script and the module are still there; both are closed below.
  gameobj::remove_all_gameobj();
  close_world_script();
  gameobj::close_spells_ui();
  gameobj::close_gameobj();
  gameobj::close_inst_render();
  unload_gameobj_dll_and_sources();
  close_shadow_maps();
  close_debug_vis();
  close_post_effects();
  close_land_render();
  close_sky();

  // Holds the addresses of the globals, not their values, so the loop can null the globals
  // themselves and no stale pointer survives into a later start.
  Shader** shaders[] = {&dr_shadow_map_shader, &dr_shadow_blur_shader, &dr_final_shader, &dr_calc_light_shader};
  for (Shader** s : shaders) {
    destroy_shader(*s);
    *s = nullptr;
  }
  Texture** targets[] = {&shadow_history, &taa_history, &shadow_term, &scene_image};
  for (Texture** t : targets) {
    release_texture(*t);
    *t = nullptr;
  }
  // What the module set up for its text, icons and boxes goes with the device; a
  // later start in this process sets it up anew.
  splash_image_state.reset();
  default_font.clear();
  ui_icons.clear();
  close_dist_fonts();
  close_dist_icons();
  close_ui_draw();

  close_sound_script();
  close_sound();
  close_scratch_vm();
}

void close_app() {
  debug("closing...");
  // The scene goes first because it releases its own textures one by one; after free_all_textures
  // its pointers would refer to freed textures. Meshes and textures in turn are freed while the
  // device that holds them still exists, so close_d3d comes after both.
  close_scene();
  debug("closed scene");
  close_font();
  common_vb_writer.release();
  close_gpu_activity();
  debug("closed misc stuff");
  free_all_meshes();
  debug("freed all meshes");
  free_all_textures();
  debug("freed all textures");
  close_d3d();
  debug("closed d3d");
  close_folder_watch();
  reset_input_frame();
  debug("closed all systems");
}

void after_device_reset() {
  update_font_scale();
  forget_hm_map_inputs();
  request_hm_refresh();
  gameobj::spells_ui_after_resize();
}
