// Physics of surface routing: a closed grid keeps its surface water, steady
// rain on a V-shaped catchment reaches the channel at the rate it falls,
// the results do not depend on the number of threads, non-finite heads
// stop the run, and the restart section reads back what it wrote.

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "surface_routing_fixture.h"

namespace surface_routing_test {
namespace {

// Two planes falling 5 % towards a channel in the middle column, which
// falls 1 % to the south.
void vCatchment(SurfaceBasin& b) {
  const int mid = (b.cols() + 1) / 2;
  for (int r = 1; r <= b.rows(); ++r)
    for (int c = 1; c <= b.cols(); ++c) {
      b.elevation[b.at(r, c)] = 100.0 + 5.0 * std::abs(c - mid) + 1.0 * (b.rows() - r);
      b.river[b.at(r, c)] = c == mid ? 1.0 : 0.0;
    }
}

TEST(SurfaceRoutingPhysics, ClosedGridKeepsItsSurfaceWater) {
  omp_set_num_threads(1);  // many short loops on a small grid
  for (int method : {1, 2, 3, 4, 5, 6}) {
    SCOPED_TRACE(method);
    SurfaceBasin basin(8, 9);
    bumpy(basin);
    SurfaceSection s;
    s.method = method;
    s.velocityError = 1e-12;
    s.velocityIterations = 200;
    auto model = basin.build(s);
    ASSERT_NE(model, nullptr);
    basin.rain(*model, 30.0);
    const double start = 30.0 * 8 * 9;
    for (int hour = 1; hour <= 4; ++hour) {
      basin.step(*model, hour);
      EXPECT_NEAR(basin.surfaceWater(*model), start, 1e-9 * start) << "hour " << hour;
      basin.rain(*model, 0.0);
    }
    // The water moved.
    double spread = 0.0;
    for (int r = 1; r <= 8; ++r)
      for (int c = 1; c <= 9; ++c) spread = std::max(spread, std::fabs(model->siltingUpStorageGrid[r][c] - 30.0));
    EXPECT_GT(spread, 1.0);
  }
}

TEST(SurfaceRoutingPhysics, SteadyRainOnAVCatchmentReachesTheChannel) {
  omp_set_num_threads(1);  // many short loops on a small grid
  for (int method : {1, 2, 3, 4, 5, 6}) {
    SCOPED_TRACE(method);
    SurfaceBasin basin(10, 9);
    vCatchment(basin);
    SurfaceSection s;
    s.method = method;
    auto model = basin.build(s);
    ASSERT_NE(model, nullptr);
    const double rain = 5.0;  // [mm per step]
    const double inflow = rain * 10 * 9;
    double outflow = 0.0;
    for (int hour = 1; hour <= 24; ++hour) {
      basin.rain(*model, rain);
      basin.step(*model, hour);
      outflow = basin.riverOutflow(*model);
    }
    EXPECT_NEAR(outflow, inflow, 0.01 * inflow);
  }
}

// A day's storm on two flanks that drain into a gully on the middle row,
// which falls a few millimetres a cell to a river at its east end: the
// gully carries the storm away as it comes and the flanks' water never
// piles up in it above the banks, whichever the flow-path method. Each of
// the gully's cells falls only 5 mm to the next, so a bound of the outflow
// by that drop alone, not by the cell's water surface, would hold metres of
// water in it.
TEST(SurfaceRoutingPhysics, AStormOnAGentleGullyLeavesNoWaterStandingAboveItsBanks) {
  omp_set_num_threads(1);  // many short loops on a small grid
  constexpr int kRows = 15, kCols = 12, kGully = 8;
  for (int method : {1, 2, 3, 4, 5, 6}) {
    SCOPED_TRACE(method);
    SurfaceBasin basin(kRows, kCols);
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCols; ++c) {
        const int away = std::abs(r - kGully);  // cells from the gully
        // [m] banks half a metre above the gully, then 2 m a cell
        const double flank = away == 0 ? 0.0 : 0.5 + 2.0 * (away - 1);
        basin.elevation[basin.at(r, c)] = 100.0 - 0.005 * c + flank;
        basin.river[basin.at(r, c)] = r == kGully && c == kCols ? 1.0 : 0.0;
      }
    SurfaceSection s;
    s.method = method;
    s.interval = 1440;  // one daily step, the example's
    auto model = basin.build(s);
    ASSERT_NE(model, nullptr);
    basin.rain(*model, 250.0);  // [mm] the storm's day
    basin.step(*model, 24);
    // [m] the most a water surface stands above every neighbour's ground
    double highest = -1e9;
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCols; ++c) {
        if (model->isRiverCell(r, c)) continue;
        const double water = model->siltingUpStorageGrid[r][c] / 1000.0;  // [m]
        double neighbours = -1e9;
        for (int dr = -1; dr <= 1; ++dr)
          for (int dc = -1; dc <= 1; ++dc) {
            const int rr = r + dr, cc = c + dc;
            if ((dr != 0 || dc != 0) && rr >= 1 && rr <= kRows && cc >= 1 && cc <= kCols)
              neighbours = std::max(neighbours, basin.elevation[basin.at(rr, cc)]);
          }
        highest = std::max(highest, std::min(water, basin.elevation[basin.at(r, c)] + water -
                                                         neighbours));
      }
    EXPECT_LT(highest, 1.0);
    // The storm reached the river.
    EXPECT_GT(basin.riverOutflow(*model), 0.5 * 250.0 * kRows * kCols);
  }
}

