// A valley column over the model's aquifer beside a river, solved day after
// day as the model couples them: each day the aquifer gives the column the
// exchange it computed from the mean heads of the day (its head held by the
// groundwater flowing in from the slopes), and the river takes its
// exfiltration from the same mean heads.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "column_run_fixture.h"
#include "core/drained_column.h"
#include "soil/column_exchange.h"

namespace {

constexpr int kLayers = 8;        // 0.25 m each, 2 m in all
constexpr double kDay = 86400.0;  // [s]
constexpr double kLeakage = 1e-6;      // [1/s] aquifer <-> column
constexpr double kAquiferStorage = 0.05;
constexpr double kRiverDepth = 1.0;  // [m] the river bottom at the lower boundary of layer 4
constexpr int kRiverLayer = 4;

struct Day {
  double exfiltration = 0.0;  // [mm]
  double table = 0.0;         // [m] below the surface, negative
};

// The default loam of the fixture; the table `table` [m] below the surface
// in its layer, the layers below it saturated and those above it holding
// the water of their suction above the table. The aquifer's head stands
// `aquiferHead` [m] relative to the surface.
class ValleyColumn {
 public:
  ValleyColumn(double table, double aquiferHead, const VanGenuchtenSoil& soil = {},
               bool heatTransfer = false)
      : run_(kLayers, 0.25, 0.3, soil, heatTransfer), aquiferHead_(aquiferHead) {
    ColumnParameters& p = run_.t.p;
    p.groundwaterFlowCoupled = true;
    p.surfaceWaterInteraction = 1;
    SoilColumn& c = run_.w.column;
    const int g = layerOf(table);
    const double fc = p.fieldCapacity(g);
    for (int k = 1; k <= kLayers; ++k) {
      const double centre = 0.5 * (c.geodeticHead[k - 1] + c.geodeticHead[k]);
      c.theta[k] = k > g ? c.thetaSat[k] : run_.t.thetaAt(std::max(0.0, centre - table));
    }
    c.theta[g] = fc + (table - c.geodeticHead[g]) / c.thickness[g] * (c.thetaSat[g] - fc);
    run_.s.groundwaterLevel = g;
    run_.s.thetaInGwLevel = c.theta[g];
    run_.s.baseflowCoupled = true;
    run_.t.cell.groundwaterDistance = table;
    run_.settings.intervalMinutes = kDay / 60.0;
    river_.depth = kRiverDepth;
    river_.width = 5.0;
    river_.kolmation = 1e-4;  // Cr = 5e-6 1/s on cells of 100 m
    river_.aquiferLeakage = kLeakage;
    river_.aquiferHead = aquiferHead;
    river_.aquiferStorage = kAquiferStorage;
    run_.t.cell.river = &river_;
  }

