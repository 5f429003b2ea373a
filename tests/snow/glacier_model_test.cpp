// Glaciers in the snow model on the 3 x 4 test basin: the set-up of
// [ice_firn] and [permafrost], glacier cells in the step, the yearly
// update of firn and new glacier cells, and the glacier storages in the
// storage content file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "snow_model_fixture.h"

namespace snow_test {
namespace {

using halvo_test::contains;

// [ice_firn] of a glacier method; the dynamic methods read more lines.
std::string iceFirnSection(int method, const std::string& tail = "1000 0.25\n") {
  std::string t = "[ice_firn]\n" + std::to_string(method) +
                  " method\n6 DDFice\n5 DDFfirn\n4 DDFsnow\n2 MF\n0.1 Aice_min\n0.2 Aice_max\n"
                  "0.05 Asnow_min\n0.1 Asnow_max\n10 kice_els\n20 kfirn_els\n5 ksnow_els\n"
                  "1.5 initial Qice\n0.5 initial Qfirn\n0.25 initial Qsnow\n"
                  "firnmelt.asc\n0\nqfirn.sta 0\nicemelt.asc\n0\nqice.sta 0\nqglac.txt 0\n";
  if (method < 10) return t;
  t += "qsnowonglac.sta 0\n0 read grids\n3 1000 0.1 firn levels, base, gradient\n"
       "30 9 evaluation day and month\n28.5 1.36 2 0 volume-area\n"
       "firnstack.stk\n0\nfirn.sta 0\nmb.asc\n0\noldmb.asc\n0\nmb1.sta 0\nmb2.sta 0\n1.0 debris\n"
       "snowonglac.sta 0\n";
  for (int i = 0; i < 7; ++i) t += "glacier" + std::to_string(i) + ".asc\n0\n";
  return t + tail;
}

class GlacierModelTest : public SnowModelTest {
 protected:
  // A glacier of code 5 over the upper left of subbasin 1 (row 1: full,
  // half; row 2: full).
  void addDynamicGlacier() {
    fraction = addGrid("GlacierizedCells", {1, 0.5, 0, 0, 1, 0, 0, 0, 0, 0, 0, N});
    codes = addGrid("GlacierCodes", {5, 5, N, N, 5, N, N, N, N, N, N, N});
  }
  std::unique_ptr<schneemodellklasse> buildWith(const std::string& sections, int& error,
                                                int snowMethod = 1) {
    halvo_test::writeTextFile(settings.controlFilePath,
                              SnowSection(snowMethod).text() + sections);
    error = -1;
    return std::make_unique<schneemodellklasse>(error, diagnostics.get(), &statistics, 200,
                                                "snow_model", settings);
  }
  std::unique_ptr<schneemodellklasse> buildWith(const std::string& sections) {
    int error = -1;
    auto model = buildWith(sections, error);
    EXPECT_EQ(error, 0) << diagnostics.text();
    return model;
  }
  GridMatrix fraction = nullptr;
  GridMatrix codes = nullptr;
};

TEST_F(GlacierModelTest, StaticGlaciersGetMeltGridsAndTablesButNoGlacierList) {
  addGrid("ice_firn", {1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, N});
  auto model = buildWith(iceFirnSection(1));
  EXPECT_EQ(model->glacierMethod, 1);
  EXPECT_GT(indexOf("melt_from_firn"), 0);
  EXPECT_GT(indexOf("melt_from_ice"), 0);
  EXPECT_EQ(indexOf("firn_WE_stack"), 0);
  EXPECT_EQ(indexOf("GlacierMassBalance"), 0);
  EXPECT_TRUE(model->glacierList.glaciers().empty());
  // The snow-on-glacier table is named after the qglac table.
  EXPECT_EQ(model->snowOnIceMeltTable.fileName, "qglac_qsgl_.txt");
  EXPECT_EQ(model->storageWithoutGlaciersTable.fileName, "");
  // Every subbasin starts with the same storages; entry 0 stays 0.
  EXPECT_EQ(model->Qice_els, (std::vector<double>{0.0, 1.5, 1.5}));
  EXPECT_EQ(model->Qfirn_els, (std::vector<double>{0.0, 0.5, 0.5}));
  EXPECT_EQ(model->Qsnow_els, (std::vector<double>{0.0, 0.25, 0.25}));
  ASSERT_EQ(model->glacierShare.size(), 3u);
  EXPECT_TRUE(model->glacierShare[1].hasGlacier);
  EXPECT_EQ(model->glacierShare[1].glacierizedCells, 2.0);  // 2 counts as 1
  EXPECT_EQ(model->glacierShare[1].unglacierizedCells, 6.0);
  EXPECT_FALSE(model->glacierShare[2].hasGlacier);
  model->deleteModule();
}

TEST_F(GlacierModelTest, DynamicGlaciersBuildFirnStackAndGlacierList) {
  addDynamicGlacier();
  auto model = buildWith(iceFirnSection(11));
  EXPECT_EQ(model->firn_levels, 3);
  EXPECT_EQ(model->GMBEvalDay, 30);
  EXPECT_EQ(model->GMBEvalMonth, 9);
  EXPECT_EQ(model->numElevBands, 2);
  // Start firn per level: (elevation - 1000) * 0.1, at least 0; none off the glacier.
  EXPECT_DOUBLE_EQ(model->firnLevels[1][1][2], 0.0);    // 900 m
  EXPECT_DOUBLE_EQ(model->firnLevels[1][2][3], 0.0);    // 950 m
  EXPECT_EQ(model->firnTotal.data[1][3], N);
  ASSERT_EQ(model->glacierList.glaciers().size(), 1u);
  const Glacier& g = model->glacierList.glaciers()[0];
  EXPECT_EQ(g.code, 5);
  EXPECT_EQ(g.subbasin, 1);
  EXPECT_DOUBLE_EQ(g.area, 0.025);  // 2.5 cells of 100 m
  EXPECT_DOUBLE_EQ(g.volume, 28.5 * std::pow(0.025, 1.36));
  for (const char* name : {"GlacierMassBalance", "OldGlacierMassBalance", "GlacierizedCellsOld",
                           "GlacierCodesOld", "SolidSnowStorage_onGlacier", "SnowMelt_onGlacier",
                           "SnowEvaporation_onGlacier", "firn_WE_stack"}) {
    EXPECT_GT(indexOf(name), 0) << name;
  }
  model->deleteModule();
}

// A glacier of the southern hemisphere gives its radiation factors' maxima
// below their minima: the run goes on, each factor peaks in December, and a
// WARNING names each pair turned round.
TEST_F(GlacierModelTest, RadiationFactorMaximaBelowTheirMinimaPeakInDecember) {
  struct Case {
    const char* name;
    std::string from, to;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {"ice", "0.1 Aice_min\n0.2 Aice_max", "0.2 Aice_min\n0.1 Aice_max",
       {"(Aice_max): Aice_max 0.1 is below Aice_min 0.2: the seasonal radiation factor of ice "
        "then peaks in December"}},
      {"ice and snow", "0.1 Aice_min\n0.2 Aice_max\n0.05 Asnow_min\n0.1 Asnow_max",
       "0.2 Aice_min\n0.1 Aice_max\n0.1 Asnow_min\n0.05 Asnow_max",
       {"(Aice_max): Aice_max 0.1 is below Aice_min 0.2",
        "(Asnow_max): Asnow_max 0.05 is below Asnow_min 0.1: the seasonal radiation factor of "
        "snow then peaks in December"}},
  };
  addGrid("ice_firn", {1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, N});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = halvo_test::countOf(diagnostics.text(), "peaks in December");
    std::string section = iceFirnSection(1);
    section.replace(section.find(c.from), c.from.size(), c.to);
    auto model = buildWith(section);
    ASSERT_NE(model, nullptr);
    // Mean 0.15, amplitude -0.05: highest late in December, lowest in June.
    EXPECT_NEAR(model->seasonalIceRadiationFactor(20, 12), 0.2, 1e-3);
    EXPECT_NEAR(model->seasonalIceRadiationFactor(20, 6), 0.1, 1e-3);
    for (const std::string& warning : c.warnings) {
      EXPECT_TRUE(contains(diagnostics.text(), warning)) << diagnostics.text();
    }
    EXPECT_EQ(halvo_test::countOf(diagnostics.text(), "peaks in December") - before,
              static_cast<int>(c.warnings.size()));
    model->deleteModule();
  }
}

TEST_F(GlacierModelTest, BadGlacierSet_upStopsTheRun) {
  struct Case {
    std::string name;
    std::vector<double> fractions;
    std::vector<double> codeCells;
    std::string section;
    int code;
    std::string message;
  };
  const std::vector<double> none(12, N);
  const std::vector<Case> cases = {
      {"method 3", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, N}, {5, N, N, N, N, N, N, N, N, N, N, N},
       iceFirnSection(3), 80, "Method for glacier melt must be 1"},
      {"no glacierized cell", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, N}, none, iceFirnSection(11), 80,
       "There are no glacierized cells in GlacierizedCells-grid"},
      {"glacier cell without code", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, N}, none,
       iceFirnSection(11), 80, "no valid value in ;GlacierCodes"},
      {"one glacier in two subbasins", {0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, N},
       {N, N, N, N, 5, N, N, N, 5, N, N, N}, iceFirnSection(11), 84,
       "glacier 5 is located in more than one subbasin"},
      {"incomplete volume-area line", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, N},
       {5, N, N, N, N, N, N, N, N, N, N, N},
       [] {
         std::string s = iceFirnSection(11);
         s.replace(s.find("28.5 1.36 2 0"), 13, "28.5 1.36");
         return s;
       }(),
       80, "Could not read the four parameters VAscaling"},
      // Values outside their ranges, with their place: the lines of
      // [ice_firn] follow the 27 lines of [snow_model].
      {"negative recession constant", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, N},
       {5, N, N, N, N, N, N, N, N, N, N, N},
       [] {
         std::string s = iceFirnSection(11);
         s.replace(s.find("10 kice_els"), 11, "-10 kice_els");
         return s;
       }(),
       80, "(kice_els): the value -10 is out of range; accepted are finite values above 0 steps"},
      {"balance year ending on 31 September", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, N},
       {5, N, N, N, N, N, N, N, N, N, N, N},
       [] {
         std::string s = iceFirnSection(11);
         s.replace(s.find("30 9 evaluation"), 4, "31 9");
         return s;
       }(),
       80, "(GMBEvalDay): the value 31 is out of range; accepted are values from 1 to 30"},
      {"1e30 firn layers", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, N},
       {5, N, N, N, N, N, N, N, N, N, N, N},
       [] {
         std::string s = iceFirnSection(11);
         s.replace(s.find("3 1000 0.1"), 1, "1e30");
         return s;
       }(),
       80, "(firn_levels): the value 1e30 is out of range; accepted are whole numbers from 1 to 1000"},
      {"new glaciers of no size", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, N},
       {5, N, N, N, N, N, N, N, N, N, N, N}, iceFirnSection(11, "1000 0\n"), 80,
       "(relSizeNewGlacier): the value 0 is out of range; accepted are values above 0 to 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fraction = addGrid("GlacierizedCells", c.fractions);
    codes = addGrid("GlacierCodes", c.codeCells);
    int error = 0;
    auto model = buildWith(c.section, error);
    EXPECT_EQ(error, c.code);
    EXPECT_TRUE(diagnostics.hasEntry(kLevelFatal, c.message)) << diagnostics.text();
    model->deleteModule();
    registry[indexOf("GlacierizedCells")] = GridRegistryEntry{};
    registry[indexOf("GlacierCodes")] = GridRegistryEntry{};
  }
  // The snow-on-glacier table is named after the qglac table: a name without
  // an extension used to stop the run with code 103 and no word at all.
  addGrid("ice_firn", {1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, N});
  std::string section = iceFirnSection(1);
  section.replace(section.find("qglac.txt"), 9, "qglac");
  int error = 0;
  auto model = buildWith(section, error);
  EXPECT_EQ(error, 103);
  EXPECT_TRUE(diagnostics.hasEntry(kLevelFatal, "the qglac statistics file name &quot;qglac&quot; "
                                                "of snow_model has no extension"))
      << diagnostics.text();
  model->deleteModule();
}