TEST(SurfaceRoutingPhysics, ResultsAreTheSameForAnyNumberOfThreads) {
  for (int method : {1, 3, 6}) {
    SCOPED_TRACE(method);
    std::vector<std::vector<double>> results;
    for (int threads : {1, 4}) {
      omp_set_num_threads(threads);
      SurfaceBasin basin(12, 11);
      vCatchment(basin);
      SurfaceSection s;
      s.method = method;
      auto model = basin.build(s);
      std::vector<double> out;
      for (int hour = 1; hour <= 3; ++hour) {
        basin.rain(*model, 8.0);
        basin.step(*model, hour);
        for (int r = 1; r <= 12; ++r)
          for (int c = 1; c <= 11; ++c) {
            out.push_back(model->siltingUpStorageGrid[r][c]);
            out.push_back(basin.directflow[r][c]);
            out.push_back(model->fluxesGrid[r][c]);
          }
        out.push_back(model->Qg[0][1]);
      }
      results.push_back(out);
    }
    omp_set_num_threads(omp_get_num_procs());
    ASSERT_EQ(results[0].size(), results[1].size());
    for (std::size_t i = 0; i < results[0].size(); ++i) ASSERT_EQ(results[0][i], results[1][i]) << i;
  }
}

TEST(SurfaceRoutingPhysics, NonFiniteHeadStopsTheRun) {
  SurfaceBasin basin(4, 4);
  bumpy(basin);
  SurfaceSection s;
  s.method = 6;
  auto model = basin.build(s);
  ASSERT_NE(model, nullptr);
  basin.rain(*model, 10.0);
  basin.directflow[2][2] = std::nan("");
  halvo_test::WorkingDirectory here(basin.dir.path());
  EXPECT_EQ(halvo_test::thrownCode([&] { model->runTimeStep(1, 1, 6, 2020); }), 199);
  EXPECT_NE(basin.diagnostics.text().find("non-finite surface water head"), std::string::npos);
}

