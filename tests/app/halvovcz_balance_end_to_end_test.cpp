// The water balance of halvovcz on the example basin, computed from the
// run's own outputs: precipitation = evapotranspiration + runoff + change of
// storage (snow, canopy, root zone, the inactive store below the roots,
// drainage and interflow stores, saturation deficit, direct flow in its
// storage), and the routed volume at the outlet against the runoff the soil
// model hands to routing.
//
// January holds snowfall, snowmelt, rain on snow and the recession after the
// first step; the year adds the roots of every land use growing and dying
// back, which move the root zone's store to the inactive store and back.
// The balances run from the end of the first day: a run that ends after the
// first day gives every store at that moment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numeric>
#include <ostream>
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

using halvo_test::kTopmodelControl;
constexpr double kCellArea = 100.0 * 100.0;  // [m2]

// Subbasins of the example: codes 1 to 3, the tables' columns in this order.
constexpr int kSubbasins = 3;

// The example's TOPMODEL control file ending on `lastDay`.`lastMonth`, with
// the outputs the balance needs switched on: the total real
// evapotranspiration and the snow evaporation per subbasin; grids in double
// precision: rain and snowfall summed over the run, and at the end of the
// run the snow cover, the root zone's store (also as monthly means) and
// fill, and the inactive store's capacity and fill. The statistics tables
// of rain, snowfall and the snow cover hold three decimals, too few for a
// year's balance.
class TopmodelBalanceRun {
 public:
  TopmodelBalanceRun(int lastDay, int lastMonth) {
    halvo_test::copyExampleBasin(folder_.path());
    std::filesystem::create_directory(folder_.path() / "output_topmodel");
    const std::string path = folder_.file(kTopmodelControl);
    std::string control = readTextFile(path);
    // The balance counts the stores from the start the model computes (the
    // stored year-end state holds direct flow in transit and channel water
    // that no output grid shows).
    halvo_test::startTopmodelFromComputedState(control);
    halvo_test::setRunEnd(control, lastDay, lastMonth);
    halvo_test::replaceOnce(control, "WriteAsciiGrids = 1", "WriteDoubleGrids = 1");
    halvo_test::replaceOnce(control, "etr.sta 0", "etr.sta 2001");
    halvo_test::replaceOnce(control, "evrs.sta 0", "evrs.sta 2001");
    // The root zone's store and its plant-available water (made from the
    // soil table as the roots grow) as monthly means and at the end.
    halvo_test::replaceOnce(control, "soil_storage      fillcode = 0  readcode = 0  writecode = 3",
                            "soil_storage      fillcode = 0  readcode = 0  writecode = 73");
    halvo_test::replaceOnce(
        control, "available_soil_moisture  fillcode = 0  readcode = 0  writecode = 3",
        "available_soil_moisture  fillcode = 0  readcode = 0  writecode = 73");
    // Write codes: 3 at the end of the run, 10 the sum over the run.
    struct WriteCode {
      const char* nameLine;
      const char* code;
      const char* wanted;
    };
    // (The inactive store's capacity and fill are state grids the example
    // writes at the end of the run.)
    for (const WriteCode& w :
         {WriteCode{"rain_fraction.asc   name of the rain grid\n", "0", "10"},
          WriteCode{"snow_fraction.asc   name of the snowfall grid\n", "0", "10"},
          WriteCode{"snow_storage_topmodel.asc  name of the total snow storage grid\n", "6", "3"}}) {
      halvo_test::replaceOnce(control, std::string(w.nameLine) + w.code,
                              std::string(w.nameLine) + w.wanted);
    }
    halvo_test::writeTextFile(path, control);
    result_ = halvo_test::runHalvovczIn(folder_.path(), kTopmodelControl, "OMP_NUM_THREADS=2");
    zone_ = halvo_test::asciiGridValues(folder_.file("zone.asc"));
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
  // Cells of an output grid, row by row.
  std::vector<double> grid(const std::string& name) const {
    std::vector<double> cells = halvo_test::doubleGridValues(path(name));
    EXPECT_EQ(cells.size(), zone_.size()) << name;
    cells.resize(zone_.size(), NAN);
    return cells;
  }
  // Means of cell values over the cells of each subbasin.
  std::vector<double> subbasinMeans(const std::vector<double>& cells) const {
    std::vector<double> sums(kSubbasins, 0.0);
    std::vector<double> counts(kSubbasins, 0.0);
    for (std::size_t i = 0; i < zone_.size() && i < cells.size(); ++i) {
      const int code = static_cast<int>(zone_[i]);
      if (code < 1 || code > kSubbasins) continue;
      sums[static_cast<std::size_t>(code - 1)] += cells[i];
      counts[static_cast<std::size_t>(code - 1)] += 1.0;
    }
    for (std::size_t s = 0; s < sums.size(); ++s) sums[s] /= counts[s];
    return sums;
  }
  std::size_t cellCount() const {
    return static_cast<std::size_t>(std::count_if(zone_.begin(), zone_.end(), [](double code) {
      return code >= 1 && code <= kSubbasins;
    }));
  }

 private:
  TempDir folder_;
  CommandResult result_;
  std::vector<double> zone_;  // subbasin code of every cell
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

// Stores of a subbasin at the end of a run [mm].
struct Stores {
  double snow = 0, canopy = 0, rootZone = 0, inactive = 0, drainage = 0, interflow = 0,
         deficit = 0, directFlow = 0;
  double total() const {
    return snow + canopy + rootZone + inactive + drainage + interflow - deficit + directFlow;
  }
};

// The stores of every subbasin at the end of a run, means over its cells.
std::vector<Stores> subbasinStoresAtTheEnd(const TopmodelBalanceRun& run) {
  std::vector<Stores> stores(kSubbasins);
  const auto lastRow = [&](const std::string& table) {
    const std::vector<std::vector<double>> rows = halvo_test::subbasinValues(run.output(table));
    std::vector<double> last = rows.empty() ? std::vector<double>() : rows.back();
    EXPECT_EQ(last.size(), static_cast<std::size_t>(kSubbasins)) << table;
    last.resize(kSubbasins, NAN);
    return last;
  };
  const std::vector<double> canopy = lastRow("is.sta");
  const std::vector<double> drainage = lastRow("suz.sta");
  const std::vector<double> interflow = lastRow("sif.sta");
  const std::vector<double> deficit = lastRow("sd.sta");
  const std::vector<double> qd = lastRow("qd.sta");
  const std::vector<double> snow = run.subbasinMeans(run.grid("snow_storage_topmodel.asc"));
  // The root zone and the inactive store below it: fill times capacity of
  // each cell.
  const auto water = [&](const char* fill, const char* capacity) {
    std::vector<double> cells = run.grid(fill);
    const std::vector<double> capacities = run.grid(capacity);
    for (std::size_t i = 0; i < cells.size(); ++i) cells[i] *= capacities[i];
    return run.subbasinMeans(cells);
  };
  const std::vector<double> rootZone = water("soil_storage.asc", "available_soil_moisture.asc");
  const std::vector<double> inactive = water("sbia.asc", "nfkia.asc");
  // The direct flow's linear storage of each subbasin: outflow QD of a step
  // from storage S is S (1 - f) with f = exp(-step / k), so S after it is
  // QD f / (1 - f). Storage constants of the example: 12 h, 12 h, 18 h.
  const double k[] = {720.0, 720.0, 1080.0};  // [min]
  for (std::size_t i = 0; i < kSubbasins; ++i) {
    Stores& s = stores[i];
    s.rootZone = rootZone[i];
    s.inactive = inactive[i];
    s.snow = snow[i];
    s.canopy = canopy[i];
    s.drainage = drainage[i];
    s.interflow = interflow[i];
    s.deficit = deficit[i];
    const double f = std::exp(-1440.0 / k[i]);
    s.directFlow = qd[i] * f / (1.0 - f);
  }
  return stores;
}

// The water of a subbasin from the end of the first day to the end of a
// run [mm].
struct Balance {
  double precipitation = 0, evapotranspiration = 0, runoff = 0;
  Stores before, after;
  double residual() const {
    return precipitation - evapotranspiration - runoff - (after.total() - before.total());
  }
};

std::ostream& operator<<(std::ostream& out, const Balance& b) {
  const Stores& s = b.before;
  const Stores& e = b.after;
  return out << "precipitation " << b.precipitation << ", evapotranspiration "
             << b.evapotranspiration << ", runoff " << b.runoff << ", storage change "
             << e.total() - s.total() << " (snow " << e.snow - s.snow << ", canopy "
             << e.canopy - s.canopy << ", root zone " << e.rootZone - s.rootZone
             << ", inactive store " << e.inactive - s.inactive << ", drainage "
             << e.drainage - s.drainage << ", interflow " << e.interflow - s.interflow
             << ", deficit " << e.deficit - s.deficit << ", direct flow "
             << e.directFlow - s.directFlow << "), residual " << b.residual();
}

// Every subbasin's balance over days 2 to `days` of `run`, which starts as
// the run `firstDay` that ends after one day. Precipitation: the sums over
// the run less the first day's; evapotranspiration (transpiration, soil,
// snow and interception evaporation) and runoff from the tables.
std::vector<Balance> subbasinBalances(const TopmodelBalanceRun& firstDay, const TopmodelBalanceRun& run,
                                      std::size_t days) {
  std::vector<Balance> balances(kSubbasins);
  const auto precipitationOf = [](const TopmodelBalanceRun& r) {
    std::vector<double> cells = r.grid("rain_fraction.sum");
    const std::vector<double> snowfall = r.grid("snow_fraction.sum");
    for (std::size_t i = 0; i < cells.size(); ++i) cells[i] += snowfall[i];
    return r.subbasinMeans(cells);
  };
  const std::vector<double> precipitation = precipitationOf(run);
  const std::vector<double> firstDayPrecipitation = precipitationOf(firstDay);
  const auto sumsAfterTheFirstDay = [&](const std::string& table) {
    const std::vector<std::vector<double>> rows = halvo_test::subbasinValues(run.output(table));
    EXPECT_EQ(rows.size(), days) << table;
    std::vector<double> sums(kSubbasins, 0.0);
    for (std::size_t day = 1; day < rows.size(); ++day) {
      for (std::size_t i = 0; i < kSubbasins && i < rows[day].size(); ++i) sums[i] += rows[day][i];
    }
    return sums;
  };
  const std::vector<double> evapotranspiration = sumsAfterTheFirstDay("etr.sta");
  const std::vector<double> runoff = sumsAfterTheFirstDay("qg.sta");
  const std::vector<Stores> before = subbasinStoresAtTheEnd(firstDay);
  const std::vector<Stores> after = subbasinStoresAtTheEnd(run);
  for (std::size_t i = 0; i < kSubbasins; ++i) {
    balances[i] = Balance{precipitation[i] - firstDayPrecipitation[i], evapotranspiration[i],
                          runoff[i], before[i], after[i]};
  }
  return balances;
}

double sumFrom(const std::vector<double>& values, std::size_t first) {
  return first < values.size()
             ? std::accumulate(values.begin() + static_cast<long>(first), values.end(), 0.0)
             : 0.0;
}

// The example run to the end of the first day and to the end of
// `lastDay`.`lastMonth`, shared by the tests of a suite.
template <int lastDay, int lastMonth>
class HalvovczBalanceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    firstDay_ = std::make_unique<TopmodelBalanceRun>(1, 1);
    run_ = std::make_unique<TopmodelBalanceRun>(lastDay, lastMonth);
  }
  static void TearDownTestSuite() {
    firstDay_.reset();
    run_.reset();
  }
  void SetUp() override {
    for (const TopmodelBalanceRun* run : {firstDay_.get(), run_.get()}) {
      ASSERT_EQ(run->result().exitCode, 0) << halvo_test::outputTail(run->result().output);
    }
  }
  static inline std::unique_ptr<TopmodelBalanceRun> firstDay_;
  static inline std::unique_ptr<TopmodelBalanceRun> run_;
};
using HalvovczJanuaryBalance = HalvovczBalanceTest<31, 1>;
using HalvovczYearBalance = HalvovczBalanceTest<31, 12>;

