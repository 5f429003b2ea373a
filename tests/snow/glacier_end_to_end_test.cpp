// Dynamic glaciers over three years on a small basin of 10 x 6 cells of
// 100 m: two glaciers in two subbasins melt in the summers, their balance
// changes their volumes once a year and their areas follow. Checked: each
// year's volume change of every glacier equals its mass balance over the
// glacierized area, the glacier cells are counted once when the list is
// rebuilt, the glaciers shrink, the glacier runoff reaches the subbasins,
// and everything is the same with one and four threads.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/grid_registry.h"
#include "core/run_files.h"
#include "core/statistics_registry.h"
#include "snow/snow_model.h"
#include "support/captured_diagnostics.h"
#include "support/test_support.h"
#include "support/zone_grids.h"

namespace {

using halvo_test::N;
constexpr int kRows = 10;
constexpr int kCols = 6;
constexpr double kCellSize = 100.0;       // [m]
constexpr double kCellArea = 1e4;         // [m²]
constexpr double kDensityRatio = 0.85;    // water equivalent to ice
constexpr double kSnowPackLimit = 1000.0;  // [mm] snow kept beside a glacier

const char* const kControlFile =
    "[snow_model]\n1 flow control\n1440 time interval\n"
    "1 method\n1.0 transzone\n0.5 T0R\n0.0 T0\n0.1 CWH\n0.8 CRFR\n2.5 C0\n0.25 C1\n0.1 C2\n"
    "0.01 z0\n1.0 RMFMIN\n3.0 RMFMAX\n0.45 ALBsnow_min\n0.9 ALBsnow_max\n"
    "rain.asc\n0\np_rain.sta 0\nsnow.asc\n0\np_snow.sta 0\ndays.asc\n0\ndays.sta 0\nage.asc\n0\n"
    "age.sta 0\nalbedo.sta 0\noutflow.asc\n0\noutflow.sta 0\nmelt.asc\n0\nmelt.sta 0\n"
    "solid.asc\n0\nliquid.asc\n0\nstorage.sta 0\ntotal.asc\n0\n0 readgrid\n"
    "[ice_firn]\n11 method\n3 DDFice\n2.5 DDFfirn\n2.5 DDFsnow\n2 MF\n0.1 Aice_min\n0.2 Aice_max\n"
    "0.05 Asnow_min\n0.1 Asnow_max\n10 kice_els\n20 kfirn_els\n5 ksnow_els\n"
    "0 initial Qice\n0 initial Qfirn\n0 initial Qsnow\n"
    "firnmelt.asc\n0\nqfirn.sta 0\nicemelt.asc\n0\nqice.sta 0\nqglac.sta 0\nqsnowonglac.sta 0\n"
    "0 read grids\n4 2400 0.5 firn levels, base, gradient\n30 9 evaluation day and month\n"
    "28.5 1.36 3 1 volume-area\nfirnstack.stk\n0\nfirn.sta 0\nmb.asc\n0\noldmb.asc\n0\n"
    "mb1.sta 0\nmb2.sta 0\n1.0 debris\nsnowonglac.sta 0\n"
    "g1.asc\n0\ng2.asc\n0\ng3.asc\n0\ng4.asc\n0\ng5.asc\n0\ng6.asc\n0\ng7.asc\n0\n"
    "1000 0.25\n";

struct DayOfRun {
  int day, month, year;
  int dayOfYear;
};

std::vector<DayOfRun> calendar(int firstYear, int years) {
  // From 1 October of the first year to 30 September `years` later.
  std::vector<DayOfRun> days;
  for (int y = firstYear; y < firstYear + years; ++y) {
    for (int m : {10, 11, 12, 1, 2, 3, 4, 5, 6, 7, 8, 9}) {
      const int year = m >= 10 ? y : y + 1;
      const bool leap = year % 4 == 0;
      const int lengths[] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
      int before = 0;
      for (int k = 1; k < m; ++k) before += lengths[k - 1];
      for (int d = 1; d <= lengths[m - 1]; ++d) days.push_back({d, m, year, before + d});
    }
  }
  return days;
}

// What one run leaves behind: the glacier grids at the end, the runoff the
// subbasins received, and the checks made at each evaluation.
struct RunResult {
  std::vector<double> fractions, codes, firn, massBalance, glacierSnow;
  std::vector<double> runoff;  // glacier runoff of subbasins 1, 2 summed [mm]
  std::vector<std::vector<double>> volumes;  // per evaluation, per glacier [10^6 m³]
  std::vector<double> startAreas, endAreas;  // Σ fraction × cell area per glacier [km²]
};

// Records at each evaluation what the balance must do to each glacier's
// volume, then lets the model update its glaciers.
class RecordingSnowModel : public schneemodellklasse {
 public:
  using schneemodellklasse::schneemodellklasse;
  void updateGlaciers() override {
    std::map<int, double> expected;  // code -> volume change [10^6 m³]
    for (int r = 1; r <= nrows; ++r) {
      for (int c = 1; c <= ncols; ++c) {
        const double f = glacierizedFraction[r][c];
        const double code = glacierCodes[r][c];
        if (subbasinGrid[r][c] == nodata || f < 0.0 || code < 0.0) continue;
        double balance = glacierMassBalance.data[r][c] - oldGlacierMassBalance.data[r][c];
        // Deep snow beside a glacier joins it before the balance.
        const double excess = totalStorage.data[r][c] - kSnowPackLimit;
        if (f > 0.0 && f < 1.0 && excess > 0.0) balance += excess;
        expected[static_cast<int>(code)] +=
            kCellArea * f * balance / kDensityRatio / 1000.0 / 1e6;
      }
    }
    std::vector<double> before;
    for (const Glacier& g : glacierList.glaciers()) before.push_back(g.oldVolume);
    schneemodellklasse::updateGlaciers();
    for (std::size_t i = 0; i < before.size(); ++i) {
      const Glacier& g = glacierList.glaciers()[i];
      SCOPED_TRACE("glacier " + std::to_string(g.code));
      if (g.oldArea == Glacier::kSmallestArea) {
        EXPECT_GE(g.oldVolume, before[i] + expected[g.code] - 1e-12);  // held at the bound
      } else {
        EXPECT_NEAR(g.oldVolume - before[i], expected[g.code], 1e-12);
      }
    }
    checkCellsCountedOnce();
    ++evaluations;
  }
  // Counting the glaciers again from the grids finds every coded cell in
  // exactly one glacier, with the area of its cells.
  void checkCellsCountedOnce() {
    GlacierList copy = glacierList;
    std::map<int, double> areas;
    std::int64_t codedCells = 0;
    for (int r = 1; r <= nrows; ++r) {
      for (int c = 1; c <= ncols; ++c) {
        if (subbasinGrid[r][c] == nodata || glacierCodes[r][c] <= 0.0) continue;
        ++codedCells;
        areas[static_cast<int>(glacierCodes[r][c])] += glacierizedFraction[r][c] * 0.01;
      }
    }
    for (Glacier& g : copy.glaciers()) g.resetCount();
    copy.rebuild(-1, true);
    std::int64_t counted = 0;
    for (const Glacier& g : copy.glaciers()) {
      counted += g.cellCount;
      EXPECT_NEAR(g.area, areas[g.code], 1e-12) << g.code;
    }
    EXPECT_EQ(counted, codedCells);
  }
  int evaluations = 0;
};

class GlacierBasin {
 public:
  GlacierBasin() {
    folder_ = dir_.path().string() + "/";
    // Subbasin 1 in columns 1..3, 2 in columns 4..6; row 10 lies outside.
    std::vector<double> zoneCells, heights, subbasinCells, fractionCells, codeCells;
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kCols; ++c) {
        const bool outside = r == kRows;
        const double subbasin = c <= 3 ? 1 : 2;
        zoneCells.push_back(outside ? N : subbasin);
        subbasinCells.push_back(outside ? N : subbasin);
        heights.push_back(2700.0 - 60.0 * r - 7.0 * c);
        // Glacier 1 over rows 1..4 of subbasin 1, glacier 2 over rows 1..3 of
        // subbasin 2, with partly covered cells at their lower ends.
        double f = 0.0;
        double code = N;
        if (c <= 3 && r <= 4) {
          f = r < 4 ? 1.0 : 0.5;
          code = 1;
        } else if (c >= 4 && r <= 3) {
          f = r < 3 ? 1.0 : 0.3;
          code = 2;
        }
        fractionCells.push_back(outside ? N : f);
        codeCells.push_back(outside ? N : code);
      }
    }
    zoneGrid_ = halvo_test::gridOfCells(kRows, kCols, zoneCells);
    zones_ = halvo_test::rankedZones(zoneGrid_.get(), kRows, kCols, kCellSize);
    registry_[1].fileName = "zones.asc";
    registry_[1].internalName = "[zone_grid]";
    registry_[1].data = zoneGrid_.get();
    add("[elevation_model]", heights, 2);
    add("zonegrid_soilmodel", subbasinCells);
    add("albedo", std::vector<double>(kRows * kCols, 0.2));
    add("landuse1", std::vector<double>(kRows * kCols, 1.0));
    precipitation_ = add("precipitation", std::vector<double>(kRows * kCols, 0.0));
    temperature_ = add("temperature", std::vector<double>(kRows * kCols, 0.0));
    night_ = add("temperature_night", std::vector<double>(kRows * kCols, 0.0));
    startFractions_ = fractionCells;
    startCodes_ = codeCells;
    fraction_ = add("GlacierizedCells", fractionCells);
    codes_ = add("GlacierCodes", codeCells);
    halvo_test::writeTextFile(dir_.file("run.ctl"), kControlFile);
    settings_.controlFilePath = dir_.file("run.ctl");
    settings_.gridRegistry = &registry_;
    zones_.attachTo(settings_);
    settings_.ncols = kCols;
    settings_.nrows = kRows;
    settings_.firstRow = 1;
    settings_.lastRow = kRows;
    settings_.cellsize = kCellSize;
    settings_.initialStateDirectory = &folder_;
    settings_.defaultOutputDirectory = &folder_;
  }

  RunResult run(int threads) {
    omp_set_num_threads(threads);
    // The model changes the glacier grids it is given: each run starts anew.
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kCols; ++c) {
        const std::size_t i = static_cast<std::size_t>((r - 1) * kCols + c - 1);
        fraction_[r][c] = startFractions_[i];
        codes_[r][c] = startCodes_[i];
      }
    }
    RunResult result;
    int error = -1;
    RecordingSnowModel model(error, diagnostics_.get(), &statistics_, 200, "snow_model",
                             settings_);
    EXPECT_EQ(error, 0) << diagnostics_.text();
    if (error != 0) return result;
    std::vector<double> runoff(3, 0.0);
    double* runoffRows[1] = {runoff.data()};
    model.setTotalRunoffLink(runoffRows);
    result.startAreas = areas(model);
    result.runoff.assign(3, 0.0);
    const GridMatrix elevation = registry_[2].data;
    for (const DayOfRun& d : calendar(2003, 3)) {
      const double season = std::sin(2.0 * 3.14159265 * (d.dayOfYear - 110) / 365.0);
      for (int r = 1; r < kRows; ++r) {
        for (int c = 1; c <= kCols; ++c) {
          temperature_[r][c] = -2.0 + 8.0 * season - 0.0065 * (elevation[r][c] - 2300.0);
          night_[r][c] = temperature_[r][c] - 4.0;
          precipitation_[r][c] = d.dayOfYear % 3 == 0 ? 8.0 : 0.0;
        }
      }
      model.runTimeStep(24, d.day, d.month, d.year);
      model.finishTimeStep(24, d.day, d.month, d.year);
      for (int i = 1; i <= 2; ++i) result.runoff[static_cast<std::size_t>(i)] += runoff[static_cast<std::size_t>(i)];
      if (d.day == 30 && d.month == 9) {
        std::vector<double> volumes;
        for (const Glacier& g : model.glacierList.glaciers()) volumes.push_back(g.oldVolume);
        result.volumes.push_back(volumes);
      }
    }
    EXPECT_EQ(model.evaluations, 3);
    result.endAreas = areas(model);
    result.fractions = cells(model.glacierizedFraction);
    result.codes = cells(model.glacierCodes);
    result.firn = cells(model.firnTotal.data);
    result.massBalance = cells(model.glacierMassBalance.data);
    result.glacierSnow = cells(model.glacierTotalStorage.data);
    model.deleteModule();
    return result;
  }

 private:
  GridMatrix add(const std::string& name, const std::vector<double>& values, int index = 0) {
    grids_.push_back(halvo_test::gridOfCells(kRows, kCols, values));
    GridRegistryEntry& entry = registry_[index > 0 ? index : next_++];
    entry.fileName = name + ".asc";
    entry.internalName = name;
    entry.data = grids_.back().get();
    return entry.data;
  }
  static std::vector<double> areas(const schneemodellklasse& model) {
    std::vector<double> result(2, 0.0);
    for (int r = 1; r < kRows; ++r) {
      for (int c = 1; c <= kCols; ++c) {
        const double code = model.glacierCodes[r][c];
        if (code == 1 || code == 2) {
          result[static_cast<std::size_t>(code - 1)] += model.glacierizedFraction[r][c] * 0.01;
        }
      }
    }
    return result;
  }
  static std::vector<double> cells(GridMatrix grid) {
    std::vector<double> values;
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kCols; ++c) values.push_back(grid[r][c]);
    }
    return values;
  }

  halvo_test::TempDir dir_;
  std::string folder_;
  halvo_test::CapturedDiagnostics diagnostics_;
  OwnedGrid zoneGrid_;
  ZoneTables zones_;
  std::vector<OwnedGrid> grids_;
  GridRegistry registry_;
  int next_ = 3;
  StatisticsRegistry statistics_{200};
  RunFiles outsideRun_;  // the record of what the sub-models read, which no run asks
  SubmodelSettings settings_{outsideRun_};
  GridMatrix precipitation_ = nullptr;
  GridMatrix temperature_ = nullptr;
  GridMatrix night_ = nullptr;
  GridMatrix fraction_ = nullptr;
  GridMatrix codes_ = nullptr;
  std::vector<double> startFractions_, startCodes_;
};

