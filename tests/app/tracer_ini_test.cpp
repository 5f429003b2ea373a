/*
 * Checks how the tracer definitions of a control file are read, from the number of tracers to the
 * values of each tracer line. tracerLine supplies one good line in which a test swaps a single
 * item, and TracerRead puts such lines into a temporary control file, runs the reader on it in its
 * constructor and keeps the error code, count, table and messages for the expectations. Good input
 * has to give code 0 and a filled table. Faulty input has to give its own code and message and
 * leave count and table as they were before the read.
 */
#include "app/tracer_ini.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/run_files.h"
#include "support/captured_diagnostics.h"
#include "support/test_support.h"

namespace {

using halvo_test::CapturedDiagnostics;
using halvo_test::TempDir;
using halvo_test::writeTextFile;

// A complete tracer line with `replace` substituted for `original`.
std::string tracerLine(const std::string& original = "", const std::string& replace = "") {
  std::string line =
      "Chloride non_radioactive evaporating min_conc = 0.5 max_conc = 200 mg/l soilini = 1.5 "
      "gwini = 2.5 statcode = 2001 gridcode = 3 path = /out/ statext = sta gridext = grd";
  if (!original.empty()) {
    // The first occurrence is the one replaced, so `original` has to be long enough to hit the
    // wanted item: "conc = " would change min_conc, which stands before max_conc.
    const std::size_t at = line.find(original);
    // An EXPECT, since an ASSERT returns without a value and does not compile in a function that
    // returns a string.
    EXPECT_NE(at, std::string::npos) << original;
    // std::string::replace throws when given npos, so an `original` that is not in the line
    // returns the line unchanged, with the failure already recorded above.
    if (at != std::string::npos) line.replace(at, original.size(), replace);
  }
  return line;
}

// Reads the tracer definitions of a control file holding `section` (the body
// of [substance_transport], or no section when it is empty).
struct TracerRead {
  // With withSection false both the header and `section` are left out, and the file goes straight
  // from [model_time] to [next_section].
  explicit TracerRead(const std::string& section, bool withSection = true) {
    const std::string path = folder.file("t.ctl");
    // A section before and one after make the reader find its own header and not simply take the
    // first lines. `section` has to end in a newline for [next_section] to start a line of its
    // own.
    writeTextFile(path, "[model_time]\n0\n" +
                            (withSection ? "[substance_transport]\n" + section : std::string()) +
                            "[next_section]\n1\n");
    // The reader writes its results into error, count and table during construction, so they can
    // be checked as soon as TracerRead exists.
    tracers = std::make_unique<tracer_ini_class>(error, diagnostics.get(), path, count, table,
                                                 outsideRun);
  }
  // The destructor body runs before any member is destroyed, so deleteModule still finds count,
  // table, diagnostics and the folder alive.
  ~TracerRead() { tracers->deleteModule(); }

