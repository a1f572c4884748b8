// The keys every mode shares (screenshot, Escape to the in-game menu) and the
// developer keys behind the "devkeys" setting.
#include <utility>

#include "core/input.h"
#include "core/visualLog.h"
#include "game/appWindow.h"
#include "game/frameCompose.h"
#include "game/gameMode.h"
#include "gameobj_api/gameobjApi.h"
#include "game/mainLoop.h"
#include "render/postFx.h"
#include "render/screenshot.h"
#include "world/hmData.h"
#include "world/hmErosion.h"
#include "world/hmRender.h"
#include "world/worldScript.h"

// Turns key presses into mode changes, render toggles and world edits. The shared keys come first
// and work only while the application is active; the developer keys follow and need use_dev_keys.
// Those fall into three tiers: function keys that work in any mode, world edits that need either
// dev_mode or Ctrl, and cheats that need Ctrl everywhere.
void handle_common_keys() {
  if (!isAppActive) return;
  if (keyUp(VK_SNAPSHOT)) take_screenshot();
  if (keyDown(VK_ESCAPE) && cur_game_mode != main_menu_mode) set_game_mode(game_menu_mode);
  handle_dev_keys();
}

void handle_dev_keys() {
  if (!use_dev_keys) return;
  if (keyDown(VK_F1)) show_fps = !show_fps;
  if (keyDown(VK_F5)) use_postfx = !use_postfx;
  if (keyDown(VK_F6)) use_ppaa = !use_ppaa;
  if (keyDown(VK_F9)) set_game_mode(cur_game_mode == dev_mode ? static_cast<GameMode*>(play_mode) : dev_mode);

  bool ctrl = getKeyState(VK_CONTROL);
  // In dev_mode the letters below work bare; in other modes they need Ctrl, so ordinary typing
  // cannot change the land.
  if (cur_game_mode != dev_mode && !ctrl) return;

  if (keyDown('G')) generate_world(cur_game_mode == main_menu_mode ? "main_menu" : "game");
  if (keyDown('H')) HeightmapData::addWaterEverywhere(1.0f);
  if (keyDown('R')) {
    // Erode, then let the land morph from the old heights toward the eroded ones.
    HeightmapData::ErosionParams params;
    params.Kq = 0.1f;
    params.Kr = 0.9f;
    params.Kd = 0.9f;
    HeightmapData::genDropletErosion(92160, params);
    for (int i = 0; i < HMAP_CELLS; ++i) std::swap(HeightmapData::hmap[i], HeightmapData::target_hmap[i]);
    request_hm_refresh();
    // Restarts the step's clock, so the time spent eroding is left out when end_update_timing()
    // measures the step.
    reset_update_time();
  }
  if (!ctrl) return;
  if (keyDown('M')) gameobj::toggle_monster_spawn();
  if (keyDown('N')) gameobj::toggle_mana_cheat();
  if (keyDown(VK_F12)) {
    set_game_mode(game_menu_mode);
    gameobj::open_cheat_menu();
  }
  // Switching the logging off also clears the visual log, including lines that came from
  // elsewhere.
  if (keyDown(VK_F3)) {
    log_sound_events = !log_sound_events;
    if (log_sound_events)
      visual_log("logging sound events");
    else
      clear_visual_log();
  }
}
