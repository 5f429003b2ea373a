// Keys given more than once: the items a text holds, and the stop or the
// WARNING that names the lines of a repeated key in the user's control file.

#include "core/key_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/control_file_origin.h"
#include "support/captured_diagnostics.h"
#include "support/test_support.h"

namespace {

using halvo_test::CapturedDiagnostics;

TEST(KeyItems, KeysAreWholeWordsBeforeAnEqualsSign) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> keys;
    std::vector<std::string> found;  // "key=value" in the order of the text
  };
  const Case cases[] = {
      {"a key inside a longer key is none", "ksat_topmodel = 2e-7; ksat = 5e-6 1e-6;",
       {"ksat", "ksat_topmodel"}, {"ksat_topmodel=2e-7", "ksat=5e-6 1e-6"}},
      {"a key without \"=\" or inside a value is none", "path = /ksat/ ksat 3 min_conc=1",
       {"ksat", "min_conc"}, {"min_conc=1"}},
      // Items without ";" end where the next item begins.
      {"items of a line", "fillcode = 0 statcode = 2001 fillcode= 1",
       {"fillcode", "statcode"}, {"fillcode=0", "statcode=2001", "fillcode=1"}},
      {"a value ends at a brace", "{ LAI_scale = 8 } k_extinct = 0.4", {"LAI_scale", "k_extinct"},
       {"LAI_scale=8", "k_extinct=0.4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> found;
    for (const KeyItem& item : keyItemsOf(c.text, c.keys)) {
      EXPECT_EQ(c.text.compare(item.position, item.key.size(), item.key), 0);
      found.push_back(item.key + "=" + item.value);
    }
    EXPECT_EQ(found, c.found);
  }
}

// The lines named are the user's: the copy the readers read lacks the
// comment lines, so its line 2 is line 4 of the control file.
class KeyLinesTest : public ::testing::Test {
 protected:
  KeyLinesTest() {
    halvo_test::writeTextFile(copy, "[tuning]\na = 1\nb = 2\na = 3\na = 4\n");
    recordControlFileOrigin(copy, "user.ctl", {1, 4, 5, 7, 9});
  }
  // The position of line `line` (from 1) of the copy.
  static long lineStart(int line) { return line == 1 ? 0L : 6L * line - 3; }

  halvo_test::TempDir folder;
  const std::string copy = folder.file("user.ctl.intern");
  CapturedDiagnostics diagnostics;
};

TEST_F(KeyLinesTest, ASecondLineStopsWithTheCodeNamingBothLines) {
  KeyLines keys(diagnostics.get(), copy, "[tuning]", "", 56);
  keys.note("a", lineStart(2), "1", RepeatedKey::stops);
  keys.note("b", lineStart(3), "2", RepeatedKey::stops);
  EXPECT_EQ(halvo_test::thrownCode([&] { keys.note("a", lineStart(4), "3", RepeatedKey::stops); }),
            56);
  EXPECT_TRUE(diagnostics.hasEntry(
      kLevelFatal,
      "control file user.ctl, section [tuning], line 7 (a): the key a is given a second time "
      "(first in control file user.ctl, line 4); a key stands once in a section: one of the two "
      "values would be passed over"))
      << diagnostics.text();
}

TEST_F(KeyLinesTest, AWarningNamesEveryLineAndTheValueTaken) {
  for (RepeatedKey rule : {RepeatedKey::firstTaken, RepeatedKey::lastTaken}) {
    const bool first = rule == RepeatedKey::firstTaken;
    KeyLines keys(diagnostics.get(), copy, "[tuning]", "entry 1 loam");
    keys.note("a", lineStart(2), "1", rule);
    keys.note("b", lineStart(3), "2", rule);
    keys.note("a", lineStart(4), "3", rule);
    keys.note("a", lineStart(5), "  4\n  4 ", rule);
    keys.warnAboutRepeats();
    EXPECT_TRUE(diagnostics.hasEntry(
        kLevelWarning,
        std::string("control file user.ctl, section [tuning], line 9, entry 1 loam (a): the key a "
                    "is given 3 times (before in control file user.ctl, lines 4 and 7); the run "
                    "takes the value of line ") +
            (first ? "4, &quot;1&quot;, and passes over those of lines 7 and 9"
                   : "9, &quot;4 4&quot;, and passes over those of lines 4 and 7")))
        << diagnostics.text();
  }
  EXPECT_FALSE(diagnostics.hasEntry(kLevelWarning, "(b)")) << diagnostics.text();
}

// The items of a text that starts within the copy: each lands on its own
// line of the user's file, under the rule its key is listed for.
TEST_F(KeyLinesTest, ItemsOfATextStandOnTheirLinesUnderTheirKeysRule) {
  struct Case {
    const char* what;
    long textStart;
    std::vector<std::string> lastTaken;
    std::vector<std::string> stops;
    int code;              // thrown by noteItems; 0: none
    const char* message;   // the WARNING, or the FATAL entry when a code is thrown
  };
  const Case cases[] = {
      {"the first item by default", lineStart(2), {}, {}, 0,
       "line 9 (a): the key a is given 3 times (before in control file user.ctl, lines 4 and "
       "7); the run takes the value of line 4, &quot;1&quot;, and passes over those of lines 7 "
       "and 9"},
      {"the last item of a listed key", lineStart(2), {"a"}, {}, 0,
       "line 9 (a): the key a is given 3 times (before in control file user.ctl, lines 4 and "
       "7); the run takes the value of line 9, &quot;4&quot;, and passes over those of lines 4 "
       "and 7"},
      {"a key that stops", lineStart(2), {}, {"a"}, 17,
       "line 7 (a): the key a is given a second time (first in control file user.ctl, line 4)"},
      {"a text of unknown place", -1, {}, {}, 0,
       "section [tuning] (a): the key a is given 3 times; the run takes the first value, "
       "&quot;1&quot;, and passes over the others"},
  };
  const std::string text = "a = 1\nb = 2\na = 3\na = 4\n";  // lines 2 to 5 of the copy
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CapturedDiagnostics captured;
    KeyLines keys(captured.get(), copy, "[tuning]");
    EXPECT_EQ(halvo_test::thrownCode([&] { keys.noteItems(text, c.textStart, {"a", "b"},
                                                          c.lastTaken, c.stops); },
                                     0),
              c.code);
    keys.warnAboutRepeats();
    EXPECT_TRUE(captured.hasEntry(c.code != 0 ? kLevelFatal : kLevelWarning, c.message))
        << captured.text();
    EXPECT_FALSE(captured.hasEntry(kLevelWarning, "(b)")) << captured.text();
  }
}

}  // namespace
