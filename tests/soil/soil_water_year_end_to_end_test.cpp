// halvovzo on the example basin for its whole year in daily steps, with the
// water of every soil column entering and leaving only through the soil
// model's own grids: in every cell and every step the change of the water in
// the column and its pond equals what reached the surface less what went to
// the atmosphere and as runoff (frost, snowmelt, a storm on sealed arable
// soil, ponding and tile drains included), and the drains never report more
// than the interflow they are part of. The run writes the same files, every
// dated grid among them, with one and with four threads. And the year with
// the snow as layers of the soil column: the packs close their balance with
// the soil beneath them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/model_date.h"
#include "soil_water_balance.h"
#include "support/run_command.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using halvo_test::readTextFile;

using halvo_test::kGridNodata;
using soil_balance::kTolerance;

// A grid of the example written in double precision after every step: the
// line of the control file that names it (its write code follows on the
// next line) and the stem of its dated files ("<stem>_YYYYMMDD.024").
struct DatedGrid {
  const char* nameLine;
  const char* stem;
};

// Soil water of the whole profile, and water ponding on the surface [mm].
constexpr DatedGrid kStorage = {"sb1.asc         soil water content of the profile\n", "sb1"};
constexpr DatedGrid kPond = {"pond.asc        ponding storage (the lake's water on its cells)\n",
                             "pond"};
// Water reaching the soil surface [mm]: the snow cover's outflow, and the
// runoff of sealed arable soil, which the silting-up model takes out of that
// outflow and hands to the soil as direct flow.
constexpr DatedGrid kSnowOutflow = {
    "snow_outflow.asc    name of the grid of water leaving the snow cover\n", "snow_outflow"};
constexpr DatedGrid kSealedRunoff = {
    "silting_runoff.asc      name of the direct-runoff grid [mm]\n", "silt"};
// Water the soil gives to the atmosphere [mm]: the uptake of the roots of
// the example's one vegetation layer and the soil evaporation. (The total
// of vegetation layer 0 also counts interception and snow evaporation.)
constexpr DatedGrid kTranspiration = {"etr.asc         file name of the real transpiration grids\n",
                                      "etr_"};
constexpr DatedGrid kSoilEvaporation = {
    "evar.asc        file name of the real soil evaporation grid\n", "evar"};
// Runoff [mm]; the tile drains' water leaves as part of the interflow.
constexpr DatedGrid kDirectFlow = {"qd.asc          direct flow\n", "qd"};
constexpr DatedGrid kInterflow = {"qi.asc          interflow\n", "qi"};
constexpr DatedGrid kDrainage = {"qdrain.asc      drainage flow\n", "qdra"};
constexpr DatedGrid kBaseflow = {"deltagw.asc     baseflow\n", "delt"};

const std::vector<DatedGrid> kDatedGrids = {
    kStorage,         kPond,       kSnowOutflow, kSealedRunoff, kTranspiration,
    kSoilEvaporation, kDirectFlow, kInterflow,   kDrainage,     kBaseflow};

// With the layered snow pack the snow lies on the soil as layers of its
// column, and the water reaching the column is the snow model's rain and
// snowfall; the pack gives water to the atmosphere as snow evaporation.
constexpr DatedGrid kPack = {"snow_storage.asc    name of the total snow storage grid\n",
                             "snow_storage"};
constexpr DatedGrid kRain = {"rain_fraction.asc   name of the rain grid\n", "rain"};
constexpr DatedGrid kSnowfall = {"snow_fraction.asc   name of the snowfall grid\n",
                                 "snow_fraction"};
constexpr DatedGrid kSnowEvaporation = {"evrs.asc        file name of the snow evaporation grid\n",
                                        "evrs"};
const std::vector<DatedGrid> kLayeredSnowGrids = {kPack, kRain, kSnowfall, kSnowEvaporation};

