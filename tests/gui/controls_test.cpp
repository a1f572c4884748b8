// Player control bindings: defaults, "#<code>" values from the settings file,
// rebinding written back, and the button queries.
#include <gtest/gtest.h>

#include <string>

#include "core/appConfig.h"
#include "core/input.h"
#include "core/paths.h"
#include "gui/controls.h"
#include "gui/guiApi.h"
#include "test_env.h"

namespace {

// The bindings live in the global button_keys and in the cached settings, so each test starts from
// an empty settings file and TearDown restores that state for whatever runs next.
class Controls : public ::testing::Test {
 protected:
  void SetUp() override { with_settings(""); }
  void TearDown() override {
    qmtest::write_file(settings_path(), "");
    free_app_config();
    init_controls();
  }
  static std::string settings_path() { return std::string(get_appdata_folder_path("settings.cfg")); }
  // The order matters: write the file, drop the cached settings, then let init_controls read
  // again. If the cache were kept, the new text would not be seen.
  static void with_settings(const std::string& text) {
    qmtest::write_file(settings_path(), text);
    free_app_config();
    init_controls();
  }
};

TEST_F(Controls, DefaultsNamesAndKeys) {
  // Windows virtual key codes, indexed by button: the letters W, S, A, D come first. The array is
  // sized by BUTTON_COUNT, so a newly added button gets 0 here and fails until its default is
  // entered.
  const int defaults[BUTTON_COUNT] = {0x57, 0x53, 0x41, 0x44, 0x20, 0x43, 0x10, 0x01, 0x02, 0x09, 0x11};
  for (int i = 0; i < BUTTON_COUNT; ++i) EXPECT_EQ(button_keys[i], defaults[i]) << i;
  EXPECT_STREQ(get_button_ui_name(B_turbo), "Go faster");
  EXPECT_STREQ(get_button_ui_name(B_spells), "Select spells");
  // The two name queries treat a bad index differently: the display name is null, while the key
  // name is an empty string.
  EXPECT_EQ(get_button_ui_name(-1), nullptr);
  EXPECT_EQ(get_button_ui_name(11), nullptr);
  EXPECT_STREQ(get_button_key_name(B_forward), getKeyName(0x57));
  EXPECT_STREQ(get_button_key_name(B_forward), "W");
  EXPECT_STREQ(get_button_key_name(B_lspell), "Left Mouse Button");
  EXPECT_STREQ(get_button_key_name(BUTTON_COUNT), "");
  EXPECT_EQ(get_behavior("keybox"), keybox_behavior) << "init_controls registers the key box";
}

struct ValueCase {
  const char* settings;
  int map_key;
};

class ControlsValue : public Controls, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(ControlsValue, MapButtonFromTheSettings) {
  with_settings(GetParam().settings);
  EXPECT_EQ(button_keys[B_map], GetParam().map_key) << GetParam().settings;
  // One changed entry must not disturb the other bindings.
  EXPECT_EQ(button_keys[B_forward], 'W');
}

// Without an entry, or without the leading '#', the default Tab stays. After '#', digits are read
// up to the first other character: "#12x" gives 12, a bare "#" gives 0, and a number too large for
// an int stops at 0x7FFFFFFF.
INSTANTIATE_TEST_SUITE_P(Values, ControlsValue,
                         ::testing::Values(ValueCase{"other=1\n", VK_TAB}, ValueCase{"B_map=#77\n", 'M'},
                                           ValueCase{"B_map=M\n", VK_TAB}, ValueCase{"B_map=#\n", 0},
                                           ValueCase{"B_map=#12x\n", 12},
                                           ValueCase{"B_map=#99999999999\n", 0x7FFFFFFF}));

TEST_F(Controls, ValueTooLongForTheBufferKeepsTheDefault) {
  // The value has 71 characters. Cutting it short would still leave a valid huge number and bind
  // 0x7FFFFFFF, so keeping Tab shows that an overlong value is rejected as a whole.
  with_settings("B_map=#" + std::string(70, '7') + "\n");
  EXPECT_EQ(button_keys[B_map], VK_TAB);
}

TEST_F(Controls, RebindingIsStoredAndReadBack) {
  set_button_key(B_lspell, VK_MBUTTON);
  EXPECT_EQ(button_keys[B_lspell], 4);
  char v[64];
  // The new binding is visible in the settings at once, before anything is flushed to the file.
  ASSERT_TRUE(get_config_str("B_lspell", v, sizeof(v)));
  EXPECT_STREQ(v, "#4");
  set_button_key(B_rspell, VK_LBUTTON);  // two buttons may share a key
  ASSERT_TRUE(flush_app_config());
  std::string file = qmtest::read_file(settings_path());
  EXPECT_NE(file.find("B_lspell=#4"), std::string::npos) << file;
  EXPECT_NE(file.find("B_rspell=#1"), std::string::npos) << file;

  // Spoils the value in memory, so the 4 found after init_controls can only come from the file.
  button_keys[B_lspell] = 0;
  free_app_config();
  init_controls();
  EXPECT_EQ(button_keys[B_lspell], 4);
  EXPECT_EQ(button_keys[B_rspell], 1);

  // Index 11 is one past the last button. Neither call may store a setting, not even under the
  // bare prefix "B_".
  set_button_key(11, 'X');
  set_button_key(-1, 'X');
  EXPECT_FALSE(get_config_str("B_", v, sizeof(v)));
}

TEST_F(Controls, ButtonQueriesFollowTheBoundKey) {
  set_button_key(B_up, 'J');
  BYTE ks[256] = {};
  SetKeyboardState(ks);
  reset_input_frame();
  // The edge queries look at queued events, while the keyboard state is set separately for
  // button_state; both are needed to imitate a real key press.
  push_input_event(INPUT_KEY_DOWN, 'J', 0, 0, -1, -1);
  ks['J'] = 0x80;
  SetKeyboardState(ks);
  EXPECT_TRUE(button_down(B_up));
  EXPECT_FALSE(button_up(B_up));
  EXPECT_TRUE(button_state(B_up));
  EXPECT_FALSE(button_down(B_forward));
  EXPECT_FALSE(button_state(11));
  EXPECT_FALSE(button_down(-1));
  push_input_event(INPUT_KEY_UP, 'J', 0, 0, -1, -1);
  // True although the keyboard state still shows the key as held, so button_up follows the queued
  // event.
  EXPECT_TRUE(button_up(B_up));
  ks['J'] = 0;
  SetKeyboardState(ks);
  // Key state and queue are shared by the process; a leftover 'J' would reach later tests.
  reset_input_frame();
}

}  // namespace
