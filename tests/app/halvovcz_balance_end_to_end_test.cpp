// The water balance of halvovcz over January of the example basin, computed
// from the run's own outputs: precipitation = evapotranspiration + runoff +
// change of storage (snow, canopy, root zone, drainage and interflow stores,
// saturation deficit, direct flow in its storage), and the routed volume at
// the outlet against the runoff the soil model hands to routing.
//
// A month keeps the test short (two runs of a few seconds) and still holds
// snowfall, snowmelt, rain on snow and the recession after the first step.
// The balance runs from the end of the first day to the end of the month: a
// run that ends after the first day gives every store at that moment.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "core/physical_constants.h"
#include "support/run_command.h"
#include "support/test_support.h"

namespace {

using halvo_test::basinTotals;
using halvo_test::CommandResult;
using halvo_test::readTextFile;
using halvo_test::TempDir;

constexpr const char* kControlFile = "small_basin_topmodel.ctl";
constexpr double kCellArea = 100.0 * 100.0;  // [m2]

// The example's TOPMODEL control file ending on `lastDay` of January, with
// the outputs the balance needs switched on and constant root depths: a
// root zone that changes its depth exchanges water with the inactive store
// below it, which no output shows, so the root zone's store is measurable
// from outputs only while roots keep their depth.
class JanuaryRun {
 public:
  explicit JanuaryRun(int lastDay) {
    halvo_test::copyExampleBasin(folder_.path());
    std::filesystem::create_directory(folder_.path() / "output_topmodel");
    const std::string path = folder_.file(kControlFile);
    std::string control = readTextFile(path);
    halvo_test::replaceOnce(control, "31      end day\n12      end month",
                            std::to_string(lastDay) + "       end day\n1       end month");
    halvo_test::replaceOnce(control, "etr.sta 0", "etr.sta 2001");
    halvo_test::replaceOnce(control, "evrs.sta 0", "evrs.sta 2001");
    halvo_test::replaceOnce(control, "defaultValue = 1.0", "defaultValue = 1.0  writecode = 73");
    halvo_test::replaceOnce(control, "RootDepth = 1.2 1.2 1.4 1.4 1.2",
                            "RootDepth = 1.2 1.2 1.2 1.2 1.2");
    halvo_test::replaceOnce(control, "RootDepth = 0.3 0.35 0.5 0.5 0.3",
                            "RootDepth = 0.3 0.3 0.3 0.3 0.3");
    halvo_test::writeTextFile(path, control);
    result_ = halvo_test::runHalvovczIn(folder_.path(), kControlFile, "OMP_NUM_THREADS=2");
  }
  const CommandResult& result() const { return result_; }
  std::string output(const std::string& name) const {
    return readTextFile(folder_.file("output_topmodel/" + name));
  }
  // Basin means of a statistics table, one per step [mm or share].
  std::vector<double> totals(const std::string& table) const {
    return basinTotals(output(table));
  }
  double last(const std::string& table) const {
    const std::vector<double> values = totals(table);
    return values.empty() ? NAN : values.back();
  }
  std::string path(const std::string& name) const {
    return folder_.file("output_topmodel/" + name);
  }

 private:
  TempDir folder_;
  CommandResult result_;
};

// The numbers of the last line of a table that begins with `start`.
std::vector<double> lastLineStarting(const std::string& table, const std::string& start) {
  std::vector<double> values;
  std::istringstream lines(table);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(start, 0) != 0) continue;
    std::istringstream words(line.substr(start.size()));
    values.clear();
    for (std::string word; words >> word;) values.push_back(std::atof(word.c_str()));
  }
  return values;
}