// With the dump mode on, a non-finite new head writes the cell's equation:
// its record holds the effective neighbour heads, the scaled conductances,
// their products and sums and the denominator, as the head equation forms
// them from the grids the record also holds (a river neighbour counts at the
// cell's own elevation).
TEST(SurfaceRoutingPhysics, DumpOfANonFiniteHeadHoldsTheTermsOfItsEquation) {
  SurfaceBasin basin(5, 5);
  vCatchment(basin);  // the river in column 3, east of cell (2, 2)
  SurfaceSection s;
  s.method = 6;
  auto model = basin.build(s);
  ASSERT_NE(model, nullptr);
  // Water 1 to 3 cm deep on the land cells, the river cells at their bed.
  for (int r = 1; r <= 5; ++r) {
    for (int c = 1; c <= 5; ++c) {
      const double depth = model->isRiverCell(r, c) ? 0.0 : 0.01 * (1 + (r + c) % 3);  // [m]
      model->headGrid[r][c] = model->headOldGrid[r][c] = basin.elevation[basin.at(r, c)] + depth;
    }
  }
  model->currentDate = ModelDate{1, 1, 6, 2020};
  model->setDumpOptions(true, false, false, 0);
  model->headOldGrid[2][2] = std::nan("");
  halvo_test::WorkingDirectory here(basin.dir.path());
  model->runFlowpathSweep();
  const double dt = 60.0;  // [s]
  model->runVelocityIteration(1, dt);
  std::ifstream file(basin.dir.file("surfrout_dump_row_2_col_2_iteration_1_2020060101.dmp"),
                     std::ios::binary);
  ASSERT_TRUE(file) << basin.diagnostics.text();
  double d[56] = {};  // d[i]: the record's double i (1-based)
  file.read(reinterpret_cast<char*>(d + 1), 55 * sizeof(double));
  ASSERT_EQ(file.gcount(), static_cast<std::streamsize>(55 * sizeof(double)));
  EXPECT_EQ(d[1], dt);
  EXPECT_TRUE(std::isnan(d[32]));
  // N, E, S, W: elevations d[3..6], heads d[28..31], river depth and width
  // d[18..21] and d[23..26]; conductances from Y of the north neighbour and
  // the cell, X of the cell and the west neighbour (square cells).
  const double z0 = d[2], h = d[27];
  const double c[4] = {d[13], d[7], d[12], d[11]};
  double e[4];
  for (int k = 0; k < 4; ++k) {
    const double zk = d[3 + k], hk = d[28 + k];
    const bool river = d[18 + k] > 0.0 && d[23 + k] > 0.0;
    e[k] = river ? z0 : (zk > h ? h + (hk - zk) : std::max(z0, hk));
  }
  EXPECT_EQ(e[1], z0);  // the river
  double sumC = 0.0, sumProducts = 0.0;
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    EXPECT_DOUBLE_EQ(d[34 + k], e[k]);
    EXPECT_DOUBLE_EQ(d[39 + k], c[k]);
    EXPECT_DOUBLE_EQ(d[44 + k], c[k] * e[k]);
    sumC += c[k];
    sumProducts += c[k] * e[k];
  }
  EXPECT_GT(sumC, 0.0);
  EXPECT_EQ(d[48], 100.0);
  EXPECT_EQ(d[49], 100.0);
  EXPECT_EQ(d[50], h);
  EXPECT_DOUBLE_EQ(d[51], sumC);
  EXPECT_DOUBLE_EQ(d[52], sumProducts);
  EXPECT_DOUBLE_EQ(d[53], 100.0 * 100.0 / dt + sumC);
  for (int slot : {33, 38, 43, 54, 55}) EXPECT_EQ(d[slot], 0.0) << slot;
}

