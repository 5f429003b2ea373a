// Keys given more than once: the items a text holds, and the stop or the
// WARNING that names the lines of a repeated key in the user's control file.

#include "core/key_lines.h"

#include <gtest/gtest.h>

#include <optional>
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

// Keys on one line are named by their items, not by a line named twice;
// keys on lines of their own keep the lines alone. The item read is the one
// the WARNING names as taken.
TEST_F(KeyLinesTest, KeysOnOneLineAreNamedByTheirItems) {
  struct Case {
    const char* what;
    std::string text;  // from line 2 of the copy (line 4 of the user's file)
    std::vector<std::string> lastTaken;
    const char* taken;    // the value noteItems returns for "a"
    const char* message;  // the WARNING
  };
  const Case cases[] = {
      {"two items of one line, the first taken", "a = 1 a = 2\n", {}, "1",
       "line 4 (a): the key a is given a second time (first in control file user.ctl, the first "
       "a item of line 4); the run takes the value of the first a item of line 4, &quot;1&quot;, "
       "and passes over that of the second a item of line 4"},
      {"two items of one line, the last taken", "a = 1; a = 2;\n", {"a"}, "2",
       "the run takes the value of the second a item of line 4, &quot;2&quot;, and passes over "
       "that of the first a item of line 4"},
      {"one line of its own, two on another", "a = 1\nb = 2\na = 3 a = 4\n", {}, "1",
       "the key a is given 3 times (before in control file user.ctl, line 4 and the first a item "
       "of line 7); the run takes the value of line 4, &quot;1&quot;, and passes over those of "
       "the first a item of line 7 and the second a item of line 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    halvo_test::writeTextFile(copy, "[tuning]\n" + c.text);
    CapturedDiagnostics captured;
    KeyLines keys(captured.get(), copy, "[tuning]");
    const std::vector<KeyItem> items = keys.noteItems(c.text, lineStart(2), {"a", "b"}, c.lastTaken);
    ASSERT_NE(takenItem(items, "a"), nullptr);
    EXPECT_EQ(takenItem(items, "a")->value, c.taken);
    EXPECT_EQ(takenItem(items, "c"), nullptr);
    keys.warnAboutRepeats();
    EXPECT_TRUE(captured.hasEntry(kLevelWarning, c.message)) << captured.text();
  }
  // A stop: the first item stands earlier on the same line.
  halvo_test::writeTextFile(copy, "[tuning]\na = 1 a = 2\n");
  KeyLines keys(diagnostics.get(), copy, "[tuning]");
  EXPECT_EQ(halvo_test::thrownCode(
                [&] { keys.noteItems("a = 1 a = 2\n", lineStart(2), {"a"}, {}, {"a"}); }),
            17);
  EXPECT_TRUE(diagnostics.hasEntry(
      kLevelFatal,
      "line 4 (a): the key a is given a second time (first in control file user.ctl, line 4, "
      "earlier on that line)"))
      << diagnostics.text();
}

// Every reader finds a key as keyItemPosition does, and names a key that is
// none of its own as firstUnknownKey finds it.
TEST(KeyItems, AKeyIsFoundByWholeWordAndAnUnknownOneIsNamed) {
  struct Case {
    const char* what;
    std::string text, key;
    std::size_t position;  // of the key's item; npos: none
  };
  const Case cases[] = {
      {"a key inside a longer key is none", "OldChannelWidth = 3; ChannelWidth = 5", "ChannelWidth",
       21},
      {"nor one inside a hyphenated key", "grid-ID = a; ID = b", "ID", 13},
      {"nor one without \"=\"", "writecode 3 writecode = 7", "writecode", 12},
      {"blanks before the \"=\"", "  L \t = 3", "L", 2},
      {"from a position on", "L = 1 L = 2", "L", 6},
      {"none at all", "LL = 1 L1 = 2", "L", std::string::npos},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t from = std::string(c.what) == "from a position on" ? 1 : 0;
    EXPECT_EQ(keyItemPosition(c.text, c.key, from), c.position);
  }
  EXPECT_EQ(wordPosition("writecodes writecode 3", "writecode"), 11u);
  struct Unknown {
    std::string text;
    const char* key;  // "": none
    const char* item;
  };
  const std::vector<std::string> known = {"fillcode", "writecode"};
  const Unknown unknowns[] = {
      {"fillcode = 0  wirtecode = 73", "wirtecode", "wirtecode = 73"},
      {"fillcode = 0 WRITECODE = 73\n", "WRITECODE", "WRITECODE = 73"},
      {"{ fillcode = 0; Old_fillcode=1; }", "Old_fillcode", "Old_fillcode=1"},
      {"fillcode = 0  writecode = 73", "", ""},
      {"fillcode 0 writecode 3", "", ""},
  };
  for (const Unknown& u : unknowns) {
    SCOPED_TRACE(u.text);
    const std::optional<KeyItem> found = firstUnknownKey(u.text, known);
    ASSERT_EQ(found.has_value(), *u.key != '\0');
    if (!found) continue;
    EXPECT_EQ(found->key, u.key);
    EXPECT_EQ(found->value, u.item);
    EXPECT_EQ(u.text.compare(found->position, found->key.size(), found->key), 0);
  }
}

}  // namespace