// Basin means of a table of subbasin values (the soil model's runoff and
// deficit tables), one per step: the subbasins' values weighted by their
// shares of the basin (the table's "--" line). The table's last column is
// the plain mean of the subbasins' values, not the basin mean.
std::vector<double> subbasinWeighted(const std::string& table) {
  const std::vector<double> shares = lastLineStarting(table, "--\t--\t--\t--");
  std::vector<double> means;
  std::istringstream lines(table);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    long year = 0, month = 0, day = 0, hour = 0;
    if (!(words >> year >> month >> day >> hour)) continue;  // a heading line
    double mean = 0.0;
    double value = 0.0;
    for (std::size_t i = 0; i + 1 < shares.size() && words >> value; ++i) {
      mean += shares[i] * value;
    }
    means.push_back(mean);
  }
  return means;
}

// The basin's stores at the end of a run, as basin means [mm].
struct Stores {
  double snow, canopy, rootZone, drainage, interflow, deficit, directFlow;
  double total() const {
    return snow + canopy + rootZone + drainage + interflow - deficit + directFlow;
  }
};

Stores storesAtTheEnd(const JanuaryRun& run) {
  Stores s{};
  s.snow = run.last("snow_storage.sta");
  s.canopy = run.last("is.sta");
  s.drainage = run.last("suz.sta");
  s.interflow = run.last("sif.sta");
  s.deficit = subbasinWeighted(run.output("sd.sta")).back();
  // Root zone: relative storage times the plant-available water of each cell.
  const std::vector<double> relative = halvo_test::validGridValues(run.path("soil_storage.asc"));
  const std::vector<double> available = halvo_test::validGridValues(run.path("soil.intern.fk"));
  EXPECT_EQ(relative.size(), available.size());
  double water = 0.0;
  for (std::size_t i = 0; i < relative.size() && i < available.size(); ++i) {
    water += relative[i] * available[i];
  }
  s.rootZone = relative.empty() ? NAN : water / static_cast<double>(relative.size());
  // The direct flow's linear storage of each subbasin: outflow QD of a step
  // from storage S is S (1 - f) with f = exp(-step / k), so S after it is
  // QD f / (1 - f). Storage constants of the example: 12 h, 12 h, 18 h.
  const std::string qd = run.output("qd.sta");
  const std::vector<double> weights = lastLineStarting(qd, "--\t--\t--\t--");
  const std::vector<double> lastStep = lastLineStarting(qd, "2003\t 1\t");
  const double k[] = {720.0, 720.0, 1080.0};  // [min]
  EXPECT_GE(weights.size(), 3u);
  EXPECT_GE(lastStep.size(), 5u);  // day, hour, three subbasins
  for (std::size_t i = 0; i < 3 && i < weights.size() && i + 2 < lastStep.size(); ++i) {
    const double f = std::exp(-1440.0 / k[i]);
    s.directFlow += weights[i] * lastStep[i + 2] * f / (1.0 - f);
  }
  return s;
}

double sumFrom(const std::vector<double>& values, std::size_t first) {
  return first < values.size()
             ? std::accumulate(values.begin() + static_cast<long>(first), values.end(), 0.0)
             : 0.0;
}

class HalvovczJanuaryBalance : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    firstDay_ = std::make_unique<JanuaryRun>(1);
    month_ = std::make_unique<JanuaryRun>(31);
  }
  static void TearDownTestSuite() {
    firstDay_.reset();
    month_.reset();
  }
  void SetUp() override {
    ASSERT_EQ(firstDay_->result().exitCode, 0) << halvo_test::outputTail(firstDay_->result().output);
    ASSERT_EQ(month_->result().exitCode, 0) << halvo_test::outputTail(month_->result().output);
  }
  static std::unique_ptr<JanuaryRun> firstDay_;
  static std::unique_ptr<JanuaryRun> month_;
};
std::unique_ptr<JanuaryRun> HalvovczJanuaryBalance::firstDay_;
std::unique_ptr<JanuaryRun> HalvovczJanuaryBalance::month_;