// [LayeredSnowModel] and its snow type for the year with layered snow: three
// layers that conduct water fast, hold half their ice as liquid water and
// drain a wet pack sideways (drainage density 0.5 1/m), so that tens of
// millimetres leave the packs of the cold months laterally.
constexpr const char* kLayeredSnowSections =
    "[LayeredSnowModel]\n"
    "1               layered snow on\n"
    "1               method\n"
    "500             largest density [kg/m3]\n"
    "500             largest density [kg/m3]\n"
    "-1              temperature of fresh snow below the air [K]\n"
    "0.5             drainage density of the snow layers [1/m]\n"
    "0.5             water holding capacity of the snow [-]\n"
    "1               effect of ice on the snow layers' water functions\n"
    "1               effect of ice on the soil layers' water functions\n"
    "swes.stack\n0\nswel.stack\n0\ntempsnow.stack\n0\nthetasnow.stack\n0\n"
    "hhydsnow.stack\n0\nhgeosnow.stack\n0\nqusnow.stack\n0\nthicksnow.stack\n0\n"
    "denssnow.stack\n0\nuppersnow.asc\n0\n"
    "[LayeredSnowProperties]\n"
    "1\n"
    "1 snow { method = MultipleHorizons; layers = 3; ksat = 1e-2; theta_sat = 0.9; "
    "theta_res = 0.02; alpha = 10; Par_n = 2;\n  thickness = 0.1; DryDensity = 300; }\n";

// Which variant of the example's year the run is.
enum class SnowCover { ownCover, layeredPack };

// The example with every water path into or out of the soil columns that
// these grids do not show switched off: the surface routing moves the
// direct flow to other cells, irrigation waters the soil, the groundwater
// model exchanges water through the column bottom, and the lake model moves
// the water ponding on its cells. Those cells pond rain up to their lake
// surface instead, and tile drains lie 1.2 m deep, 15 m apart, everywhere.
// With the layered snow pack the data assimilation is off too: it sets the
// snow cover to an observed one on 1 February, a state and not a flux.
class SoilYearRun {
 public:
  explicit SoilYearRun(int threads, SnowCover snow = SnowCover::ownCover) {
    halvo_test::copyExampleBasin(folder_.path());
    std::string control = readTextFile(file("small_basin.ctl"));
    halvo_test::switchOffSubmodels(
        control, {"SurfaceRoutingModel", "irrigation", "groundwater_flow", "lake_model"});
    halvo_test::startFromComputedState(control);
    std::vector<DatedGrid> dated = kDatedGrids;
    if (snow == SnowCover::layeredPack) {
      halvo_test::switchOffSubmodels(control, {"data_assimilation"});
      halvo_test::replaceOnce(control,
                              "[LayeredSnowModel]\n0               layered snow off: the snow "
                              "model keeps its own snow cover\n",
                              kLayeredSnowSections);
      dated.insert(dated.end(), kLayeredSnowGrids.begin(), kLayeredSnowGrids.end());
    }
    halvo_test::addStandardGrids(
        control,
        "drainage_depth    drainage_depth    fillcode = 0  readcode = 0  defaultValue = 1.2\n"
        "drainage_distance drainage_distance fillcode = 0  readcode = 0  defaultValue = 15\n");
    halvo_test::replaceOnce(control, "0               no tile drainage",
                            "1               tile drainage");
    halvo_test::replaceOnce(control, "WriteAsciiGrids = 1",
                            "WriteAsciiGrids = 0\nWriteDoubleGrids = 1");
    for (const DatedGrid& grid : dated) {
      const std::string line = grid.nameLine;
      const std::size_t at = control.find(line);
      if (at == std::string::npos) {
        ADD_FAILURE() << "the example's control file no longer names " << line;
        continue;
      }
      const std::size_t code = at + line.size();
      control.replace(code, control.find_first_of(" \t\n", code) - code, "2");
    }
    halvo_test::writeTextFile(file("small_basin.ctl"), control);
    // A storm of 150 mm on each of 21 and 22 April, 11 days after the spring
    // tillage: the second day's rain runs off the sealed arable soil.
    std::string rain = readTextFile(file("precipitation.dat"));
    halvo_test::replaceOnce(rain, "2003  4 21 24 15.1 19.9 22.1", "2003  4 21 24 150 150 150");
    halvo_test::replaceOnce(rain, "2003  4 22 24 0.0 0.0 0.0", "2003  4 22 24 150 150 150");
    halvo_test::writeTextFile(file("precipitation.dat"), rain);
    result_ = halvo_test::runHalvovzoIn(folder_.path(), "small_basin.ctl",
                                        "OMP_NUM_THREADS=" + std::to_string(threads));
  }
  const halvo_test::CommandResult& result() const { return result_; }
  std::string file(const std::string& name) const { return folder_.file(name); }
  // Cells of a dated grid at the end of day `day` of 2003 (1 = 1 January).
  std::vector<double> cells(const DatedGrid& grid, int day) const {
    int month = 1;
    while (day > daysInMonth(month, 2003)) day -= daysInMonth(month++, 2003);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "2003%02d%02d", month, day);
    return halvo_test::doubleGridValues(
        file("output/" + std::string(grid.stem) + "_" + stamp + ".024"));
  }
  // A 64-bit digest of every file of the output folder, by name.
  std::map<std::string, std::uint64_t> outputDigests() const {
    std::map<std::string, std::uint64_t> digests;
    for (const auto& entry : fs::directory_iterator(file("output"))) {
      std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
      for (unsigned char byte : readTextFile(entry.path().string())) {
        hash = (hash ^ byte) * 1099511628211ull;
      }
      digests[entry.path().filename().string()] = hash;
    }
    return digests;
  }

 private:
  halvo_test::TempDir folder_;
  halvo_test::CommandResult result_;
};