  // The column's table `dz` [m] higher than its water puts it.
  void nudgeTable(double dz) { run_.t.cell.groundwaterDistance += dz; }
  double theta(int k) const { return run_.theta(k); }
  void moveAquifer(double head) { aquiferHead_ = head; river_.aquiferHead = head; }
  // With heat transfer (a column built with it): the layers down to
  // `frozenDepth` [m] at `frozen` [degC], those below at `thawed`, under air
  // at `frozen` over a lower boundary at `thawed`. Ice slows the flow by its
  // share of the water, as the model's default has it.
  void freezeDownTo(double frozenDepth, double frozen, double thawed) {
    SoilTypeRecord& soil = run_.t.soil;
    const auto size = static_cast<std::size_t>(kLayers) + 1;
    soil.DryDensity.assign(size, 1500.0);
    soil.DryHeatCapacity.assign(size, 800.0);
    soil.DryThermalConduct.assign(size, 2.5);
    for (int k = 1; k <= kLayers; ++k) soil.buildFreezingCurve(k, 1.22);
    run_.t.p.dSEeffectivenessSoil = 1.0;
    heat_.method = 1;
    run_.settings.heat = &heat_;
    run_.s.heat.airTemperature = run_.s.heat.upperTemperature = frozen;
    run_.s.heat.lowerTemperature = thawed;
    const LayerValues& z = run_.w.column.geodeticHead;
    for (int k = 0; k <= kLayers + 1; ++k) {
      run_.w.heat.temperature[k] = k >= 1 && k <= kLayers && z[k] >= -frozenDepth ? frozen : thawed;
    }
  }
  // The aquifer gives the column `mm` a day whatever the heads (0: as the
  // heads drive it).
  void feedSteadily(double mm) {
    feed_ = mm;
    river_.aquiferLeakage = 0.0;
  }
  // Water sub-steps of the dynamic time step no shorter than `seconds`.
  void splitDays(double seconds) {
    run_.settings.methode = 3;
    run_.settings.minStep = seconds;
  }
  int waterSubsteps() const { return waterSubsteps_; }
  void bedLeakage(double kolmation) { river_.kolmation = kolmation; }
  // The time [s] in which the river drains the column's water above its bottom.
  double drainTime() const { return riverDrainTime(run_.t.p, run_.w.column, river_); }
  // The cell lies in a lake whose surface stands at `level` [m] relative to
  // the ground: above it, the lake's water lies on the cell as its pond.
  void lakeAt(double level) {
    river_.lakeFlag = 1;
    river_.lakeCell = true;
    river_.lakeLevelKnown = true;
    river_.lakeLevel = level;
    run_.s.lakeFlag = 1;
    run_.s.lakeCell = true;
    run_.s.maxPond = 1e5;
    run_.s.pond = std::max(0.0, level) * 1000.0;
    river_.pondingStorage = run_.s.pond;
  }
  // `mm` of water standing on the cell, which ponds up to 50 mm.
  void pond(double mm) {
    run_.s.maxPond = 50.0;
    run_.s.pond = mm;
  }
  // The water [mm] the layers down to the river bottom hold above field
  // capacity, and whether they are all saturated.
  double waterAboveTheBottom() const {
    double water = 0.0;
    for (int k = 1; k <= kRiverLayer; ++k) {
      const SoilColumn& c = run_.w.column;
      water += (c.theta[k] - run_.t.p.fieldCapacity(k)) * c.thickness[k] * 1000.0;
    }
    return water;
  }
  // The water [mm] layers first..last hold above field capacity.
  double drainableWater(int first, int last) const {
    double water = 0.0;
    for (int k = first; k <= last; ++k) {
      const SoilColumn& c = run_.w.column;
      water += (c.theta[k] - run_.t.p.fieldCapacity(k)) * c.thickness[k] * 1000.0;
    }
    return water;
  }
  bool saturatedAboveTheBottom() const {
    const SoilColumn& c = run_.w.column;
    for (int k = 1; k <= kRiverLayer; ++k) {
      if (!layerSaturated(c.theta[k], c.thetaSat[k])) return false;
    }
    return true;
  }
  // The layers down to the river bottom saturated (a storm's or a lake's
  // water soaked them from above), the table staying where it stood.
  void soakAboveTheBottom() {
    SoilColumn& c = run_.w.column;
    for (int k = 1; k <= kRiverLayer; ++k) c.theta[k] = c.thetaSat[k];
  }
  // The layers above the river layer saturated (a day's rain soaked them),
  // the river layer holding `share` of its saturated water content, the
  // table staying where it stood.
  void soakAboveTheRiverLayer(double share) {
    SoilColumn& c = run_.w.column;
    for (int k = 1; k < kRiverLayer; ++k) c.theta[k] = c.thetaSat[k];
    c.theta[kRiverLayer] = share * c.thetaSat[kRiverLayer];
  }
  // The aquifer's exchange of the last day [mm], negative: into the column.
  double baseflow() const { return run_.f.baseflow; }

  // One day, `rain` [mm] on the soil.
  Day day(double rain = 0.0) {
    ColumnParameters& p = run_.t.p;
    const SoilColumn& c = run_.w.column;
    const int g = static_cast<int>(run_.s.groundwaterLevel);
    // The aquifer's exchange of the day, as it computes it.
    DrainedColumn drained;
    drained.leakage = kLeakage;
    drained.aquiferHead = aquiferHead_;
    drained.aquiferStorage = kAquiferStorage;
    drained.drain = riverDrainCoefficient(p, river_);
    drained.drainLevel = -kRiverDepth;
    drained.storage = std::max(0.01, c.thetaSat[g] - p.fieldCapacity(g));
    const DrainedHeads mean = meanDrainedHeads(drained, run_.t.cell.groundwaterDistance, kDay);
    run_.s.baseflow = feed_ > 0.0 ? -feed_ / 1000.0 / kDay
                                  : -kLeakage * (mean.aquifer - mean.table);  // [m/s], negative: into the column
    run_.s.waterInput = rain;
    const double before = run_.storage();
    waterSubsteps_ = solveColumn(p, run_.t.cell, run_.w, run_.s, run_.settings, run_.f).water;
    // The column closes its balance.
    const ColumnFluxes& f = run_.f;
    EXPECT_NEAR(run_.storage() - before,
                rain - f.baseflow - f.riverExfiltration - f.directFlow - f.interflow, 1e-6);
    return {f.riverExfiltration, run_.t.cell.groundwaterDistance};
  }

