// The program's entry: ordered start-up inside a catch-all handler, the main loop
// and the orderly shut-down.
#include <clocale>
#include <cinttypes>
#include <cstdlib>
#include <ctime>

#include "core/crashReport.h"
#include "core/debug.h"
#include "core/gpuActivity.h"
#include "core/input.h"
#include "core/paths.h"
#include "core/randomGen.h"
#include "core/timer.h"
#include "game/appWindow.h"
#include "game/mainLoop.h"
#include "game/version.h"
#include "render/d3dDevice.h"
#include "render/d3dSize.h"
#include "render/dynVBWriter.h"
#include "render/font.h"
#include "render/texture.h"

// Brings the program up in dependency order, runs the main loop and closes down. The crash hooks
// are set before anything else, so a failure in any later step can be reported, and an exception
// that escapes start-up, the loop or close_app() ends in the fatal() call. The window exists
// before input and the renderer, which both take its handle.
int main(int argc, char** argv) {
  set_shutdown_hook(close_app);
  set_fatal_title_label(app_version_label);
  set_except_report_handler();
  try {
    char line[200];
    std::setlocale(LC_TIME, "C");
    std::time_t now = std::time(nullptr);
    TempString<128> pattern;
    // The doubled percent signs survive this format as %x and %X, which strftime then replaces
    // with date and time.
    pattern.format("Log started %%x %%X in v0.27.1 %s", app_edition_word);
    std::strftime(line, sizeof(line), pattern, std::localtime(&now));
    debug("%s", line);

    if (!get_exe_path(app_path, sizeof(app_path))) app_path[0] = 0;
    debug("app path: '%s'", app_path);

    init_timer();
    game_rnd_seed = uint64_t(get_ref_time());
    // Twenty steps a second make a 50 ms period. This has to precede run_main_loop(), which copies
    // both settings once.
    set_update_rate(20, 5);
    int64_t start_time = get_ref_time();

    if (!register_window_class()) return 0;
    load_app_settings(argc, argv);
    isFullscreen = cfg_fullscreen;
    apply_process_priority();
    int wd = 0, ht = 0;
    create_app_window(wd, ht);

    init_folder_watch();
    // Passes addresses, not values, so later changes of size or mode can be seen through them.
    set_input_host_state(&d3d_wd, &d3d_ht, &isFullscreen);
    init_input(app_window);
    start_d3d(app_window, wd, ht);
    if (isFullscreen) clip_cursor_to_window(app_window);

    common_vb_writer.init(65536, 4);
    init_gpu_activity();
    init_font();
    show_splash("Loading...", -1.0f);

    init_app();

    debug("total start-up time: %d ms", get_time_msec(get_ref_time() - start_time));
    debug("free video memory: %u MB", get_free_texmem() / 1048576);

    run_main_loop();
    close_app();
  } catch (...) {
    fatal("Oops! The game crashed. See log file for more info.");
  }
  return 0;
}
