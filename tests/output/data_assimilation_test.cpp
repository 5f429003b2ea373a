// Data assimilation: the rule list, the due dates, the grid rule with its
// snow split and the reservoir rule with both list layouts.
#include <gtest/gtest.h>

#include <map>

#include "output/data_assimilation.h"
#include "output_fixture.h"
#include "routing/reservoir.h"

namespace output_test {
namespace {

constexpr const char* kListHead =
    "observed states\n"
    "a b c d 1\n"
    "a b c d 2\n"
    "a b c d 3\n"
    "a b c d e\n";

// A reservoir whose level-volume relation is V = 1000 * (level - 500).
class FakeReservoir : public AssimilatedReservoir {
 public:
  explicit FakeReservoir(int code, bool hasTable = true) : code_(code), hasTable_(hasTable) {}
  int reservoirNumber() const override { return code_; }
  std::optional<double> volumeFromLevel(double level) override {
    if (!hasTable_) return std::nullopt;
    return 1000.0 * (level - 500.0);
  }
  void distributeLevelToCells(double volume) override { distributed = volume; }
  void setVolumeAndLevel(double v, double level) override {
    volume = v;
    waterLevel = level;
    ++sets;
  }
  double volume = 7.0;
  double waterLevel = 0.0;
  double distributed = -1.0;
  int sets = 0;