TEST_F(HalvovczJanuaryBalance, PrecipitationIsEvapotranspirationRunoffAndStorageChange) {
  const std::vector<Balance> balances = subbasinBalances(*firstDay_, *run_, 31);
  // The first-day run ends where the month's run is after its first day.
  const std::vector<double> deficit = halvo_test::subbasinValues(run_->output("sd.sta")).front();
  for (std::size_t i = 0; i < kSubbasins; ++i) {
    SCOPED_TRACE("subbasin " + std::to_string(i + 1));
    const Balance& b = balances[i];
    EXPECT_DOUBLE_EQ(b.before.deficit, deficit[i]);
    // The month has snow on the ground, some rain and runoff from the soil.
    EXPECT_GT(b.precipitation, 40.0);
    EXPECT_GT(b.after.snow, 20.0);
    EXPECT_GT(b.evapotranspiration, 5.0);
    EXPECT_GT(b.runoff, 1.0);
    // Evapotranspiration, runoff and the stores of the tables hold five
    // decimals a day: the month leaves up to 3e-5 mm of about 50 mm.
    EXPECT_LT(std::fabs(b.residual()), 1e-5 * b.precipitation) << b;
  }
}

TEST_F(HalvovczJanuaryBalance, TheSnowCoverKeepsItsBalance) {
  // Snowfall and rain on the cover = snow evaporation + outflow + change.
  const std::vector<double> rain = run_->totals("p_rain.sta");
  const std::vector<double> snow = run_->totals("p_snow.sta");
  const double input = sumFrom(rain, 0) + sumFrom(snow, 0);
  const double evaporation = sumFrom(run_->totals("evrs.sta"), 0);
  const double outflow = sumFrom(run_->totals("snow_outflow.sta"), 0);
  const double stored = run_->last("snow_storage.sta");  // no snow at the start
  EXPECT_GT(outflow, 0.1);  // melt or rain left the cover
  EXPECT_NEAR(input, evaporation + outflow + stored, 0.01);
}