// Water stored in every cell at the end of a day [mm]: in the soil and in
// its pond; nodata outside the basin.
std::vector<double> storedWater(const SoilYearRun& run, int day) {
  std::vector<double> stored = run.cells(kStorage, day);
  const std::vector<double> pond = run.cells(kPond, day);
  if (pond.size() != stored.size()) return {};
  for (std::size_t i = 0; i < stored.size(); ++i) {
    if (stored[i] != kGridNodata) stored[i] += pond[i];
  }
  return stored;
}

TEST(SoilWaterYear, EveryCellClosesItsBalanceInEveryStepTheSameWithOneAndFourThreads) {
  // The four-thread run first: only its digests are kept, so that the two
  // runs' dated grids (about 150 MB each) are never on disk together.
  std::map<std::string, std::uint64_t> fourThreadDigests;
  {
    const SoilYearRun four(4);
    ASSERT_EQ(four.result().exitCode, 0) << halvo_test::outputTail(four.result().output);
    fourThreadDigests = four.outputDigests();
  }
  const SoilYearRun one(1);
  ASSERT_EQ(one.result().exitCode, 0) << halvo_test::outputTail(one.result().output);

  // The balance of every cell from the water stored at the end of 1 January
  // on; sums over all cells and steps show that water took every path.
  std::vector<double> before = storedWater(one, 1);
  ASSERT_EQ(before.size(), 80u * 60u);
  const int days = 365;
  std::map<std::string, double> paths;  // [mm]
  long checked = 0;
  for (int day = 2; day <= days; ++day) {
    SCOPED_TRACE("day " + std::to_string(day));
    std::map<const char*, std::vector<double>> term;
    for (const DatedGrid& grid : kDatedGrids) {
      term[grid.stem] = one.cells(grid, day);
      ASSERT_EQ(term[grid.stem].size(), before.size()) << grid.stem;
    }
    const std::vector<double> after = storedWater(one, day);
    int failures = 0;
    for (std::size_t i = 0; i < after.size(); ++i) {
      if (after[i] == kGridNodata) continue;
      const auto at = [&](const DatedGrid& grid) { return term[grid.stem][i]; };
      const double input = at(kSnowOutflow) + at(kSealedRunoff);
      const double atmosphere = at(kTranspiration) + at(kSoilEvaporation);
      const double runoff = at(kDirectFlow) + at(kInterflow) + at(kBaseflow);
      const double change = after[i] - before[i];
      const bool closes = std::abs(change - (input - atmosphere - runoff)) <= kTolerance;
      const bool drainsWithin = at(kDrainage) >= 0.0 && at(kDrainage) <= at(kInterflow) + 1e-12;
      if ((!closes || !drainsWithin) && ++failures <= 5) {
        ADD_FAILURE() << "cell " << i << ": stored " << before[i] << " -> " << after[i]
                      << ", input " << input << ", to the atmosphere " << atmosphere
                      << ", runoff " << runoff << " (interflow " << at(kInterflow)
                      << ", of it drained " << at(kDrainage) << ")";
      }
      ++checked;
      paths["input"] += input;
      paths["sealed runoff"] += at(kSealedRunoff);
      paths["to the atmosphere"] += atmosphere;
      paths["direct flow"] += at(kDirectFlow);
      paths["interflow"] += at(kInterflow);
      paths["drainage"] += at(kDrainage);
      paths["baseflow"] += at(kBaseflow);
      paths["ponding"] += at(kPond);
      paths[change > 0.0 ? "storage gained" : "storage lost"] += std::abs(change);
    }
    ASSERT_EQ(failures, 0);
    before = after;
  }
  // Every active cell of the example, every step.
  EXPECT_GT(checked, 3000L * (days - 1));
  for (const char* path : {"input", "sealed runoff", "to the atmosphere", "direct flow",
                           "interflow", "drainage", "baseflow", "ponding", "storage gained",
                           "storage lost"}) {
    EXPECT_GT(paths[path], 0.0) << path;
  }

  // The same files, to the bit, with one and with four threads.
  const std::map<std::string, std::uint64_t> oneThreadDigests = one.outputDigests();
  EXPECT_GT(oneThreadDigests.size(), kDatedGrids.size() * days);
  for (const auto& [name, digest] : oneThreadDigests) {
    const auto other = fourThreadDigests.find(name);
    if (other == fourThreadDigests.end()) {
      ADD_FAILURE() << name << " is missing from the four-thread run";
    } else if (other->second != digest) {
      ADD_FAILURE() << name << " differs between one and four threads";
    }
  }
  EXPECT_EQ(oneThreadDigests.size(), fourThreadDigests.size());
}

}  // namespace

