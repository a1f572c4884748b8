// Drawing of the visual log and the error line with the bitmap font, at scale 2,
// in the font's y-up pixel coordinates.
#include "core/visualLog.h"
#include "render/d3dSize.h"
#include "render/font.h"

void draw_visual_log() {
  push_text_state();
  font_scale = 2;
  int h = font_cell_ht, n = visual_log_lines.size();
  for (int i = 0; i < n; i++) draw_text(visual_log_lines[i], -1, 2 * h, (n - i) * 2 * h, -1, -1, 0xFFFFFFFF);
  pop_text_state();
}

void draw_error_message() {
  if (!has_error_message()) return;
  push_text_state();
  font_scale = 2;
  int h = font_cell_ht;
  draw_rect(0, d3d_ht - 12 * h, d3d_wd, d3d_ht, 0xCC660000);
  draw_text(get_error_message(), -1, d3d_wd / 2, d3d_ht - h, 0, 1, 0xFFFFEE00);
  pop_text_state();
}
