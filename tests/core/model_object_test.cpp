/*
 * Checks a modelobject from control file to grid copy: finding sections, reading typed values, the
 * codes and messages when something cannot be read, and the warnings about what no reader took.
 * The fixture writes a small control file, opens it through a new object, and a test then calls
 * findSection and the read functions in the order of the file. Results are judged by the value
 * read, the code thrown, the console text and the entries of the diagnostics file. Tables of cases
 * run in loops that share the console and the path, so a round clears or replaces what the next
 * one must not see. The remaining tests cover statistics, interpolation, dates, the model log and
 * the masked grid copy, mostly without a control file.
 */
#include "core/model_object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <sstream>
#include <vector>

#include "core/run_files.h"
#include "support/test_support.h"

namespace {

using halvo_test::thrownCode;

// A model object reading a control file written by the test, with the
// diagnostics going to a string console and a file in a temporary folder.
class ControlFileTest : public ::testing::Test {
 protected:
  // The stream is built from console_ and a path in dir_, so both must exist first; the
  // declaration order of the members sees to that. At kLevelDebug the level 4 entries, which some
  // tests compare word for word, reach the console as well as the file.
  ControlFileTest()
      : diagnostics_(std::make_unique<DiagnosticsStream>(console_, dir_.file("diag.xml"),
                                                         kLevelDebug)) {}

  // Writes the text, then replaces the object and opens the file, which stands at its first line
  // afterwards. The reference returned ends with the next call, because the assignment to object_
  // destroys the object before it. Path and outsideRun_ stay the same from call to call.
  modelobject& objectReading(const std::string& content) {
    const std::string path = dir_.file("control.txt");
    halvo_test::writeTextFile(path, content);
    object_ = std::make_unique<modelobject>(diagnostics_.get(), path, outsideRun_);
    // Failure messages carry this name directly before "not found!", hence the expected
    // "snow_modelnot found!".
    object_->moduleName = "snow_model";
    object_->openControlFile();
    return *object_;
  }

  // A copy of everything written since console_ was last cleared; a test that looks for one
  // round's messages clears it with console_.str("") first.
  std::string console() const { return console_.str(); }
  // The same path objectReading writes to. The warning functions and forgetControlFileReading are
  // handed this path instead of the object.
  std::string path() const { return dir_.file("control.txt"); }

  // The <line> elements of the diagnostics file, one string per entry.
  std::vector<std::string> fileLines() {
    // Closing completes the file before it is read back. The stream is finished after that, so a
    // test that goes on reading afterwards puts a new one into diagnostics_.
    diagnostics_->close();
    std::vector<std::string> lines;
    std::istringstream in(halvo_test::readTextFile(dir_.file("diag.xml")));
    for (std::string line; std::getline(in, line);) {
      // The entries for start and finish come from the stream itself; leaving them out lets a test
      // compare the size of the result with the number of entries it caused.
      if (line.find("<line level=") != std::string::npos &&
          line.find("Halvo start at") == std::string::npos &&
          line.find("Halvo finished at") == std::string::npos) {
        lines.push_back(line);
      }
    }
    return lines;
  }