TEST_F(GlacierModelTest, MissingOptionalLineKeepsDefaultsWithAWarning) {
  addDynamicGlacier();
  auto model = buildWith(iceFirnSection(11, ""));
  EXPECT_EQ(model->maxSnowPackToCreateGlacier, 1000.0);
  EXPECT_EQ(model->relSizeNewGlacier, 0.25);
  EXPECT_TRUE(diagnostics.hasEntry(kLevelWarning, "maxSnowPackToCreateGlacier"));
  model->deleteModule();
}

TEST_F(GlacierModelTest, YearlyUpdateTurnsGlacierSnowIntoFirnAndDeepSnowIntoNewGlacierCells) {
  // Cells of 1 km², so that a quarter cell is above the smallest glacier
  // area and the new glacier keeps its extent.
  settings.cellsize = 1000.0;
  addDynamicGlacier();
  auto model = buildWith(iceFirnSection(11));
  // Glacier cell (2,1): firn 10, 20, 30 and 50 mm of snow on its glacier part.
  double* firn = model->firnLevels[2][1];
  firn[1] = 10.0;
  firn[2] = 20.0;
  firn[3] = 30.0;
  model->glacierTotalStorage.data[2][1] = 50.0;
  // Cell (2,4) without glacier under 1200 mm of snow; (2,3) under 900 mm.
  model->totalStorage.data[2][4] = 1200.0;
  model->solidStorage.data[2][4] = 1200.0;
  model->totalStorage.data[2][3] = 900.0;
  model->solidStorage.data[2][3] = 900.0;
  model->glacierMassBalance.data[2][3] = 5.0;
  model->updateGlaciers();

  EXPECT_EQ((std::vector<double>{firn[1], firn[2], firn[3]}), (std::vector<double>{50, 10, 20}));
  EXPECT_EQ(model->firnTotal.data[2][1], 80.0);
  EXPECT_EQ(firn[0], 80.0);
  EXPECT_EQ(model->glacierTotalStorage.data[2][1], 0.0);

  // The new glacier cell keeps 1000 mm on its free part; its glacier part
  // had the cell's 1200 mm plus 200 x 0.75 / 0.25 mm and turned to firn.
  EXPECT_DOUBLE_EQ(model->totalStorage.data[2][4], 1000.0);
  EXPECT_DOUBLE_EQ(model->firnTotal.data[2][4], 1800.0);
  EXPECT_DOUBLE_EQ(model->firnLevels[2][4][1], 1800.0);
  EXPECT_DOUBLE_EQ(model->glacierMassBalance.data[2][4], 1800.0);
  EXPECT_DOUBLE_EQ(model->oldGlacierMassBalance.data[2][4], 1800.0);
  EXPECT_GT(codes[2][4], 5.0);  // no coded neighbour: a code of its own
  EXPECT_GT(fraction[2][4], 0.0);
  EXPECT_EQ(fraction[2][3], 0.0);  // 900 mm stay snow
  // A cell without ice starts its balance anew; outside the subbasins both
  // balance grids keep their no data.
  EXPECT_EQ(model->glacierMassBalance.data[2][3], 0.0);
  EXPECT_EQ(model->oldGlacierMassBalance.data[2][3], 0.0);
  EXPECT_EQ(model->glacierMassBalance.data[3][4], N);
  EXPECT_EQ(model->oldGlacierMassBalance.data[3][4], N);
  EXPECT_EQ(model->glacierList.glaciers().size(), 2u);
  model->deleteModule();
}

