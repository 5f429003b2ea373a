// Both programs on the example basin (three days of its weather) with one
// input made wrong: each run stops with the code of that input and a FATAL
// entry in the diagnostics file that names the file, section or key and the
// value, and none crashes, reports to a sanitizer or ends with exit 0 and
// NaN in its outputs.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/bad_input_basin.h"
#include "support/test_support.h"

namespace {

using halvo_test::BadInputBasin;
using halvo_test::BadInputRun;
using halvo_test::contains;
using halvo_test::kControl;
using halvo_test::kTopmodelControl;
using halvo_test::Program;
using halvo_test::readTextFile;
using halvo_test::setFirstBasinCell;
using halvo_test::withGridCells;
using halvo_test::writeTextFile;

// Every value of a grid file replaced by the nodata value.
void makeAllNodata(BadInputBasin& basin, const std::string& grid) {
  // The old text is read in full before writeTextFile starts, because a call's arguments are
  // evaluated first, so reading and overwriting the same path does not clash. The callback ignores
  // row, column and old value, so cells outside the basin change as well.
  writeTextFile(basin.file(grid),
                withGridCells(readTextFile(basin.file(grid)),
                              [](int, int, const std::string&) { return "-9999"; }));
}

// Two lines of a file exchanged: `first` and the line that follows it.
void swapWithNextLine(BadInputBasin& basin, const std::string& name, const std::string& first) {
  std::string text = readTextFile(basin.file(name));
  // The search takes the first match anywhere in the text, not just at the start of a line.
  // `first` must therefore begin its line and occur nowhere earlier; if it matched in mid-line,
  // only the tail of that line would change places.
  const std::size_t at = text.find(first);
  // A fatal assertion leaves only this helper, not the test that called it. The file then stays as
  // it was and the program still runs on it, but the test is already marked as failed and prints
  // the text it missed.
  ASSERT_NE(at, std::string::npos) << first;
  const std::size_t end = text.find('\n', at);
  // The line of `first` must end with a line feed, because the search for the second line's end
  // starts just behind it. The second line may be the file's last and have none: nextEnd is then
  // npos, and substr and replace clip their lengths to the end of the text.
  const std::size_t nextEnd = text.find('\n', end + 1);
  const std::string line = text.substr(at, end - at);
  const std::string next = text.substr(end + 1, nextEnd - end - 1);
  // The replaced range stops before the second line feed, so the file keeps its length and its
  // number of lines. With the one-letter lines A and B at the start of a file, at is 0, end is 1
  // and nextEnd is 3: three characters are replaced by B, a line feed and A.
  text.replace(at, nextEnd - at, next + "\n" + line);
  writeTextFile(basin.file(name), text);
}

// The line that begins with `start` removed from a file.
void deleteLine(BadInputBasin& basin, const std::string& name, const std::string& start) {
  std::string text = readTextFile(basin.file(name));
  // The leading line feed ties the match to the start of a line, so the same text inside an
  // earlier line does no harm. In return, the very first line of a file is not found this way and
  // fails the assertion below.
  const std::size_t at = text.find("\n" + start);
  ASSERT_NE(at, std::string::npos) << start;
  // `at` is the line feed before the line and is kept; the count covers the line and its own line
  // feed. For a line of two characters behind `at` = 1, the next line feed is at 4, so erase(2, 3)
  // removes the two characters and that line feed. A last line without one gives a count past the
  // end, which erase clips.
  text.erase(at + 1, text.find('\n', at + 1) - at);
  writeTextFile(basin.file(name), text);
}

// One wrong input and the stop it has to cause. The tables below fill the members by position, so
// reordering them means changing those tables too. The text members are plain pointers and rely on
// being given string literals, which outlive the cases.
struct BadInputCase {
  const char* what;
  Program program;
  std::function<void(BadInputBasin&)> makeWrong;
  // The exit code the run must end with. Different faults share a code, such as 17 or 22, so the
  // code alone does not tell them apart; the message fragments do.
  int code;
  // Fragments of one FATAL entry of the diagnostics file (as the file writes
  // it: line feeds become ";", quotes "&quot;").
  std::vector<const char*> message;
};

// Takes one case from a fresh basin through its edit and its run to the checks. The basin is new
// each time, so the damage of one case cannot reach the next, and the edit must come before the
// run that reads the files. A fatal failure in here ends only this function, so the loops over the
// tables go on to the next case.
void expectStopsWithItsMessage(const BadInputCase& c) {
  SCOPED_TRACE(c.what);
  BadInputBasin basin;
  c.makeWrong(basin);
  const BadInputRun run = halvo_test::expectStopWithFatalEntry(
      basin, c.program, c.code, {c.message.begin(), c.message.end()});
  // One FATAL line tells that the failure ended the program: the top level's.
  std::size_t exceptionLines = 0;
  std::istringstream lines(run.diagnostics);
  for (std::string line; std::getline(lines, line);) {
    // Both marks must stand on the same line. A FATAL line without "caught" is not counted, so an
    // entry with the details of the fault may stand beside the top level's. The count must then be
    // exactly one: none fails the case just as two do.
    if (contains(line, "<line level=\"0\"") && contains(line, "caught")) ++exceptionLines;
  }
  EXPECT_EQ(exceptionLines, 1U) << run.diagnostics;
}

TEST(BadInputEndToEnd, LayeredSoilProgramStopsWithTheInputsMessage) {
  const BadInputCase cases[] = {
      {"a reservoir item above the TG line of its subbasin", Program::halvovzo,
       [](BadInputBasin& b) { swapWithNextLine(b, kControl, "TG 1 (AE=12.51, AF=1.0)"); },
       38,
       {"routing description line before the first &quot;TG&quot; line of [routing_model]",
        "SP 1 (file = reservoir_1.txt"}},
      {"a time step of 1e-300 minutes", Program::halvovzo,
       [](BadInputBasin& b) { b.replace(kControl, "$set $step = 1440", "$set $step = 1e-300"); },
       17,
       {"(time interval): the value 1e-300 is out of range; accepted are values from 1 to "
        "527040 min"}},
      {"two records of the first input out of date order", Program::halvovzo,
       [](BadInputBasin& b) { swapWithNextLine(b, "temperature.dat", "2003  1  2 24"); }, 52,
       {"error in date columns of temperature (temperature.dat, line 7): its record of "
        "3.1.2003 24 h follows the record of 1.1.2003 24 h, but the time step is 1440 min"}},
      {"a record of the first input missing", Program::halvovzo,
       [](BadInputBasin& b) { deleteLine(b, "temperature.dat", "2003  1  2 24"); }, 52,
       {"error in date columns of temperature (temperature.dat, line 7): its record of "
        "3.1.2003 24 h follows the record of 1.1.2003 24 h, but the time step is 1440 min"}},
      {"an elevation model without a value in the basin", Program::halvovzo,
       [](BadInputBasin& b) { makeAllNodata(b, "dem.asc"); }, 22,
       {"grid dem.asc ([elevation_model]) holds no value (-9999) in row ",
        "accepted are values from -1000 to 9000 m"}},
      {"a soil profile of 777777789 layers", Program::halvovzo,
       [](BadInputBasin& b) { b.replace(kControl, "layers = 2 4 6", "layers = 777777777 2 4 6"); },
       29, {"Soil table code 1: layers gives 777777789 layers; accepted are 1 to 1000 layers"}},
  };
  for (const BadInputCase& c : cases) expectStopsWithItsMessage(c);
}

// Inputs that used to be read only in part: the rest of a file, a line or a
// list was left unread without a word, or its fault was blamed on another
// file.
TEST(BadInputEndToEnd, InputsAreReadInFull) {
  // In several cases a count and the content it announces disagree. The header cut to 59 rows asks
  // for 59 x 80 = 4720 values while the 60 rows still hold 4800, and the name count stays 8 when
  // one name is deleted and 7 are left. The program has to compare the two instead of stopping at
  // whichever ends first.
  const BadInputCase cases[] = {
      {"a zone grid of a row more than its header", Program::halvovzo,
       [](BadInputBasin& b) { b.replace("zone.asc", "nrows 60", "nrows 59"); }, 22,
       {"error reading ascii grid zone.asc: its header asks for 59 x 80 = 4720 values, but the "
        "file holds 4800"}},
      {"a zone grid whose header has an unknown key", Program::halvovzo,
       [](BadInputBasin& b) { b.replace("zone.asc", "cellsize", "cell_size"); }, 22,
       {"error reading ascii value #5 from zone.asc: its header key &quot;cell_size&quot; is "
        "unknown"}},
      {"a maximum ponding grid without any value, on the lake's cells too", Program::halvovzo,
       [](BadInputBasin& b) { makeAllNodata(b, "max_ponding.asc"); }, 22,
       {"grid max_ponding.asc (max_ponding_storage) holds no value (-9999) in row ",
        ", a cell of a lake (the lake grid lake_codes.asc holds "}},
      {"a station file with an altitude missing", Program::halvovzo,
       [](BadInputBasin& b) {
         b.replace("wind_speed.dat", "YY MM DD HH 410.0 640.0 850.0", "YY MM DD HH 410.0 640.0");
       },
       49, {"the x row (line 3) of wind_speed.dat holds 3 station entries, but its altitude row 2"}},
      {"a station record one value short", Program::halvovzo,
       [](BadInputBasin& b) {
         b.replace("wind_speed.dat", "2003  1  2 24 2.4 3.3 4.2", "2003  1  2 24 2.4 3.3");
       },
       49, {"error reading wind_speed.dat, line 7: the record holds 2 values, but the heading "
            "rows of the file give 3 station columns"}},
      {"records of a later input out of date order", Program::halvovzo,
       [](BadInputBasin& b) { swapWithNextLine(b, "wind_speed.dat", "2003  1  2 24"); }, 52,
       {"error in date columns of wind_speed", "(wind_speed.dat, line 7)"}},
      {"a routing description line that is no element", Program::halvovzo,
       [](BadInputBasin& b) {
         b.replace(kControl, "SP 1 (file = reservoir_1.txt", "reservoir (file = reservoir_1.txt");
       },
       38, {"line &quot;reservoir (file = reservoir_1.txt", "of [routing_model] in ",
            "is not read as a routing description"}},
      {"a name missing in [meteo_names]", Program::halvovzo,
       [](BadInputBasin& b) { deleteLine(b, kControl, "air_pressure"); }, 17,
       {"[meteo_names] lists 7 names before the next section [model_time], fewer than their "
        "count of 8"}},
      // The grids beyond the count are left unread: the river bed's leakage
      // factor is then missing where the soil needs it.
      {"a standard grid more than its count", Program::halvovzo,
       [](BadInputBasin& b) {
         // Only the count changes; the lines of the last three grids stay in the file. The fault
         // therefore shows not where the grids are read but later, when unsatzon_model asks for
         // kolmation. The ",;" in the expected text is a comma followed by a line feed, as the
         // diagnostics file writes it.
         b.replace(kControl, "28       standard grids", "25       standard grids");
       },
       33, {"kolmation not found in memory,;These data are needed within unsatzon_model"}},
  };
  for (const BadInputCase& c : cases) expectStopsWithItsMessage(c);
}

// A run that ends normally says which station values it took as missing,
// once for each station, and writes into its output folder whether or not
// the folder's name ends in "/".
TEST(BadInputEndToEnd, RunSaysWhatItTookAsMissingAndWritesIntoItsFolder) {
  BadInputBasin basin;
  // Without the final slash, joining folder and file name directly would put files whose names
  // begin with "output" beside the folder instead of inside it. The loop at the end of the test
  // looks for such files.
  basin.replace(kControl, "$set $out = output/", "$set $out = output");
  // Both edits hit the second station column, on two different days, and use the two kinds of
  // missing value: one that is not finite and one beyond 9999 in size. Together they must give a
  // single warning for station 2 with a count of 2, dated by the earlier of them.
  basin.replace("wind_speed.dat", "2003  1  2 24 2.4 3.3 4.2", "2003  1  2 24 2.4 nan 4.2");
  basin.replace("wind_speed.dat", "2003  1  3 24 1.1 1.5 1.8", "2003  1  3 24 1.1 -99999 1.8");
  const BadInputRun run = basin.run(Program::halvovzo);
  // ADD_FAILURE is not fatal, so the faults are all listed before the exit code is looked at. A
  // wrong exit code then ends the test, as the checks on diagnostics and outputs below need a run
  // that reached its end.
  for (const std::string& fault : halvo_test::faultsOf(run)) ADD_FAILURE() << fault;
  ASSERT_EQ(run.exitCode, 0) << halvo_test::outputTail(run.output);

  const std::string warning =
      "wind_speed.dat: 2 values of station 2 (Slope) are missing (beyond plus or minus 9999 or "
      "not a finite number) and taken as missing for wind_speed, the first no finite number on "
      "2.1.2003 24 h";
  std::size_t warnings = 0;
  std::istringstream lines(run.diagnostics);
  for (std::string line; std::getline(lines, line);) {
    // This filter is looser than the warning itself: a similar entry about another station or
    // another file is also counted and then fails the comparison below. The final count of 1 thus
    // means that the expected warning came once and that no other station was reported.
    if (!contains(line, "values of station")) continue;
    ++warnings;
    EXPECT_TRUE(contains(line, "<line level=\"2\"")) << line;
    EXPECT_TRUE(contains(line, warning)) << line;
  }
  EXPECT_EQ(warnings, 1U);

  EXPECT_FALSE(run.outputs.empty());
  for (const auto& entry : std::filesystem::directory_iterator(basin.file(""))) {
    const std::string name = entry.path().filename().string();
    // rfind with position 0 can match only at the start, so this is a test for names that begin
    // with "output". The output folder itself has such a name but passes because it is no regular
    // file. The directory walk does not descend, so files inside the folder are not looked at.
    EXPECT_FALSE(entry.is_regular_file() && name.rfind("output", 0) == 0) << name;
  }
}

// The reason of a failure reaches the diagnostics file and names what the
// program looked for and what the user's file holds instead.
TEST(BadInputEndToEnd, FailuresSayWhatTheyLookedFor) {
  const BadInputCase cases[] = {
      {"a subbasin code in [output_list] that no zone has", Program::halvovzo,
       [](BadInputBasin& b) {
         // The fragment takes in the blank line and the next header, so it hits the last code of
         // the list and not its count, which is also 3. The count stays right, and the only fault
         // left is that no zone has the code 7.
         b.replace(kControl, "\n3\n\n[coordinates]", "\n7\n\n[coordinates]");
       },
       1, {"there is a code in the output list which no zone exists for (7)"}},
      {"a misspelt section name", Program::halvovzo,
       [](BadInputBasin& b) { b.replace(kControl, "[model_time]", "[model_tmie]"); }, 17,
       {"error in control file, [model_time]; (EOF)not found!",
        "the control file small_basin.ctl has no section [model_time]; the nearest section it "
        "has is [model_tmie] (line 53)"}},
      {"station humidity in percent under the energy-balance snow", Program::halvovzo,
       [](BadInputBasin& b) {
         // This edit and the replacement of the read flag below belong together: method 5 takes
         // grids, tables and parameters that the lines for method 4 do not give. With the method
         // number changed alone, the run would not get as far as the humidity values.
         b.replace(kControl, "4               method for snow model",
                   "5               method for snow model");
         // The energy balance's own grids, tables and parameters; the stored
         // snow cover has no pack temperatures, so the snow starts empty.
         const std::string readFlag =
             "1               read the storage grids: the snow cover the year ends with "
             "(scripts/make-example.py --start-state)\n";
         b.replace(kControl, readFlag,
                   "0               start without snow\n"
                   "snow_temperature.asc\n0\nsnow_temperature.sta 0\n"
                   "surface_temperature.asc\n0\nsurface_temperature.sta 0\n"
                   "input_mass.asc\n0\ninput_mass.sta 0\nmobile_mass.asc\n0\nmobile_mass.sta 0\n"
                   "deposition.asc\n0\ndeposition.sta 0\n"
                   "60\n1.0\n30\n0.5\n1.0\n1.0\n");
         // The values of all three days are multiplied by 100, because the message expects 3 of
         // the 3 values of station 1 to lie out of range. The other stations change too, so that
         // the whole series is in percent.
         b.replace("air_humidity.dat", "2003  1  1 24 0.77 0.69 0.77", "2003  1  1 24 77 69 77");
         b.replace("air_humidity.dat", "2003  1  2 24 0.77 0.75 0.75", "2003  1  2 24 77 75 75");
         b.replace("air_humidity.dat", "2003  1  3 24 0.74 0.71 0.75", "2003  1  3 24 74 71 75");
       },
       75,
       {"air_humidity.dat, station 1 (Valley): 3 of the 3 values of the run from 1.1.2003 24 h "
        "to 3.1.2003 24 h lie beyond what the relative air humidity as a fraction can be "
        "(accepted are values from 0 to 1)",
        "the series looks like percent; give it as a fraction (0.77 for 77 %)"}},
  };
  for (const BadInputCase& c : cases) expectStopsWithItsMessage(c);
}

// Inputs that are sound though they look odd: the run ends normally.
TEST(BadInputEndToEnd, SoundInputsRunWithAWordWhereDataAreMissing) {
  {
    SCOPED_TRACE("a byte-order mark before the first section");
    BadInputBasin basin;
    // These three bytes are the UTF-8 byte-order mark. A reader that does not skip them sees them
    // as part of the first line, and a section header there would no longer match its name.
    writeTextFile(basin.file(kControl), "\xEF\xBB\xBF" + readTextFile(basin.file(kControl)));
    const BadInputRun run = basin.run(Program::halvovzo);
    for (const std::string& fault : halvo_test::faultsOf(run)) ADD_FAILURE() << fault;
    EXPECT_EQ(run.exitCode, 0) << halvo_test::outputTail(run.output);
  }
  {
    SCOPED_TRACE("a day missing from the observed discharge");
    BadInputBasin basin;
    // The rows of this file are separated by tabs, so the fragment must have them too; written
    // with blanks it would not be found. The rows of 1 and 3 January remain, which leaves the gap
    // of 1 step named below. The same gap in temperature.dat stops the run, but here it is only
    // reported.
    deleteLine(basin, "observed_discharge.dat", "2003\t 1\t 2\t24");
    const BadInputRun run = basin.run(Program::halvovzo);
    for (const std::string& fault : halvo_test::faultsOf(run)) ADD_FAILURE() << fault;
    EXPECT_EQ(run.exitCode, 0) << halvo_test::outputTail(run.output);
    EXPECT_TRUE(contains(run.diagnostics,
                         "observed discharge file observed_discharge.dat holds no row for 1 step "
                         "after its row of 1.1.2003 24 h up to its row of 3.1.2003 24 h"))
        << run.diagnostics;
  }
}

// Control-file values, table entries and rule blocks that used to be read as
// something else (0, a prefix, the next section's header) or dropped: each
// stops the run naming the file and line (or the cell) and the text found.
TEST(BadInputEndToEnd, ControlFileTextThatIsNoValueStopsNamingItsPlace) {
  // The fragment runs past the closing brace to the head of the second entry, so a new item lands
  // in entry 1, forest, even if another land use ends with the same parameters. The item joins an
  // existing line, so no line number further down shifts.
  const std::string forestEnd = "RootDist = 1; TReduWet = 0.95; HReduDry = 3.45;\n}\n2 grassland";
  // Builds the edit that adds one item to the forest entry. Both lambdas capture by value because
  // the edit runs long after this call: `item` refers to a temporary string made from the literal,
  // and a captured reference would dangle by the time the loop calls makeWrong.
  const auto withForestItem = [=](const std::string& item) {
    return [=](BadInputBasin& b) {
      b.replace(kControl, forestEnd,
                "RootDist = 1; TReduWet = 0.95; HReduDry = 3.45; " + item + "\n}\n2 grassland");
    };
  };
  // Many fragments name a line of small_basin.ctl, such as 404 or 617. A line added to or removed
  // from the example's control file shifts these numbers for whatever stands below it, and the
  // expectations here have to be changed with it.
  const BadInputCase cases[] = {
      {"a word where the snow method is due", Program::halvovzo,
       [](BadInputBasin& b) {
         b.replace(kControl, "4               method for snow model",
                   "four            method for snow model");
       },
       17,
       {"error in control file, method for ; snow_modelnot found!",
        "control file small_basin.ctl, section [snow_model], line 404 (method): the text found "
        "there is &quot;four&quot;"}},
      // The reader used to take the next section's header for the file name.
      {"the storage file's name missing at the end of [unsatzon_model]", Program::halvovzo,
       [](BadInputBasin& b) {
         b.replace(kControl, "soil_storage.txt  name of the storage content file\n", "");
       },
       17,
       {"section [unsatzon_model], line 617 (name of the storage content file): the section "
        "ends before it; the next line is the header [heat_transfer] of the next section"}},
      {"a land use's interception capacity abc", Program::halvovzo, withForestItem("IntercepCap = abc;"),
       29,
       {"section [landuse_table], line 142, entry 1 forest (IntercepCap): the word &quot;abc&quot; "
        "in &quot;IntercepCap = abc&quot; is no number"}},
      {"a land use's interception capacity with a decimal comma", Program::halvovzo,
       withForestItem("IntercepCap = 1,5;"), 29,
       {"entry 1 forest (IntercepCap): the word &quot;1,5&quot;", "is no number"}},
      {"a land use's whole number 2.5", Program::halvovzo,
       withForestItem("StartVegetationPeriodForBalance = 2.5;"), 29,
       {"entry 1 forest (StartVegetationPeriodForBalance): the word &quot;2.5&quot;",
        "is no whole number"}},
      {"a reservoir rule-table row without its outflow", Program::halvovzo,
       [](BadInputBasin& b) { b.replace(kControl, "300000   0.5\n", "300000\n"); }, 17,
       {"section [abstraction_rule_reservoir_1], line 768 (table point 3): the line "
        "&quot;300000&quot; holds 1 values; a table line holds the first column and one value "
        "per rule column, 2 values"}},
      {"a tributary routed twice", Program::halvovzo,
       [](BadInputBasin& b) {
         b.replace(kControl, "OL 2 (kh=2.0",
                   "OL 1 (kh=2.0, kv=10.0, Bm=3.0, Bv=30.0, Tm=1.0, Mm=30.0, Mv=15.0, I=0.02, "
                   "L=3000.0, AE=12.51)\nOL 2 (kh=2.0");
       },
       41,
       {"section [routing_model], line 759 (TG 3, item 2 (OL 1)): the outflow of subbasin 1 is "
        "routed a second time (TG 3, item 2 (OL 1)), after TG 3, item 1 (OL 1)"}},
      {"a reservoir given twice", Program::halvovzo,
       [](BadInputBasin& b) {
         b.replace(kControl, "TG 3 (AE=33.98",
                   "SP 1 (file = reservoir_1.txt V0 = 200000 C0 = 0 0 0 0 0 0 0 0 0 dTmin = 60 "
                   "UseRunningAvg = 0)\nTG 3 (AE=33.98");
       },
       41,
       {"section [routing_model], line 757 (TG 1, SP 1): reservoir SP 1 is given a second time, "
        "after TG 1, SP 1; every reservoir stands in the routing descriptions once"}},
      {"a misspelt entity of a point series file", Program::halvovzo,
       [](BadInputBasin& b) {
         b.replace(kControl, "  entity { ID = temperature;", "  entiy { ID = temperature;");
       },
       104,
       {"section [special_output], line 785 (file block 1): the text &quot;entiy&quot; is no "
        "item of a file block"}},
      {"an unknown item of a point series entity", Program::halvovzo,
       [](BadInputBasin& b) {
         b.replace(kControl, "entity { ID = temperature; Symbol = T;",
                   "entity { ID = temperature; Symbol = T; Levels = 1;");
       },
       104, {"(file block 1): the text &quot;Levels = 1&quot; is no item of a file block"}},
      {"a data-assimilation rule block indented", Program::halvovzo,
       [](BadInputBasin& b) {
         b.replace(kControl, "grid { grid-ID = snow_storage_total;",
                   " grid { grid-ID = snow_storage_total;");
       },
       118,
       {"section [data_assimilation], line 828 (rule 1): the rule block &quot;grid { grid-ID = "
        "snow_storage_total; listfilename = swe_survey.txt;&quot; begins with a blank"}},
      {"a snow survey list row with a word for its hour", Program::halvovzo,
       [](BadInputBasin& b) { b.replace("swe_survey.txt", "2003  2  1 24", "2003  2  1 x"); },
       118,
       {"the list file swe_survey.txt holds the row &quot;2003  2  1 x "
        "observed_swe_20030201.asc&quot;, which cannot be read"}},
      // Wider than its cell a river is capped (keys_and_lines_end_to_end_test);
      // a width beyond any river is a unit error.
      {"a river wider than any river", Program::halvovzo,
       [](BadInputBasin& b) {
         writeTextFile(b.file("river_width.asc"),
                       withGridCells(readTextFile(b.file("river_width.asc")),
                                     [](int, int, const std::string& value) {
                                       // Cells of nodata or zero width keep their value, so only
                                       // cells that had a river width get the wrong one. The
                                       // comparison is on the text as the file writes it: a zero
                                       // written as 0.0 would not match and would become 150000 as
                                       // well.
                                       return value == "-9999" || value == "0" ? value : "150000";
                                     }));
       },
       22,
       {"grid river_width.asc (river_width) holds 150000 in row ",
        "accepted are values from 0 to 100 m (not wider than the cell size)"}},
      // Lines read as several values used to say only "not found".
      {"the routing's table line without its sub-intervals", Program::halvovzo,
       [](BadInputBasin& b) {
         b.replace(kControl,
                   "1.0 10000.0 20 4     specific discharges of the tables from/to [l/s/km2], "
                   "table intervals, sub-intervals a step",
                   "1.0 10000.0 20");
       },
       17,
       {"error in control file, values for min/max specific discharge and/or discharge and time "
        "interval splitting; routing_modelnot found!",
        "control file small_basin.ctl, section [routing_model], line 750 (values for min/max "
        "specific discharge and/or discharge and time interval splitting): the text found there "
        "is &quot;routed_discharge.sta&quot;"}},
      {"a word for the routing's largest specific discharge", Program::halvovzo,
       [](BadInputBasin& b) {
         b.replace(kControl, "1.0 10000.0 20 4     specific discharges", "1.0 lots 20 4");
       },
       17, {"section [routing_model], line 749 (values for min/max specific discharge",
            "the text found there is &quot;lots&quot;"}},
      {"a word for the count of [output_list]", Program::halvovzo,
       [](BadInputBasin& b) {
         b.replace(kControl, "[output_list]\n# the number of subbasins whose statistics are "
                             "listed, then their codes\n3",
                   "[output_list]\n# the number of subbasins whose statistics are listed, then "
                   "their codes\nthree");
       },
       17,
       {"error in control file, number of subbasins in output list; defaultsnot found!",
        "section [output_list], line 29 (number of subbasins in output list): the text found "
        "there is &quot;three&quot;"}},
      {"a word among the codes of [output_list]", Program::halvovzo,
       [](BadInputBasin& b) {
         b.replace(kControl, "listed, then their codes\n3\n1", "listed, then their codes\n3\none");
       },
       17, {"section [output_list], line 30 (codes in output-list): the text found there is "
            "&quot;one&quot;"}},
      {"a standard grid without its fill code", Program::halvovzo,
       [](BadInputBasin& b) {
         b.replace(kControl, "soil.asc      soil_types          fillcode = 0",
                   "soil.asc      soil_types");
       },
       17,
       {"error reading the fillcode for standard grid 3",
        "section [standard_grids], line 74 (fillcode of grid soil_types): the line gives no fill "
        "code: neither as the word after the identifier (0, 1 or 2) nor as a key "
        "&quot;fillcode = &lt;0, 1 or 2&gt;&quot;"}},
      {"a standard grid's fill code key without its value", Program::halvovzo,
       [](BadInputBasin& b) {
         // Here the key and its equals sign are still there, while the case before has neither.
         // The two need different messages, one for a key without a value and one for a line that
         // gives no fill code at all.
         b.replace(kControl, "soil.asc      soil_types          fillcode = 0",
                   "soil.asc      soil_types          fillcode =");
       },
       17, {"section [standard_grids], line 74 (fillcode of grid soil_types): the key has fewer "
            "values after its &quot;=&quot; than it takes"}},
      {"a grid-format key holding a known key", Program::halvovzo,
       [](BadInputBasin& b) {
         // The unknown key ends in a known one, so a search for the known key inside the line
         // would take it for a match and switch the option on. Keys have to be compared as a
         // whole; the known name may appear only as a suggestion.
         b.replace(kControl, "WriteAsciiGrids = 1", "Write_AsciiGrids_WriteAsciiGrids = 1");
       },
       17,
       {"section [output_interval], line 25 (key line): unknown key "
        "&quot;Write_AsciiGrids_WriteAsciiGrids&quot;",
        "did you mean &quot;WriteAsciiGrids&quot;?"}},
  };
  for (const BadInputCase& c : cases) expectStopsWithItsMessage(c);
}

// Inputs that may be meant but change what the model computes: the run goes
// on and says what it did in a WARNING.
TEST(BadInputEndToEnd, DoubtfulInputsRunWithTheirWarning) {
  struct WarningCase {
    const char* what;
    std::function<void(BadInputBasin&)> edit;
    std::vector<const char*> warning;  // fragments of one WARNING entry
  };
  const WarningCase cases[] = {
      {"a lake grid without the lake",
       [](BadInputBasin& b) { makeAllNodata(b, "lake_codes.asc"); },
       {"the lake grid lake_codes.asc holds the code 1 of reservoir SP 1 (routing subbasin 1) in "
        "no cell of the model area: with the lake model on, SP 1 runs as a reservoir without a "
        "lake"}},
      {"a lake cell whose code names no reservoir",
       [](BadInputBasin& b) { b.replace("lake_codes.asc", " 1 ", " -1 "); },
       {"the lake grid lake_codes.asc holds the code -1 in 1 cell(s) of the model area (the first "
        "in row ", "which names no reservoir SP: these cells belong to no lake"}},
      // Ten times the cell size: the fixed heads of the outlet row spread
      // over the south of the basin.
      {"a fixed-head grid whose cell size is 1000 m",
       [](BadInputBasin& b) {
         // The lower left corner stays and only the cell size grows, so 80 columns now reach from
         // x = 3500000 to 3500000 + 80 x 1000 = 3580000, where 100 m cells would end at 3508000.
         b.replace("gw_fixed_head_2.asc", "cellsize 100.0", "cellsize 1000.0");
       },
       {"grid gw_fixed_head_2.asc (cellsize 1000) is resampled onto the model grid (cellsize "
        "100): it reaches from x = 3500000 to 3580000"}},
      {"a radiation station's value of -1",
       [](BadInputBasin& b) {
         // The value -1 is finite and within plus or minus 9999, so the general rule for missing
         // station values does not catch it. It is the range of possible radiation, starting at
         // 10.41 for this step, that makes it a missing value.
         b.replace("global_radiation.dat", "2003  1  2 24 1716 1670", "2003  1  2 24 -1 1670");
       },
       {"global_radiation.dat: 1 values of station 1 (RadA1) lie beyond what the global "
        "radiation can be over its step (accepted are values from 10.41 to ",
        " Wh/m2 per step on 2.1.2003 24 h: from a dark sky&apos;s share of what reaches the top "
        "of the atmosphere there and then up to all of it",
        ") and are taken as missing for global_radiation, the first -1 on 2.1.2003 24 h"}},
      {"an irrigation rule starting in month -1",
       [](BadInputBasin& b) {
         b.replace(kControl, "starting from 6 1 with", "starting from -1 1 with");
       },
       {"section [irrigation_table], line 698 (entry 1 arable_summer): irrigation entry 1: the "
        "date -1 1 (month, day) of a rule lies outside the calendar and is taken as 1 1"}},
  };
  for (const WarningCase& c : cases) {
    SCOPED_TRACE(c.what);
    BadInputBasin basin;
    c.edit(basin);
    const BadInputRun run = halvo_test::runExpectingStatus(basin, Program::halvovzo, 0);
    // The fragments must all stand in the same WARNING entry; spread over two entries they do not
    // count. One match is enough and more are accepted, unlike the top-level FATAL line of the
    // stopping cases, which must be single.
    EXPECT_GE(halvo_test::warningsWithEvery(
                  run.diagnostics, std::vector<std::string>(c.warning.begin(), c.warning.end())),
              1U)
        << run.diagnostics;
  }
}

TEST(BadInputEndToEnd, TopmodelProgramStopsWithTheInputsMessage) {
  // The first two cases are caught at different points: -9999 reads as a number and is refused
  // when the basin cells are checked, while nan already fails as the grid is read. The header with
  // 1e9 rows asks for 80 x 1000000000 = 80000000000 values, which is to be refused by comparison
  // with the size of the file.
  const BadInputCase cases[] = {
      {"a basin cell of the topographic index without a value", Program::halvovcz,
       [](BadInputBasin& b) { setFirstBasinCell(b, "topo_index.asc", "-9999"); }, 22,
       {"grid topo_index.asc (topographic_faktor) holds no value (-9999) in row ",
        "accepted are values from -12 to 100"}},
      {"a basin cell of the topographic index holding NaN", Program::halvovcz,
       [](BadInputBasin& b) { setFirstBasinCell(b, "topo_index.asc", "nan"); }, 22,
       {"error reading ascii grid topo_index.asc in ASCII-Format in row "}},
      {"a topographic index without any value", Program::halvovcz,
       [](BadInputBasin& b) { makeAllNodata(b, "topo_index.asc"); }, 22,
       {"grid topo_index.asc (topographic_faktor) holds no value (-9999)"}},
      // Its last row used to be left unread, and the grid taken for one of
      // another geometry without a value in its top row.
      {"a topographic index whose header has one row too few", Program::halvovcz,
       [](BadInputBasin& b) { b.replace("topo_index.asc", "nrows 60", "nrows 59"); }, 22,
       {"error reading ascii grid topo_index.asc: its header asks for 59 x 80 = 4720 values, "
        "but the file holds 4800"}},
      {"a topographic index whose header promises a billion rows", Program::halvovcz,
       [](BadInputBasin& b) { b.replace("topo_index.asc", "nrows 60", "nrows 1e9"); }, 22,
       {"error reading grid topo_index.asc: its header gives 80 columns and 1000000000 rows, "
        "more values than the ", " bytes of the file can hold"}},
      {"a slow baseflow of NaN at the start", Program::halvovcz,
       [](BadInputBasin& b) {
         // The line holds two values and only the first becomes nan, so the message has to name
         // QBBini[1] and not just the line.
         b.replace(kTopmodelControl, "0.02  0.04      QBBini", "nan   0.04      QBBini");
       },
       10,
       {"control file small_basin_topmodel.ctl, section [soil_model], line 489 (QBBini[1]): the "
        "value nan is out of range"}},
      {"an infinite catch factor of the precipitation correction", Program::halvovcz,
       [](BadInputBasin& b) {
         b.replace(kTopmodelControl, "1.05            rain: constant",
                   "inf             rain: constant");
       },
       17,
       {"control file small_basin_topmodel.ctl, section [precipitation_correction], line ",
        ": the value inf is not a finite number; accepted are finite values"}},
  };
  for (const BadInputCase& c : cases) expectStopsWithItsMessage(c);
}

}  // namespace