namespace {

TEST(SoilWaterYear, WithTheLayeredSnowPackEveryCellClosesItsBalanceInEveryStep) {
  // The example's year with the snow lying on the soil as layers of its
  // column: in every cell and step the change of the water in the column,
  // its pond and its pack equals the rain and snowfall less what went to the
  // atmosphere (the snow's evaporation included) and as runoff. One run of
  // the year (a few minutes): the winter's packs build up, melt, take rain
  // and drain sideways only over the whole cold season.
  const SoilYearRun run(4, SnowCover::layeredPack);
  ASSERT_EQ(run.result().exitCode, 0) << halvo_test::outputTail(run.result().output);
  const auto stored = [&](int day) {
    std::vector<double> water = storedWater(run, day);
    const std::vector<double> pack = run.cells(kPack, day);
    if (pack.size() != water.size()) return std::vector<double>{};
    for (std::size_t i = 0; i < water.size(); ++i) {
      if (water[i] != kGridNodata) water[i] += pack[i];
    }
    return water;
  };
  std::vector<double> before = stored(1);
  ASSERT_EQ(before.size(), 80u * 60u);
  std::map<std::string, double> paths;  // [mm]
  for (int day = 2; day <= 365; ++day) {
    SCOPED_TRACE("day " + std::to_string(day));
    std::map<const char*, std::vector<double>> term;
    for (const DatedGrid& grid : {kRain, kSnowfall, kTranspiration, kSoilEvaporation,
                                  kSnowEvaporation, kDirectFlow, kInterflow, kBaseflow, kPack}) {
      term[grid.stem] = run.cells(grid, day);
      ASSERT_EQ(term[grid.stem].size(), before.size()) << grid.stem;
    }
    const std::vector<double> after = stored(day);
    ASSERT_EQ(after.size(), before.size());
    int failures = 0;
    for (std::size_t i = 0; i < after.size(); ++i) {
      if (after[i] == kGridNodata) continue;
      const auto at = [&](const DatedGrid& grid) { return term[grid.stem][i]; };
      const double input = at(kRain) + at(kSnowfall);
      const double atmosphere = at(kTranspiration) + at(kSoilEvaporation) + at(kSnowEvaporation);
      const double runoff = at(kDirectFlow) + at(kInterflow) + at(kBaseflow);
      const double change = after[i] - before[i];
      if (std::abs(change - (input - atmosphere - runoff)) > kTolerance && ++failures <= 5) {
        ADD_FAILURE() << "cell " << i << ": stored " << before[i] << " -> " << after[i]
                      << " (pack " << at(kPack) << "), rain and snow " << input
                      << ", to the atmosphere " << atmosphere << ", runoff " << runoff;
      }
      paths["snowfall"] += at(kSnowfall);
      paths["snow evaporation"] += at(kSnowEvaporation);
      paths["pack"] += at(kPack);
    }
    ASSERT_EQ(failures, 0);
    before = after;
  }
  for (const char* path : {"snowfall", "snow evaporation", "pack"}) {
    EXPECT_GT(paths[path], 0.0) << path;
  }
}

}  // namespace