TEST_F(GlacierModelTest, PartlyGlacierizedCellPushesDeepSnowIntoItsGlacier) {
  addDynamicGlacier();
  auto model = buildWith(iceFirnSection(11));
  // Cell (1,2) is half glacierized with 1300 mm of snow on its free part.
  model->totalStorage.data[1][2] = 1300.0;
  model->solidStorage.data[1][2] = 1300.0;
  model->glacierTotalStorage.data[1][2] = 0.0;
  model->updateGlaciers();
  EXPECT_DOUBLE_EQ(model->totalStorage.data[1][2], 1000.0);
  EXPECT_DOUBLE_EQ(model->firnLevels[1][2][1], 300.0);  // 300 x 0.5 / 0.5
  model->deleteModule();
}

// The yearly update on cells of 1 km²: glacier 5 over the upper left of
// subbasin 1 loses a fifth of its volume and so area on its cells, glacier
// 7 in subbasin 2 gains volume and area on its half glacierized cell. The
// water of each subbasin stays what it was: the snow beside the ice, the
// snow and firn on it, each weighted by its part of the cell, and the
// water in the glacier runoff stores. (The firn's oldest level is empty,
// so no firn turns into ice.)
TEST_F(GlacierModelTest, YearlyUpdateKeepsTheWaterOfEverySubbasinWhenGlaciersShrinkOrGrow) {
  settings.cellsize = 1000.0;
  fraction = addGrid("GlacierizedCells", {1, 0.5, 0, 0, 1, 0, 0, 0, 0.5, 0, 0, N});
  codes = addGrid("GlacierCodes", {5, 5, N, N, 5, N, N, N, 7, N, N, N});
  auto model = buildWith(iceFirnSection(11));
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) {
      if (r == kRows && c == kCols) continue;
      const double solid = 40.0 + 10.0 * r + c;  // [mm]
      model->solidStorage.data[r][c] = solid;
      model->liquidStorage.data[r][c] = 3.0;
      model->totalStorage.data[r][c] = solid + 3.0;
      if (fraction[r][c] <= 0.0) continue;
      double* firn = model->firnLevels[r][c];
      firn[1] = 100.0 * r + 7.0 * c;  // [mm]
      firn[2] = 50.0;
      firn[3] = 0.0;
      firn[0] = firn[1] + firn[2];
      model->firnTotal.data[r][c] = firn[0];
      model->glacierSolidStorage.data[r][c] = 20.0;  // becomes the youngest firn
      model->glacierLiquidStorage.data[r][c] = 2.0;
      model->glacierTotalStorage.data[r][c] = 22.0;
      // A balance of -6800 mm over glacier 5's 2.5 km² melts 20 of its
      // 99 x 10^6 m³ of ice; +5100 mm over glacier 7's 0.5 km² add 3 to
      // its 11.
      model->glacierMassBalance.data[r][c] = codes[r][c] == 5.0 ? -6800.0 : 5100.0;
    }
  }
  // The water of each subbasin's cells [mm over one cell].
  const auto water = [&](int subbasin) {
    double sum = 0.0;
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kCols; ++c) {
        if (r == kRows && c == kCols) continue;
        if ((r < kRows ? 1 : 2) != subbasin) continue;
        const double f = std::clamp(fraction[r][c], 0.0, 1.0);
        double firn = 0.0;
        for (int k = 1; k <= 3; ++k) firn += std::max(model->firnLevels[r][c][k], 0.0);
        sum += (1.0 - f) * model->totalStorage.data[r][c] +
               f * (model->glacierTotalStorage.data[r][c] + firn);
      }
    }
    // A linear store with recession exp(-1/k) per step whose outflow is Q
    // holds Q exp(-1/k) / (1 - exp(-1/k)) per glacierized area.
    double stored = 0.0;
    for (const auto& [q, k] : {std::pair{model->Qice_els, 10.0}, std::pair{model->Qfirn_els, 20.0},
                               std::pair{model->Qsnow_els, 5.0}}) {
      const double a = std::exp(-1.0 / k);
      stored += q[static_cast<std::size_t>(subbasin)] * a / (1.0 - a);
    }
    const auto& share = model->glacierShare[static_cast<std::size_t>(subbasin)];
    return sum + share.glacierizedCells * stored;
  };
  const double before[] = {0.0, water(1), water(2)};
  const std::vector<double> sharesBefore = cells(fraction);
  model->updateGlaciers();

  const std::vector<double> shares = cells(fraction);
  // Glacier 5 lost area, glacier 7 gained some.
  EXPECT_LT(shares[0] + shares[1] + shares[4],
            sharesBefore[0] + sharesBefore[1] + sharesBefore[4] - 0.1);
  EXPECT_GT(shares[8], sharesBefore[8] + 0.05);
  for (int subbasin : {1, 2}) {
    EXPECT_NEAR(water(subbasin), before[subbasin], 1e-9 * before[subbasin])
        << "subbasin " << subbasin;
  }
  // A cell whose ice is gone keeps no firn.
  for (int i = 0; i < kRows * kCols; ++i) {
    const int r = 1 + i / kCols;
    const int c = 1 + i % kCols;
    const auto k = static_cast<std::size_t>(i);
    if (sharesBefore[k] > 0.0 && shares[k] <= 0.0) {
      EXPECT_EQ(model->firnTotal.data[r][c], 0.0) << "cell " << i;
    }
  }
  model->deleteModule();
}