 private:
  int code_;
  bool hasTable_;
};

class DataAssimilationTest : public OutputGridTest {
 protected:
  std::unique_ptr<data_assimilation> build(const std::vector<std::string>& rules, int& error) {
    std::string text = "[data_assimilation]\n1 flow\n1440 interval\n" +
                       std::to_string(rules.size()) + " rules\n";
    // A block ends with a line that closes a brace without opening one, so
    // the rule's last brace goes on a line of its own.
    for (std::string rule : rules) {
      if (rule.size() > 2 && rule.compare(rule.size() - 2, 2, " }") == 0) {
        rule.replace(rule.size() - 2, 2, "\n}");
      }
      text += rule + "\n";
    }
    writeControl(text);
    error = -1;
    std::vector<AssimilatedReservoir*> list;
    for (auto& r : reservoirs) list.push_back(&r);
    return std::make_unique<data_assimilation>(error, diagnostics.get(), &statistics, 200,
                                               "data_assimilation", settings, list);
  }
  std::unique_ptr<data_assimilation> buildOk(const std::vector<std::string>& rules) {
    int error = 0;
    auto model = build(rules, error);
    EXPECT_EQ(error, 0) << diagnostics.text();
    return model;
  }
  // A list file of the grid rule with entries "y m d h file".
  std::string gridList(const std::string& entries) {
    halvo_test::writeTextFile(dir.file("list.txt"), std::string(kListHead) + entries);
    return dir.file("list.txt");
  }
  void step(data_assimilation& model, int day, int month = 1) {
    model.runTimeStep(0, day, month, 2003);
  }
  std::vector<FakeReservoir> reservoirs;
};

TEST_F(DataAssimilationTest, GridRuleAppliesOnlyAtItsListedSteps) {
  GridMatrix swe = add("swe", 1.0);
  const std::string a = writeGrid("a.asc", 5.0);
  const std::string b = writeGrid("b.asc", 8.0);
  // Before the start: skipped; 3 January and hour 24 of 4 January (= 5 January 0 h).
  const std::string list =
      gridList("2002 12 31 0 " + a + "\n2003 1 3 0 " + a + "\n2003 1 4 24 " + b + "\n");
  auto model = buildOk({"grid { grid-ID = swe; listfilename = " + list + "; }"});
  const std::map<int, double> expected = {{1, 1.0}, {2, 1.0}, {3, 5.0}, {4, 5.0}, {5, 8.0}};
  for (const auto& [day, value] : expected) {
    if (day == 4) swe[2][2] = 5.0;  // the model changes it between the entries
    step(*model, day);
    EXPECT_DOUBLE_EQ(swe[2][2], value) << "day " << day;
    EXPECT_DOUBLE_EQ(swe[1][1], value) << "day " << day;
  }
}

TEST_F(DataAssimilationTest, EntriesOnNoStepOrRepeatedAreReportedAndTheLaterOnesApplied) {
  GridMatrix swe = add("swe", 1.0);
  const std::string a = writeGrid("a.asc", 5.0);
  const std::string b = writeGrid("b.asc", 8.0);
  const std::string c = writeGrid("c.asc", 9.0);
  const std::string list = gridList("2003 1 2 12 " + a + "\n2003 1 3 0 " + b + "\n2003 1 3 0 " +
                                    a + "\n2003 1 4 0 " + c + "\n");
  auto model = buildOk({"grid { grid-ID = swe; listfilename = " + list + "; }"});
  step(*model, 1);
  step(*model, 2);
  EXPECT_DOUBLE_EQ(swe[1][1], 1.0);
  step(*model, 3);
  EXPECT_DOUBLE_EQ(swe[1][1], 8.0);
  EXPECT_TRUE(diagnostics.hasEntry(kLevelWarning, "2003-1-2 12 of"));
  EXPECT_TRUE(diagnostics.hasEntry(kLevelWarning, "2003-1-3 0 of"));
  step(*model, 4);
  EXPECT_DOUBLE_EQ(swe[1][1], 9.0);
}

TEST_F(DataAssimilationTest, SplitKeepsTheLiquidShareOrUsesTheDefaultPercentage) {
  GridMatrix total = add("snow_total", 0.0);
  GridMatrix liquid = add("snowstorage_liquid", 0.0);
  GridMatrix solid = add("snowstorage_solid", 0.0);
  (void)total;
  liquid[1][1] = 1.0;  // share 1/4 liquid
  solid[1][1] = 3.0;
  liquid[1][2] = 2.0;  // no solid snow: default percentage
  solid[1][2] = 0.0;
  const std::string list = gridList("2003 1 1 0 " + writeGrid("a.asc", 40.0) + "\n");
  auto model = buildOk({"grid { grid-ID = snow_total; listfilename = " + list +
                        "; options { split-into-liquid-and-solid = true; "
                        "weighing-by-glacierized-fraction = false; "
                        "default-liquid-percentage = 10; } }"});
  step(*model, 1);
  EXPECT_DOUBLE_EQ(liquid[1][1], 10.0);
  EXPECT_DOUBLE_EQ(solid[1][1], 30.0);
  EXPECT_DOUBLE_EQ(liquid[1][2], 4.0);
  EXPECT_DOUBLE_EQ(solid[1][2], 36.0);
}

// A cell the observed grid leaves without a value (no-data) keeps its snow:
// splitting -9999 mm would set negative storages.
TEST_F(DataAssimilationTest, CellsWithoutAnObservationKeepTheirSnow) {
  add("snow_total", 0.0);
  GridMatrix liquid = add("snowstorage_liquid", 2.0);
  GridMatrix solid = add("snowstorage_solid", 6.0);
  std::string grid = "ncols 4\nnrows 3\nxllcorner 1000\nyllcorner 2000\ncellsize 100\n"
                     "NODATA_value -9999\n"
                     "-9999 40 40 40\n40 40 40 40\n40 40 40 40\n";
  halvo_test::writeTextFile(dir.file("partly.asc"), grid);
  const std::string list = gridList("2003 1 1 0 " + dir.file("partly.asc") + "\n");
  auto model = buildOk({"grid { grid-ID = snow_total; listfilename = " + list +
                        "; options { split-into-liquid-and-solid = true; "
                        "weighing-by-glacierized-fraction = false; "
                        "default-liquid-percentage = 0; } }"});
  step(*model, 1);
  // The top left cell of the grid file is row 1, column 1 of the model.
  EXPECT_DOUBLE_EQ(liquid[1][1], 2.0);
  EXPECT_DOUBLE_EQ(solid[1][1], 6.0);
  EXPECT_DOUBLE_EQ(liquid[1][2], 10.0);
  EXPECT_DOUBLE_EQ(solid[1][2], 30.0);
}

TEST_F(DataAssimilationTest, WeighingSetsThePartsOfGlacierizedCells) {
  add("snow_total", 0.0);
  GridMatrix liquid = add("snowstorage_liquid", 0.0);
  GridMatrix solid = add("snowstorage_solid", 0.0);
  GridMatrix gTotal = add("TotalSnowStorage_onGlacier", 0.0);
  GridMatrix gSolid = add("SolidSnowStorage_onGlacier", 0.0);
  GridMatrix gLiquid = add("LiquidSnowStorage_onGlacier", 0.0);
  GridMatrix fraction = add("GlacierizedCells", 0.0);
  fraction[1][1] = 1.0;
  fraction[1][2] = 0.5;
  const std::string list = gridList("2003 1 1 0 " + writeGrid("a.asc", 20.0) + "\n");
  auto model = buildOk({"grid { grid-ID = snow_total; listfilename = " + list +
                        "; options { split-into-liquid-and-solid = true; "
                        "weighing-by-glacierized-fraction = true; "
                        "default-liquid-percentage = 0; } }"});
  step(*model, 1);
  // Fully glacierized: all on the glacier.
  EXPECT_DOUBLE_EQ(solid[1][1] + liquid[1][1], 0.0);
  EXPECT_DOUBLE_EQ(gTotal[1][1], 20.0);
  EXPECT_DOUBLE_EQ(gSolid[1][1], 20.0);
  // Half glacierized: storages are depths over each part, so both parts
  // hold the observed depth and the cell's mean is the observation.
  const double g = 0.5;
  const double mean = (1.0 - g) * (solid[1][2] + liquid[1][2]) + g * gTotal[1][2];
  EXPECT_DOUBLE_EQ(mean, 20.0);
  EXPECT_DOUBLE_EQ(gSolid[1][2] + gLiquid[1][2], 20.0);
  // No glacier: nothing on the glacier.
  EXPECT_DOUBLE_EQ(solid[2][2], 20.0);
  EXPECT_DOUBLE_EQ(gTotal[2][2] + gSolid[2][2] + gLiquid[2][2], 0.0);
}

TEST_F(DataAssimilationTest, BadRulesStopWithTheirCodes) {
  add("swe", 1.0);
  add("ponding_storage", 0.0);
  add("lake_codes", kNodata);
  reservoirs.emplace_back(3);
  const std::string list = gridList("2003 1 1 0 a.asc\n");
  struct Case {
    std::string rule;
    int code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"grid { grid-ID = no_grid; listfilename = " + list + "; }", 1210,
       "entity no_grid not available as grid"},
      {"grid { grid-ID = swe; listfilename = " + list +
           "; options { split-into-liquid-and-solid = true; "
           "weighing-by-glacierized-fraction = false; default-liquid-percentage = 0; } }",
       1211, "snowstorage_liquid not available"},
      {"grid { grid-ID = swe; listfilename = " + list +
           "; options { split-into-liquid-and-solid = false; "
           "weighing-by-glacierized-fraction = true; } }",
       1214, "TotalSnowStorage_onGlacier not available"},
      {"grid { grid-ID = swe; listfilename = " + list +
           "; options { weighing-by-glacierized-fraction = false; } }",
       1299, ""},
      {"grid { grid-ID = swe; listfilename = " + list +
           "; options { split-into-liquid-and-solid = true; "
           "weighing-by-glacierized-fraction = false; default-liquid-percentage = 150; } }",
       1299,
       "section [data_assimilation], grid rule swe (default-liquid-percentage): the value 150 is "
       "out of range; accepted are values from 0 to 100 %"},
      {"grid { grid-ID = swe; listfilename = missing.txt; }", 1200,
       "error opening input list file missing.txt"},
      {"grid grid-ID = swe;\n}", 1299, ""},
      {"reservoir { lake-ID = 4; AverageWaterTable = 500; listfilename = " + list + "; }", 1220,
       "reservoir 4 as defined for data assimilation not found"},
      {"reservoir { lake-ID = 3; AverageWaterTable = 500; listfilename = " + list +
           "; options { format = csv; skiprows = 0; } }",
       1220, "for reservoir 3: format csvnot defined"},
      {"reservoir { lake-ID = 3; listfilename = " + list + "; }", 1299, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    int error = 0;
    auto model = build({c.rule}, error);
    EXPECT_EQ(error, c.code);
    if (!c.message.empty()) {
      EXPECT_TRUE(halvo_test::contains(diagnostics.text(), c.message));
    }
  }
}

TEST_F(DataAssimilationTest, AReservoirRuleNeedsThePondingAndLakeGrids) {
  reservoirs.emplace_back(3);
  int error = 0;
  auto model = build({"reservoir { lake-ID = 3; }"}, error);
  EXPECT_EQ(error, 33);
}

TEST_F(DataAssimilationTest, ReservoirRulesReadBothLayoutsAndRunAfterGridRules) {
  add("ponding_storage", 0.0);
  add("lake_codes", kNodata);
  reservoirs.emplace_back(3);
  reservoirs.emplace_back(5);
  halvo_test::writeTextFile(dir.file("own.txt"),
                            std::string(kListHead) +
                                "2003 1 1 0 510.5 extra words\nnot an entry\n"
                                "2003 1 2 0 -9999 x\nskipped line\n"
                                "2003 1 3 0 520 x\n");
  // Fixed columns: year 22-25, month 27-28, day 30-31, hour 33-34, level 39-48.
  const std::string pad(22, ' ');
  halvo_test::writeTextFile(dir.file("fixed.txt"),
                            "title\nsecond\nthird\n" + pad + "2003 01 01 00    501.25\n" + pad +
                                "2003 01 02 00    502.75\n" + pad + "2003 01 03 00\n");
  auto model = buildOk(
      {"reservoir { lake-ID = 5; AverageWaterTable = 500; listfilename = " + dir.file("fixed.txt") +
           "; options { format = my-bafu-file; skiprows = 0; } }",
       "reservoir { lake-ID = 3; AverageWaterTable = 500; listfilename = " + dir.file("own.txt") +
           "; options { format = halvo; skiprows = 2; } }"});
  ASSERT_EQ(model->rules.size(), 2u);
  step(*model, 1);
  EXPECT_DOUBLE_EQ(reservoirs[0].waterLevel, 510.5);
  EXPECT_DOUBLE_EQ(reservoirs[0].volume, 10500.0);
  EXPECT_DOUBLE_EQ(reservoirs[0].distributed, 10500.0);
  EXPECT_DOUBLE_EQ(reservoirs[1].waterLevel, 501.25);
  step(*model, 2);
  // A value not above nodata leaves the reservoir as it was.
  EXPECT_EQ(reservoirs[0].sets, 1);
  EXPECT_DOUBLE_EQ(reservoirs[1].waterLevel, 502.75);
  step(*model, 3);
  EXPECT_DOUBLE_EQ(reservoirs[0].waterLevel, 520.0);
  // A fixed-column line without a value applies nothing.
  EXPECT_EQ(reservoirs[1].sets, 2);
}

// The rows "skiprows" drops between entries are dropped between the entries
// before the start of the run too, so a run that starts inside the list
// reads it as one that starts at its beginning.
TEST_F(DataAssimilationTest, SkippedRowsAreDroppedAlsoBeforeTheStart) {
  add("ponding_storage", 0.0);
  add("lake_codes", kNodata);
  reservoirs.emplace_back(3);
  halvo_test::writeTextFile(dir.file("own.txt"), std::string(kListHead) +
                                                     "2002 12 30 0 400 m\nchecked by hand\n"
                                                     "2002 12 31 0 450 m\nchecked by hand\n"
                                                     "2003 1 1 0 510 m\nchecked by hand\n"
                                                     "2003 1 2 0 520 m\nchecked by hand\n");
  auto model = buildOk({"reservoir { lake-ID = 3; AverageWaterTable = 500; listfilename = " +
                        dir.file("own.txt") + "; options { format = halvo; skiprows = 2; } }"});
  step(*model, 1);
  EXPECT_DOUBLE_EQ(reservoirs[0].waterLevel, 510.0);
  step(*model, 2);
  EXPECT_DOUBLE_EQ(reservoirs[0].waterLevel, 520.0);
  EXPECT_EQ(reservoirs[0].sets, 2);
}

TEST_F(DataAssimilationTest, WithoutALevelVolumeRelationTheReservoirKeepsItsVolume) {
  add("ponding_storage", 0.0);
  add("lake_codes", kNodata);
  reservoirs.emplace_back(3, false);
  halvo_test::writeTextFile(dir.file("own.txt"), std::string(kListHead) + "2003 1 1 0 510\n");
  auto model = buildOk({"reservoir { lake-ID = 3; AverageWaterTable = 500; listfilename = " +
                        dir.file("own.txt") + "; }"});
  step(*model, 1);
  EXPECT_EQ(reservoirs[0].sets, 0);
  EXPECT_DOUBLE_EQ(reservoirs[0].volume, 7.0);
  EXPECT_TRUE(diagnostics.hasEntry(kLevelWarning, "has no level-volume relation"));
}

// The routing model's own reservoirs: a rule finds its reservoir by number,
// and without the lake model the listed level leaves the volume as it was.
TEST_F(DataAssimilationTest, RulesFindTheRoutingModelsReservoirs) {
  add("ponding_storage", 0.0);
  add("lake_codes", kNodata);
  SP_class other;
  other.reservoirNumber = 2;
  SP_class target;
  target.reservoirNumber = 3;
  target.reservoirState = {1234.0};
  std::vector<SP_class*> routingReservoirs = {&other, &target};
  halvo_test::writeTextFile(dir.file("own.txt"), std::string(kListHead) + "2003 1 1 0 510\n");
  writeControl("[data_assimilation]\n1 flow\n1440 interval\n1 rules\n"
               "reservoir { lake-ID = 3; AverageWaterTable = 500; listfilename = " +
               dir.file("own.txt") + ";\n}\n");
  int error = -1;
  data_assimilation model(error, diagnostics.get(), &statistics, 200, "data_assimilation",
                          settings, &routingReservoirs, nullptr);
  ASSERT_EQ(error, 0) << diagnostics.text();
  step(model, 1);
  EXPECT_DOUBLE_EQ(target.reservoirState[0], 1234.0);
  EXPECT_TRUE(diagnostics.hasEntry(kLevelWarning, "has no level-volume relation"));

  writeControl("[data_assimilation]\n1 flow\n1440 interval\n1 rules\n"
               "reservoir { lake-ID = 4; AverageWaterTable = 500; listfilename = " +
               dir.file("own.txt") + ";\n}\n");
  data_assimilation missing(error, diagnostics.get(), &statistics, 200, "data_assimilation",
                            settings, &routingReservoirs, nullptr);
  EXPECT_EQ(error, 1220);
}

TEST_F(DataAssimilationTest, DatesOfEntriesAndStepsMatchAcrossDayEnds) {
  struct Case {
    std::int64_t y, m, d, h;
    std::int64_t expected;
  };
  const std::int64_t jan1 = calendarHours(2003, 1, 1, 0, 0);
  const std::vector<Case> cases = {
      {2003, 1, 1, 24, jan1 + 24}, {2003, 1, 2, 0, jan1 + 24}, {2002, 12, 31, 24, jan1},
      {2003, 13, 1, 0, calendarHours(2004, 1, 1, 0, 0)}, {2004, 3, 1, 0, jan1 + 425 * 24},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(calendarHours(c.y, c.m, c.d, c.h, 0), c.expected) << c.y << "-" << c.m << "-" << c.d;
  }
  EXPECT_EQ(jan1, 12053 * 24);
}

// A rule block of no kind, an indented one included, would be dropped and
// its observations never applied: it stops the set-up naming the block.
TEST_F(DataAssimilationTest, BlocksNotBeginningWithAKindStopTheSetUp) {
  struct Case {
    const char* block;
    const char* reason;
  };
  const Case cases[] = {
      {" grid { grid-ID = no_grid; listfilename = x; }",
       "(rule 1): the rule block \"grid { grid-ID = no_grid; listfilename = x;\" begins with a "
       "blank"},
      {"other { }", "(rule 1): the rule block \"other {\" begins neither with grid nor with "
                    "reservoir"},
  };
  add("swe", 1.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    int error = 0;
    build({c.block}, error);
    EXPECT_EQ(error, 1299);
    EXPECT_NE(diagnostics.text().find(c.reason), std::string::npos) << diagnostics.text();
    EXPECT_NE(diagnostics.text().find("section [data_assimilation], line 5"), std::string::npos);
  }
}

// A list row that cannot be read would end the list, and every later entry
// of the rule, without a word: it stops the run when it is read.
TEST_F(DataAssimilationTest, AListRowThatCannotBeReadStopsTheRun) {
  add("swe", 1.0);
  const std::string a = writeGrid("a.asc", 5.0);
  const std::string list = gridList("2003 1 2 0 " + a + "\n2003 1 3 x " + a + "\n\n");
  auto model = buildOk({"grid { grid-ID = swe; listfilename = " + list + "; }"});
  step(*model, 1);
  EXPECT_EQ(halvo_test::thrownCode([&] { step(*model, 2); }), 1299);
  EXPECT_NE(diagnostics.text().find("the list file " + list + " holds the row \"2003 1 3 x " + a +
                                    "\", which cannot be read"),
            std::string::npos)
      << diagnostics.text();
}

// An entry dated by no day of the calendar stops the run when it is read,
// naming the list and the date; a leap day of a leap year is a date.
TEST_F(DataAssimilationTest, AnEntryDatedByNoDayOfTheCalendarStopsTheRun) {
  add("swe", 1.0);
  const std::string a = writeGrid("a.asc", 5.0);
  const std::string list =
      gridList("2003 1 2 0 " + a + "\n2003 2 29 0 " + a + "\n2004 2 29 0 " + a + "\n");
  auto model = buildOk({"grid { grid-ID = swe; listfilename = " + list + "; }"});
  // The entry after the one applied on 2 January is read then.
  EXPECT_EQ(halvo_test::thrownCode([&] { step(*model, 2); }), 1299);
  EXPECT_NE(diagnostics.text().find("the list file " + list +
                                    " holds an entry dated 29.2.2003 0 h, which is no date of "
                                    "the calendar (February 2003 has 28 days)"),
            std::string::npos)
      << diagnostics.text();

  const std::string leap = gridList("2004 2 28 0 " + a + "\n2004 2 29 0 " + a + "\n");
  auto leapModel = buildOk({"grid { grid-ID = swe; listfilename = " + leap + "; }"});
  EXPECT_NO_THROW(leapModel->runTimeStep(0, 28, 2, 2004));
}

}  // namespace
}  // namespace output_test