namespace {

// The example's year with its own aquifer below the soil columns and the
// columns giving their groundwater to the river cells: the water a column
// gets from or gives to the aquifer in a step is the exchange the aquifer
// computed at the end of the step before ("deltagw", a rate [m/s]; the
// stored start state holds the first day's), so that water is in transit
// from one step to the next. Over the year every cell closes its balance
// with that exchange and its river exfiltration and infiltration counted.
TEST(SoilWaterYear, OverTheAquiferEveryCellClosesItsYearWithTheExchangeInTransit) {
  constexpr DatedGrid kRiverInfiltration = {"gwin.asc        river infiltration\n", "gwin"};
  constexpr DatedGrid kRiverExfiltration = {"gwex.asc        river exfiltration\n", "gwex"};
  constexpr double kMmPerDayPerRate = 86400.0 * 1000.0;  // [mm per day] per [m/s]
  constexpr double kYearTolerance = 0.3;                 // [mm] per cell over the year
  halvo_test::TempDir folder;
  halvo_test::copyExampleBasin(folder.path());
  const std::string ctl = folder.file("small_basin.ctl");
  std::string control = readTextFile(ctl);
  halvo_test::switchOffSubmodels(
      control, {"SurfaceRoutingModel", "irrigation", "lake_model", "data_assimilation"});
  const std::vector<DatedGrid> dated = {kStorage,         kPond,       kSnowOutflow,
                                        kSealedRunoff,    kTranspiration,
                                        kSoilEvaporation, kDirectFlow, kInterflow,
                                        kBaseflow,        kRiverInfiltration, kRiverExfiltration};
  halvo_test::replaceOnce(control, "WriteAsciiGrids = 1",
                          "WriteAsciiGrids = 0\nWriteDoubleGrids = 1");
  for (const DatedGrid& grid : dated) {
    const std::string line = grid.nameLine;
    const std::size_t at = control.find(line);
    ASSERT_NE(at, std::string::npos) << line;
    const std::size_t code = at + line.size();
    control.replace(code, control.find_first_of(" \t\n", code) - code, "2");
  }
  halvo_test::writeTextFile(ctl, control);
  const halvo_test::CommandResult result =
      halvo_test::runHalvovzoIn(folder.path(), "small_basin.ctl", "OMP_NUM_THREADS=4");
  ASSERT_EQ(result.exitCode, 0) << halvo_test::outputTail(result.output);

  const auto cells = [&](const DatedGrid& grid, int day) {
    int month = 1;
    while (day > daysInMonth(month, 2003)) day -= daysInMonth(month++, 2003);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "2003%02d%02d", month, day);
    return halvo_test::doubleGridValues(
        folder.file("output/" + std::string(grid.stem) + "_" + stamp + ".024"));
  };
  const auto stored = [&](int day) {
    std::vector<double> water = cells(kStorage, day);
    const std::vector<double> pond = cells(kPond, day);
    for (std::size_t i = 0; i < water.size() && i < pond.size(); ++i) {
      if (water[i] != kGridNodata) water[i] += pond[i];
    }
    return water;
  };
  std::vector<double> before = stored(1);
  std::vector<double> inTransit = cells(kBaseflow, 1);  // [m/s] the next step's exchange
  ASSERT_EQ(before.size(), 80u * 60u);
  ASSERT_EQ(inTransit.size(), before.size());
  std::vector<double> rest(before.size(), 0.0);  // [mm] over the year
  double exchanged = 0.0;                        // [mm] summed over cells and days
  for (int day = 2; day <= 365; ++day) {
    std::map<const char*, std::vector<double>> term;
    for (const DatedGrid& grid : dated) {
      term[grid.stem] = cells(grid, day);
      ASSERT_EQ(term[grid.stem].size(), before.size()) << grid.stem << " of day " << day;
    }
    const std::vector<double> after = stored(day);
    for (std::size_t i = 0; i < after.size(); ++i) {
      if (after[i] == kGridNodata) continue;
      const auto at = [&](const DatedGrid& grid) { return term[grid.stem][i]; };
      const double exchange = inTransit[i] * kMmPerDayPerRate;  // [mm] to the aquifer
      const double input = at(kSnowOutflow) + at(kSealedRunoff) + at(kRiverInfiltration);
      const double output = at(kTranspiration) + at(kSoilEvaporation) + at(kDirectFlow) +
                            at(kInterflow) + at(kRiverExfiltration) + exchange;
      rest[i] += after[i] - before[i] - (input - output);
      exchanged += std::abs(exchange);
    }
    before = after;
    inTransit = term[kBaseflow.stem];
  }
  int failures = 0;
  double basin = 0.0;
  int active = 0;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (before[i] == kGridNodata) continue;
    basin += rest[i];
    ++active;
    if (std::abs(rest[i]) > kYearTolerance && ++failures <= 5) {
      ADD_FAILURE() << "cell " << i << " (row " << i / 80 + 1 << ", column " << i % 80 + 1
                    << ") stores " << rest[i] << " mm more over the year than its fluxes bring";
    }
  }
  EXPECT_EQ(failures, 0);
  ASSERT_GT(active, 3000);
  EXPECT_LE(std::abs(basin / active), kYearTolerance);
  EXPECT_GT(exchanged, 0.0);
}

}  // namespace