// A glacier cell melts the snow on its glacier part first, then firn at
// the firn rate less that snow melt; firn melt is what the firn stack gave,
// and what the stack could not give melts ice. So the step melts no more
// than the firn rate, and the glacier's mass balance changes by what its
// snow, firn and ice lost, also in the step in which the firn runs out.
TEST_F(GlacierModelTest, GlacierCellMeltsItsSnowThenFirnThenIce) {
  addDynamicGlacier();
  GridMatrix T = registry[indexOf("temperature")].data;
  GridMatrix P = registry[indexOf("precipitation")].data;
  for (int c = 1; c <= kCols; ++c) {
    for (int r = 1; r <= 2; ++r) {
      T[r][c] = 5.0;
      P[r][c] = 0.0;
    }
  }
  auto model = buildWith(iceFirnSection(11));
  // Firn melts at 5 mm/(deg C d) x 5 = 25 mm, snow on the ice at 4 x 5.
  struct Case {
    const char* what;
    int row, col;
    double snowOnIce;    // [mm]
    double firn[3];      // [mm] levels 1 to 3
    double firnMelt;     // [mm]
    double iceMelt;      // [mm]
  };
  const Case cases[] = {
      // 8 mm of snow melt leave 17 mm for the firn, which holds 7 mm.
      {"snow, then firn runs out", 1, 1, 8.0, {3.0, 4.0, 0.0}, 7.0, 10.0},
      {"firn runs out over two levels", 2, 1, 0.0, {6.0, 4.0, 0.0}, 10.0, 15.0},
      {"firn holds exactly the step's melt", 1, 2, 0.0, {20.0, 0.0, 5.0}, 25.0, 0.0},
  };
  for (const Case& c : cases) {
    double* levels = model->firnLevels[c.row][c.col];
    levels[0] = 0.0;
    for (int l = 1; l <= 3; ++l) {
      levels[l] = c.firn[l - 1];
      levels[0] += levels[l];
    }
    model->firnTotal.data[c.row][c.col] = levels[0];
    model->glacierSolidStorage.data[c.row][c.col] = c.snowOnIce;
    model->glacierTotalStorage.data[c.row][c.col] = c.snowOnIce;
    model->glacierMassBalance.data[c.row][c.col] = 0.0;
  }
  model->runTimeStep(24, 15, 7, 2003);
  model->finishTimeStep(24, 15, 7, 2003);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const double firnBefore = c.firn[0] + c.firn[1] + c.firn[2];
    const double firnAfter = model->firnTotal.data[c.row][c.col];
    const double firnMelt = model->firnMelt.data[c.row][c.col];
    const double iceMelt = model->iceMelt.data[c.row][c.col];
    EXPECT_DOUBLE_EQ(firnMelt, c.firnMelt);
    EXPECT_DOUBLE_EQ(iceMelt, c.iceMelt);
    EXPECT_EQ(firnAfter, 0.0);
    EXPECT_EQ(model->firnLevels[c.row][c.col][0], 0.0);
    EXPECT_DOUBLE_EQ(firnMelt, firnBefore - firnAfter);  // the stack gave it
    EXPECT_DOUBLE_EQ(firnMelt + iceMelt, 25.0 - c.snowOnIce);
    // [mm] per glacierized area: the balance follows the snow, firn and
    // ice the glacier part lost.
    const double snowChange = model->glacierTotalStorage.data[c.row][c.col] - c.snowOnIce;
    EXPECT_DOUBLE_EQ(model->glacierMassBalance.data[c.row][c.col],
                     snowChange - (firnBefore - firnAfter) - iceMelt);
  }
  model->deleteModule();
}

