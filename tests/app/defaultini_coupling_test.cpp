/*
 * Tests how a defaultini object reads its [ExternalCoupling] section, resolves the names in it,
 * takes in grids from an external model and writes grids and statistics back. Each run gets its
 * own temporary folder, control file and registry grids from CouplingSetup, and CouplingStatistics
 * adds a zonal and a discharge table on top. The order of calls matters: parameters are read
 * first, names are resolved against the registries next, and grids or statistics are exchanged
 * after that. Failures are checked twice where a text is expected, by the thrown code and by the
 * captured diagnostics.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/defaultini.h"
#include "core/discharge_statistic.h"
#include "core/grid_registry.h"
#include "core/run_files.h"
#include "core/statistics_registry.h"
#include "core/zonal_statistic.h"
#include "core/zone_ranking.h"
#include "support/captured_diagnostics.h"
#include "support/test_support.h"
#include "support/zone_grids.h"

namespace {

using halvo_test::CapturedDiagnostics;
using halvo_test::readTextFile;
using halvo_test::TempDir;
using halvo_test::thrownCode;
using halvo_test::writeTextFile;

using halvo_test::N;

// A 3x4 model grid with zone 1 in the north-west and zone 2 in the south-east:
//   1  1  N  N
//   1  2  2  N
//   N  2  2  2
const double kZones[3][4] = {{1, 1, N, N}, {1, 2, 2, N}, {N, 2, 2, 2}};

// The whole [ExternalCoupling] section with every list filled.
std::string couplingSection(const std::string& switchValue = "1") {
  // The order of these lines is the format itself: the values are read by position and the words
  // after them are remarks. The tests below cut and replace pieces of this text by exact match, so
  // a change of wording or spacing here must be carried over to their "from" strings. The line
  // numbers in expected messages depend on it too.
  return "[ExternalCoupling]\n" + switchValue +
         "     Coupling mode\n"
         "partner.sem   name of the semaphore file\n"
         "2500          wait interval [ms]\n"
         "D   coupling mode for external grids\n"
         "1440          the external model's timestep\n"
         "1             number of grids to read\n"
         "gw_in.asc GWTableExtern\n"
         "   0 1\n"
         "4             number of grids to write\n"
         "sum.asc gw_recharge Sum\n"
         "mean.asc gw_recharge Mean\n"
         "out/total.asc gw_recharge SumTotal_D\n"
         "now.asc gw_recharge Actual   rest of the line\n"
         "1             number of statistics\n"
         "@/stat.txt recharge Sum\n"
         "inform.sem    semaphore for the external model\n"
         "ready         its content\n";
}

// The set-up object with a model grid, its zone tables and the registry grids
// the coupling exchanges, on a control file made of `controlText`, in which
// "@/" stands for the run's folder.
class CouplingSetup {
 public:
  // Member initialisers run in declaration order, so folder_ already exists when path_ is built
  // from it. The control file has to be on disk before defaultini is constructed, because the
  // constructor is given its path.
  explicit CouplingSetup(const std::string& controlText) : path_(folder_.file("run.ctl")) {
    std::string text = controlText;
    for (std::size_t at; (at = text.find("@/")) != std::string::npos;) {
      text.replace(at, 2, folder_.path().string() + "/");
    }
    writeTextFile(path_, "# coupling test\n" + text);
    // Creates the folder for "out/total.asc". A grid whose folder does not exist ends in code 26,
    // as GridThatCannotBeWrittenIsFatal shows.
    std::filesystem::create_directory(folder_.path() / "out");
    // Starts at a value other than 0, so the check after the construction passes only if the
    // constructor has set it.
    int error = -1;
    setup_ = std::make_unique<defaultini>(error, diagnostics_.get(), path_, nullptr, 0,
                                          kLayeredSoilModel, &registry_, outsideRun_);
    EXPECT_EQ(error, 0);
    defaultini& s = *setup_;
    s.ncols = 4;
    s.nrows = 3;
    s.firstRow = 1;
    s.lastRow = 3;
    s.cellsize = 100.0;
    s.writeAsciiGrids = true;
    // The set-up object receives the addresses of these strings, not copies, so they must live as
    // long as it is used. CouplingSetup can be neither copied nor moved (unique_ptr member, own
    // destructor), which keeps the addresses valid.
    s.defaultOutputDirectory = &outputDirectory_;
    s.initialStateDirectory = &inputDirectory_;
    std::filesystem::create_directory(folder_.path() / "in");

    zoneGrid_ = OwnedGrid(nullptr, 3, 4);
    recharge_ = OwnedGrid(nullptr, 3, 4);
    gwTable_ = OwnedGrid(nullptr, 3, 4);
    for (int r = 1; r <= 3; ++r) {
      // The grids are indexed from 1 and kZones from 0, hence the shift. The zone grid must be
      // filled before rankedZones derives the zone tables from it.
      for (int c = 1; c <= 4; ++c) zoneGrid_[r][c] = kZones[r - 1][c - 1];
    }
    zones_ = halvo_test::rankedZones(zoneGrid_.get(), 3, 4, 100.0);
    zones_.attachTo(s);
    // The names given here are what the control file refers to: "gw_recharge" for the written
    // grids and "GWTableExtern" for the one that is read. The registry works on the grids owned by
    // this object, so a later setRecharge is seen by the coupling without registering again.
    s.registerGrid(1, "zones.asc", zoneGrid_.get(), nullptr, 1, "[zone_grid]", 0, 1, 3);
    s.registerGrid(3, "recharge.asc", recharge_.get(), nullptr, 1, "gw_recharge", 0, 1, 3);
    s.registerGrid(4, "gwtable.asc", gwTable_.get(), nullptr, 1, "GWTableExtern", 0, 1, 3);
  }
  // Runs before any member is destroyed, so deleteModule still finds the grids and zone tables
  // alive. They are declared after setup_ and therefore go before it when the members are torn
  // down.
  ~CouplingSetup() { setup_->deleteModule(); }

  defaultini& setup() { return *setup_; }
  GridRegistry& registry() { return registry_; }
  const TempDir& folder() const { return folder_; }
  std::string messages() const { return diagnostics_.text(); }
  ZoneTables& zones() { return zones_; }
  DiagnosticsStream* diagnostics() { return diagnostics_.get(); }
  GridMatrix gwTable() const { return gwTable_.get(); }
  // The recharge of a step: `scale` times the cell's own number r*10 + c.
  void setRecharge(double scale) {
    // Fills all 12 cells, also those outside the zones, and gives each a value that shows its
    // place: with scale 2, row 2 and column 3 become 2 * 23 = 46. A swapped row or column would
    // therefore show up in the written file.
    for (int r = 1; r <= 3; ++r) {
      for (int c = 1; c <= 4; ++c) recharge_[r][c] = scale * (r * 10 + c);
    }
  }
  // Reads [ExternalCoupling]; returns the thrown code, or 0.
  int readParameters() {
    // thrownCode runs the call and hands back the code; its -1 is turned into 0 here, so a test
    // can compare with 0 for a section that was read without an exception.
    const int code = thrownCode([&] { setup_->GetCouplingParameters(); });
    return code == -1 ? 0 : code;
  }
  // The cells of a text grid written into the output folder, row by row.
  std::vector<std::vector<double>> readGrid(const std::string& name) const {
    std::istringstream text(readTextFile(folder_.file(name)));
    std::string line;
    // Skips the six header lines of the text grid, from ncols to the nodata value. What follows is
    // one line per row, and each line becomes one vector, so comparing the result also checks the
    // number of rows and columns.
    for (int i = 0; i < 6; ++i) std::getline(text, line);
    std::vector<std::vector<double>> rows;
    while (std::getline(text, line)) {
      std::istringstream cells(line);
      std::vector<double> row;
      for (double v; cells >> v;) row.push_back(v);
      rows.push_back(row);
    }
    return rows;
  }

 private:
  // Must stay the first member: the two directory strings and path_ are built from it, and being
  // first it is also destroyed last, after everything that may still use files in the folder.
  TempDir folder_;
  std::string outputDirectory_ = folder_.path().string() + "/";
  std::string inputDirectory_ = folder_.path().string() + "/in/";
  std::string path_;
  CapturedDiagnostics diagnostics_;
  GridRegistry registry_;
  RunFiles outsideRun_;  // the record of what the set-up reads, which no run asks
  // Declared after the diagnostics, the registry and outsideRun_, whose addresses it is given, so
  // it is destroyed before them.
  std::unique_ptr<defaultini> setup_;
  OwnedGrid zoneGrid_;
  OwnedGrid recharge_;
  OwnedGrid gwTable_;
  ZoneTables zones_;
};

// --- configuration ---------------------------------------------------------------------

TEST(CouplingParameters, WholeSectionIsRead) {
  CouplingSetup run(couplingSection());
  ASSERT_EQ(run.readParameters(), 0) << run.messages();
  const defaultini& s = run.setup();
  EXPECT_TRUE(s.isCouplingActive());
  EXPECT_EQ(s.getSemaphoreFileName(), "partner.sem");
  EXPECT_EQ(s.getWaitInterval(), 2500);
  EXPECT_EQ(s.getExternalGridCouplingMode(), 'D');
  EXPECT_EQ(s.getExternalModelTimestep(), 1440);
  ASSERT_EQ(s.externalReadGrids.size(), 1u);
  // From the entry "gw_in.asc GWTableExtern" with "0 1" on the next line: the first number is the
  // fill code, the second the rename code. The entity GWTableExtern is what makes
  // readsExternalGwTable() true.
  EXPECT_EQ(s.externalReadGrids[0].fileName, "gw_in.asc");
  EXPECT_EQ(s.externalReadGrids[0].renameCode, 1);
  EXPECT_TRUE(s.readsExternalGwTable());
  ASSERT_EQ(s.externalWriteGrids.size(), 4u);
  // Only the third word counts as the write code; "rest of the line" behind it is dropped and does
  // not disturb the next value.
  EXPECT_EQ(s.externalWriteGrids[3].writeCode, "Actual");
  // Accumulators exist for the summing codes, nodata outside the zone grid.
  EXPECT_TRUE(s.externalWriteGrids[0].accumulator);
  // "Actual" hands on the current grid and needs no sum, so no accumulator is allocated for it.
  EXPECT_FALSE(s.externalWriteGrids[3].accumulator);
  // Row 1, column 3 is nodata in kZones, while row 1, column 2 belongs to zone 1 and starts at
  // zero.
  EXPECT_EQ(s.externalWriteGrids[1].accumulator[1][3], N);
  EXPECT_EQ(s.externalWriteGrids[1].accumulator[1][2], 0.0);
  ASSERT_EQ(s.externalStatistics.size(), 1u);
  EXPECT_EQ(s.externalStatistics[0].entity, "recharge");
  EXPECT_EQ(s.getInformSemaphoreFileName(), "inform.sem");
  EXPECT_EQ(s.getInformSemaphoreContent(), "ready");
}

// Covers a control file without the section and one with the switch at 0. In the second, the line
// after the switch could not be read as part of a section, so a return without an error shows that
// reading ends at the switch.
TEST(CouplingParameters, OffOrAbsentReadsNothingMore) {
  struct Case {
    std::string text;
    bool active;
    std::size_t readGrids;
  };
  const std::vector<Case> cases = {
      {"[other]\n1\n", false, 0},
      {"[ExternalCoupling]\n0   off\nthis is not read\n", false, 0},
  };
  for (const Case& c : cases) {
    CouplingSetup run(c.text);
    ASSERT_EQ(run.readParameters(), 0) << c.text << run.messages();
    EXPECT_EQ(run.setup().isCouplingActive(), c.active) << c.text;
    EXPECT_EQ(run.setup().externalReadGrids.size(), c.readGrids) << c.text;
    EXPECT_EQ(run.setup().readsExternalGwTable(), c.readGrids > 0) << c.text;
  }
}

// Each case damages one piece of the full section and expects both a code and a message. Numeric
// settings and counts give 17; the mode letter and the entries of the lists give 10.
TEST(CouplingParameters, UnreadableEntriesStopTheRun) {
  struct Case {
    std::string from;  // a piece of the full section
    std::string to;    // replaced by this
    bool endsHere;     // the control file ends after the replacement
    int code;
    std::string message;
  };
  // The first two cases fix the rule for the mode letter: it has to be in the first column and in
  // upper case. The range cases come in two wordings, "values from" for an ordinary integer such
  // as 2 and "whole numbers from" for one written like -1e30. The write code of 50 letters shows
  // that an overlong word is refused instead of being shortened.
  const std::vector<Case> cases = {
      {"D   coupling mode", " D  coupling mode", false, 10,
       "error reading Coupling Mode (I, H, D, M or Y)"},
      {"D   coupling mode", "d   coupling mode", false, 10, "error reading Coupling Mode"},
      {"2500 ", "soon ", false, 17, "wait interval for scanning for external grids"},
      // Numbers outside their ranges, with their place.
      {"1     Coupling mode", "2     Coupling mode", false, 17,
       "line 3 (Coupling mode): the value 2 is out of range; accepted are values from 0 to 1"},
      {"1     Coupling mode", "-1e30 Coupling mode", false, 17,
       "(Coupling mode): the value -1e30 is out of range; accepted are whole numbers from 0 to "
       "1"},
      {"2500 ", "-1   ", false, 17,
       "line 5 (wait interval for scanning for external grids): the value -1 is out of range; "
       "accepted are values from 0 to 3600000 ms"},
      {"1440          the", "-1440         the", false, 17,
       "timestep in minutes): the value -1440 is out of range"},
      {"1             number of grids to read", "-1 grids to read", false, 17,
       "(number external grids (to read)): the value -1 is out of range; accepted are values "
       "from 0 to 2147483647"},
      {"   0 1\n", "   3 1\n", false, 10,
       "line 10 (fill code of an external grid): the value 3 is out of range; accepted are values "
       "from 0 to 2"},
      {"   0 1\n", "   0 1e30\n", false, 10,
       "(rename code of an external grid): the value 1e30 is out of range; accepted are whole "
       "numbers from -2147483648 to 2147483647"},
      {"   0 1\n", "   0 x\n", false, 10,
       "error reading external (read) grid name/entity/fill code/rename code"},
      {"gw_recharge Sum\n", "gw_recharge " + std::string(50, 'S') + "\n", false, 10,
       "error reading external (write) grid name/entity/Writecode"},
      // Entries are read across lines, so an entry with a word missing is
      // noticed where the file ends.
      {"now.asc gw_recharge Actual", "now.asc gw_recharge\n", true, 10,
       "error reading external (write) grid name/entity/Writecode"},
      {"@/stat.txt recharge Sum", "@/stat.txt recharge\n", true, 10,
       "error reading external (write) Statfile name/entity/writecode"},
  };
  for (const Case& c : cases) {
    std::string text = couplingSection();
    const std::size_t at = text.find(c.from);
    // Guards the table of cases: a "from" text that no longer occurs in the section would
    // otherwise leave nothing to replace.
    ASSERT_NE(at, std::string::npos) << c.from;
    text.replace(at, c.from.size(), c.to);
    // Cuts the text right behind the replacement. Without the cut the missing word would be filled
    // from what follows, for "now.asc gw_recharge" with the word "rest", and the entry would look
    // complete.
    if (c.endsHere) text.erase(at + c.to.size());
    CouplingSetup run(text);
    EXPECT_EQ(run.readParameters(), c.code) << c.to;
    EXPECT_NE(run.messages().find(c.message), std::string::npos) << c.to << run.messages();
  }
}

// --- resolving grids and statistics -----------------------------------------------------

TEST(CouplingEntities, MissingGridsAndStatisticsAreNamed) {
  struct Case {
    std::string from;
    std::string to;
    int code;
    std::string message;
  };
  // Grid names must match in full and in case: "GwTableExtern" differs by one letter, and
  // "recharge" is not enough for "gw_recharge". A part of the name would do for a statistic, but
  // "Recharge" fails there on its capital letter.
  const std::vector<Case> cases = {
      {"gw_in.asc GWTableExtern", "gw_in.asc GwTableExtern", 1003,
       "error looking for internal grid to read from gw_in.asc, with internal name "
       "\"GwTableExtern\""},
      {"now.asc gw_recharge", "now.asc recharge", 1004,
       "error looking for internal grid to write to now.asc with internal name \"recharge\""},
      {"@/stat.txt recharge", "@/stat.txt Recharge", 1005,
       "error looking for zonal statistic with internal name \"Recharge\""},
  };
  for (const Case& c : cases) {
    std::string text = couplingSection();
    text.replace(text.find(c.from), c.from.size(), c.to);
    CouplingSetup run(text);
    ASSERT_EQ(run.readParameters(), 0);
    StatisticsRegistry statistics;
    double values[3] = {0, 1, 2};
    statistics[0].values = values;
    statistics[0].internalName = "gw recharge_submodel:soil";
    EXPECT_EQ(thrownCode([&] { run.setup().resolveCouplingEntities(&statistics, 200); }), c.code);
    EXPECT_NE(run.messages().find(c.message), std::string::npos) << run.messages();
  }
}

// The entries name runoff first and recharge second, the reverse of the registry's order, so
// records that were moved or swapped during the search would be noticed. The entry "gw_recharge"
// finds "gw recharge_submodel:soil", so an underscore in the control file also matches a blank in
// the name.
TEST(CouplingEntities, StatisticsAreFoundByPartOfTheirNameAndTheRegistryStaysAsItWas) {
  const std::string section =
      "[ExternalCoupling]\n1\ns.sem\n100\nI\n0\n0\n0\n"
      "2\nrunoff.txt runoff Actual\nrecharge.txt gw_recharge Actual\ninform.sem\nready\n";
  CouplingSetup run(section);
  ASSERT_EQ(run.readParameters(), 0) << run.messages();
  StatisticsRegistry statistics;
  double recharge[3] = {0, 1, 2};
  double runoff[3] = {0, 3, 4};
  statistics[0].values = recharge;
  statistics[0].internalName = "gw recharge_submodel:soil";
  statistics[1].values = runoff;
  statistics[1].internalName = "runoff_submodel:routing";
  // Records after a free one are not looked at.
  double late[3] = {0, 5, 6};
  // Slot 2 is left free on purpose. This record also contains "runoff", so a search that went past
  // the gap and kept its last hit would return `late` instead of `runoff`.
  statistics[3].values = late;
  statistics[3].internalName = "late runoff_submodel:routing";

  run.setup().resolveCouplingEntities(&statistics, 200);
  const auto& found = run.setup().externalStatistics;
  // Compares addresses, not numbers: the descriptor has to point at the very array of the table,
  // so that later steps are seen through it.
  EXPECT_EQ(found[0].descriptor.values, runoff);
  EXPECT_EQ(found[0].internalName, "runoff_submodel:routing");
  EXPECT_EQ(found[1].descriptor.values, recharge);
  // Every record still describes its own table.
  EXPECT_EQ(statistics[0].values, recharge);
  EXPECT_STREQ(statistics[0].internalName, "gw recharge_submodel:soil");
  EXPECT_EQ(statistics[1].values, runoff);
  EXPECT_STREQ(statistics[1].internalName, "runoff_submodel:routing");
}

// --- grids from the external model ---------------------------------------------------------

std::string readSection(int renameCode) {
  return "[ExternalCoupling]\n1\n@/partner.sem\n100\nI\n0\n"
         "1\ngw_in.asc GWTableExtern 0 " +
         std::to_string(renameCode) + "\n0\n0\ninform.sem\nready\n";
}

using halvo_test::folderEntries;

// The rename code decides what happens to the input file after it was read: 1 moves it to a dated
// name, 0 deletes it, and 2 and -1 leave it in place.
TEST(CouplingInput, GridIsReadAndItsFileMovedDeletedOrKept) {
  struct Case {
    int renameCode;
    std::string left;  // what is left in the input folder: the file, a dated one, nothing
  };
  const std::vector<Case> cases = {
      {1, "gw_in.asc_2010_06_15_07_"}, {0, ""}, {2, "gw_in.asc"}, {-1, "gw_in.asc"}};
  for (const Case& c : cases) {
    CouplingSetup run(readSection(c.renameCode));
    ASSERT_EQ(run.readParameters(), 0) << run.messages();
    // The section lists no statistics, so no statistics registry is needed.
    run.setup().resolveCouplingEntities(nullptr, 0);
    // The relative name is read from the initial-state folder; that file,
    // and no other, is moved or deleted.
    writeTextFile(run.folder().file("in/gw_in.asc"),
                  "ncols 4\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 100\n"
                  "nodata_value -9999\n"
                  "1.5 2 -9999 -9999\n3 4 5 -9999\n-9999 6 7 8.25\n");
    // The semaphore file has to exist before the call, since reading ends with its deletion and a
    // failed deletion is fatal (code 1001 in the next test).
    writeTextFile(run.folder().file("partner.sem"), "Command=Continue;");

    // The arguments run from year to hour, the reverse of writeCouplingOutput. They give the dated
    // name: 2010, 6, 15, 7 becomes "_2010_06_15_07_", padded to two digits.
    EXPECT_EQ(run.setup().readExternalGrids(2010, 6, 15, 7), 0) << run.messages();
    EXPECT_EQ(run.gwTable()[1][1], 1.5);
    EXPECT_EQ(run.gwTable()[2][3], 5.0);
    EXPECT_EQ(run.gwTable()[3][4], 8.25);
    EXPECT_FALSE(std::filesystem::exists(run.folder().file("partner.sem")));
    const std::vector<std::string> left = folderEntries(run.folder().path() / "in");
    if (c.left.empty()) {
      EXPECT_TRUE(left.empty()) << c.renameCode;
    } else {
      ASSERT_EQ(left.size(), 1u) << c.renameCode;
      // Only the beginning is compared, because the name of a moved file goes on after the hour.
      EXPECT_TRUE(left[0].starts_with(c.left)) << left[0];
    }
  }
}

TEST(CouplingInput, FailuresKeepOrGiveTheirCodes) {
  // The semaphore file is gone before it could be deleted.
  {
    // The grid itself is valid and rename code 2 keeps it, so the missing semaphore file is the
    // one thing that can fail.
    CouplingSetup run(readSection(2));
    ASSERT_EQ(run.readParameters(), 0);
    run.setup().resolveCouplingEntities(nullptr, 0);
    writeTextFile(run.folder().file("in/gw_in.asc"),
                  "ncols 4\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 100\n"
                  "nodata_value -9999\n1 1 1 1\n1 1 1 1\n1 1 1 1\n");
    EXPECT_EQ(thrownCode([&] { run.setup().readExternalGrids(2010, 1, 1, 0); }), 1001);
    const std::string semaphore = run.folder().file("partner.sem");
    EXPECT_NE(run.messages().find("error deleting semaphore file " + semaphore),
              std::string::npos);
  }
  // A file that is no grid: the reader's code, and the semaphore file stays.
  {
    // Rename code 0 would delete the input after a successful read. That it is still there, along
    // with the semaphore file, shows that a failed read stops before either file is touched.
    CouplingSetup run(readSection(0));
    ASSERT_EQ(run.readParameters(), 0);
    run.setup().resolveCouplingEntities(nullptr, 0);
    writeTextFile(run.folder().file("in/gw_in.asc"), "this is no grid\n");
    writeTextFile(run.folder().file("partner.sem"), "");
    EXPECT_EQ(thrownCode([&] { run.setup().readExternalGrids(2010, 1, 1, 0); }), 22);
    EXPECT_TRUE(std::filesystem::exists(run.folder().file("partner.sem")));
    EXPECT_TRUE(std::filesystem::exists(run.folder().file("in/gw_in.asc")));
  }
}

// --- exchange grids ------------------------------------------------------------------------

TEST(CouplingOutput, GridsAreSummedAveragedAndTotalledOverEachPeriod) {
  CouplingSetup run(couplingSection());
  ASSERT_EQ(run.readParameters(), 0);
  StatisticsRegistry statistics;
  double values[2] = {0, 0};
  statistics[0].values = values;
  statistics[0].internalName = "recharge_submodel:soil";
  defaultini& s = run.setup();
  s.resolveCouplingEntities(&statistics, 200);

  // A period of three steps with the recharge 1x, 2x and 3x the cell number.
  run.setRecharge(1.0);
  s.accumulateCouplingOutput();
  run.setRecharge(2.0);
  s.accumulateCouplingOutput();
  run.setRecharge(3.0);
  // Adds the current step itself before writing, which is why accumulateCouplingOutput is called
  // for two of the three steps only; calling it here as well would count the third step twice. The
  // sum is 1 + 2 + 3 = 6 times the cell number and the mean 6 / 3 = 2 times. The second flag marks
  // the end of a day.
  s.writeCouplingOutput(0, 16, 6, 2010, true, true, false, false);
  EXPECT_EQ(s.couplingStepCount, 0);

  // Builds the grid a file should hold. Cells outside the zones are nodata unless keepAll is set:
  // row 1, column 3 is nodata in sum.asc, but 3 * 13 = 39 in now.asc, because "Actual" writes the
  // registry grid without masking it.
  auto expected = [](double factor, bool keepAll) {
    std::vector<std::vector<double>> rows;
    for (int r = 1; r <= 3; ++r) {
      std::vector<double> row;
      for (int c = 1; c <= 4; ++c) {
        const bool model = kZones[r - 1][c - 1] != N;
        row.push_back(model || keepAll ? factor * (r * 10 + c) : N);
      }
      rows.push_back(row);
    }
    return rows;
  };
  EXPECT_EQ(run.readGrid("sum.asc"), expected(6.0, false));
  EXPECT_EQ(run.readGrid("mean.asc"), expected(2.0, false));
  EXPECT_EQ(run.readGrid("out/total.asc"), expected(6.0, false));
  // The day copy goes into the folder of the running total, with its prefix placed before the file
  // name and not before the path.
  EXPECT_EQ(run.readGrid("out/SumTotal_EndOf_Day_2010_06_16_total.asc"), expected(6.0, false));
  // The current values, as the registry grid holds them.
  EXPECT_EQ(run.readGrid("now.asc"), expected(3.0, true));

  // A period of one step: "Sum" and "Mean" start again, "SumTotal" runs on;
  // no day ended, so no new day copy.
  run.setRecharge(0.5);
  // One step of 0.5 gives a sum of 0.5 and a mean of 0.5 / 1, while the total becomes 6 + 0.5 =
  // 6.5. The day copy keeps its 6 because the day flag is false this time.
  s.writeCouplingOutput(1, 16, 6, 2010, true, false, false, false);
  EXPECT_EQ(run.readGrid("sum.asc"), expected(0.5, false));
  EXPECT_EQ(run.readGrid("mean.asc"), expected(0.5, false));
  EXPECT_EQ(run.readGrid("out/total.asc"), expected(6.5, false));
  EXPECT_EQ(run.readGrid("out/SumTotal_EndOf_Day_2010_06_16_total.asc"), expected(6.0, false));
}

TEST(CouplingOutput, GridThatCannotBeWrittenIsFatal) {
  std::string text = couplingSection();
  // Points the file into a folder that nobody creates. Reading and resolving still succeed, so the
  // failure appears at the first write and not earlier.
  text.replace(text.find("now.asc"), 7, "missing/now.asc");
  CouplingSetup run(text);
  ASSERT_EQ(run.readParameters(), 0);
  StatisticsRegistry statistics;
  double values[2] = {0, 0};
  statistics[0].values = values;
  statistics[0].internalName = "recharge_submodel:soil";
  run.setup().resolveCouplingEntities(&statistics, 200);
  EXPECT_EQ(thrownCode([&] { run.setup().writeCouplingOutput(0, 1, 1, 2000, 1, 1, 1, 1); }), 26);
}

// --- exchange statistics ----------------------------------------------------------------------

// A run whose coupling writes statistics of one zonal table (zones 1 and 2)
// and of one discharge table (subbasins 1 and 2, no total column).
class CouplingStatistics : public ::testing::Test {
 protected:
  void SetUp() override {
    // Statistics files go where they are named.
    run = std::make_unique<CouplingSetup>(
        "[ExternalCoupling]\n1\ns.sem\n100\nI\n0\n0\n0\n"
        "4\n"
        "@/sum.txt recharge_submodel Sum\n"
        "@/mean.txt recharge_submodel Mean\n"
        "@/now.txt recharge_submodel Actual\n"
        "@/q.txt discharge Actual\n"
        "inform.sem\nready\n");
    ASSERT_EQ(run->readParameters(), 0) << run->messages();
    defaultini& s = run->setup();
    const std::string directory = run->folder().path().string() + "/";
    int error = -1;
    recharge = std::make_unique<zonalstatistic>(
        error, run->diagnostics(), nullptr, 3, 4, run->zones().zones.data(), s.zoneCount, 2001,
        3, "recharge_table.txt", &directory, 0, nullptr);
    ASSERT_EQ(error, 0);
    // Enters the table into the statistics registry as "recharge_submodel:soil", the name the
    // entries of the section are matched against. Both tables have to be entered before
    // resolveCouplingEntities is called at the end of SetUp.
    ASSERT_EQ(recharge->writeHeader("recharge", "soil", &statistics, outsideRun), 0);
    // The area shares of the two subbasins are at index 1 and 2. Index 0 holds an odd value that
    // must not enter the average: 10 * 0.4 + 20 * 0.6 = 16.
    fractions = {0.09, 0.4, 0.6};
    // The discharge table works on its own copy of the zone records, because step() overwrites
    // their cell counts and weights with discharge values. With shared records that would spoil
    // the cell counts of the recharge table.
    dischargeZones = run->zones().zones;
    discharge = std::make_unique<routstatistic>(
        error, run->diagnostics(), nullptr, 1, 1, dischargeZones.data(), fractions.data(),
        s.zoneCount, 2001, 3, "q_table.txt", &directory, 0, nullptr);
    ASSERT_EQ(error, 0);
    ASSERT_EQ(discharge->writeHeader("discharge", "routing", &statistics, outsideRun), 2);
    s.resolveCouplingEntities(&statistics, 200);
  }

  // One step of the tables: recharge `r1` and `r2` on every cell of zone 1
  // and 2, discharge `q1` and `q2` at the subbasin outlets.
  void step(double r1, double r2, double q1, double q2, std::int64_t hour) {
    // Each table needs its startStep before the values of the step and its write call after them.
    // Every cell of a zone gets the same value with weight 1, so the zone's mean is that value
    // whatever its number of cells.
    recharge->startStep();
    for (int r = 1; r <= 3; ++r) {
      for (int c = 1; c <= 4; ++c) {
        const double zone = kZones[r - 1][c - 1];
        if (zone == N) continue;
        recharge->addValue(r, c, static_cast<int>(zone), zone == 1 ? r1 : r2, 1.0);
      }
    }
    recharge->writeStep(2010, 6, 16, hour);
    discharge->startStep();
    const double q[3] = {0, q1, q2};
    for (int i = 1; i <= 2; ++i) {
      // The discharge of a subbasin is handed over in the cellCount field of its record, with
      // weights of 1 so that it is not scaled. Record 0 is left alone.
      dischargeZones[i].cellCount = q[i];
      dischargeZones[i].weight = dischargeZones[i].areaWeight = 1.0;
    }
    discharge->writeDischargeStep(2010, 6, 16, hour);
  }

  std::string file(const std::string& name) const {
    return readTextFile(run->folder().file(name));
  }

  // Declared first and so destroyed last: the tables below use its diagnostics and zone records.
  // Likewise dischargeZones and fractions outlive the discharge table, which holds pointers into
  // them.
  std::unique_ptr<CouplingSetup> run;
  StatisticsRegistry statistics;
  RunFiles outsideRun;  // the record of the tables' inputs, which no run asks
  std::unique_ptr<zonalstatistic> recharge;
  std::vector<ZoneRecord> dischargeZones;
  std::vector<double> fractions;
  std::unique_ptr<routstatistic> discharge;
};

// Three entries share one table, so each must keep its own sums. Zone 1 adds up to 1 + 3 = 4 and
// zone 2 to 2 + 6 = 8, with the average 4 * 3/8 + 8 * 5/8 = 6.5; the means are half of that.
// "Actual" shows the last step alone: 3 * 3/8 + 6 * 5/8 = 4.875.
TEST_F(CouplingStatistics, TwoEntriesOnOneTableKeepTheirOwnSums) {
  defaultini& s = run->setup();
  // Zone 1 has 3 cells (area fraction 3/8), zone 2 has 5 (5/8).
  step(1.0, 2.0, 10.0, 20.0, 1);
  s.accumulateCouplingOutput();
  step(3.0, 6.0, 12.0, 22.0, 2);
  // The date and hour in the files come from these arguments, not from the step: the table was
  // last written for hour 2 and the files say 03h.
  s.writeCouplingOutput(3, 16, 6, 2010, true, false, false, false);

  const std::string head = "date: 2010-06-16\nhour: 03h\nrecharge_submodel:soil; 2 zones\n";
  EXPECT_EQ(file("sum.txt"), head + "1\t4\n2\t8\naverage\t6.5\n");
  EXPECT_EQ(file("mean.txt"), head + "1\t2\n2\t4\naverage\t3.25\n");
  EXPECT_EQ(file("now.txt"), head + "1\t3\n2\t6\naverage\t4.875\n");

  // The next period of one step starts from zero.
  step(5.0, 7.0, 0.0, 0.0, 4);
  // Had the sums not been cleared, zone 1 would show 4 + 5 = 9. With a single step sum and mean
  // agree, and both average to 5 * 3/8 + 7 * 5/8 = 6.25.
  s.writeCouplingOutput(5, 16, 6, 2010, true, false, false, false);
  const std::string next = "date: 2010-06-16\nhour: 05h\nrecharge_submodel:soil; 2 zones\n";
  EXPECT_EQ(file("sum.txt"), next + "1\t5\n2\t7\naverage\t6.25\n");
  EXPECT_EQ(file("mean.txt"), next + "1\t5\n2\t7\naverage\t6.25\n");
}

// The table has no total column, so the last subbasin must not be mistaken for one and left out.
// The average is formed from the area fractions, 10 * 0.4 + 20 * 0.6 = 16.
TEST_F(CouplingStatistics, DischargeTableHandsOnEverySubbasin) {
  step(1.0, 2.0, 10.0, 20.0, 1);
  run->setup().writeCouplingOutput(1, 16, 6, 2010, true, false, false, false);
  EXPECT_EQ(file("q.txt"),
            "date: 2010-06-16\nhour: 01h\ndischarge_submodel:routing; 2 zones\n"
            "1\t10\n2\t20\naverage\t16\n");
}

TEST(CouplingStatisticColumns, TablesTellWhichColumnsAreHandedOn) {
  // Discharge tables have no total column; zonal tables have one, and a
  // table of the basin alone hands on its total.
  std::vector<ZoneRecord> zones(4);
  // Records and fractions are used from index 1, so four entries describe three zones.
  for (int i = 1; i <= 3; ++i) zones[i].code = i;
  std::vector<double> fractions = {1.0, 0.2, 0.3, 0.5};
  const std::vector<int> list = {2, 1, 3};
  struct Case {
    bool discharge;
    int code;
    std::int64_t columns;
  };
  // With three zones, code 2001 hands on 3 columns for either kind of table, so the zonal total is
  // not counted among them. Code 1001 gives 1 for a zonal table, its total, and 0 for a discharge
  // table. Codes 5001 and 6001 give 2, the list length passed to the constructor.
  const std::vector<Case> cases = {
      {false, 1001, 1}, {false, 2001, 3}, {false, 5001, 2},
      {true, 1001, 0},  {true, 2001, 3},  {true, 6001, 2},
  };
  TempDir folder;
  for (const Case& c : cases) {
    int error = -1;
    // Both kinds are held through the base type, so descriptor() is asked in the same way for a
    // discharge table as for a zonal one.
    std::unique_ptr<zonalstatistic> table;
    if (c.discharge) {
      table = std::make_unique<routstatistic>(error, nullptr, nullptr, 1, 1, zones.data(),
                                              fractions.data(), 3, c.code, 3,
                                              folder.file("t.txt"), nullptr, 2, list.data());
    } else {
      table = std::make_unique<zonalstatistic>(error, nullptr, nullptr, 1, 1, zones.data(), 3,
                                               c.code, 3, folder.file("t.txt"), nullptr, 2,
                                               list.data());
    }
    ASSERT_EQ(error, 0);
    EXPECT_EQ(table->descriptor().valueColumnCount, c.columns)
        << (c.discharge ? "discharge " : "zonal ") << c.code;
  }
}

}  // namespace