class GlacierBasinRun : public ::testing::Test {
 protected:
  // One run with four threads shared by the tests; the grids are copied,
  // so a second run starts from the same state.
  static void SetUpTestSuite() {
    basin_ = new GlacierBasin();
    four_ = new RunResult(basin_->run(4));
  }
  static void TearDownTestSuite() {
    delete four_;
    delete basin_;
  }
  static GlacierBasin* basin_;
  static RunResult* four_;
};
GlacierBasin* GlacierBasinRun::basin_ = nullptr;
RunResult* GlacierBasinRun::four_ = nullptr;

TEST_F(GlacierBasinRun, GlaciersShrinkAndTheirMeltReachesTheSubbasins) {
  const RunResult& r = *four_;
  ASSERT_EQ(r.volumes.size(), 3u);
  ASSERT_EQ(r.startAreas.size(), 2u);
  for (std::size_t g = 0; g < 2; ++g) {
    SCOPED_TRACE(g + 1);
    EXPECT_LT(r.endAreas[g], r.startAreas[g]);
    EXPECT_LT(r.volumes[2][g], r.volumes[0][g]);
    EXPECT_GT(r.runoff[g + 1], 0.0);
  }
  for (double f : r.fractions) {
    if (f == N) continue;
    EXPECT_GE(f, 0.0);
    EXPECT_LE(f, 1.0);
  }
}

TEST_F(GlacierBasinRun, OneThreadGivesTheSameGlaciers) {
  const RunResult one = basin_->run(1);
  const RunResult& four = *four_;
  EXPECT_EQ(one.fractions, four.fractions);
  EXPECT_EQ(one.codes, four.codes);
  EXPECT_EQ(one.firn, four.firn);
  EXPECT_EQ(one.massBalance, four.massBalance);
  EXPECT_EQ(one.glacierSnow, four.glacierSnow);
  EXPECT_EQ(one.runoff, four.runoff);
  EXPECT_EQ(one.volumes, four.volumes);
}

}  // namespace