TEST_F(HalvovczJanuaryBalance, PrecipitationIsEvapotranspirationRunoffAndStorageChange) {
  const std::vector<double> rain = month_->totals("p_rain.sta");
  const std::vector<double> snow = month_->totals("p_snow.sta");
  ASSERT_EQ(rain.size(), 31u);
  ASSERT_EQ(snow.size(), 31u);
  // Days 2 to 31. The total evapotranspiration holds transpiration, soil,
  // snow and interception evaporation.
  const double precipitation = sumFrom(rain, 1) + sumFrom(snow, 1);
  const double evapotranspiration = sumFrom(month_->totals("etr.sta"), 1);
  const double runoff = sumFrom(subbasinWeighted(month_->output("qg.sta")), 1);
  const Stores before = storesAtTheEnd(*firstDay_);
  const Stores after = storesAtTheEnd(*month_);
  // The first-day run ends where the month's run is after its first day.
  EXPECT_DOUBLE_EQ(before.deficit, subbasinWeighted(month_->output("sd.sta")).front());
  const double change = after.total() - before.total();
  const double residual = precipitation - evapotranspiration - runoff - change;
  // The month has snow on the ground, some rain and runoff from the soil.
  EXPECT_GT(precipitation, 40.0);
  EXPECT_GT(after.snow, 30.0);
  EXPECT_GT(evapotranspiration, 5.0);
  EXPECT_GT(runoff, 1.0);
  // The tables hold three to five decimals per step; the run leaves 1.1e-4 mm
  // of 53 mm (2e-6 of the precipitation). Asserted: 1e-5 of it.
  EXPECT_LT(std::fabs(residual), 1e-5 * precipitation)
      << "precipitation " << precipitation << ", evapotranspiration " << evapotranspiration
      << ", runoff " << runoff << ", storage change " << change << " (snow "
      << after.snow - before.snow << ", canopy " << after.canopy - before.canopy
      << ", root zone " << after.rootZone - before.rootZone << ", drainage "
      << after.drainage - before.drainage << ", interflow " << after.interflow - before.interflow
      << ", deficit " << after.deficit - before.deficit << ", direct flow "
      << after.directFlow - before.directFlow << "), residual " << residual;
}

TEST_F(HalvovczJanuaryBalance, TheSnowCoverKeepsItsBalance) {
  // Snowfall and rain on the cover = snow evaporation + outflow + change.
  const std::vector<double> rain = month_->totals("p_rain.sta");
  const std::vector<double> snow = month_->totals("p_snow.sta");
  const double input = sumFrom(rain, 0) + sumFrom(snow, 0);
  const double evaporation = sumFrom(month_->totals("evrs.sta"), 0);
  const double outflow = sumFrom(month_->totals("snow_outflow.sta"), 0);
  const double stored = month_->last("snow_storage.sta");  // no snow at the start
  EXPECT_GT(outflow, 0.1);  // melt or rain left the cover
  EXPECT_NEAR(input, evaporation + outflow + stored, 0.01);
}

TEST_F(HalvovczJanuaryBalance, TheOutletReturnsTheRunoffRoutingReceives) {
  // Volumes over the basin [mm]. In the recession at the end of the month
  // the outlet passes what it receives, and over the month it passes what it
  // received: the channels start filled with the first day's baseflow and
  // end holding the last days' flow, both a small part of the month's 8 mm.
  // A loss, or a flood drained from the start state, fails.
  const double basinArea =
      static_cast<double>(halvo_test::validGridValues(month_->path("soil.intern.fk")).size()) *
      kCellArea;  // [m2]
  const std::vector<double> outlet = month_->totals("routed_discharge.sta");  // [m3/s]
  const std::vector<double> runoff = subbasinWeighted(month_->output("qg.sta"));
  ASSERT_EQ(outlet.size(), 31u);
  ASSERT_EQ(runoff.size(), 31u);
  const double toMm = kSecondsPerDay / basinArea * kMmPerM;
  EXPECT_NEAR(outlet.back() * toMm, runoff.back(), 1e-3 * runoff.back());
  const double routed = sumFrom(outlet, 0) * toMm;
  const double received = sumFrom(runoff, 0);
  EXPECT_GT(received, 5.0);
  EXPECT_NEAR(routed, received, 1e-3 * received)
      << "routed " << routed << " mm, received " << received << " mm";
}

}  // namespace
