/*
 * Tests how teilmodellklasse handles dissolved tracers. createTracerGrids takes a table of tracer
 * definitions and makes a block per tracer with a storage grid, a flux grid and a statistics
 * table, entering the grids in the shared registry; releaseTracerGrids gives the entries back. The
 * tests follow names, start values, decay factors and the use of free entries, including a full
 * registry. Further tests cover the choice of the concentration that belongs to an input water,
 * and the small formulas for mass, mixing and loss.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/grid_registry.h"
#include "core/run_files.h"
#include "core/statistics_registry.h"
#include "core/submodel.h"
#include "core/tracer_definition.h"
#include "core/zone_ranking.h"
#include "support/test_support.h"
#include "support/zone_grids.h"

namespace {

using halvo_test::contains;

using halvo_test::N;

// Builds a definition from the few values the tests vary. A half-life of 0 makes the tracer stable
// and stores kNoHalfLife instead of the 0. A statCode of 0 switches its statistics table off, and
// an empty path leads to the default folders.
TracerDefinition tracer(const std::string& name, double halfTime, int statCode,
                        const std::string& path = "") {
  TracerDefinition d;
  d.name = name;
  d.radioactive = halfTime > 0.0 ? 1 : 0;
  d.halfTime = halfTime > 0.0 ? halfTime : kNoHalfLife;
  d.path = path;
  d.statExt = "stat";
  d.gridExt = "grd";
  d.statCode = statCode;
  d.gridCode = 3;
  return d;
}

// The sub-model "unsatzon_model" on a 2x3 basin: zone 1 in (1,1), (1,2),
// zone 2 in (2,2), (2,3), (1,3) and (2,1) outside. Entry 1 of the registry
// is the zone grid; output and initial states in a temporary folder.
class TracerGridsTest : public ::testing::Test {
 protected:
  // Fills the registry entry of the zone grid and the settings that describe the same 2x3 basin;
  // rows, columns and cell size have to agree between the two.
  TracerGridsTest()
      : diagnostics(std::make_unique<DiagnosticsStream>(console, dir.file("diag.xml"),
                                                        kLevelDebug)) {
    // The slash at the end is needed, because file names are appended to the folder without a
    // separator.
    folder = dir.path().string() + "/";
    zoneGrid = halvo_test::gridOfCells(2, 3,
                                       {1, 1, N,  //
                                        N, 2, 2});
    zones = halvo_test::rankedZones(zoneGrid.get(), 2, 3, 1000.0);
    registry[1].fileName = "zones.asc";
    registry[1].internalName = "[zone_grid]";
    registry[1].data = zoneGrid.get();

    settings.controlFilePath = dir.file("run.ctl");
    settings.gridRegistry = &registry;
    // The zone tables have to be filled before this point, since the settings take the zone data
    // from them.
    zones.attachTo(settings);
    settings.ncols = 3;
    settings.nrows = 2;
    settings.firstRow = 1;
    settings.lastRow = 2;
    settings.cellsize = 1000.0;
    settings.writeAsciiGrids = true;
    // The settings hold the address of folder, which therefore has to stay a member of the
    // fixture.
    settings.initialStateDirectory = &folder;
    settings.defaultOutputDirectory = &folder;
  }

  // The sub-model with a step of `interval` minutes.
  std::unique_ptr<teilmodellklasse> build(double interval = 1440.0) {
    // The interval is the time step in the control file; the decay test varies it to get steps
    // shorter than a day.
    halvo_test::writeTextFile(settings.controlFilePath,
                              "[unsatzon_model]\n1\n" + std::to_string(interval) + "\n");
    int error = -1;
    auto model = std::make_unique<teilmodellklasse>(error, diagnostics.get(), "unsatzon_model",
                                                    settings);
    EXPECT_EQ(error, 0) << console.str();
    return model;
  }

  // Flattens a grid row by row into six values. The indices start at 1, as in the model's grids.
  std::vector<double> cells(GridMatrix grid) const {
    std::vector<double> values;
    for (int r = 1; r <= 2; ++r) {
      for (int c = 1; c <= 3; ++c) values.push_back(grid[r][c]);
    }
    return values;
  }

  // dir and console stand before diagnostics, which is built from them and must be destroyed
  // first.
  halvo_test::TempDir dir;
  std::string folder;
  std::ostringstream console;
  std::unique_ptr<DiagnosticsStream> diagnostics;
  OwnedGrid zoneGrid;
  ZoneTables zones;
  GridRegistry registry;
  StatisticsRegistry statistics;
  RunFiles outsideRun;  // the record of what the modules read, which no run asks
  SubmodelSettings settings{outsideRun};
};

TEST_F(TracerGridsTest, BlocksWithGridsAndStatisticsPerTracer) {
  auto model = build();
  // Tracers are numbered from 1, so element 0 is a placeholder. The blocks follow the same
  // numbering, which is why two tracers give three blocks.
  std::vector<TracerDefinition> table = {TracerDefinition{}, tracer("chl", 0, 0, "/out/"),
                                         tracer("n__", 0, 2001)};
  int error = -1;
  model->createTracerGrids(error, 2, table.data(), &statistics, statistics.size());
  ASSERT_EQ(error, 0) << console.str();
  ASSERT_EQ(model->tracerCount, 2);
  ASSERT_EQ(model->tracerBlocks.size(), 3u);

  const teilmodellklasse::TracerBlock& chloride = model->tracerBlocks[1];
  // The name is put together from path, tracer name, a part for the sub-model and the extension:
  // "/out/" + "chl" + "unsat" + ".sta". With statExt "stat" the name ends in "sta".
  EXPECT_EQ(chloride.statisticsFileName, "/out/chlunsat.sta");
  EXPECT_EQ(chloride.gridFileName, "/out/chlunsat.grd");
  EXPECT_TRUE(chloride.statistics->isOff());
  const GridRegistryEntry& storage = registry[chloride.storageIndex];
  EXPECT_EQ(*storage.internalName, "concstor_tracer_1_unsatzon_model");
  EXPECT_EQ(*storage.fileName, "/out/chlunsat.grd");
  // The storage grid takes its write mode from the tracer's gridCode, here 3, while the flux grid
  // below gets 0.
  EXPECT_EQ(storage.writeMode, 3);
  EXPECT_EQ(storage.data, chloride.storage.get());
  // Storage starts at 0 in the basin and at nodata in the two cells outside. The flux grid starts
  // at 0 in all six cells.
  EXPECT_EQ(cells(storage.data), (std::vector<double>{0, 0, N, N, 0, 0}));
  const GridRegistryEntry& flux = registry[chloride.fluxIndex];
  EXPECT_EQ(*flux.internalName, "concflux_tracer_1_unsatzon_model");
  EXPECT_EQ(flux.writeMode, 0);
  EXPECT_EQ(cells(flux.data), (std::vector<double>{0, 0, 0, 0, 0, 0}));

  // The second tracer's table is written into the output folder.
  const teilmodellklasse::TracerBlock& n = model->tracerBlocks[2];
  EXPECT_EQ(*registry[n.storageIndex].internalName, "concstor_tracer_2_unsatzon_model");
  // The header is read while the model still holds its blocks, so it has to be on disk by then.
  // Each zone covers two of the four basin cells, which gives the shares 2 / 4 = 0.5 and a total
  // of 1.
  EXPECT_EQ(halvo_test::readTextFile(folder + "n__unsat.sta"),
            "YY\tMM\tDD\tHH\t\"1\"\t\"2\"\ttot_average\n"
            "tracer concentration for tracer 2 (n__) _submodel:unsatzon_model\n"
            "--\t--\t--\t--\t0.5000000\t0.5000000\t1.0000\n");
  // The first tracer's table is off and takes no entry in the statistics registry, so entry 0
  // belongs to tracer 2.
  ASSERT_NE(statistics[0].internalName, nullptr);
  EXPECT_TRUE(contains(statistics[0].internalName, "tracer 2 (n__)"));

  model->releaseTracerGrids();
  EXPECT_TRUE(model->tracerBlocks.empty());
  // Release has to clear the registry entries together with the blocks; otherwise they would point
  // to freed grids and stay occupied.
  EXPECT_FALSE(registry[2].inUse());
  EXPECT_EQ(model->findFreeGridIndex(), 2);
}

TEST_F(TracerGridsTest, DecayFactorPerStep) {
  struct Case {
    double interval;  // [min]
    double halfTime;  // [d]; 0: not radioactive
    double factor;
  };
  // The factor is 0.5 to the power of step length over half-life, both in days. A step of 1440
  // minutes with a half-life of 2 days gives 0.5^(1/2), about 0.7071; a step of 60 minutes with 1
  // day gives 0.5^(1/24), about 0.9715.
  const std::vector<Case> cases = {
      {1440, 1, 0.5},
      {1440, 2, std::sqrt(0.5)},
      {60, 1, std::pow(0.5, 1.0 / 24.0)},
      {1440, 0, 0.0},  // no decay factor for a stable substance
  };
  for (const Case& c : cases) {
    auto model = build(c.interval);
    std::vector<TracerDefinition> table = {TracerDefinition{}, tracer("tri", c.halfTime, 0)};
    int error = -1;
    model->createTracerGrids(error, 1, table.data(), &statistics, statistics.size());
    ASSERT_EQ(error, 0) << console.str();
    // createTracerGrids writes the factor into the caller's table, so the definitions cannot be
    // passed as constants.
    EXPECT_NEAR(table[1].decayFactor, c.factor, 1e-9) << c.interval << " " << c.halfTime;
    // The registry outlives the model of this pass, so its entries are given back before the next
    // pass builds another.
    model->releaseTracerGrids();
  }
}

TEST_F(TracerGridsTest, StoredConcentrationsAreReadWhenInitialStatesAreRead) {
  // The tracer below has no path, so its stored state is looked for in the initial state folder,
  // under the same name its storage grid would be written to.
  halvo_test::writeTextFile(folder + "chlunsat.grd",
                            "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1000\n"
                            "nodata_value -9999\n1.5 2.5 -9999\n-9999 4 5\n");
  auto model = build();
  // Has to be set before createTracerGrids, which reads the stored grid while it creates the
  // block.
  model->readInitialStates = 1;
  std::vector<TracerDefinition> table = {TracerDefinition{}, tracer("chl", 0, 0)};
  int error = -1;
  model->createTracerGrids(error, 1, table.data(), &statistics, statistics.size());
  ASSERT_EQ(error, 0) << console.str();
  // The file's values replace the zeros of a cold start, and its -9999 cells come back as N.
  EXPECT_EQ(cells(model->tracerBlocks[1].storage.get()),
            (std::vector<double>{1.5, 2.5, N, N, 4, 5}));
  model->releaseTracerGrids();
}

// With a count of 0 the table may be null. Not even the placeholder block 0 is made, and entry 2
// stays the first free one.
TEST_F(TracerGridsTest, NoTracers) {
  auto model = build();
  int error = -1;
  model->createTracerGrids(error, 0, nullptr, &statistics, statistics.size());
  EXPECT_EQ(error, 0);
  EXPECT_EQ(model->tracerCount, 0);
  EXPECT_TRUE(model->tracerBlocks.empty());
  EXPECT_EQ(model->findFreeGridIndex(), 2);
}

TEST_F(TracerGridsTest, GridsTakeFreeRegistryEntriesOnly) {
  // Entry 2 is free, entry 3 belongs to another grid: the flux grid must not
  // take entry 3 because it follows the storage grid's entry.
  OwnedGrid other(nullptr, 2, 3);
  registry[3].fileName = "other.asc";
  registry[3].internalName = "other";
  registry[3].data = other.get();
  auto model = build();
  std::vector<TracerDefinition> table = {TracerDefinition{}, tracer("chl", 0, 0)};
  int error = -1;
  model->createTracerGrids(error, 1, table.data(), &statistics, statistics.size());
  ASSERT_EQ(error, 0) << console.str();
  // The search for the flux entry skips the occupied entry 3 and ends at 4, so the two indices of
  // a block need not be neighbours and must be stored separately.
  EXPECT_EQ(model->tracerBlocks[1].storageIndex, 2);
  EXPECT_EQ(model->tracerBlocks[1].fluxIndex, 4);
  EXPECT_EQ(*registry[3].internalName, "other");
  EXPECT_EQ(registry[3].data, other.get());
  model->releaseTracerGrids();

  // A full registry stops with 12, also when only the flux grid finds none.
  for (int freeEntries : {0, 1}) {
    // An internal name alone makes an entry count as taken. With 0 free entries the storage grid
    // already fails; with 1 it gets entry 2 and the flux grid fails.
    for (int i = 2 + freeEntries; i < MAX_GRIDS; ++i) registry[i].internalName = "taken";
    int code = -1;
    model->createTracerGrids(code, 1, table.data(), &statistics, statistics.size());
    EXPECT_EQ(code, 12) << freeEntries;
    EXPECT_TRUE(contains(console.str(), "no free grid left. Please contact the author to set "
                                        "the number of available grids to a larger value 1000"));
    // Called after a failed creation too, where a block may hold a storage grid but no flux grid.
    model->releaseTracerGrids();
    // Clears the names set above, so that the second pass starts with free entries again.
    for (int i = 2; i < MAX_GRIDS; ++i) registry[i] = GridRegistryEntry{};
  }
}

// The water a sub-model takes as its input brings the concentration of the
// sub-model that released it: the snow model's for the snow cover's
// outflow, interception's for the throughfall, irrigation's (else the
// input's) for the precipitation; a missing one falls back along that order.
TEST_F(TracerGridsTest, InputConcentrationGoesWithTheInputWater) {
  struct Case {
    const char* water;
    std::vector<const char*> concentrations;  // registered tracer grids of tracer 2
    const char* expected;                     // none: code 33
  };
  // The order of preference counts, not the order in the registry: in the first case interception
  // is registered before snow, yet snow is taken. The tracer number has to match, so the snow grid
  // of tracer 1 is passed over for tracer 2. Throughfall does not fall back to the snow model,
  // which leaves the last case without a result.
  const std::vector<Case> cases = {
      {"snowcover_outflow",
       {"concflux_tracer_2_interception_model", "concflux_tracer_2_snow_model",
        "concflux_tracer_2_irrigation", "concflux_tracer_2_input"},
       "concflux_tracer_2_snow_model"},
      {"throughfall0",
       {"concflux_tracer_2_snow_model", "concflux_tracer_2_interception_model",
        "concflux_tracer_2_input"},
       "concflux_tracer_2_interception_model"},
      {"precipitation",
       {"concflux_tracer_2_snow_model", "concflux_tracer_2_interception_model",
        "concflux_tracer_2_irrigation", "concflux_tracer_2_input"},
       "concflux_tracer_2_irrigation"},
      {"precipitation", {"concflux_tracer_2_snow_model", "concflux_tracer_2_input"},
       "concflux_tracer_2_input"},
      {"snowcover_outflow", {"concflux_tracer_1_snow_model", "concflux_tracer_2_input"},
       "concflux_tracer_2_input"},
      {"throughfall0", {"concflux_tracer_2_snow_model"}, nullptr},
  };
  auto model = build();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.water) + " -> " + (c.expected ? c.expected : "none"));
    // Owns the grids for the length of one case; the registry merely points to them.
    std::vector<OwnedGrid> grids;
    auto add = [&](int index, const char* name) {
      grids.emplace_back(nullptr, 2, 3);
      registry[index].fileName = name;
      registry[index].internalName = name;
      registry[index].data = grids.back().get();
    };
    // The water always sits in entry 2 and the concentrations follow from entry 3, which the loops
    // below rely on.
    add(2, c.water);
    for (std::size_t i = 0; i < c.concentrations.size(); ++i) {
      add(3 + static_cast<int>(i), c.concentrations[i]);
    }
    GridMatrix expected = nullptr;
    for (int i = 3; i < 3 + static_cast<int>(c.concentrations.size()); ++i) {
      if (c.expected != nullptr && *registry[i].internalName == c.expected) expected = registry[i].data;
    }
    if (c.expected != nullptr) {
      ASSERT_NE(expected, nullptr);
      // The water is passed as a grid pointer, and the sub-model has to find its name through the
      // registry.
      EXPECT_EQ(model->tracerInputOfWater(registry[2].data, 2), expected);
    } else {
      // This method has no error argument and reports a missing concentration by throwing a code.
      EXPECT_EQ(halvo_test::thrownCode([&] { model->tracerInputOfWater(registry[2].data, 2); }),
                33);
    }
    // The grids are destroyed at the end of the pass, so the entries pointing to them are reset
    // first.
    for (int i = 2; i < 3 + static_cast<int>(c.concentrations.size()); ++i) {
      registry[i] = GridRegistryEntry{};
    }
  }
}

TEST(ConcentrationHelpers, MassMixingAndConcentrating) {
  RunFiles outsideRun;
  SubmodelSettings settings(outsideRun);  // no zone data: a dummy sub-model, enough for the helpers
  int error = -1;
  // The dummy gets by without a diagnostics stream. The formulas below use their arguments and
  // need no grids.
  teilmodellklasse model(error, nullptr, "snow_model", settings);
  EXPECT_EQ(model.tracerMass(2.5, 4.0), 10.0);

  struct Mix {
    double ca, cb, va, vb, expected;
  };
  // The mean is weighted by the volumes: (1 * 3 + 3 * 1) / (3 + 1) = 1.5. Two volumes of 0 give 0
  // instead of a division by zero.
  for (const Mix& m : std::vector<Mix>{{1, 3, 1, 1, 2}, {1, 3, 3, 1, 1.5}, {5, 7, 0, 0, 0},
                                       {5, 7, 2, 0, 5}}) {
    EXPECT_DOUBLE_EQ(model.mixConcentrations(m.ca, m.cb, m.va, m.vb), m.expected)
        << m.ca << " " << m.cb << " " << m.va << " " << m.vb;
  }
  struct Loss {
    double c, v, l, expected;
  };
  // The mass stays while water leaves: 2 * 10 / (10 - 5) = 4. When the loss takes all the water
  // the result is 0, again without dividing by zero.
  for (const Loss& l : std::vector<Loss>{{2, 10, 5, 4}, {2, 10, 0, 2}, {2, 10, 10, 0}}) {
    EXPECT_DOUBLE_EQ(model.concentrateByLoss(l.c, l.v, l.l), l.expected)
        << l.c << " " << l.v << " " << l.l;
  }
}

}  // namespace