TEST_F(HalvovczJanuaryBalance, TheOutletReturnsTheRunoffRoutingReceives) {
  // Volumes over the basin [mm]. In the recession at the end of the month
  // the outlet passes what it receives, and over the month it passes what it
  // received: the channels start filled with the first day's baseflow and
  // end holding the last days' flow, both a small part of the month's 8 mm.
  // A loss, or a flood drained from the start state, fails.
  const double basinArea = static_cast<double>(run_->cellCount()) * kCellArea;  // [m2]
  const std::vector<double> outlet = run_->totals("routed_discharge.sta");  // [m3/s]
  const std::vector<double> runoff = subbasinWeighted(run_->output("qg.sta"));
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

TEST_F(HalvovczYearBalance, EverySubbasinKeepsItsWaterWhileTheRootsChange) {
  // In June the roots reach deeper than in January: the root zone's store
  // of every subbasin is smaller.
  const std::vector<double> january =
      run_->subbasinMeans(run_->grid("available_soil_moisture_200301.mit"));
  const std::vector<double> june =
      run_->subbasinMeans(run_->grid("available_soil_moisture_200306.mit"));
  for (std::size_t i = 0; i < kSubbasins; ++i) EXPECT_LT(june[i], january[i] - 20.0) << i;

  const std::vector<Balance> balances = subbasinBalances(*firstDay_, *run_, 365);
  for (std::size_t i = 0; i < kSubbasins; ++i) {
    SCOPED_TRACE("subbasin " + std::to_string(i + 1));
    const Balance& b = balances[i];
    EXPECT_GT(b.precipitation, 1000.0);
    EXPECT_GT(b.runoff, 300.0);
    // The year leaves up to 3e-5 mm of the tables' rounding.
    EXPECT_LT(std::fabs(b.residual()), 1e-6 * b.precipitation) << b;
  }
}

}  // namespace
