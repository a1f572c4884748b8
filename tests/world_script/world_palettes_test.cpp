// The palette file "gen/palettes.csv": its number format, its line rules and the
// errors of a missing or empty file.
#include <gtest/gtest.h>

#include <string>

#include "world_script_fixture.h"

namespace {

// Checks the palette loader from a single number up to the whole file. The number cases call the
// parser directly; the file cases write a CSV text, load it into a VM of their own and evaluate an
// expression on the resulting world_palettes table. In that table a line's first token is the
// palette's key and the header names the keys inside it. Load errors arrive as C++ exceptions, and
// a stamp kept from the last load tells whether the file was written since.
TEST(PaletteValue, CNotationIn32Bits) {
  struct Case {
    const char* text;
    bool ok;
    // The expected value as unsigned bits, not used when ok is false. In range, a minus sign
    // negates modulo 2^32, so -5 gives 0xFFFFFFFB. Out of range the sign has no effect:
    // -4294967296 gives 0xFFFFFFFF, the same as 4294967296.
    uint32_t bits;
  } cases[] = {
      {"255", true, 255},
      {"0xFF102030", true, 0xFF102030u},
      {"0XffFFffFF", true, 0xFFFFFFFFu},
      {"017", true, 15},               // leading zero: octal
      {"0", true, 0},
      {"08", true, 0},                 // octal stops at the 8
      {"12abc", true, 12},             // reads what it can
      {"0x", true, 0},
      {" 42", true, 42},
      {"+7", true, 7},
      {"-1", true, 0xFFFFFFFFu},       // negated modulo 2^32
      {"-5", true, 0xFFFFFFFBu},
      {"4294967295", true, 0xFFFFFFFFu},
      {"4294967296", true, 0xFFFFFFFFu},  // out of range: the largest value
      {"0x1FFFFFFFF", true, 0xFFFFFFFFu},
      {"99999999999999999999999", true, 0xFFFFFFFFu},
      {"-4294967296", true, 0xFFFFFFFFu},
      {"abc", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {"--5", false, 0},
      {"x10", false, 0},
      {"- 5", false, 0},
  };
  for (const Case& c : cases) {
    int32_t v = 0;
    EXPECT_EQ(parse_palette_value(c.text, v), c.ok) << c.text;
    if (c.ok) EXPECT_EQ(uint32_t(v), c.bits) << c.text;
  }
}

class PaletteFileTest : public wstest::WorldScriptTest {
 protected:
  SQVM* pvm = nullptr;
  void SetUp() override {
    WorldScriptTest::SetUp();
    // Opened after the base SetUp and closed before the base TearDown, so this VM lives wholly
    // inside the fixture's own setup.
    pvm = sqbind::open_vm(1024);
  }
  void TearDown() override {
    sqbind::close_vm(pvm);
    WorldScriptTest::TearDown();
  }
  // load_world_palettes on the text, then `expr` evaluated in the VM as a string.
  std::string after(const std::string& csv, const char* expr) {
    write("gen/palettes.csv", csv);
    load_world_palettes(pvm);
    // Adding to an empty string turns numbers and booleans into text, so one string comparison
    // serves every case. The brackets keep an expression such as "a in b" together.
    std::string text = std::string("r <- \"\" + (") + expr + ")";
    if (!wstest::run(pvm, text.c_str())) return "<script error>";
    return wstest::global(pvm, "r").toString();
  }
};

const char* const PAL = "name,water,lava,fog\n";

TEST_F(PaletteFileTest, LinesBecomeTablesByColumnName) {
  // A palette's len() counts its name as well, so "p,1" gives 2. Because separators in a row are
  // one, "p,,5;;6" puts 5 in water and 6 in lava and leaves no gap. 0xFF0000FF is read as signed:
  // 4278190335 - 4294967296 = -16776961.
  struct Case {
    const char* name;
    std::string csv;
    const char* expr;
    const char* result;
  } cases[] = {
      {"values", std::string(PAL) + "hills,0xFF0000FF,10,017\n",
       "world_palettes.hills.name + world_palettes.hills.water + \",\" + world_palettes.hills.lava + \",\" + "
       "world_palettes.hills.fog",
       "hills-16776961,10,15"},
      {"above 0x7FFFFFFF is negative", std::string(PAL) + "p,0x80000000\n", "world_palettes.p.water", "-2147483648"},
      {"comment lines are skipped", std::string(PAL) + "#p,1,2,3\np,4\n", "world_palettes.len() + \":\" + world_palettes.p.water",
       "1:4"},
      {"empty lines are skipped", std::string(PAL) + "\n,,;\r\np,4\n", "world_palettes.len()", "1"},
      {"separators in a row count as one", std::string(PAL) + "p,,5;;6\n",
       "world_palettes.p.water + \",\" + world_palettes.p.lava + \",\" + (\"fog\" in world_palettes.p)", "5,6,false"},
      {"missing trailing tokens leave keys out", std::string(PAL) + "p,1\n",
       "(\"lava\" in world_palettes.p) + \",\" + world_palettes.p.len()", "false,2"},
      {"tokens that are no numbers leave keys out", std::string(PAL) + "p,red,2\n",
       "(\"water\" in world_palettes.p) + \",\" + world_palettes.p.lava", "false,2"},
      {"extra tokens are ignored", std::string(PAL) + "p,1,2,3,4,5\n", "world_palettes.p.len()", "4"},
      {"a later line replaces", std::string(PAL) + "p,1\nq,2\np,3\n",
       "world_palettes.len() + \",\" + world_palettes.p.water", "2,3"},
      {"CR LF line ends", "name;water\r\np;7\r\n", "world_palettes.p.water", "7"},
      {"only a header", std::string(PAL), "world_palettes.len()", "0"},
  };
  // All cases load into the same VM, so each load must replace the whole table; otherwise the
  // header-only case would still find palettes from the cases before it.
  for (const Case& c : cases) EXPECT_EQ(after(c.csv, c.expr), c.result) << c.name;
}

TEST_F(PaletteFileTest, LongLinesStayWhole) {
  std::string longName(300, 'c');
  // If either long line were split at some buffer size, water would no longer be the third token
  // and the 3 would be lost.
  std::string csv = "name," + longName + ",water\n" + "p," + std::string(2000, '1') + ",3\n";
  EXPECT_EQ(after(csv, "world_palettes.p.water"), "3");
  // Column names are cut at 259 characters.
  EXPECT_EQ(after(csv, ("world_palettes.p." + std::string(259, 'c')).c_str()), "-1");
}

TEST_F(PaletteFileTest, MissingOrEmptyFileRaises) {
  std::remove((dir + "gen/palettes.csv").c_str());
  try {
    load_world_palettes(pvm);
    // Reached only if the load returns without throwing.
    ADD_FAILURE() << "no error for a missing file";
  } catch (const sqbind::SquirrelError& e) {
    EXPECT_EQ(std::string(e.message), "can't open " + dir + "gen/palettes.csv");
  }
  // A failed load leaves the stamp at 0, the value a successful load must not give.
  EXPECT_EQ(world_palettes_stamp, 0);
  // An empty file can be opened, so it fails one step later and with a different message than a
  // missing one.
  write("gen/palettes.csv", "");
  try {
    load_world_palettes(pvm);
    ADD_FAILURE() << "no error for an empty file";
  } catch (const sqbind::SquirrelError& e) {
    EXPECT_EQ(std::string(e.message), "error reading " + dir + "gen/palettes.csv");
  }
}

TEST_F(PaletteFileTest, StampFollowsTheFile) {
  write("gen/palettes.csv", PAL);
  load_world_palettes(pvm);
  EXPECT_NE(world_palettes_stamp, 0);
  EXPECT_FALSE(palettes_file_changed());
  write("gen/palettes.csv", PAL);
  // The text written is the same as before, so the change is noticed from the write itself and not
  // from the content.
  EXPECT_TRUE(palettes_file_changed());
}

}  // namespace
