// The 34 GUI property slots: each slot's value kind, default and whether restyling
// may animate it.
#include "gui/guiApi.h"

namespace {
// Builds the constant table that tells the other GUI code how to treat each slot. Getters use the
// kind to choose a cast and the defaults when a slot is empty, and GuiStyle::restyle creates
// animators only for slots marked animatable. Small constexpr builders fill in the entries by
// kind.
constexpr GuiPropInfo module_slot{GPK_MODULE, false, {0, 0, 0, 0}, 0};
// The default is repeated in all four lanes because getFloat4 loads a whole vector: 30 becomes
// (30, 30, 30, 30).
constexpr GuiPropInfo float_slot(float d) { return {GPK_FLOAT, true, {d, d, d, d}, 0}; }
// The top byte goes to the last lane and the lower three, from high to low, to the first three.
// 0x44000000 gives (0, 0, 0, 68/255), about 0.267 in the last lane.
constexpr GuiPropInfo color_slot(uint32_t c) {
  return {GPK_COLOR, true,
          {float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f, float(c & 0xFF) / 255.0f,
           float(c >> 24) / 255.0f},
          0};
}
constexpr GuiPropInfo float4_slot(float d) { return {GPK_FLOAT4, true, {d, d, d, d}, 0}; }
constexpr GuiPropInfo bool_slot{GPK_BOOL, false, {0, 0, 0, 0}, 0};
// The default sits in the separate double field, which getDouble reads; the vector default stays
// zero.
constexpr GuiPropInfo double_slot(double d) { return {GPK_DOUBLE, false, {0, 0, 0, 0}, d}; }
constexpr GuiPropInfo text_slot{GPK_TEXT, false, {0, 0, 0, 0}, 0};
}  // namespace

// The position is the slot number, so entries must keep their order.
const GuiPropInfo gui_prop_info[NUM_GUI_PROPS] = {
    module_slot,              // 0
    float_slot(100),          // 1
    module_slot,              // 2
    module_slot,              // 3
    color_slot(0x44000000),   // 4
    float_slot(0),            // 5
    float4_slot(0),           // 6
    float_slot(0),            // 7
    float_slot(0),            // 8
    float_slot(0),            // 9
    float_slot(0),            // 10
    color_slot(0x00000000),   // 11
    float_slot(30),           // 12
    color_slot(0xFFFFFFFF),   // 13
    module_slot,              // 14
    float_slot(0),            // 15
    float_slot(0),            // 16
    float_slot(0),            // 17
    float_slot(0),            // 18
    color_slot(0x00000000),   // 19
    float4_slot(0),           // 20 margins
    float4_slot(10),          // 21
    float_slot(0),            // 22
    float_slot(0),            // 23
    bool_slot,                // 24 pressed
    bool_slot,                // 25 checked
    bool_slot,                // 26 hover
    module_slot,              // 27
    module_slot,              // 28
    double_slot(0),           // 29 value
    double_slot(0),           // 30 minimum
    double_slot(1),           // 31 maximum
    float_slot(0),            // 32
    text_slot,                // 33 tooltip
};