// Firn levels without a value (-9999) hold no firn: the walk through the
// stack sets every one of them to 0, also below the level that gave the
// melt, so the firn water equivalent is the firn that is there.
TEST_F(GlacierModelTest, FirnLevelsWithoutAValueCountAsNoFirn) {
  addDynamicGlacier();
  GridMatrix T = registry[indexOf("temperature")].data;
  GridMatrix P = registry[indexOf("precipitation")].data;
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) {
      T[r][c] = 5.0;
      P[r][c] = 0.0;
    }
  }
  auto model = buildWith(iceFirnSection(11));
  // (2,1): 30 mm of firn above two empty levels melts 25 mm.
  double* firn = model->firnLevels[2][1];
  firn[1] = 30.0;
  firn[2] = firn[3] = -9999.0;
  firn[0] = model->firnTotal.data[2][1] = 30.0;
  // (1,1): no firn at all, so its ice melts.
  double* bare = model->firnLevels[1][1];
  bare[1] = bare[2] = bare[3] = -9999.0;
  bare[0] = model->firnTotal.data[1][1] = 0.0;
  model->runTimeStep(12, 15, 7, 2003);
  EXPECT_DOUBLE_EQ(model->firnMelt.data[2][1], 25.0);
  EXPECT_EQ((std::vector<double>{firn[0], firn[1], firn[2], firn[3]}),
            (std::vector<double>{5, 5, 0, 0}));
  EXPECT_DOUBLE_EQ(model->firnTotal.data[2][1], 5.0);
  EXPECT_DOUBLE_EQ(model->iceMelt.data[1][1], 30.0);
  EXPECT_EQ((std::vector<double>{bare[0], bare[1], bare[2], bare[3]}),
            (std::vector<double>{0, 0, 0, 0}));
  EXPECT_EQ(model->firnTotal.data[1][1], 0.0);
  model->deleteModule();
}

