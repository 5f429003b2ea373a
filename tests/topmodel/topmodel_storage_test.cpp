// The [soil_model] section of the storage content file: written at the end
// of a run, read back by a run of the same set-up, refused (71) by one whose
// configuration or file differs.

#include <algorithm>
#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "topmodel/topmodel_fixture.h"

namespace topmodel_test {
namespace {

const std::vector<double> kFlowTimes = {3600, 1, 3601, 10800, 3600, 7200, 3600, N,
                                        3600, 7200, 3600, 3600};

// Runs three rainy steps on a fresh basin and ends the run; returns the
// storage content file it wrote.
std::string storedSection(TopmodelBasin& b, bodenmodellklasse*& kept,
                          std::unique_ptr<bodenmodellklasse>& model) {
  b.addGrid("flow_times", kFlowTimes);
  model = b.build(SoilSection{});
  kept = model.get();
  GridMatrix rain = b.grid("precipitation");
  for (int n = 1; n <= 3; ++n) {
    for (int c = 1; c <= kCols; ++c) rain[1][c] = rain[3][c] = 30.0 * n;
    b.step(*model, n);
  }
  model->setInitialised(1);
  {
    halvo_test::WorkingDirectory here(b.dir.path());
    model->deleteModule();
  }
  return halvo_test::readTextFile(b.dir.file("storage.txt"));
}

TEST(TopmodelStorage, ARunOfTheSameSetUpTakesOverTheStateGridsAndTheDirectFlowInTransit) {
  TopmodelBasin first;
  bodenmodellklasse* ended = nullptr;
  std::unique_ptr<bodenmodellklasse> model;
  const std::string text = storedSection(first, ended, model);
  ASSERT_TRUE(halvo_test::contains(text, "[soil_model]\n4 (number of subasins)\n1\t3\t5\t8\t(code)\n"))
      << text;
  EXPECT_TRUE(halvo_test::contains(text, "20\t20\t20\t20\t(m:\trecession constant)\n"));
  EXPECT_TRUE(halvo_test::contains(text, "1 3 (zone 1 and maxzeit)\n"));

  // The slow baseflow store and the mean deficit of every subbasin follow
  // its QD line; after three rainy steps they hold what the run made of them.
  EXPECT_TRUE(halvo_test::contains(text, "(QBB[1])\n")) << text;
  EXPECT_TRUE(halvo_test::contains(text, "(SDmean[4])\n")) << text;

  // The cells restart from the state grids of the first run (read control
  // 1), here written by hand. The stores of the section are taken over to
  // the last digit; a file written before the QBB and SDmean lines existed
  // is still read: QBB then starts from QBBini and the mean deficit from the
  // deficit grid.
  std::string older;
  {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      if (line.find("(QBB[") == std::string::npos && line.find("(SDmean[") == std::string::npos) {
        older += line + "\n";
      }
    }
  }
  struct Case {
    const char* what;
    std::string file;
    bool storesTakenOver;
  };
  for (const Case& c : {Case{"this layout", text, true}, Case{"older layout", older, false}}) {
    SCOPED_TRACE(c.what);
    TopmodelBasin second;
    second.addGrid("flow_times", kFlowTimes);
    halvo_test::writeTextFile(second.dir.file("storage.txt"), c.file);
    const std::string head =
        "ncols 4\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 100\nNODATA_value -9999\n";
    halvo_test::writeTextFile(second.dir.file("sd.asc"),
                              head + "10 20 30 60\n5 5 5 -9999\n40 40 40 40\n");
    for (const char* name : {"suz.asc", "sif.asc", "nfkia.asc"}) {
      halvo_test::writeTextFile(second.dir.file(name),
                                head + "7 7 7 7\n7 7 7 -9999\n7 7 7 7\n");
    }
    // Shares: the inactive store full, the root zone half saturated.
    halvo_test::writeTextFile(second.dir.file("sbia.asc"), head + "1 1 1 1\n1 1 1 -9999\n1 1 1 1\n");
    halvo_test::writeTextFile(second.dir.file("ssp.asc"),
                              head + "0.5 0.5 0.5 0.5\n0.5 0.5 0.5 -9999\n0.5 0.5 0.5 0.5\n");
    SoilSection section;
    section.readControl = 1;
    auto restarted = second.build(section);
    ASSERT_TRUE(restarted);
    EXPECT_EQ(restarted->SUZ.data[3][4], 7.0);
    EXPECT_EQ(restarted->SUZ.data[2][4], N);
    for (int s = 1; s <= 4; ++s) {
      SCOPED_TRACE(s);
      if (c.storesTakenOver) {
        EXPECT_EQ(restarted->QBB[s], ended->QBB[s]);
        EXPECT_EQ(restarted->meanSaturationDeficit[s], ended->meanSaturationDeficit[s]);
      } else {
        EXPECT_EQ(restarted->QBB[s], restarted->parameters[s].QBBini);
      }
      EXPECT_EQ(restarted->QD[s], ended->QD[s]);
      ASSERT_EQ(restarted->flowTimeZones[s].size(), ended->flowTimeZones[s].size());
      for (std::size_t k = 1; k < ended->flowTimeZones[s].size(); ++k) {
        EXPECT_EQ(restarted->flowTimeZones[s][k].sx, ended->flowTimeZones[s][k].sx);
        EXPECT_EQ(restarted->flowTimeZones[s][k].RelCellSum, ended->flowTimeZones[s][k].RelCellSum);
      }
    }
    if (!c.storesTakenOver) {
      // Only the subbasin means of the deficit grid count.
      EXPECT_DOUBLE_EQ(restarted->meanSaturationDeficit[1], 30.0);
      EXPECT_DOUBLE_EQ(restarted->meanSaturationDeficit[2], 5.0);
    }
    // The cells keep the deficits they were stored with, which the first
    // step's infiltration takes: not their subbasin's mean spread by index
    // (cell 1, 1 of index 6 would take 30 + 40 mm).
    EXPECT_EQ(restarted->SD.data[1][1], 10.0);
    EXPECT_EQ(restarted->SD.data[3][4], 40.0);
    EXPECT_GT(restarted->flowTimeZones[1][2].sx, 0.0);
    if (c.storesTakenOver) {
      EXPECT_NE(restarted->QBB[1], restarted->parameters[1].QBBini);
    }
    // The older layout is said: the stores start from elsewhere.
    EXPECT_EQ(halvo_test::contains(second.diagnostics.text(),
                                   "section [soil_model]: no slow baseflow store (QBB) and mean "
                                   "saturation deficit (SDmean) of the subbasins (a file of an "
                                   "older layout)"),
              !c.storesTakenOver)
        << second.diagnostics.text();
  }
}

TEST(TopmodelStorage, AFileOfAnotherConfigurationStopsTheRun) {
  TopmodelBasin first;
  bodenmodellklasse* ended = nullptr;
  std::unique_ptr<bodenmodellklasse> model;
  const std::string text = storedSection(first, ended, model);
  struct Case {
    const char* what;
    std::string file;
    std::string mRow;
    std::vector<double> flowTimes;
    int code;
    const char* message;
  };
  std::string unreadable = text;
  halvo_test::replaceOnce(unreadable, "1\t1\t1\t1\t(Kkorr:", "1\tx\t1\t1\t(Kkorr:");
  // The file without the lines that hold one of `labels`.
  const auto without = [&](std::initializer_list<const char*> labels) {
    std::istringstream lines(text);
    std::string kept;
    for (std::string line; std::getline(lines, line);) {
      bool dropped = false;
      for (const char* label : labels) dropped = dropped || line.find(label) != std::string::npos;
      if (!dropped) kept += line + "\n";
    }
    return kept;
  };
  const Case cases[] = {
      // Both values as the file holds them, with their unit.
      {"changed m", text, "0.02 0.02 0.03 0.02", kFlowTimes, 71,
       "error in storage file content reading m of subbasin 5: this run's value is 30, the "
       "file's 20, both mm (the control file's m in m times 1000)"},
      {"changed flow times", text, "0.02 0.02 0.02 0.02",
       {3600, 3600, 3600, 3600, 3600, 7200, 3600, N, 3600, 7200, 3600, 3600}, 71,
       "reading maxzeit of actual subbasin"},
      {"no section", "[routing_model]\n1\n", "0.02 0.02 0.02 0.02", kFlowTimes, 71,
       "error locking for the section soil_model in storage.txt"},
      {"unreadable number", unreadable, "0.02 0.02 0.02 0.02", kFlowTimes, 71,
       "section [soil_model], line 6 (\"1\tx\t1\t1\t(Kkorr:"},
      {"no file", "", "0.02 0.02 0.02 0.02", kFlowTimes, 64,
       "error opening storage content file"},
      // A lost store line would start its store from elsewhere in silence.
      {"SDmean of subbasin 1 lost", without({"(SDmean[1])"}), "0.02 0.02 0.02 0.02", kFlowTimes,
       71, "(QBB[1])\"): after it the line \"(SDmean[1])\" is expected"},
      {"QBB of subbasin 3 lost", without({"(QBB[3])"}), "0.02 0.02 0.02 0.02", kFlowTimes, 71,
       "(SDmean[3])\"): before it the line \"(QBB[3])\" is expected"},
      {"both stores of subbasin 2 lost", without({"(QBB[2])", "(SDmean[2])"}),
       "0.02 0.02 0.02 0.02", kFlowTimes, 71,
       "the lines \"(QBB[2])\" and \"(SDmean[2])\" are missing after the QD line of subbasin 2, "
       "those of subbasin 1 are given"},
      {"both stores of subbasin 1 lost", without({"(QBB[1])", "(SDmean[1])"}),
       "0.02 0.02 0.02 0.02", kFlowTimes, 71,
       "the lines \"(QBB[2])\" and \"(SDmean[2])\" are given after the QD line of subbasin 2, "
       "those of subbasin 1 are missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TopmodelBasin b;
    b.addGrid("flow_times", c.flowTimes);
    if (!c.file.empty()) halvo_test::writeTextFile(b.dir.file("storage.txt"), c.file);
    SoilSection s;
    s.readControl = 2;
    s.rows[0] = c.mRow;
    int error = 0;
    b.build(s, error);
    EXPECT_EQ(error, c.code) << b.diagnostics.text();
    EXPECT_TRUE(halvo_test::contains(b.diagnostics.text(), c.message)) << b.diagnostics.text();
  }
}

// A day of heavy rain on a subbasin of little baseflow leaves its mean
// deficit below 0: the state is read back, with the cells' deficits (read
// control 1) and without (2); a mean below what a step can leave is refused.
TEST(TopmodelStorage, AMeanDeficitARunLeavesBelowZeroIsReadBackAndOneBelowItsReachIsRefused) {
  // A full root zone over a wet subsoil (1 mm of deficit) that drains
  // 36 mm an hour.
  const auto wetBasin = [](TopmodelBasin& b) {
    b.addGrid("flow_times", kFlowTimes);
    b.addGrid("soil_storage", b.masked(1.0));
    b.addGrid("hydraulic_conductivity", b.masked(1e-5));
  };
  SoilSection wet;
  wet.rows[1] = "1e-7 1e-7 1e-7 1e-7";      // Tkorr: a baseflow of 0.12 mm an hour at saturation
  wet.rows[10] = "0.01 0.01 0.01 0.01";  // SDini [in field capacities]
  TopmodelBasin first;
  wetBasin(first);
  auto model = first.build(wet);
  ASSERT_TRUE(model);
  GridMatrix rain = first.grid("precipitation");
  for (int n = 1; n <= 24; ++n) {
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCols; ++c)
        if (rain[r][c] != N) rain[r][c] = 20.0;
    first.step(*model, n);
  }
  ASSERT_LT(model->meanSaturationDeficit[1], 0.0);
  // The grids the cells restart from, as the step left them.
  const std::string head =
      "ncols 4\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 100\nNODATA_value -9999\n";
  std::vector<std::pair<std::string, std::string>> grids;
  for (const auto* g : {&model->SD, &model->SUZ, &model->SIF, &model->SBia, &model->nFKia,
                        &model->SSP}) {
    std::ostringstream text;
    text.precision(17);
    text << head;
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kCols; ++c) text << (g->data[r][c] == N ? -9999.0 : g->data[r][c]) << " ";
      text << "\n";
    }
    grids.emplace_back(g->fileName, text.str());
  }
  // Subbasin 1 (cells 1..4 of row 1): the mean of its cells' deficits up
  // to SD_QI_lim (10 mm) is the lowest mean a step leaves beside them.
  double capped = 0.0;
  for (int c = 1; c <= kCols; ++c) capped += std::min(model->SD.data[1][c], 10.0) / kCols;
  const double stored = model->meanSaturationDeficit[1];
  model->setInitialised(1);
  {
    halvo_test::WorkingDirectory here(first.dir.path());
    model->deleteModule();
  }
  const std::string text = halvo_test::readTextFile(first.dir.file("storage.txt"));
  const std::size_t label = text.find(" (SDmean[1])");
  ASSERT_NE(label, std::string::npos);
  const std::size_t start = text.rfind('\n', label) + 1;
  const auto withMean = [&](double mean) {
    std::ostringstream value;
    value.precision(17);
    value << mean;
    std::string changed = text;
    changed.replace(start, label - start, value.str());
    return changed;
  };
  struct Case {
    const char* what;
    int readControl;
    std::string file;
    int code;
  };
  const Case cases[] = {
      {"as written, with the cells", 1, text, 0},
      {"as written, cells computed", 2, text, 0},
      {"at the cells' capped mean", 1, withMean(capped), 0},
      {"a millimetre below the cells' capped mean", 1, withMean(capped - 1.0), 71},
      {"a kilometre of water above the surface, with the cells", 1, withMean(-1.0e6), 71},
      {"a kilometre of water above the surface, cells computed", 2, withMean(-1.0e6), 71},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TopmodelBasin b;
    wetBasin(b);
    halvo_test::writeTextFile(b.dir.file("storage.txt"), c.file);
    for (const auto& [name, grid] : grids) halvo_test::writeTextFile(b.dir.file(name), grid);
    SoilSection s = wet;
    s.readControl = c.readControl;
    int error = 0;
    auto restarted = b.build(s, error);
    EXPECT_EQ(error, c.code) << b.diagnostics.text();
    if (c.code == 0) {
      ASSERT_TRUE(restarted);
      if (c.file == text) {
        EXPECT_EQ(restarted->meanSaturationDeficit[1], stored);
      }
    } else {
      EXPECT_TRUE(halvo_test::contains(b.diagnostics.text(), "SDmean[1]: the value"))
          << b.diagnostics.text();
    }
  }
}

}  // namespace
}  // namespace topmodel_test