 private:
  int layerOf(double table) const {
    const LayerValues& z = run_.w.column.geodeticHead;
    int g = 1;
    while (g < kLayers && z[g] > table) ++g;
    return g;
  }
  ColumnRun run_;
  RiverCell river_;
  ColumnHeatSettings heat_;
  double aquiferHead_;  // [m]
  double feed_ = 0.0;   // [mm/day]
  int waterSubsteps_ = 0;
};

// The days (counted from 1) on which the daily change of `value` turned
// round, changes below `still` counting as none.
template <class Value>
std::vector<int> turningDays(const std::vector<Day>& days, Value value, double still) {
  std::vector<int> turned;
  double previous = 0.0;
  for (std::size_t d = 1; d < days.size(); ++d) {
    const double change = value(days[d]) - value(days[d - 1]);
    if (std::fabs(change) <= still) continue;
    if (change * previous < 0.0) turned.push_back(static_cast<int>(d) + 1);
    previous = change;
  }
  return turned;
}

std::string listed(const std::vector<int>& days) {
  std::string text;
  for (int d : days) text += " " + std::to_string(d);
  return text;
}

// After a month at one aquifer head, the aquifer's head moves and stays:
// the column's table and its exfiltration move to where the aquifer's
// inflow and the river's outflow balance, day after day in one direction.
// Where the aquifer's water filled the layers from below while the river
// emptied them from above, each at its own pace (the river taking less than
// the mean heads gave it), the column filled until its table crossed into
// the wet layer above and the river emptied that layer in a day: the
// exfiltration sawed every few days.
TEST(ValleyColumn, MovesToWhereTheAquiferAndTheRiverBalanceWithoutTurning) {
  struct Case {
    const char* what;
    double table;  // [m] at the start of the month before
    double aquiferHead, movedTo;  // [m] relative to the surface
  };
  const Case cases[] = {
      {"the aquifer falls below the ground", -0.6, 0.3, -0.1},
      {"the aquifer rises above the ground", -0.85, -0.1, 0.3},
      {"the aquifer rises, the table in the river's layer", -0.9, -0.4, -0.2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ValleyColumn column(k.table, k.aquiferHead);
    for (int d = 1; d <= 30; ++d) column.day();
    column.moveAquifer(k.movedTo);
    std::vector<Day> days;
    for (int d = 1; d <= 30; ++d) days.push_back(column.day());
    const auto exfiltration = [](const Day& d) { return d.exfiltration; };
    const auto table = [](const Day& d) { return d.table; };
    EXPECT_TRUE(turningDays(days, exfiltration, 1e-3).empty())
        << "the exfiltration turned on days" << listed(turningDays(days, exfiltration, 1e-3));
    EXPECT_TRUE(turningDays(days, table, 1e-5).empty())
        << "the table turned on days" << listed(turningDays(days, table, 1e-5));
    // It ends where the river takes what the aquifer gives.
    EXPECT_NEAR(days.back().exfiltration, -column.baseflow(), 1e-3 * days.back().exfiltration);
    EXPECT_GT(days.back().table, -kRiverDepth);
  }
}

// Split into water sub-steps (the dynamic time step), the day gives the
// river the same water: the river takes in every sub-step the rate of the
// whole day from the day's mean heads, as the aquifer gives the column its
// exchange of the day in every one. Taken from the mean heads of each
// sub-step instead, from a table the day's inflow has already moved, the
// river's and the aquifer's shares no longer follow the same heads.
TEST(ValleyColumn, TheRiverTakesTheDaysRateInEveryWaterSubstep) {
  ValleyColumn whole(-0.85, 0.1);
  ValleyColumn split(-0.85, 0.1);
  split.splitDays(3.0 * 3600.0);
  for (int d = 1; d <= 3; ++d) {
    const Day one = whole.day();
    const Day many = split.day();
    ASSERT_GT(split.waterSubsteps(), 1);
    EXPECT_NEAR(many.exfiltration, one.exfiltration, 1e-9 * one.exfiltration) << "day " << d;
    EXPECT_NEAR(split.baseflow(), whole.baseflow(), 1e-9 * std::fabs(whole.baseflow()));
  }
}

// A table 0.3 m below the river bottom, the layers above it holding the
// water of their suction above it, and an aquifer that gives the column the
// same few mm every day: the river's exfiltration follows the water as it
// rises and settles at the feed, never jumping from one day to the next.
// While the river took nothing until the table's layer had filled and the
// table had leapt through the wet river layer above the bottom, a column
// fed 7 mm a day gave nothing for three days and then 52 mm in one.
TEST(ValleyColumn, ASteadyFeedFromBelowReachesTheRiverAsASteadyFlow) {
  for (double feed : {1.0, 3.0, 7.0}) {  // [mm a day]
    SCOPED_TRACE("fed " + std::to_string(feed) + " mm a day");
    ValleyColumn column(-1.3, 0.0);
    column.feedSteadily(feed);
    double before = column.day().exfiltration;  // [mm]
    std::string jumps;
    for (int d = 2; d <= 90; ++d) {
      const double exfiltration = column.day().exfiltration;  // [mm]
      if (exfiltration > 2.0 * std::max(before, feed)) {
        jumps += " day " + std::to_string(d) + ": " + std::to_string(before) + " to " +
                 std::to_string(exfiltration) + " mm;";
      }
      before = exfiltration;
    }
    EXPECT_EQ(jumps, "") << "the exfiltration jumped:" << jumps;
    EXPECT_NEAR(before, feed, 0.15 * feed) << "it settles at what the aquifer gives";
  }
}

// A valley column whose table stands below the river bottom, its layers
// above the bottom soaked from above (by a lake's pond, or a storm that
// filled them at a step's end). On the day that starts so, the river takes
// most of their water above field capacity: its bed drains a column a metre
// above it within hours. While the river drained the table the column last
// put, it took a fifth of that water a day and left the rest for days.
TEST(ValleyColumn, AColumnSoakedAboveTheRiverBottomGivesItsRiverThatWater) {
  for (double table : {-1.2, -1.6}) {  // [m]
    SCOPED_TRACE("the table at " + std::to_string(table) + " m");
    ValleyColumn column(table, table + 0.1);
    column.day();
    column.soakAboveTheBottom();
    ASSERT_TRUE(column.saturatedAboveTheBottom());
    const double water = column.waterAboveTheBottom();  // [mm]
    EXPECT_GT(column.day().exfiltration, 0.5 * water);
  }
}

// A storm after a dry month: the aquifer has drawn the table of a valley
// column in the example's loam below the river bottom, and a day of 150 or
// 250 mm falls. The storm's water fills the layers above the river bottom
// within the day, and the river takes it as it comes: from the storm's day
// on (9 to 65 mm of it that day), the rest on the days after, and no day
// gives a lump after a quiet one. With sub-steps as long as the river's
// time constant (eight hours) on the storm's day too, the water filled those
// layers whole at the day's end, over layers it had not yet reached: the
// river took 3 to 5 mm that day and 82 to 107 mm the next.
TEST(ValleyColumn, AStormAfterADryMonthReachesTheRiverOnItsDay) {
  const VanGenuchtenSoil loam{1.0, 1.35, 0.42, 0.05, 3e-6};
  for (double table : {-1.2, -1.5, -2.0}) {  // [m] at the dry month's start
    for (double storm : {150.0, 250.0}) {    // [mm]
      SCOPED_TRACE("the table at " + std::to_string(table) + " m, a storm of " +
                   std::to_string(storm) + " mm");
      ValleyColumn column(table, table - 0.4, loam);
      std::vector<double> days;  // [mm]
      for (int d = 1; d <= 30; ++d) days.push_back(column.day().exfiltration);
      for (int d = 1; d <= 5; ++d) days.push_back(column.day(d == 1 ? storm : 0.0).exfiltration);
      const std::size_t day = 30;  // the storm's
      EXPECT_GT(days[day], 0.05 * storm)
          << days[day] << " mm on the storm's day, " << days[day + 1] << " mm the next";
      for (std::size_t d = day + 1; d < days.size(); ++d) {
        EXPECT_FALSE(days[d - 1] < 1.0 && days[d] > 50.0)
            << "day " << d + 1 << ": " << days[d - 1] << " then " << days[d] << " mm";
      }
    }
  }
}

// A lake covers a river cell for a day, soaking its column from above, and
// then falls below the ground, 0.1 m a day down to the river bottom 1 m
// below it. The column follows the lake: on every day it gives its river
// the water the lake's fall left above the lake (the drainable pores of
// 0.1 m, 25 mm, less what the dry layers above the table draw up from it),
// never nothing and never a day's lump. While the exchange compared the
// table the column last put (the table rises in a day only within its own
// layer: after the day under the lake it stood at the river bottom) with
// the lake, the cell gave nothing for a day and then two days' water.
TEST(ValleyColumn, ALakesEdgeFollowsTheLakeAsItFalls) {
  ValleyColumn column(-1.2, -1.2);
  column.feedSteadily(1e-9);  // no aquifer exchange
  column.lakeAt(0.2);
  EXPECT_EQ(column.day().exfiltration, 0.0) << "the lake stands on the cell";
  std::string days;
  for (int fall = 1; fall <= 10; ++fall) {
    const double level = -fall / 10.0;  // [m]
    column.lakeAt(level);
    const double exfiltration = column.day().exfiltration;  // [mm]
    days += " " + std::to_string(exfiltration);
    EXPECT_GT(exfiltration, 1.0) << "lake at " << level << " m:" << days;
    EXPECT_LT(exfiltration, 40.0) << "lake at " << level << " m:" << days;
  }
}

// A valley column saturated to 0.1 m below the ground, its top 0.75 m
// frozen at -3 degC (a quarter of its water liquid, below field capacity)
// over the thawed layer that holds the river bottom 1 m deep, the river the
// only way out. The river takes only liquid water: no more than the thawed
// layer under the ice holds above field capacity, where a thawed bank gives
// three times that; and the column closes its balance with that layer
// giving water below layers that give none. While the river counted ice as
// water, the frozen bank gave what the thawed one gives (186 mm); with the
// layer that gave water below the frozen ones left out of the iteration's
// water contents, the river took 65 mm, more than that layer held, and the
// column lost none of it.
TEST(ValleyColumn, AFrozenBankGivesItsRiverOnlyTheWaterBelowItsIce) {
  double given[2] = {0.0, 0.0};  // [mm] thawed, frozen
  double belowTheIce = 0.0;      // [mm] above field capacity in the river layer
  for (int frozen = 0; frozen <= 1; ++frozen) {
    SCOPED_TRACE(frozen == 1 ? "the top 0.75 m frozen" : "thawed");
    ValleyColumn column(-0.1, -0.1, {}, true);
    column.feedSteadily(1e-9);  // no aquifer exchange
    column.freezeDownTo(frozen == 1 ? 0.75 : 0.0, -3.0, 2.0);
    belowTheIce = column.drainableWater(kRiverLayer, kRiverLayer);
    given[frozen] = column.day().exfiltration;  // checks the balance
  }
  EXPECT_GT(given[0], belowTheIce) << "the thawed bank gives from all its layers";
  EXPECT_GT(given[1], 0.5 * belowTheIce) << "the thawed layer under the ice gives its water";
  EXPECT_LE(given[1], belowTheIce) << "the frozen bank gave of its ice";
}

// Three days of heavy rain on a valley column whose table stands at the
// river bottom while the aquifer below draws on it. The river's bed drains
// the column's water above its bottom in less than a day, so the column
// takes water sub-steps no longer than that, and no longer than an hour on
// the rainy days: the river takes the storm's water from its first day on,
// and no day gives a lump after a quiet one. With one sub-step a day the
// river saw the water only once it had filled the column at a step's end:
// 0.2 mm on the storm's first day and 139 mm on its second. A bed ten times
// tighter, which the day's step follows, keeps one sub-step.
TEST(ValleyColumn, AStormFillingTheColumnReachesAFastRiverFromItsFirstDay) {
  for (double rain : {80.0, 120.0}) {  // [mm a day]
    SCOPED_TRACE("rain of " + std::to_string(rain) + " mm a day");
    ValleyColumn column(-1.0, -1.3);
    ASSERT_LT(column.drainTime(), kDay);
    const int dry = static_cast<int>(std::ceil(kDay / column.drainTime()));
    const int wet = static_cast<int>(kDay / 3600.0);
    std::vector<double> days;  // [mm]
    for (int d = 1; d <= 12; ++d) {
      const bool rainy = d >= 4 && d <= 6;
      days.push_back(column.day(rainy ? rain : 0.0).exfiltration);
      EXPECT_EQ(column.waterSubsteps(), rainy ? std::max(dry, wet) : dry) << "day " << d;
    }
    EXPECT_GT(days[3], 1.0) << "the storm's first day";
    for (std::size_t d = 1; d < days.size(); ++d) {
      EXPECT_FALSE(days[d - 1] < 1.0 && days[d] > 50.0)
          << "day " << d + 1 << ": " << days[d - 1] << " then " << days[d] << " mm";
    }
  }
  ValleyColumn tight(-1.0, -1.3);
  tight.bedLeakage(1e-5);
  EXPECT_GT(tight.drainTime(), kDay);
  tight.day(80.0);
  EXPECT_EQ(tight.waterSubsteps(), 1);
}

// One rule decides whether a day brings a valley column water, under the
// fixed step (its river paces it, by the hour on a wet day) and the dynamic
// step (the saturated conductivity on a wet day) alike: a round-off trace of
// rain is a dry day, a pond with no rain a wet one. While each method had a
// rule of its own, any rain above 0 made a wet day of it and a pond did not.
TEST(ValleyColumn, ATraceOfRainIsADryDayAndAPondAWetOne) {
  struct Case {
    const char* what;
    bool dynamic;
    double rain, pond;  // [mm]
    bool wet;
  };
  const Case cases[] = {
      {"fixed step, a trace of rain", false, 1e-9, 0.0, false},
      {"fixed step, a pond", false, 0.0, 5.0, true},
      {"dynamic step, a trace of rain", true, 1e-9, 0.0, false},
      {"dynamic step, a pond", true, 0.0, 5.0, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // The same column on a dry day, a day of rain and the case's day.
    int substeps[3] = {};
    const double rain[3] = {0.0, 20.0, k.rain};
    for (int i = 0; i < 3; ++i) {
      ValleyColumn column(-1.0, -1.3);
      if (k.dynamic) column.splitDays(60.0);
      if (i == 2) column.pond(k.pond);
      column.day(rain[i]);
      substeps[i] = column.waterSubsteps();
    }
    ASSERT_LT(substeps[0], substeps[1]) << "a wet day takes more water sub-steps";
    EXPECT_EQ(substeps[2], substeps[k.wet ? 1 : 0]);
  }
}

// A valley column whose table stands within a hair of the top of a layer
// (the layer counts as saturated from 99.95 % of its pore space), the
// aquifer below drawing on it: the table falls day by day and the aquifer's
// draw falls with it, as for a table a millimetre lower. While the column
// gave the aquifer's water from the wetter layer above the table, the table
// stayed at that layer's bottom for a week, the aquifer drew 8 mm a day from
// a table that did not fall, and the layer above dried out.
TEST(ValleyColumn, AnAquiferDrawsDownATableAtTheTopOfALayer) {
  for (double below : {0.00005, 0.0001, 0.001}) {  // [m] under the top of layer 6
    SCOPED_TRACE("the table " + std::to_string(below * 1000.0) + " mm under a layer's top");
    ValleyColumn column(-1.25 - below, -1.3);
    double table = column.day().table;  // [m]
    double draw = column.baseflow();    // [mm]
    for (int d = 2; d <= 8; ++d) {
      const Day day = column.day();
      EXPECT_LT(day.table, table - 0.01) << "day " << d;
      EXPECT_LT(column.baseflow(), draw) << "day " << d;
      table = day.table;
      draw = column.baseflow();
    }
  }
}

// A valley column whose table stands in the layer above the saturated ones,
// where that layer's water above field capacity puts it, under a day's rain
// with the river draining it: the river takes the same water from the same
// layers whether round-off put the table a hair above or below the top of
// that water. While a table 1e-10 m lower counted as water standing above
// it, the river took the whole step from the layer above the table as it
// fell, emptying it to field capacity, and the next day gave up to a sixth
// more.
TEST(ValleyColumn, RoundOffInTheTableMovesNoRiverWater) {
  for (double table : {-0.52, -0.56}) {  // [m] in layer 3
    for (double aquiferHead : {0.0, 0.5}) {  // [m]
      SCOPED_TRACE("the table at " + std::to_string(table) + " m, the aquifer at " +
                   std::to_string(aquiferHead) + " m");
      ValleyColumn above(table, aquiferHead);
      ValleyColumn below(table, aquiferHead);
      above.nudgeTable(1e-10);
      below.nudgeTable(-1e-10);
      for (int d = 1; d <= 3; ++d) {
        const double high = above.day(5.0).exfiltration;  // [mm]
        const double low = below.day(5.0).exfiltration;   // [mm]
        EXPECT_NEAR(low, high, 1e-4 * high) << "day " << d;
        EXPECT_NEAR(below.theta(3), above.theta(3), 1e-6) << "day " << d;
      }
    }
  }
}

}  // namespace

// A valley column soaked down to its river layer, which holds 99.94 % or
// 99.96 % of its saturated water content (a layer counts as saturated from
// 99.95 %), the table staying in that layer: on the day that starts so, the
// river takes nearly the same water from both, and no less from a wetter
// layer. While the river drained the top of the saturated water only where
// its layer counted as saturated, the layer at 99.94 % gave its river the
// day of its table in the layer (24 to 41 mm), the one at 99.96 % that of a
// column saturated to the ground (135 to 212 mm).
TEST(ValleyColumn, ARiverLayerJustShortOfSaturationGivesItsRiverNearlyTheSameDay) {
  struct Case {
    const char* what;
    VanGenuchtenSoil soil;
    double table;  // [m] in the river layer
  };
  const Case cases[] = {
      {"the example's loam, the table low in the river layer", {1.0, 1.35, 0.42, 0.05, 3e-6}, -0.95},
      {"the example's loam, the table high in it", {1.0, 1.35, 0.42, 0.05, 3e-6}, -0.8},
      {"a sandier soil", {2.5, 1.6, 0.41, 0.04, 2e-5}, -0.9},
  };
  const double shares[] = {0.98, 0.99, 0.995, 0.999, 0.9994, 0.9996, 1.0};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<double> given;  // [mm] the day's river exfiltration per share
    for (double share : shares) {
      ValleyColumn column(k.table, k.table + 0.3, k.soil);
      column.day();
      column.soakAboveTheRiverLayer(share);
      given.push_back(column.day().exfiltration);  // checks the balance
    }
    const double low = given[4];   // 99.94 %
    const double high = given[5];  // 99.96 %
    EXPECT_NEAR(low, high, 0.02 * high) << "99.94 %: " << low << " mm, 99.96 %: " << high << " mm";
    for (std::size_t i = 1; i < given.size(); ++i) {
      EXPECT_GE(given[i], given[i - 1] - 1e-6)
          << shares[i] << ": " << given[i] << " mm, " << shares[i - 1] << ": " << given[i - 1];
    }
  }
}

// A storm of 60 or 150 mm on a valley column fed from below so that its
// table stands above its river layer: the storm's water raises the table
// within the day, and the river takes it as it comes, from the storm's own
// day; the day after gives no more than that day. While the river drained
// the whole day from the table the day started with, the rain of the day
// reached the river only the next day: 59.9 mm on the day before and on the
// storm's day, 134.1 mm the day after, then 59.1 mm.
TEST(ValleyColumn, AStormOverATableAboveTheRiverLayerReachesTheRiverOnItsDay) {
  const VanGenuchtenSoil loam{1.0, 1.35, 0.42, 0.05, 3e-6};
  for (double feed : {50.0, 60.0, 80.0}) {  // [mm a day] from the aquifer
    for (double storm : {60.0, 150.0}) {     // [mm]
      SCOPED_TRACE("a feed of " + std::to_string(feed) + " mm a day, a storm of " +
                   std::to_string(storm) + " mm");
      ValleyColumn column(-0.5, 0.0, loam);
      column.feedSteadily(feed);
      for (int d = 1; d <= 10; ++d) column.day();
      const Day quiet = column.day();
      ASSERT_GT(quiet.table, -0.75) << "the table above the river layer";
      const double stormDay = column.day(storm).exfiltration;  // [mm]
      const double after = column.day().exfiltration;          // [mm]
      EXPECT_GT(stormDay, quiet.exfiltration + 5.0) << "the storm's day";
      EXPECT_LT(after, stormDay + 10.0) << quiet.exfiltration << ", " << stormDay
                                        << " mm on the storm's day, " << after << " mm the next";
    }
  }
}