TEST_F(GlacierModelTest, PermafrostTakesOrCreatesItsDayGridsAndThawsSnowFreeGround) {
  const std::string section =
      "[permafrost]\n1 method\n10 Min_Snow_Age_Refreeze\n5 Max_SWE_SnowFree\nthaw.sta 0\n"
      "1e-7 reduced k_sat\n";
  addGrid("ThawCoeffPermaFrost", 0.05);
  GridMatrix thaw = addGrid("PermafrostThawDepth", 0.0);
  GridMatrix roots = addGrid("root_depth1", 1.0);
  {
    auto model = buildWith(section);
    EXPECT_EQ(model->Max_SWE_SnowFree, 5.0);
    EXPECT_EQ(model->reducedKsat, 1e-7);
    ASSERT_GT(indexOf("SnowCoverDaysGrid"), 0);  // created
    EXPECT_EQ(model->snowCoverDays, registry[indexOf("SnowCoverDaysGrid")].data);
    // Four snow-free days: thaw depth 0.05 x sqrt(4); the roots were cut to
    // the first day's thaw depth and are never raised.
    GridMatrix P = registry[indexOf("precipitation")].data;
    P[1][1] = 0.0;
    for (int day = 1; day <= 4; ++day) model->runTimeStep(24, day, 7, 2003);
    EXPECT_DOUBLE_EQ(thaw[1][1], 0.1);
    EXPECT_DOUBLE_EQ(roots[1][1], 0.05);
    model->deleteModule();
  }
  GridMatrix given = addGrid("SnowCoverDaysGrid", 3.0);
  {
    auto model = buildWith(section);
    EXPECT_EQ(model->snowCoverDays, given);  // taken
    model->deleteModule();
  }
  std::string other = section;
  other[13] = '2';
  int error = 0;
  auto model = buildWith(other, error);
  EXPECT_EQ(error, 80);
  EXPECT_TRUE(diagnostics.hasEntry(kLevelFatal, "method for permafrost melt must be 1"));
  model->deleteModule();
  // Frozen ground that lets no water through, or more than any soil.
  for (const char* conductivity : {"0 reduced", "2 reduced"}) {
    std::string wrong = section;
    wrong.replace(wrong.find("1e-7 reduced"), 12, conductivity);
    auto refused = buildWith(wrong, error);
    EXPECT_EQ(error, 80) << conductivity;
    EXPECT_TRUE(diagnostics.hasEntry(kLevelFatal, "(reduced k_sat (in m/s)): the value "))
        << diagnostics.text();
    refused->deleteModule();
  }
}