  // The order of these members matters: they are destroyed from the last to the first, so the
  // object goes before the stream it points to, the stream before the console it writes to, and
  // the folder after everything that has a file in it.
  halvo_test::TempDir dir_;
  std::ostringstream console_;
  // Held by pointer so that a test can replace the stream in mid-run after fileLines has closed
  // it.
  std::unique_ptr<DiagnosticsStream> diagnostics_;
  RunFiles outsideRun_;  // the record of what the objects read, which no run asks
  std::unique_ptr<modelobject> object_;
};

// --- sections ------------------------------------------------------------------

TEST_F(ControlFileTest, FindSectionMatchesOnlyTheWholeFirstWordOfALine) {
  struct Case {
    const char* name;
    const char* content;
    bool found;
  };
  // A header counts when it is the whole first word of a line and that line ends with a line feed.
  // "[snow_model]x" is one longer word and does not match; "[snow_model]" as the last text of the
  // file matches only once a line feed follows it.
  const Case cases[] = {
      {"first line", "[snow_model]\n7 flow control\n", true},
      {"after other sections", "[a]\n1 x\n[b]\n2 y\n[snow_model]\n7 flow control\n", true},
      {"indented after blank lines", "\n\n   \t[snow_model]\n7 flow control\n", true},
      {"blanks and a comment after it", "[snow_model]    # the snow model\n7 flow control\n",
       true},
      {"characters attached", "[snow_model]x\n7 flow control\n", false},
      {"not the first word", "see [snow_model]\n7 flow control\n", false},
      {"other case", "[Snow_Model]\n7 flow control\n", false},
      {"last line without line feed", "[a]\n1 x\n[snow_model]", false},
      {"last line with blanks but no line feed", "[a]\n[snow_model]   ", false},
      {"last line with line feed", "[a]\n[snow_model]\n", true},
      {"empty file", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    modelobject& object = objectReading(c.content);
    // With false as second argument a missing section is just a false result; with true it throws
    // code 17.
    EXPECT_EQ(object.findSection("[snow_model]", false), c.found);
    // The case "last line with line feed" is found but has no value behind it, and reading there
    // would throw. The value is therefore read only where the content holds one.
    if (c.found && std::string(c.content).find("7 flow") != std::string::npos) {
      int value = 0;
      object.readValue(value, "flow control parameter for ");
      EXPECT_EQ(value, 7);  // the file stands at the line after the token
    }
  }
  EXPECT_EQ(console(), "");  // quiet search: no entries
}

// Lines after the last value a reader took, up to the next section, are
// named once per section in a WARNING; the run goes on. A search for the
// next section does not count as reading the lines it passes over.
TEST_F(ControlFileTest, LinesLeftUnreadAreNamedOncePerSection) {
  struct Case {
    const char* name;
    const char* content;
    int values;  // values read from [a] before [b] is searched
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {"two lines left in [a]", "[a]\n1\n2\n3 left\n4 left too\n\n[b]\n4\n", 2,
       {"section [a], line 4: the line \"3 left\" and those after it up to the next section are "
        "read by no reader of [a]"}},
      {"every line read", "[a]\n1\n2\n\n[b]\n4\n", 2, {}},
      {"only the switch of [a] read", "[a]\n0 off\n2 kept\n[b]\n4\n", 1, {}},
      // No reader looked for [a]: it is named as a header no program
      // knows (below), not for its lines.
      {"nothing read of [a]", "[a]\n1\n[b]\n4\n", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All rounds write to one console string; without this the count below would include the
    // warnings of earlier rounds.
    console_.str("");
    modelobject& object = objectReading(c.content);
    int value = 0;
    // With 0 values [a] is not even searched, which is what keeps it unknown to the run; a search
    // alone would already make it known.
    if (c.values > 0) {
      ASSERT_TRUE(object.findSection("[a]", true));
      for (int i = 0; i < c.values; ++i) object.readValue(value, "value in ");
    }
    // Moving on to [b] ends the reading of [a]. The value of [b] is read too, so that [b] itself
    // has no lines left over.
    ASSERT_TRUE(object.findSection("[b]", true));
    object.readValue(value, "value in ");
    // The object lets go of the file here; the two warning functions need only the diagnostics and
    // the path.
    object.controlFile.reset();
    warnAboutLinesLeftUnread(object.diagnostics, path());
    warnAboutSectionHeaders(object.diagnostics, path());
    std::size_t count = 0;
    const std::string text = console();
    // Counts the warnings by a phrase each of them contains, stepping one character past each hit.
    // Comparing the count with the expected number also catches a warning too many, which the
    // search for the expected texts alone would let through.
    for (std::size_t at = text.find("is a section header missing"); at != std::string::npos;
         at = text.find("is a section header missing", at + 1)) {
      ++count;
    }
    EXPECT_EQ(count, c.warnings.size()) << text;
    for (const std::string& warning : c.warnings) {
      EXPECT_NE(console().find(warning), std::string::npos) << console();
    }
    // [a] is known to the run once a reader looked for it.
    EXPECT_EQ(text.find("[a] is known to neither program") != std::string::npos, c.values == 0)
        << text;
    // What has been read is remembered by path, and each round uses the same path. Without
    // forgetting it, a section searched in one round would still count as known in the next.
    forgetControlFileReading(path());
  }
}

// A header that neither program knows and no reader of the run looked for
// is named once, with the known header it most likely means; a known
// section that a switched-off sub-model leaves unread is not.
TEST_F(ControlFileTest, UnknownSectionHeadersAreNamedWithTheHeaderMeant) {
  struct Case {
    const char* header;
    bool searched;        // a reader of the run looked for it (a name the run gives)
    const char* warning;  // empty: no warning
  };
  // The near misses differ from a known header by a lost letter, by upper case or by a lost
  // underscore. Numbered headers such as [abstraction_rule_reservoir_12] count as known. The text
  // for [my_notes] ends with a line feed right after "lines", so a suggestion added behind it
  // would fail the case.
  const Case cases[] = {
      {"[heat_transfr]", false,
       "line 3: the section header [heat_transfr] is known to neither program, so no reader "
       "takes its lines; did you mean [heat_transfer]?"},
      {"[Heat_Transfer]", false, "did you mean [heat_transfer]?"},
      {"[HEAT_TRANSFER]", false, "did you mean [heat_transfer]?"},
      {"[snowmodel]", false, "did you mean [snow_model]?"},
      {"[temperatur]", false, "did you mean [temperature]?"},
      // Nothing near: named without a guess.
      {"[my_notes]", false,
       "the section header [my_notes] is known to neither program, so no reader takes its "
       "lines\n"},
      {"[heat_transfer]", false, ""},
      {"[soil_model]", false, ""},  // the other program's soil
      {"[abstraction_rule_reservoir_12]", false, ""},
      {"[abstraction_rule_abstraction_3]", false, ""},
      {"[relative_humidity]", true, ""},  // an input named in [meteo_names]
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    console_.str("");
    modelobject& object = objectReading(std::string("[b]\n4\n") + c.header + "\n1 one\n");
    int value = 0;
    ASSERT_TRUE(object.findSection("[b]", true));
    object.readValue(value, "value in ");
    // A successful search is enough to make a header known to the run; nothing is read from the
    // section.
    if (c.searched) {
      ASSERT_TRUE(object.findSection(c.header, true));
    }
    object.controlFile.reset();
    // Each job its own name: the lines left unread say nothing of headers.
    warnAboutLinesLeftUnread(object.diagnostics, path());
    EXPECT_EQ(console().find("known to neither program"), std::string::npos) << console();
    warnAboutSectionHeaders(object.diagnostics, path());
    const std::string text = console();
    if (std::string(c.warning).empty()) {
      EXPECT_EQ(text.find("known to neither program"), std::string::npos) << text;
    } else {
      EXPECT_NE(text.find(c.warning), std::string::npos) << text;
      // The first and the last occurrence are the same place, so the header is named exactly once.
      EXPECT_EQ(text.find("known to neither"), text.rfind("known to neither")) << text;
    }
    forgetControlFileReading(path());
  }
}

// A section given twice (an edited copy pasted further down): every reader
// takes the first, so the second is named with the line of the first. A
// header no program knows is named as such however often it stands.
TEST_F(ControlFileTest, ASectionGivenASecondTimeIsNamedWithTheFirst) {
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> warnings;  // each once
  };
  const Case cases[] = {
      {"a read section pasted again", "[b]\n4\n[snow_model]\n1\n[b]\n5\n",
       {"line 5: the section [b] is given a second time; every reader takes the first (control "
        "file " + path() + ", line 1), so no reader takes the lines of this one"}},
      {"a section of a switched-off sub-model twice",
       "[b]\n4\n[heat_transfer]\n0\n[heat_transfer]\n1\n",
       {"line 5: the section [heat_transfer] is given a second time", "(control file " + path() +
        ", line 3)"}},
      {"three copies", "[b]\n4\n[b]\n5\n[b]\n6\n",
       {"line 3: the section [b] is given a second time", "line 5: the section [b] is given a "
        "second time"}},
      {"an unknown header twice", "[b]\n4\n[my_notes]\n1\n[my_notes]\n2\n",
       {"line 3: the section header [my_notes] is known to neither program",
        "line 5: the section header [my_notes] is known to neither program"}},
      {"every section once", "[b]\n4\n[snow_model]\n1\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    console_.str("");
    modelobject& object = objectReading(c.content);
    int value = 0;
    ASSERT_TRUE(object.findSection("[b]", true));
    object.readValue(value, "value in ");
    EXPECT_EQ(value, 4);  // the first copy
    object.controlFile.reset();
    warnAboutSectionHeaders(object.diagnostics, path());
    const std::string text = console();
    for (const std::string& warning : c.warnings) {
      EXPECT_NE(text.find(warning), std::string::npos) << text;
      // Equal first and last positions mean that the warning appears once and not again for the
      // same copy.
      EXPECT_EQ(text.find(warning), text.rfind(warning)) << text;
    }
    // The unknown header is told apart by the name of its case, so renaming that case changes what
    // is expected here. For it the phrase must be absent, although it has two warnings.
    EXPECT_EQ(text.find("given a second time") != std::string::npos,
              std::string(c.name) != "an unknown header twice" && !c.warnings.empty())
        << text;
    // Drops the record for this path, so that [b], searched in every round, starts each one as
    // new.
    forgetControlFileReading(path());
  }
}

// The sections are asked for against their order in the file. After the value of [second] the file
// stands behind [first], so a search that went on from there would not find it.
TEST_F(ControlFileTest, FindSectionStartsEverySearchAtTheTopOfTheFile) {
  modelobject& object = objectReading("[first]\n1 one\n[second]\n2 two\n");
  int value = 0;
  ASSERT_TRUE(object.findSection("[second]", true));
  object.readValue(value, "value in ");
  EXPECT_EQ(value, 2);
  ASSERT_TRUE(object.findSection("[first]", true));
  object.readValue(value, "value in ");
  EXPECT_EQ(value, 1);
}

TEST_F(ControlFileTest, MissingSectionStopsWithCode17WhenReported) {
  // The entry names the section looked for and the nearest one the file has.
  struct Case {
    const char* content;
    const char* hint;
  };
  // The second file does contain the header, but without a line end it does not count as found;
  // the hint then says so instead of naming the nearest section.
  const Case cases[] = {
      {"[a]\n1 x\n", "has no section [snow_model]; the nearest section it has is [a] (line 1)"},
      {"[a]\n[snow_model]", "ends with [snow_model] (line 2) without a line end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    console_.str("");
    modelobject& object = objectReading(c.content);
    EXPECT_EQ(thrownCode([&] { object.findSection("[snow_model]", true); }), 17);
    // A result of 0 from rfind with start position 0 means that the console text begins with this
    // message.
    EXPECT_EQ(console().rfind("error in control file, [snow_model]; (EOF)not found!\n", 0), 0U)
        << console();
    EXPECT_NE(console().find(c.hint), std::string::npos) << console();
  }
  // Read only after the loop, since it closes the stream both rounds write to. Each of the two
  // failures leaves one entry in the file, although the console shows a message and a hint.
  const std::vector<std::string> lines = fileLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("level=\"0\""), std::string::npos);
}

TEST_F(ControlFileTest, LongCommentAfterTheTokenIsSkippedWhole) {
  // The rest of the token's line is ignored however long it is; the values
  // start on the next line.
  modelobject& object =
      objectReading("[snow_model] " + std::string(5000, 'c') + " 9 9\n4 flow control\n");
  // The 5000 characters are more than the 2400 a value may have behind it on its line, so that
  // limit does not apply to the line of a header. The "9 9" at its end must not be taken as values
  // either.
  ASSERT_TRUE(object.findSection("[snow_model]", true));
  int value = 0;
  object.readValue(value, "flow control parameter for ");
  EXPECT_EQ(value, 4);
}

// The bound lies between 2399 and 2400 characters for the first word of any line the search passes
// over, not just for the header itself. Beyond it the search throws 17 even when called with
// false, because an overlong word is an error in the file and not a missing section.
TEST_F(ControlFileTest, FirstWordLongerThanTheLimitIsAControlFileError) {
  {
    // This reference lives in a block of its own, as the second call of objectReading destroys the
    // object behind it.
    modelobject& object = objectReading(std::string(2399, 'w') + "\n[snow_model]\n");
    EXPECT_TRUE(object.findSection("[snow_model]", true));
  }
  modelobject& object = objectReading(std::string(2400, 'w') + "\n[snow_model]\n");
  EXPECT_EQ(thrownCode([&] { object.findSection("[snow_model]", false); }), 17);
  EXPECT_NE(console().find("error in control file, [snow_model]; "), std::string::npos);
}

// --- values ------------------------------------------------------------------------

TEST_F(ControlFileTest, ValueLeavesTheRestOfItsLineInTheLineBuffer) {
  // A read takes the value and then the whole remainder of the line, line feed included, into
  // lineBuffer. The next read therefore starts on a fresh line and never meets the description:
  // after 5 the buffer holds "   description" and the line feed, and the next value is -12. The
  // return value is the number of values read.
  modelobject& object = objectReading("5   description\n-12 next\n2.5e3\tthird\n");
  int first = 0;
  EXPECT_EQ(object.readValue(first, "first value in "), 1);
  EXPECT_EQ(first, 5);
  EXPECT_EQ(object.lineBuffer, "   description\n");
  int second = 0;
  object.readValue(second, "second value in ");
  EXPECT_EQ(second, -12);
  EXPECT_EQ(object.lineBuffer, " next\n");
  double third = 0.0;
  object.readValue(third, "third value in ");
  EXPECT_DOUBLE_EQ(third, 2500.0);
  EXPECT_EQ(object.lineBuffer, "\tthird\n");
}

TEST_F(ControlFileTest, ValuesOfEveryKindAreReadAcrossLineFeeds) {
  // Blank lines and leading blanks before a value are skipped. 9000000000 does not fit a 32-bit
  // int and so needs the int64 form; a text value ends at the first blank, which leaves " the
  // grid" in the buffer.
  modelobject& object =
      objectReading("\n\n 9000000000 big\n  temperature.grd the grid\n12\tattached\n");
  std::int64_t big = 0;
  object.readValue(big, "big value in ");
  EXPECT_EQ(big, 9000000000LL);
  std::string word;
  object.readValue(word, "grid name in ");
  EXPECT_EQ(word, "temperature.grd");
  EXPECT_EQ(object.lineBuffer, " the grid\n");
  int attached = 0;
  object.readValue(attached, "attached value in ");
  EXPECT_EQ(attached, 12);
  EXPECT_EQ(object.lineBuffer, "\tattached\n");
}

// Unlike a section header, a value is complete without a line feed behind it; the rest of its line
// is then simply empty.
TEST_F(ControlFileTest, ValueOnALastLineWithoutLineFeed) {
  modelobject& object = objectReading("[snow_model]\n7");
  ASSERT_TRUE(object.findSection("[snow_model]", true));
  int value = 0;
  EXPECT_EQ(object.readValue(value, "flow control parameter for "), 1);
  EXPECT_EQ(value, 7);
  EXPECT_EQ(object.lineBuffer, "");
}

TEST_F(ControlFileTest, WordWhereANumberIsExpectedGivesTwoLevel4EntriesThen17) {
  modelobject& object = objectReading("[snow_model]\nabc flow control\n");
  ASSERT_TRUE(object.findSection("[snow_model]", true));
  int value = 0;
  EXPECT_EQ(thrownCode([&] { object.readValue(value, "flow control parameter for "); }), 17);
  // No description of the item or module is lost in the joined text: the item's name keeps its
  // trailing "for ", and the module's name runs straight into "not found!". The last line gives
  // the place, with that "for" left out.
  EXPECT_EQ(console(),
            "--> In .\n  Next line in Halvo control file: \n"
            "abc\n"
            "error in control file, flow control parameter for ; snow_modelnot found!\n"
            "control file " + path() + ", section [snow_model], line 2 (flow control parameter): "
            "the text found there is \"abc\"\n");
  // The five console lines stand for three entries in the file. Inside an entry a line feed is
  // written as ";" and ">" as "&gt;", which is why the expected file text differs from the console
  // text.
  const std::vector<std::string> lines = fileLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("level=\"4\" description= \"--&gt; In .;  Next line in Halvo control file: "),
            std::string::npos);
  EXPECT_NE(lines[1].find("level=\"4\" description= \"abc\""), std::string::npos);
  EXPECT_NE(lines[2].find("level=\"0\" description= \"error in control file, flow control "
                          "parameter for ; snow_modelnot found!"),
            std::string::npos);
}

TEST_F(ControlFileTest, UnreadableValuesStopWithCode17) {
  struct Case {
    const char* name;
    const char* content;
    int kind;  // 0 int, 1 int64, 2 double, 3 word
  };
  // Each case fails for its own reason: nothing left to read, no digit behind the sign, or a
  // number above the largest of its type, as 3000000000 is above 2147483647. Code 17 covers them
  // all.
  const Case cases[] = {
      {"int at the end of the file", "   \n", 0},
      {"sign without digits", "- 5\n", 0},
      {"int out of range", "3000000000 too big\n", 0},
      {"int64 out of range", "99999999999999999999 too big\n", 1},
      {"double from a word", "x1.5\n", 2},
      {"word at the end of the file", "\n\n", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    modelobject& object = objectReading(c.content);
    const int code = thrownCode([&] {
      int i = 0;
      std::int64_t l = 0;
      double d = 0.0;
      std::string w;
      // The type of the variable selects the form of readValue, so each kind needs a call of its
      // own.
      switch (c.kind) {
        case 0: object.readValue(i, "value in "); break;
        case 1: object.readValue(l, "value in "); break;
        case 2: object.readValue(d, "value in "); break;
        default: object.readValue(w, "value in "); break;
      }
    });
    EXPECT_EQ(code, 17);
  }
}

// An integer item is its whole word: a number in it that is no whole number
// the item can hold is refused with its place, not read up to its first
// character that cannot belong to an integer ("-1e30" as -1).
TEST_F(ControlFileTest, IntegersAreWholeWordsThatMustHoldAWholeNumberOfTheirType) {
  struct Case {
    const char* content;  // the second line of "[snow_model]\n..."
    int kind;             // 0 int, 1 int64, 2 two ints, 3 int of 0 to 1 with code 63
    long long expected;   // the value read (first of two), when `fatal` is empty
    const char* fatal;    // what the FATAL entry says after the place
  };
  const char* const anyInt = "accepted are whole numbers from -2147483648 to 2147483647";
  // Kind 3 shows two different refusals with the same code. "-1e30" is no whole number an int can
  // hold and gives "whole numbers from 0 to 1"; "2" is read as an int and then fails the range,
  // which gives "values from 0 to 1". In "4 -0.0 pair" the second value must be accepted as a
  // whole number, though only the first is compared.
  const Case cases[] = {
      {"-1e30 flow control\n", 0, 0, "the value -1e30 is out of range; "},
      {"1e30\n", 0, 0, "the value 1e30 is out of range; "},
      {"2.5 steps\n", 0, 0, "the value 2.5 is out of range; "},
      {"2147483648\n", 0, 0, "the value 2147483648 is out of range; "},
      {"-2147483649\n", 0, 0, "the value -2147483649 is out of range; "},
      {"3 1e30 row column\n", 2, 0, "the value 1e30 is out of range; "},
      {"9223372036854775808\n", 1, 0, "the value 9223372036854775808 is out of range; "},
      {"-1e30 flow control\n", 3, 0,
       "the value -1e30 is out of range; accepted are whole numbers from 0 to 1"},
      {"2 flow control\n", 3, 0, "the value 2 is out of range; accepted are values from 0 to 1"},
      // Whole numbers in other forms are read as what they are.
      {"5.0 steps\n", 0, 5, ""},
      {"1e3 steps\n", 0, 1000, ""},
      {"+7 steps\n", 0, 7, ""},
      {"-2147483648\n", 0, -2147483648LL, ""},
      {"9223372036854775807\n", 1, 9223372036854775807LL, ""},
      {"4 -0.0 pair\n", 2, 4, ""},
      {"1 flow control\n", 3, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    modelobject& object = objectReading(std::string("[snow_model]\n") + c.content);
    ASSERT_TRUE(object.findSection("[snow_model]", true));
    long long value = 0;
    const int code = thrownCode([&] {
      int i = 0;
      int second = 0;
      std::int64_t l = 0;
      switch (c.kind) {
        case 0: object.readValue(i, "flow control parameter for "); value = i; break;
        case 1: object.readValue(l, "flow control parameter for "); value = l; break;
        case 2: object.readTwoValues(i, second, "flow control parameter for "); value = i; break;
        default:
          object.readValue(i, "flow control parameter for ", range::between(0, 1), 63);
          value = i;
          break;
      }
    });
    if (std::string(c.fatal).empty()) {
      EXPECT_EQ(code, -1);  // nothing thrown
      EXPECT_EQ(value, c.expected);
    } else {
      // A read with a range throws the code handed to it, here 63, even when the word is no usable
      // integer at all; the other forms throw 17.
      EXPECT_EQ(code, c.kind == 3 ? 63 : 17);
      const std::vector<std::string> lines = fileLines();
      ASSERT_FALSE(lines.empty());
      // The place names the item without its trailing "for " or "in ": "flow control parameter for
      // " becomes "(flow control parameter)".
      std::string reason = std::string("control file ") + dir_.file("control.txt") +
                           ", section [snow_model], line 2 (flow control parameter): " + c.fatal;
      // Kinds 0 and 2 read plain ints and share the text of the full int range. Kind 3 has its own
      // range in the table, and for kind 1 only the part before the range is compared.
      if (c.kind == 0 || c.kind == 2) reason += anyInt;
      EXPECT_NE(lines.back().find(reason), std::string::npos) << lines.back();
      // fileLines has closed the stream, and the next round needs an open one to report to. Rounds
      // that throw nothing do not close it and keep theirs.
      diagnostics_ =
          std::make_unique<DiagnosticsStream>(console_, dir_.file("diag.xml"), kLevelDebug);
    }
  }
  // A word that only begins like a number is refused whole, naming its line.
  console_.str("");
  modelobject& object = objectReading("12x attached\n");
  int value = 0;
  EXPECT_EQ(thrownCode([&] { object.readValue(value, "value in "); }), 17);
  EXPECT_NE(console().find("line 1 (value): the value 12x is out of range"), std::string::npos)
      << console();
}

TEST_F(ControlFileTest, RealValuesNoArithmeticCanUseStopWithCode17NamingTheValue) {
  struct Case {
    const char* content;
    const char* shown;  // the value as the FATAL entry names it
    bool twoValues;
  };
  // The message shows the number as converted and not as written: "-Infinity" appears as "-inf",
  // and "1e400", beyond the largest double, as "inf". In the last case 1.5 is fine and the second
  // value alone stops the read.
  const Case cases[] = {
      {"nan    QBBini\n", "nan", false},
      {"inf    factor\n", "inf", false},
      {"-Infinity\n", "-inf", false},
      {"1e400  beyond a double\n", "inf", false},
      {"1.5 nan\n", "nan", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    modelobject& object = objectReading(c.content);
    double first = 0.0;
    double second = 0.0;
    const int code = thrownCode([&] {
      if (c.twoValues) {
        object.readTwoValues(first, second, "two values in ");
      } else {
        object.readValue(first, "catch factor for ");
      }
    });
    EXPECT_EQ(code, 17);
    const std::vector<std::string> lines = fileLines();
    ASSERT_FALSE(lines.empty());
    // Named as the range messages name a value: file, line and item.
    EXPECT_NE(lines.back().find(std::string("level=\"0\" description= \"control file ")),
              std::string::npos)
        << lines.back();
    EXPECT_NE(lines.back().find(std::string(", line 1 (") +
                                (c.twoValues ? "two values" : "catch factor") + "): the value " +
                                c.shown + " is not a finite number; accepted are finite values"),
              std::string::npos)
        << lines.back();
    // Replaces the stream that fileLines closed, so that the next round has one to write its entry
    // to.
    diagnostics_ = std::make_unique<DiagnosticsStream>(console_, dir_.file("diag.xml"), kLevelDebug);
  }
  // Tiny and large finite values are read as they are.
  modelobject& object = objectReading("1e-300 1e300\n");
  double tiny = 0.0;
  double large = 0.0;
  // The check refuses only what is not finite; size alone is no reason, and both values must come
  // back exactly.
  object.readTwoValues(tiny, large, "two values in ");
  EXPECT_EQ(tiny, 1e-300);
  EXPECT_EQ(large, 1e300);
}

TEST_F(ControlFileTest, TextsLongerThanTheirLimitAreRejectedNotCut) {
  struct Case {
    const char* name;
    std::string content;
    std::size_t limit;  // word limit; 0: read an int
    int code;
  };
  const std::string name100(100, 'n');
  const std::string path2400(2400, 'p');
  // The limits are inclusive: 100 characters for a name, 2400 for a file name and for the rest of
  // a line. The rest counts without its line feed: "5" with 2400 blanks just fits, while "5 " with
  // 2400 letters leaves 2401 characters and fails.
  const Case cases[] = {
      {"name of 100 characters", name100 + " name\n", kMaxNameLength, -1},
      {"name of 101 characters", name100 + "n name\n", kMaxNameLength, 17},
      {"file name of 2400 characters", path2400 + "\n", kMaxLineLength, -1},
      {"file name of 2401 characters", path2400 + "p\n", kMaxLineLength, 17},
      {"rest of line of 2400 characters", "5" + std::string(2400, ' ') + "\n", 0, -1},
      {"rest of line of 2401 characters", "5 " + std::string(2400, 'd') + "\n", 0, 17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    console_.str("");
    modelobject& object = objectReading(c.content);
    std::string word;
    int value = 0;
    const int code = thrownCode([&] {
      // A limit above 0 reads a word with that limit; 0 marks the cases that read an int and test
      // the length of what follows it.
      if (c.limit > 0) {
        object.readValue(word, "name of the result grid in ", c.limit);
      } else {
        object.readValue(value, "flow control parameter for ");
      }
    });
    EXPECT_EQ(code, c.code);
    if (c.code == 17) {
      EXPECT_NE(console().find("; snow_modelnot found!"), std::string::npos);
      EXPECT_LT(console().size(), 1000u);  // the message shows only the text's start
    } else if (c.limit > 0) {
      // An accepted word has exactly the length of its limit, so nothing was cut off at the end.
      EXPECT_EQ(word.size(), c.limit);
    }
  }
}

// The message shows the first 1007 characters and then the full length. The second search, for
// 1008 in a row, makes sure that not one more is shown.
TEST_F(ControlFileTest, LongWordAfterAFailedReadIsShownWithItsLength) {
  modelobject& object = objectReading(std::string(3000, 'z') + "\n");
  int value = 0;
  EXPECT_EQ(thrownCode([&] { object.readValue(value, "value in "); }), 17);
  EXPECT_NE(console().find(std::string(1007, 'z') + "... (3000 characters)"), std::string::npos);
  EXPECT_EQ(console().find(std::string(1008, 'z')), std::string::npos);
}

TEST_F(ControlFileTest, TwoValuesOfOneLine) {
  modelobject& object = objectReading("3 4 rows\n1.5 -2 numbers\nfile.grd 2 pair\n7 x bad\n");
  int row = 0;
  int column = 0;
  EXPECT_EQ(object.readTwoValues(row, column, "control_row/column in "), 2);
  EXPECT_EQ(row, 3);
  EXPECT_EQ(column, 4);
  EXPECT_EQ(object.lineBuffer, " rows\n");
  double a = 0.0;
  double b = 0.0;
  object.readTwoValues(a, b, "pair in ");
  EXPECT_DOUBLE_EQ(a, 1.5);
  EXPECT_DOUBLE_EQ(b, -2.0);
  std::string name;
  int code = 0;
  object.readTwoValues(name, code, "file and code in ");
  EXPECT_EQ(name, "file.grd");
  EXPECT_EQ(code, 2);
  EXPECT_EQ(object.lineBuffer, " pair\n");
  // A pair that cannot be read goes straight to the FATAL entry.
  EXPECT_EQ(thrownCode([&] { object.readTwoValues(row, column, "control_row/column in "); }), 17);
  // The whole console text is compared, which also shows that the two level 4 entries a single
  // readValue writes before its error are absent here.
  EXPECT_EQ(console(), "error in control file, control_row/column in ; snow_modelnot found!\n"
                       "control file " + path() + ", line 4 (control_row/column): the text found "
                       "there is \"x\"\n");
}

// A value that cannot be read names the user's file, the section, the line
// and what stands there: a word, the next section's header or nothing. A
// text value is no header either: a positional reader never reads past its
// section's end.
TEST_F(ControlFileTest, AValueThatCannotBeReadNamesWhatStandsInItsPlace) {
  struct Case {
    const char* content;
    bool text;  // the value is a text (a file name)
    const char* found;
  };
  const Case cases[] = {
      {"[snow_model]\n1\n\n  four   values\n", false,
       "line 4 (value): the text found there is \"four\""},
      {"[snow_model]\n1\n\n[next_section]\n2\n", false,
       "line 4 (value): the section ends before it; the next line is the header [next_section] of "
       "the next section"},
      {"[snow_model]\n1\n  [next_section]\nfile.asc\n", true,
       "line 3 (value): the section ends before it; the next line is the header [next_section] of "
       "the next section"},
      {"[snow_model]\n1\n   \n", false, "line 3 (value): the file ends before it"},
      {"[snow_model]\n1\n", true, "line 2 (value): the file ends before it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    console_.str("");
    modelobject& object = objectReading(c.content);
    ASSERT_TRUE(object.findSection("[snow_model]", true));
    int first = 0;
    object.readValue(first, "first in ");
    std::string name;
    double value = 0.0;
    EXPECT_EQ(thrownCode([&] {
                if (c.text) {
                  object.readValue(name, "value in ");
                } else {
                  object.readValue(value, "value in ");
                }
              }),
              17);
    EXPECT_NE(console().find("error in control file, value in ; snow_modelnot found!\ncontrol file " +
                             path() + ", section [snow_model], " + c.found),
              std::string::npos)
        << console();
  }
}

TEST_F(ControlFileTest, ConstructorsCanMixTheirOwnLineReads) {
  modelobject& object = objectReading("[snow_model]\n1 2 3 own line\n5 next value\n");
  ASSERT_TRUE(object.findSection("[snow_model]", true));
  int a = 0, b = 0, c = 0;
  // Reading directly from the file stops behind the 3, in the middle of the line. readRestOfLine
  // must follow, or the next readValue would meet "own line" where it expects a number.
  ASSERT_EQ(std::fscanf(object.controlFile.get(), "%d%d%d", &a, &b, &c), 3);
  object.readRestOfLine(object.restOfLine, "own line in ");
  EXPECT_EQ(object.restOfLine, " own line\n");
  int value = 0;
  object.readValue(value, "next value in ");
  EXPECT_EQ(value, 5);
}

TEST_F(ControlFileTest, OpeningAMissingControlFileStopsWithCode28) {
  // Constructing the object does not open the file, so a missing one shows only at
  // openControlFile.
  modelobject object(diagnostics_.get(), dir_.file("absent.txt"), outsideRun_);
  EXPECT_EQ(thrownCode([&] { object.openControlFile(); }), 28);
  EXPECT_EQ(console(), "error opening " + dir_.file("absent.txt") + "\n");
  console_.str("");
  // A path over 2400 characters is refused as a control file error with 17, and not as a file that
  // cannot be opened with 28.
  modelobject tooLong(diagnostics_.get(), std::string(2401, 'p'), outsideRun_);
  EXPECT_EQ(thrownCode([&] { tooLong.openControlFile(); }), 17);
  EXPECT_NE(console().find("error in control file, path of the control file for ; "),
            std::string::npos);
}

TEST_F(ControlFileTest, FileErrorsCarryTheirCodes) {
  modelobject object(diagnostics_.get(), "unused", outsideRun_);
  // The second argument of throwWriteError is both the code thrown and the number in the message.
  // For throwReadError it appears only in the message, here 3, while the code thrown is 19.
  EXPECT_EQ(thrownCode([&] { object.throwWriteError("out.grd", 18); }), 18);
  EXPECT_EQ(thrownCode([&] { object.throwReadError("in.grd", 3); }), 19);
  EXPECT_EQ(console(), "write error out.grd ! (18)\nread error in.grd ! (3)\n");
  console_.str("");
  // Needs no object and writes nothing; the code 150 is all the caller gets.
  EXPECT_EQ(thrownCode([] { throwInvalidDate(); }), 150);
  EXPECT_EQ(console(), "");
}

// --- running statistic -----------------------------------------------------------------

TEST(RunningStatistic, WeightedCountMinMaxSumMeanAndStandardDeviation) {
  struct Case {
    const char* name;
    std::vector<double> values;
    std::vector<double> weights;
    double lowerBound;
    double count, min, max, sum, mean, sd;
  };
  const double none = -9999.0;
  // The count is the sum of the weights, and the squared deviations are divided by the count less
  // 1. For 2 and 4 with weights of 1.5 the count is 3, the sum 9 and the mean 3; the squares add
  // up to 1.5 + 1.5 = 3, and 3 / 2 gives a deviation of sqrt(1.5). Without values the mean is
  // -9999, and so is the deviation in the cases with a count of 2 or less.
  const Case cases[] = {
      {"1, 2, 3", {1, 2, 3}, {1, 1, 1}, none, 3, 1, 3, 6, 2, 1},
      {"descending", {3, 2, 1}, {1, 1, 1}, none, 3, 1, 3, 6, 2, 1},
      {"two values", {1, 2}, {1, 1}, none, 2, 1, 2, 3, 1.5, none},
      {"no values", {}, {}, none, 0, 0, 0, 0, none, none},
      {"half weights seed min and max with the first value", {5, 7}, {0.5, 0.5}, none,
       1, 5, 7, 6, 6, none},
      {"value at lowerBound + 1 not counted", {1, 4, 6, 8}, {1, 1, 1, 1}, 0, 3, 4, 8, 18, 6, 2},
      {"nodata not counted", {-9999, 10, 20, 30}, {1, 1, 1, 1}, none, 3, 10, 30, 60, 20, 10},
      {"weighted", {2, 4}, {1.5, 1.5}, none, 3, 2, 4, 9, 3, std::sqrt(1.5)},
      {"not a number not counted", {std::nan(""), 1, 2, 3}, {1, 1, 1, 1}, none, 3, 1, 3, 6, 2, 1},
      {"constant far from zero", {100000.1, 100000.1, 100000.1}, {1, 1, 1}, none, 3, 100000.1,
       100000.1, 300000.3, 100000.1, 0},
  };
  RunFiles outsideRun;
  // One object serves all cases, so each round has to start with resetStatistics. No diagnostics
  // stream is given, since these calls are not expected to report anything.
  modelobject object(nullptr, "unused", outsideRun);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Sets the bound as well as clearing the sums. With a bound of 0 the value 1 is still left
    // out, and 4, 6 and 8 give a count of 3 and a mean of 6.
    object.resetStatistics(c.lowerBound);
    for (std::size_t i = 0; i < c.values.size(); ++i) object.addToStatistics(c.values[i], c.weights[i]);
    double count, min, max, sum, mean, sd;
    object.getStatistics(count, min, max, sum, mean, sd);
    EXPECT_DOUBLE_EQ(count, c.count);
    EXPECT_DOUBLE_EQ(min, c.min);
    EXPECT_DOUBLE_EQ(max, c.max);
    EXPECT_NEAR(sum, c.sum, 1e-9);
    EXPECT_NEAR(mean, c.mean, 1e-9);
    // The narrow tolerance matters for the constant 100000.1. Its squares are near 1e10, where
    // rounding alone reaches about 1e-6, so a deviation taken from the difference of two large
    // sums could miss 0 by far more than 1e-9.
    EXPECT_NEAR(sd, c.sd, 1e-9);
  }
}

TEST(RunningStatistic, ResetForgetsEarlierValues) {
  RunFiles outsideRun;
  modelobject object(nullptr, "unused", outsideRun);
  object.resetStatistics(-9999.0);
  // Both early values lie outside 10 to 12, so either of them, if kept, would show in the minimum,
  // the maximum or the sum.
  object.addToStatistics(-50.0, 1.0);
  object.addToStatistics(500.0, 1.0);
  object.resetStatistics(-9999.0);
  for (double v : {10.0, 11.0, 12.0}) object.addToStatistics(v, 1.0);
  double count, min, max, sum, mean, sd;
  object.getStatistics(count, min, max, sum, mean, sd);
  EXPECT_DOUBLE_EQ(min, 10.0);
  EXPECT_DOUBLE_EQ(max, 12.0);
  EXPECT_DOUBLE_EQ(sum, 33.0);
}

// --- small helpers ----------------------------------------------------------------------

TEST(InterpolateLinear, StraightLineThroughTwoPointsWithoutClamping) {
  struct Case {
    double x1, y1, x2, y2, x, expected;
  };
  // With x1 equal to x2 the slope would divide by zero, so y1 is the result. Elsewhere the line
  // goes on beyond its points: from (0, 0) to (10, 100) the slope is 10, which gives 150 at 15 and
  // -50 at -5.
  const Case cases[] = {
      {0, 10, 0, 20, 5, 10},      // no interval: y1
      {0, 0, 10, 100, 15, 150},   // beyond x2
      {0, 0, 10, 100, -5, -50},   // before x1
      {2, 4, 6, -4, 3, 2},        // falling line
      {10, 1, 0, 3, 10, 1},       // points given from right to left
  };
  RunFiles outsideRun;
  modelobject object(nullptr, "unused", outsideRun);
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(object.interpolateLinear(c.x1, c.y1, c.x2, c.y2, c.x), c.expected);
  }
}

TEST(ModelTime, EndTimeAndItsKey) {
  RunFiles outsideRun;
  modelobject object(nullptr, "unused", outsideRun);
  // The arguments run from year to hour, the reverse of the members of ModelDate. Hour 24 stays
  // hour 24 of 31 December and is not turned into hour 0 of the next day.
  object.setEndTime(2000, 12, 31, 24);
  EXPECT_EQ(object.endDateKey, 186100774);
  EXPECT_EQ(object.endDate.hour, 24);
  EXPECT_EQ(object.endDate.day, 31);
  EXPECT_EQ(object.endDate.month, 12);
  EXPECT_EQ(object.endDate.year, 2000);
}

TEST(ModelTime, DateKeyGrowsWithTheDate) {
  // Neighbouring dates across hour 24, month and year ends.
  const ModelDate dates[] = {
      {0, 1, 1, 1999},  {24, 31, 12, 1999}, {0, 1, 1, 2000},  {23, 1, 1, 2000},
      {24, 1, 1, 2000}, {0, 2, 1, 2000},    {24, 31, 1, 2000}, {0, 1, 2, 2000},
      {24, 29, 2, 2000}, {0, 1, 3, 2000},   {24, 31, 12, 2000}, {0, 1, 1, 2001},
  };
  // Comparing neighbours is enough to order the whole list. The key keeps hour 24 of a day below
  // hour 0 of the next, although hoursSinceEpoch gives both the same hour; the two therefore
  // cannot stand in for each other when dates are tested for equality.
  for (std::size_t i = 1; i < std::size(dates); ++i) {
    EXPECT_LT(dateKey(dates[i - 1]), dateKey(dates[i])) << "at " << i;
  }
}

TEST(ModelTime, HoursBetweenDatesAcrossDayMonthAndLeapYearEnds) {
  struct Case {
    ModelDate from;
    ModelDate to;
    std::int64_t hours;
  };
  // Dates are written as hour, day, month, year. From 28 February to 1 March 2004 there are two
  // days, 48 hours, because of the 29th; in 2003 there is one. 8760 is 365 times 24.
  const Case cases[] = {
      {{24, 1, 1, 2003}, {24, 2, 1, 2003}, 24},
      {{24, 1, 1, 2003}, {0, 2, 1, 2003}, 0},      // hour 24 is hour 0 of the next day
      {{24, 31, 12, 2002}, {24, 1, 1, 2003}, 24},
      {{0, 28, 2, 2004}, {0, 1, 3, 2004}, 48},     // 29 February
      {{0, 28, 2, 2003}, {0, 1, 3, 2003}, 24},
      {{0, 28, 2, 1900}, {0, 1, 3, 1900}, 24},     // no leap day in 1900
      {{0, 28, 2, 2000}, {0, 1, 3, 2000}, 48},
      {{0, 1, 1, 2003}, {0, 1, 1, 2004}, 8760},
      {{24, 3, 1, 2003}, {24, 1, 1, 2003}, -48},  // records out of order
  };
  for (const Case& c : cases) {
    // Only differences are compared, so the test does not depend on where the epoch lies. The
    // result is signed: a later date as the start gives a negative number of hours.
    EXPECT_EQ(hoursSinceEpoch(c.to) - hoursSinceEpoch(c.from), c.hours)
        << dateWithHourText(c.from);
  }
}

TEST(ModelTime, MessagesWriteADateAsDayMonthYearWithoutLeadingZerosAndItsHourBehind) {
  struct Case {
    ModelDate date;
    const char* text;
    const char* withHour;
  };
  // Nothing is padded, not even a year of three digits, and hours 0 and 24 are both written as
  // they are.
  const Case cases[] = {
      {{24, 2, 1, 2003}, "2.1.2003", "2.1.2003 24 h"},
      {{0, 31, 12, 1999}, "31.12.1999", "31.12.1999 0 h"},
      {{6, 9, 10, 850}, "9.10.850", "9.10.850 6 h"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dateText(c.date), c.text);
    EXPECT_EQ(dateWithHourText(c.date), c.withHour);
  }
}

TEST_F(ControlFileTest, ModelLogAppendsTimeStampedLinesInTheWorkingDirectory) {
  const auto previous = std::filesystem::current_path();
  // The log goes to the working directory under a name that ends in the rank, so the test moves
  // into its temporary folder and returns before it checks anything.
  std::filesystem::current_path(dir_.path());
  modelobject object(diagnostics_.get(), "unused", outsideRun_);
  object.appendToModelLog(0, "soil water at start 12.5");
  object.appendToModelLog(7, "second note");
  modelobject otherRank(diagnostics_.get(), "unused", outsideRun_);
  // The object with rank 1 must write nothing: its text is not among the expected lines, and no
  // modell_1.log may appear.
  otherRank.mpiRank = 1;
  otherRank.appendToModelLog(0, "not written");
  std::filesystem::current_path(previous);

  const std::string log = halvo_test::readTextFile(dir_.file("modell_0.log"));
  // Each entry is a time stamp on a line of its own, followed by a line with a colon and the text.
  // The day of the month may be padded with a blank, hence the blank in its first character class.
  const std::string expected(
      "[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\\d \\d{2}:\\d{2}:\\d{2} \\d{4}\n: soil water at start "
      "12.5\n"
      "[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\\d \\d{2}:\\d{2}:\\d{2} \\d{4}\n: second note\n");
  EXPECT_TRUE(halvo_test::matchesPattern(log, expected)) << log;
  EXPECT_FALSE(std::filesystem::exists(dir_.file("modell_1.log")));
}

TEST_F(ControlFileTest, DeleteModuleWritesADebugEntryAndReleasesTheBuffers) {
  modelobject& object = objectReading("[snow_model]\n5 x\n");
  object.findSection("[snow_model]", true);
  int value = 0;
  // Leaves " x" in lineBuffer, so that the later check for an empty buffer has something to prove.
  object.readValue(value, "value in ");
  // The object itself remains after this call and can still be examined; only its buffers and its
  // NetCDF reader and writer are gone.
  object.deleteModule();
  EXPECT_EQ(console(), "deleting module snow_model\n");
  EXPECT_TRUE(object.lineBuffer.empty());
  EXPECT_EQ(object.netCdfWriter, nullptr);
  EXPECT_EQ(object.netCdfReader, nullptr);
  const std::vector<std::string> lines = fileLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("level=\"4\" description= \"deleting module snow_model\""),
            std::string::npos);
}

TEST(CopyGridWhereValid, CopiesModelCellsOfTheValidColumnRanges) {
  GridRegistry registry;
  RunFiles outsideRun;
  modelobject object(nullptr, "unused", outsideRun);
  object.nrows = 3;
  object.ncols = 4;
  object.gridRegistry = &registry;
  // Rows and columns count from 1, so three rows need four entries and entry 0 is unused. Both
  // ends of a range belong to it: {2, 3} covers two columns, and {1, 0} covers none.
  std::vector<ColumnRange> ranges(4);
  ranges[1] = {1, 4};
  ranges[2] = {2, 3};
  ranges[3] = {1, 0};  // no model cells in this row
  // The object gets a bare pointer into the vector, which therefore has to stay alive and
  // unchanged in size while the object uses it.
  object.validColumnRange = ranges.data();

  OwnedGrid source(nullptr, 3, 4);
  OwnedGrid mask(nullptr, 3, 4);
  OwnedGrid target(nullptr, 3, 4);
  source.fill(7.0);
  mask.fill(1.0);
  mask[1][2] = -9999.0;  // outside the model domain
  target.fill(-1.0);
  // The registry is given the address of the data while the OwnedGrid variables keep ownership.
  // The indices 3 and 4 are the codes by which the copy finds its source and its mask.
  registry[3].data = source.get();
  registry[4].data = mask.get();

  object.copyGridWhereValid(3, 4, 0.0, nullptr);  // nothing to do, nothing touched
  // A cell is copied when its column lies in the range of its row and its mask value passes the
  // limit 0.0. In row 1 all four columns are in range, but column 2 has -9999 in the mask and
  // keeps its -1.
  object.copyGridWhereValid(3, 4, 0.0, target.get());
  const double expected[4][5] = {{},
                                 {-1, 7, -1, 7, 7},
                                 {-1, -1, 7, 7, -1},
                                 {-1, -1, -1, -1, -1}};
  for (int r = 1; r <= 3; ++r) {
    // Starts at column 0, which is no model cell, to see that nothing is written to the left of
    // the first column either.
    for (int c = 0; c <= 4; ++c) {
      EXPECT_EQ(target[r][c], expected[r][c]) << r << "," << c;
    }
  }
}

}  // namespace