// A floating-point-error flag raised while the cells' outflows are computed
// gives one INFO entry with code 99, naming the first cell and direction in
// row order whatever the number of threads, and is lowered again.
TEST(SurfaceRoutingPhysics, RaisedFloatingPointFlagIsReportedOnceWithCode99) {
  for (int threads : {1, 4}) {
    omp_set_num_threads(threads);
    SurfaceBasin basin(6, 5);
    vCatchment(basin);
    auto model = basin.build(SurfaceSection{});
    ASSERT_NE(model, nullptr);
    basin.rain(*model, 5.0);
    model->floatingPointError = 1;
    basin.step(*model, 1);
    const std::string text = basin.diagnostics.text();
    EXPECT_NE(text.find("fpe in i1: 1, i2: 1, i3: 99, i4: 1\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("fpe in"), text.rfind("fpe in")) << text;
    EXPECT_EQ(model->floatingPointError, 0);
  }
  omp_set_num_threads(omp_get_num_procs());
}

TEST(SurfaceRoutingRestart, SectionRoundTripsMismatchesStopAndAMissingSectionWarns) {
  SurfaceBasin basin(3, 3);
  basin.zoneCells = {1, 1, 1, 1, 2, 2, 2, 2, 2};
  basin.extraGrids.push_back({"flow_times", {1, 1, 1, 1, 1, 2, 2, 3, 3}});
  auto model = basin.build(SurfaceSection{});
  ASSERT_NE(model, nullptr);
  model->directZones[0][2][3].sx = 12.5;
  model->interflowZones[0][2][2].n = 4;
  model->directOutflow[0][1] = 1.0 / 3.0;  // every digit is stored
  model->interflowOutflow[0][2] = 1.5;
  model->readStorageContent("state.txt", 0);  // remembers the name only
  model->writeStorageContent(false);
  std::ifstream file(basin.dir.file("state.txt"));
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_EQ(text.str().rfind("[SurfaceRoutingModel]\n2 (number of subasins)\n0 (number of tracers)\n"
                             "0 (0=runoff, 1...9 = tracers)\n1 1 (zone 1 and maxzeit)\n",
                             0),
            0u)
      << text.str();

  auto again = basin.build(SurfaceSection{});
  ASSERT_NE(again, nullptr);
  again->readStorageContent("state.txt", 1);
  EXPECT_EQ(again->directZones[0][2][3].sx, 12.5);
  EXPECT_EQ(again->interflowZones[0][2][2].n, 4.0);
  EXPECT_EQ(again->directOutflow[0][1], 1.0 / 3.0);
  EXPECT_EQ(again->interflowOutflow[0][2], 1.5);
  EXPECT_EQ(again->directZones[0][2][1].rel, model->directZones[0][2][1].rel);

  // Another flow-time grid: another zone count.
  SurfaceBasin other(3, 3);
  other.zoneCells = basin.zoneCells;
  other.extraGrids.push_back({"flow_times", {1, 1, 1, 1, 1, 2, 2, 2, 2}});
  auto different = other.build(SurfaceSection{});
  ASSERT_NE(different, nullptr);
  EXPECT_EQ(halvo_test::thrownCode([&] {
              different->readStorageContent(basin.dir.file("state.txt"), 1);
            }),
            71);
  EXPECT_NE(other.diagnostics.text().find("maxzeit of actual subbasin"), std::string::npos);

  // A stored maxzeit that is no whole number in the int range does not fit
  // either (zone 1 has 1).
  for (const char* stored : {"1.5", "-1", "944397660679098", "1e300", "nan"}) {
    SCOPED_TRACE(stored);
    std::string changed = text.str();
    halvo_test::replaceOnce(changed, "1 1 (zone 1 and maxzeit)",
                            std::string("1 ") + stored + " (zone 1 and maxzeit)");
    halvo_test::writeTextFile(basin.dir.file("changed.txt"), changed);
    EXPECT_EQ(halvo_test::thrownCode([&] { again->readStorageContent("changed.txt", 1); }), 71);
    EXPECT_NE(basin.diagnostics.text().find("maxzeit of actual subbasin"), std::string::npos);
    // Named where it stands: the file, the section and the line.
    EXPECT_NE(basin.diagnostics.text().find("Halvo throws... (storage content file " +
                                            basin.dir.file("changed.txt") +
                                            ", section [SurfaceRoutingModel], line 5)"),
              std::string::npos)
        << basin.diagnostics.text();
  }

  // A continued run whose storage content file lacks the section (a run
  // without surface routing wrote it) or is missing goes on with a warning
  // naming what is missing: surface routing starts as built, empty.
  halvo_test::writeTextFile(basin.dir.file("cut.txt"), "[unsatzon_model]\n2 (number of subasins)\n");
  struct Missing {
    const char* file;
    const char* warning;
  };
  for (const Missing& m : {Missing{"cut.txt", "error locking for the section [SurfaceRoutingModel] in "},
                           Missing{"none.txt", "error opening storage content file "}}) {
    SCOPED_TRACE(m.file);
    auto fresh = basin.build(SurfaceSection{});
    ASSERT_NE(fresh, nullptr);
    const FlowTimeZone built = fresh->directZones[0][2][3];
    EXPECT_EQ(halvo_test::thrownCode([&] { fresh->readStorageContent(m.file, 1); }), -1);
    EXPECT_TRUE(basin.diagnostics.hasEntry(kLevelWarning, std::string(m.warning) + basin.folder + m.file))
        << basin.diagnostics.text();
    EXPECT_EQ(fresh->directZones[0][2][3].sx, built.sx);
    EXPECT_EQ(fresh->directOutflow[0][1], 0.0);
    EXPECT_EQ(fresh->interflowOutflow[0][2], 0.0);
  }
}

// A continued run starts each velocity iteration where the run it continues
// left it: with the velocity stack read (read control 1), a step from the
// same surface water gives the same storages as the run that wrote it.
TEST(SurfaceRoutingRestart, StoredVelocitiesContinueTheIteration) {
  omp_set_num_threads(1);  // many short loops on a small grid
  constexpr int kRows = 6, kCols = 5;
  SurfaceBasin basin(kRows, kCols);
  vCatchment(basin);
  SurfaceSection section;
  section.velocityError = 0.01;  // the start of the iteration shows
  auto first = basin.build(section);
  ASSERT_NE(first, nullptr);
  for (int hour = 1; hour <= 2; ++hour) {
    basin.rain(*first, 20.0);
    basin.step(*first, hour);
  }
  // The end of the first run: its velocities and surface water.
  first->writeStack(basin.folder + "vel.asc", first->velocityStack.get(),
                    surfaceroutingclass::kLevels, false, true, false);
  std::vector<double> left, expected;
  auto storages = [&](const surfaceroutingclass& model) {
    std::vector<double> s;
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCols; ++c) s.push_back(model.siltingUpStorageGrid[r][c]);
    return s;
  };
  auto setStorages = [&](surfaceroutingclass& model, const std::vector<double>& s) {
    for (int r = 1, i = 0; r <= kRows; ++r)
      for (int c = 1; c <= kCols; ++c, ++i)
        if (model.isValidCell(r, c)) model.siltingUpStorageGrid[r][c] = s[static_cast<std::size_t>(i)];
  };
  left = storages(*first);
  // The next step of the run in one piece.
  basin.rain(*first, 20.0);
  basin.step(*first, 3);
  expected = storages(*first);

  struct Case {
    int readControl;
    bool sameAsOneRun;
  };
  for (const Case c : {Case{1, true}, Case{0, false}}) {
    SCOPED_TRACE(c.readControl);
    section.readControl = c.readControl;
    auto continued = basin.build(section);
    ASSERT_NE(continued, nullptr);
    setStorages(*continued, left);
    basin.rain(*continued, 20.0);
    basin.step(*continued, 3);
    EXPECT_EQ(storages(*continued) == expected, c.sameAsOneRun);
  }
  // The stored stack must be there.
  std::filesystem::remove(basin.folder + "vel.asc");
  section.readControl = 1;
  int error = 0;
  basin.build(section, error);
  EXPECT_EQ(error, 21);
}

}  // namespace
}  // namespace surface_routing_test