TEST_F(GlacierModelTest, StorageSectionIsWrittenAndReadBack) {
  addDynamicGlacier();
  auto model = buildWith(iceFirnSection(11));
  // A continued run without its stored glacier storages stops instead of
  // starting them cold: no file, or a file without the section.
  EXPECT_EQ(halvo_test::thrownCode([&] { model->readStorageContent("storage", 1); }), 64);
  EXPECT_TRUE(diagnostics.hasEntry(kLevelFatal, "error opening storage content file"));
  halvo_test::writeTextFile(folder + "storage", "[unsatzon_model]\n2 (number of subasins)\n");
  EXPECT_EQ(halvo_test::thrownCode([&] { model->readStorageContent("storage", 1); }), 71);
  EXPECT_TRUE(diagnostics.hasEntry(kLevelFatal, "[snow_model] not found in storage content file"));
  model->Qice_els = {0.0, 1.25, 0.125};
  model->Qfirn_els = {0.0, 2.0625, 0.0};
  model->Qsnow_els = {0.0, 1.0 / 3.0, 7.5};
  model->writeStorageContent(false);
  const std::string text = halvo_test::readTextFile(folder + "storage");
  EXPECT_TRUE(contains(text, "[snow_model]\n2 (number of subasins)\n"
                             "1\t1.25(TG code and Qice_slr value)\n"));
  const std::vector<double> ice = model->Qice_els, firn = model->Qfirn_els;
  model->Qice_els.assign(3, 9.0);
  model->Qfirn_els.assign(3, 9.0);
  model->Qsnow_els.assign(3, 9.0);
  model->readStorageContent("storage", 1);
  EXPECT_EQ(model->Qice_els[1], ice[1]);
  EXPECT_EQ(model->Qice_els[2], ice[2]);
  EXPECT_EQ(model->Qfirn_els[1], firn[1]);
  EXPECT_EQ(model->Qfirn_els[2], firn[2]);
  EXPECT_EQ(model->Qsnow_els[1], 1.0 / 3.0);  // every digit kept
  EXPECT_EQ(model->Qsnow_els[2], 7.5);

  // Read modes 2 and 4 neither read nor keep the name.
  model->storageFileName.clear();
  model->readStorageContent("storage", 2);
  EXPECT_EQ(model->storageFileName, "");
  model->deleteModule();
}

TEST_F(GlacierModelTest, StorageSectionOfAnotherBasinStopsWith71) {
  struct Case {
    std::string name;
    std::string section;
    std::string message;
  };
  std::string twelve = "[snow_model]\n12 (number of subasins)\n";
  const std::vector<Case> cases = {
      {"12 subbasins against 2", twelve, "number of subbasins"},
      {"running numbers 1, 1, 2",
       "[snow_model]\n2 (number of subasins)\n1\t0.5(TG code and Qice_slr value)\n"
       "1\t0.5(TG code and Qfirn_slr value)\n2\t0.5(TG code and Qsnow_slr value)\n",
       "subbasin code:;value in actual control is:   1;but value in storage file is: 2"},
      // Each line is matched by its label: one given twice shifts nothing.
      {"the ice line given twice",
       "[snow_model]\n2 (number of subasins)\n1\t0.5(TG code and Qice_slr value)\n"
       "1\t0.5(TG code and Qice_slr value)\n1\t0.5(TG code and Qsnow_slr value)\n",
       "section [snow_model], line 6 (&quot;1\t0.5(TG code and Qice_slr value)&quot;): the line "
       "repeats the line before it"},
      {"NaN as an outflow",
       "[snow_model]\n2 (number of subasins)\n1\tnan(TG code and Qice_slr value)\n",
       "section [snow_model], line 5 (&quot;1\tnan(TG code and Qice_slr value)&quot;): it does "
       "not begin with 2 numbers"},
  };
  addDynamicGlacier();
  auto model = buildWith(iceFirnSection(11));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    halvo_test::writeTextFile(folder + "storage", "[wt]\n1\n" + c.section);
    EXPECT_EQ(halvo_test::thrownCode([&] { model->readStorageContent("storage", 1); }), 71);
    EXPECT_TRUE(diagnostics.hasEntry(kLevelFatal, c.message)) << diagnostics.text();
  }
  model->deleteModule();
}