  TempDir folder;
  CapturedDiagnostics diagnostics;
  // Starts at a value that is not success, so a 0 seen by a test was written by the reader.
  int error = -1;
  int count = -1;                       // stays -1 unless the read succeeds
  TracerDefinition* table = nullptr;
  RunFiles outsideRun;  // the record of what the reader reads, which no run asks
  // Declared last and therefore destroyed first, before the members that were handed to its
  // constructor.
  std::unique_ptr<tracer_ini_class> tracers;
};

TEST(TracerDefinitions, TwoTracersWithTheirValues) {
  // The second line varies the spelling as well as the order: "12.5d" has no blank before its
  // unit, "soilini=3" none around the equals sign, and the unit is written "Kg/Kg".
  TracerRead read("2   number of tracers\n" + tracerLine() + "\n" +
                  "N radioactive gridext = asc half_time = 12.5d non_evaporating gwini = 0 "
                  "soilini=3 max_conc = 1 Kg/Kg min_conc = -1 statcode = 4005 "
                  "path = out/n/ gridcode = 0 statext = txt\n");
  ASSERT_EQ(read.error, 0) << read.diagnostics.text();
  ASSERT_EQ(read.count, 2);
  ASSERT_NE(read.table, nullptr);
  // Entries are numbered from 1 like the tracers in the messages, so table[1] is the first tracer
  // line.
  const TracerDefinition& chloride = read.table[1];
  // The name is cut to its first three characters and put in lower case: "Chloride" becomes "chl".
  EXPECT_EQ(chloride.name, "chl");
  EXPECT_EQ(chloride.radioactive, 0);
  // A non-radioactive tracer has no half_time in its line and gets this constant in its place.
  EXPECT_EQ(chloride.halfTime, kNoHalfLife);
  EXPECT_EQ(chloride.evaporating, 1);
  EXPECT_EQ(chloride.minConc, 0.5);
  EXPECT_EQ(chloride.maxConc, 200.0);
  EXPECT_EQ(chloride.soilIni, 1.5);
  EXPECT_EQ(chloride.gwIni, 2.5);
  EXPECT_EQ(chloride.statCode, 2001);
  EXPECT_EQ(chloride.gridCode, 3);
  EXPECT_EQ(chloride.path, "/out/");
  EXPECT_EQ(chloride.statExt, "sta");
  EXPECT_EQ(chloride.gridExt, "grd");
  EXPECT_EQ(chloride.decayFactor, 0.0);

  // Keywords in another order, a name shorter than three characters.
  const TracerDefinition& n = read.table[2];
  // Short names are filled up with underscores to three characters, so "N" becomes "n__".
  EXPECT_EQ(n.name, "n__");
  EXPECT_EQ(n.radioactive, 1);
  EXPECT_EQ(n.halfTime, 12.5);
  EXPECT_EQ(n.evaporating, 0);
  EXPECT_EQ(n.minConc, -1.0);
  EXPECT_EQ(n.maxConc, 1.0);
  EXPECT_EQ(n.soilIni, 3.0);
  EXPECT_EQ(n.statCode, 4005);
  EXPECT_EQ(n.path, "out/n/");
  EXPECT_EQ(n.statExt, "txt");
  EXPECT_EQ(n.gridExt, "asc");

  const std::string messages = read.diagnostics.text();
  EXPECT_NE(messages.find("reading parameters for tracer 1 ..."), std::string::npos);
  EXPECT_NE(messages.find("reading parameters for tracer 2 ..."), std::string::npos);
}

TEST(TracerDefinitions, CountOfZeroGivesNoTableAndReadsNoLines) {
  // The line after the count is not a tracer line and must not be read.
  TracerRead read("0\nthis is no tracer line\n");
  EXPECT_EQ(read.error, 0) << read.diagnostics.text();
  EXPECT_EQ(read.count, 0);
  EXPECT_EQ(read.table, nullptr);
  // A negative count is no count of tracers.
  TracerRead negative("-3\nthis is no tracer line\n");
  // The same code as for a missing section or an unreadable count; the message tells them apart.
  EXPECT_EQ(negative.error, 17);
  EXPECT_TRUE(halvo_test::contains(negative.diagnostics.text(),
                                   "number of tracers): the value -3 is out of range"))
      << negative.diagnostics.text();
}

TEST(TracerDefinitions, MaxConcUnits) {
  // The value is kept, the unit is not; no unit counts as kg/kg.
  for (const char* unit : {"mg/l", "g/l", "kg/kg", "Kg/Kg"}) {
    TracerRead read("1\n" + tracerLine("max_conc = 200 mg/l", "max_conc = 7 " + std::string(unit)) +
                    "\n");
    EXPECT_EQ(read.error, 0) << unit << read.diagnostics.text();
    ASSERT_EQ(read.count, 1) << unit;
    EXPECT_EQ(read.table[1].maxConc, 7.0) << unit;
  }
  // Without unit at the end of the line.
  std::string line = tracerLine("max_conc = 200 mg/l ", "");
  TracerRead last("1\n" + line + " max_conc = 9\n");
  EXPECT_EQ(last.error, 0) << last.diagnostics.text();
  ASSERT_EQ(last.count, 1);
  EXPECT_EQ(last.table[1].maxConc, 9.0);
}

// Each key is looked for from the start of the line: of a key given twice
// the first counts, and a WARNING names it and the value taken.
TEST(TracerDefinitions, AKeyGivenTwiceTakesTheFirstWithAWarning) {
  TracerRead read("1\n" + tracerLine() + " soilini = 9\n");
  ASSERT_EQ(read.error, 0) << read.diagnostics.text();
  ASSERT_EQ(read.count, 1);
  EXPECT_EQ(read.table[1].soilIni, 1.5);
  EXPECT_TRUE(read.diagnostics.hasEntry(
      kLevelWarning, "control file " + read.folder.file("t.ctl") +
                         ", section [substance_transport], line 5, tracer 1 (soilini): the key "
                         "soilini is given a second time (first in control file " +
                         read.folder.file("t.ctl") +
                         ", the first soilini item of line 5); the run takes the value of the "
                         "first soilini item of line 5, &quot;1.5&quot;, and passes over that of "
                         "the second soilini item of line 5"))
      << read.diagnostics.text();
}

// A key is a whole word, as every reader of keys finds it: the name
// "gwini_Cl" holds no key "gwini", "xmin_conc" no "min_conc".
TEST(TracerDefinitions, KeysAreWholeWords) {
  // The second replace overwrites the eight letters of "Chloride". The line then holds "gwini" and
  // "min_conc" inside longer words ahead of the real keys, and a plain substring search would stop
  // at those, taking 9 for min_conc.
  TracerRead read("1\n" + tracerLine("min_conc = 0.5", "xmin_conc = 9 min_conc = 0.5")
                               .replace(0, 8, "gwini_Cl"));
  ASSERT_EQ(read.error, 0) << read.diagnostics.text();
  ASSERT_EQ(read.count, 1);
  EXPECT_EQ(read.table[1].minConc, 0.5);
  EXPECT_EQ(read.table[1].gwIni, 2.5);
  EXPECT_EQ(read.table[1].path, "/out/");
}

// Faults of the section as a whole.
TEST(TracerDefinitions, SectionFaults) {
  struct Case {
    const char* what;
    std::string section;
    bool withSection;
    int code;
    const char* message;
  };
  // "ten tracers" has no tracer lines after its count and still gives 58, not 56, so the limit is
  // tested before any line is read. "Chloride" and "chlorine" differ as written but both shorten
  // to "chl", which is the name that has to be unique.
  const std::vector<Case> cases = {
      {"no section", "", false, 17, "[substance_transport]"},
      {"unreadable count", "many\n", true, 17, "number of tracers"},
      {"ten tracers", "10\n", true, 58, "not more than 9 tracer species are allowed"},
      {"two names alike", "2\n" + tracerLine() + "\n" + tracerLine("Chloride", "chlorine") + "\n",
       true, 59,
       "substance #2 and substance #1 have the same\nfirst 3 chars (lowercase) in its name "
       "(chl <-> chl)"},
      {"file ends before the second line", "2\n" + tracerLine(), true, 56,
       "error reading parameters for tracer 2"},
  };
  for (const Case& c : cases) {
    TracerRead read(c.section, c.withSection);
    EXPECT_EQ(read.error, c.code) << c.what;
    // A failed read leaves count at -1 and the table null, even when the first tracer line was
    // good, as with two names alike.
    EXPECT_EQ(read.count, -1) << c.what;
    EXPECT_EQ(read.table, nullptr) << c.what;
    EXPECT_NE(read.diagnostics.text().find(c.message), std::string::npos)
        << c.what << "\n" << read.diagnostics.text();
  }
}

// Builds the reader directly, because TracerRead always writes the control file first.
TEST(TracerDefinitions, MissingControlFileIs28) {
  CapturedDiagnostics diagnostics;
  // Starts at 0, the code of success, so the 28 can only come from the reader.
  int error = 0;
  int count = -1;
  TracerDefinition* table = nullptr;
  RunFiles outsideRun;
  tracer_ini_class tracers(error, diagnostics.get(), "/nonexistent/t.ctl", count, table,
                           outsideRun);
  EXPECT_EQ(error, 28);
  EXPECT_EQ(count, -1);
  EXPECT_NE(diagnostics.text().find("error opening /nonexistent/t.ctl"), std::string::npos);
}

// Faults of one tracer line: every one is code 56 with its own message.
TEST(TracerDefinitions, LineFaultsAreCode56) {
  // `original` and `replace` go to tracerLine, an empty `replace` removing the item; `message` is
  // a part of the expected text, not all of it.
  struct Case {
    std::string original;
    std::string replace;
    const char* message;
  };
  const std::string radioactive = "radioactive half_time = 12.5 d";
  // Each row spoils one item of a line that otherwise reads without error, so the code and message
  // come from that item. Blanks matter for some keys: "statcode= 2001" and "statext=sta" count as
  // missing keys, while "soilini=3" is accepted in the test of two tracers. 99999999999 is a
  // well-formed number but lies above 2147483647, the largest 32-bit int, and has to be refused
  // rather than wrapped. " gridext = " ends the line, so its key is found but has no value.
  const std::vector<Case> cases = {
      {"non_radioactive", "", "need a key word \"radioactive\" or \"non_radioactive\""},
      {"non_radioactive", "radioactive",
       "error in tracer_info_table tracer 1: need a \"half_time = xxxx d\" sequence!"},
      {"non_radioactive", "radioactive half_time 3 d",
       "error reading half_time for tracer 1: no \"half_time =\" found!"},
      {"non_radioactive", "radioactive half_time = d", "error reading half_time for tracer 1"},
      {"non_radioactive", "radioactive half_time = 12.5 days",
       "error reading half_time for tracer 1: no \"d\" for measure found!"},
      {"non_radioactive", "radioactive half_time = 0 d",
       "error in half_time for tracer 1: must be greater than 0!"},
      {"non_radioactive", "radioactive half_time = -2d",
       "error in half_time for tracer 1: must be greater than 0!"},
      {" evaporating", "", "need a key word \"evaporating\" or \"non_evaporating\""},
      {"min_conc = 0.5", "", "need a key word \"min_conc = xxxx\""},
      {"min_conc = 0.5", "min_conc 0.5", "error reading min_conc for tracer 1: no \"min_conc =\""},
      {"min_conc = 0.5", "min_conc = low", "error reading min_conc for tracer 1"},
      {"max_conc = 200 mg/l", "", "need a key word \"max_conc = xxxx\""},
      // A max_conc that cannot be read is an error, not a silent 0.
      {"max_conc = 200 mg/l", "max_conc = high mg/l", "error reading max_conc for tracer 1"},
      {"max_conc = 200 mg/l", "max_conc = 200 mmol/l",
       "wrong measure (only mg/l, g/l or kg/kg resp. no measure are allowed!)\nread here: mmol/l"},
      {"soilini = 1.5", "soilini = ?", "error reading soilini for tracer 1!"},
      {"gwini = 2.5", "", "need a key word \"gwini = xxxx\""},
      {"gwini = 2.5", "gwini = x", "error reading gwini for tracer 1!"},
      {"statcode = 2001", "statcode= 2001", "error reading statcode for tracer 1:\nneed a key word"},
      {"statcode = 2001", "statcode = many", "error reading statcode for tracer 1!"},
      {"statcode = 2001", "statcode = 99999999999", "error reading statcode for tracer 1!"},
      {"gridcode = 3", "gridcode 3", "error reading gridcode for tracer 1:\nneed a key word"},
      {"path = /out/", "", "error reading path for tracer 1:\nneed a key word \"path = xxxx\""},
      {"statext = sta", "statext=sta", "error reading statext for tracer 1:\nneed a key word"},
      {" gridext = grd", " gridext = ", "error reading gridext for tracer 1!"},
  };
  for (const Case& c : cases) {
    const std::string line = tracerLine(c.original, c.replace);
    TracerRead read("1\n" + line + "\n");
    EXPECT_EQ(read.error, 56) << line;
    EXPECT_EQ(read.count, -1) << line;
    EXPECT_NE(read.diagnostics.text().find(c.message), std::string::npos)
        << line << "\n" << read.diagnostics.text();
  }
}

}  // namespace