TEST_F(GlacierModelTest, GlacierRunoffRoutesTheStepsMeltThroughThreeLinearStores) {
  addDynamicGlacier();
  GridMatrix T = registry[indexOf("temperature")].data;
  GridMatrix P = registry[indexOf("precipitation")].data;
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) {
      T[r][c] = 5.0;
      P[r][c] = 0.0;
    }
  }
  auto model = buildWith(iceFirnSection(11));
  double runoffRow[3] = {0.0, -1.0, -1.0};  // [mm] Qg of subbasins 1 and 2
  double* runoff[1] = {runoffRow};
  model->setTotalRunoffLink(runoff);
  // Subbasin 1 (8 cells, 2.5 of them glacierized) at 5 deg C: (1,1) melts
  // its 8 mm of snow on the ice at 4 mm/(deg C d), then 30 - 8 mm of ice;
  // the half glacierized (1,2) 30 mm of ice; (2,1) 25 mm of its 100 mm of
  // firn. Per subbasin area: ice 37 / 8, firn 25 / 8, snow on ice 8 / 8 mm.
  model->glacierSolidStorage.data[1][1] = 8.0;
  model->glacierTotalStorage.data[1][1] = 8.0;
  model->firnLevels[2][1][1] = 100.0;
  model->firnLevels[2][1][0] = 100.0;
  model->firnTotal.data[2][1] = 100.0;
  model->runTimeStep(24, 15, 7, 2003);
  model->finishTimeStep(24, 15, 7, 2003);
  // Q = Q0 exp(-1/k) + (1 - exp(-1/k)) M / f with f = 2.5 / 8, k = 10, 20
  // and 5 steps and Q0 = 1.5, 0.5 and 0.25 mm from [ice_firn]:
  // ice 1.5 x 0.904837 + 0.095163 x 14.8, firn 0.5 x 0.951229 +
  // 0.048771 x 10, snow 0.25 x 0.818731 + 0.181269 x 3.2.
  EXPECT_NEAR(model->Qice_els[1], 2.765662, 1e-6);
  EXPECT_NEAR(model->Qfirn_els[1], 0.963320, 1e-6);
  EXPECT_NEAR(model->Qsnow_els[1], 0.784744, 1e-6);
  // The subbasin's glacier runoff: f times the three outflows [mm].
  EXPECT_NEAR(runoffRow[1], 0.3125 * (2.765662 + 0.963320 + 0.784744), 1e-6);
  // Subbasin 2 has no glacier: its storages keep their start and its
  // runoff is left to the soil model.
  EXPECT_EQ(model->Qice_els[2], 1.5);
  EXPECT_EQ(runoffRow[2], -1.0);
  model->deleteModule();
}

TEST_F(GlacierModelTest, SlidesTakeAndBringSnowOnEachPartOfAGlacierCell) {
  // (1,1) fully glacierized, (1,2) half, (2,1) fully; the others free of
  // ice. Only (1,1) at 40 and (1,2) at 55 degrees are steep enough to
  // release 1 % of their snow, a quarter weight towards each neighbour.
  addDynamicGlacier();
  addSlideInputs({40, 55, 0, 0,  //
                  0, 0, 0, 0,    //
                  0, 0, 0, N});
  int error = -1;
  auto model = buildWith(iceFirnSection(11), error, 8);
  ASSERT_EQ(error, 0) << diagnostics.text();
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) {
      if (zoneGrid[r][c] == N) continue;
      model->solidStorage.data[r][c] = 9.0;
      model->liquidStorage.data[r][c] = 1.0;
      model->totalStorage.data[r][c] = 10.0;
      if (fraction[r][c] <= 0.0) continue;
      model->glacierSolidStorage.data[r][c] = 18.0;
      model->glacierLiquidStorage.data[r][c] = 2.0;
      model->glacierTotalStorage.data[r][c] = 20.0;
    }
  }
  model->finishTimeStep(24, 15, 1, 2003);
  // (1,2), the higher, goes first: 1 % of 10 mm from its free half and of
  // 20 mm from its glacierized half, 0.15 mm over the cell, a third each to
  // (1,1), (1,3) and (2,2). Then (1,1) releases 1 % of the 20 mm on its
  // ice, none of the snow of its free part, which has no area: 0.2 mm,
  // half to (1,2), whose turn is past, and half to (2,1). Each part of a
  // cell takes what arrives per its own area.
  struct Case {
    int row, col;
    double free, onIce, released, balance;
  };
  const Case cases[] = {
      {1, 1, 10.0, 20.0 - 0.2 + 0.05, 0.2, -0.2 + 0.05},
      {1, 2, 10.0 - 0.1 + 0.1, 20.0 - 0.2 + 0.1, 0.05 + 0.1, -0.2 + 0.1},
      {1, 3, 10.05, 0.0, 0.0, 0.0},
      {2, 1, 10.0, 20.1, 0.0, 0.1},
      {2, 2, 10.05, 0.0, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("cell " + std::to_string(c.row) + "," + std::to_string(c.col));
    EXPECT_NEAR(model->totalStorage.data[c.row][c.col], c.free, 1e-12);
    EXPECT_NEAR(model->glacierTotalStorage.data[c.row][c.col], c.onIce, 1e-12);
    EXPECT_NEAR(model->inputMass.data[c.row][c.col], c.released, 1e-12);
    EXPECT_NEAR(model->glacierMassBalance.data[c.row][c.col], c.balance, 1e-12);
  }
  // Liquid and solid keep their proportion on the ice.
  EXPECT_NEAR(model->glacierLiquidStorage.data[1][2], 19.9 / 10.0, 1e-12);
  EXPECT_NEAR(model->glacierSolidStorage.data[1][2], 19.9 * 0.9, 1e-12);
  model->deleteModule();
}

}  // namespace
}  // namespace snow_test
