// halvovzo on the glacier example with the soil model, from October 2000
// to September 2001, without the glacier of the eastern subbasin: its
// cells start free of ice. The glacier balance is taken on 31 March, and
// snow beyond 100 mm then turns a cell into a new glacier cell, so the
// ridge of the eastern subbasin gets a glacier of its own, which melts in
// summer. Its melt must reach the subbasin's runoff as the melt of the
// glacier that was there from the start reaches the western one's.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_command.h"
#include "support/test_support.h"

namespace {

using halvo_test::replaceOnce;

constexpr int kFirstEasternColumn = 9;  // subbasin 2 holds columns 9 to 16

// The grid file `path` with every cell from column kFirstEasternColumn on
// set to `value`.
void clearEasternColumns(const std::string& path, const std::string& value) {
  std::istringstream in(halvo_test::readTextFile(path));
  std::string out;
  int lineNumber = 0;
  for (std::string line; std::getline(in, line); ++lineNumber) {
    if (lineNumber >= 6) {
      std::istringstream words(line);
      std::string rowText;
      int column = 1;
      for (std::string word; words >> word; ++column) {
        rowText += (column >= kFirstEasternColumn ? value : word) + " ";
      }
      line = rowText;
    }
    out += line + "\n";
  }
  halvo_test::writeTextFile(path, out);
}

class NewGlacierRun {
 public:
  NewGlacierRun() {
    halvo_test::copyGlacierExample(folder.path());
    clearEasternColumns(folder.file("glacier_fraction.asc"), "0.0");
    clearEasternColumns(folder.file("glacier_codes.asc"), "-9999");
    const std::string path = folder.file("glacier_basin.ctl");
    std::string control = halvo_test::readTextFile(path);
    halvo_test::setRunEnd(control, 30, 9, 2001);
    replaceOnce(control, "30 9            GMBEvalDay and GMBEvalMonth",
                "31 3            GMBEvalDay and GMBEvalMonth");
    replaceOnce(control, "1000 0.25       maxSnowPackToCreateGlacier",
                "100 0.25        maxSnowPackToCreateGlacier");
    halvo_test::writeTextFile(path, control);
    result = halvo_test::runHalvovzoIn(folder.path(), "glacier_basin.ctl",
                                       "OMP_WAIT_POLICY=PASSIVE OMP_NUM_THREADS=2");
  }
  std::vector<std::vector<double>> table(const std::string& name) const {
    return halvo_test::subbasinValues(halvo_test::readTextFile(folder.file("output/" + name)));
  }

  halvo_test::TempDir folder;
  halvo_test::CommandResult result;
};

TEST(NewGlacier, MeltOfAGlacierFormedDuringTheRunReachesItsSubbasinsRunoff) {
  const NewGlacierRun run;
  ASSERT_EQ(run.result.exitCode, 0) << halvo_test::outputTail(run.result.output);
  const auto ice = run.table("qice.sta");
  const auto firn = run.table("qfirn.sta");
  const auto snowOnIce = run.table("qsnow_on_glacier.sta");
  const auto glacierRunoff = run.table("qglac.sta");
  const auto direct = run.table("soil_qd.sta");
  const auto inter = run.table("soil_qi.sta");
  const auto base = run.table("soil_qb.sta");
  const auto total = run.table("soil_qg.sta");
  const std::size_t days = 365;
  for (const auto* t : {&ice, &firn, &snowOnIce, &glacierRunoff, &direct, &inter, &base, &total}) {
    ASSERT_EQ(t->size(), days);
    for (const auto& row : *t) ASSERT_EQ(row.size(), 2u);
  }
  double melt[2] = {0.0, 0.0};         // [mm] over each subbasin
  double reachedRunoff[2] = {0.0, 0.0};  // [mm]
  const std::size_t update = 181;      // the row of 31 March 2001
  for (std::size_t d = 0; d < days; ++d) {
    for (std::size_t s = 0; s < 2; ++s) {
      SCOPED_TRACE("day " + std::to_string(d + 1) + ", subbasin " + std::to_string(s + 1));
      const double glacierMelt = ice[d][s] + firn[d][s] + snowOnIce[d][s];
      // The subbasin's runoff is the soil's flows and its glacier runoff.
      const double fromGlacier = total[d][s] - direct[d][s] - inter[d][s] - base[d][s];
      EXPECT_NEAR(fromGlacier, glacierRunoff[d][s], 2e-3);
      if (s == 1 && d <= update) {
        EXPECT_EQ(glacierMelt, 0.0);  // no ice before the update
      }
      melt[s] += glacierMelt;
      reachedRunoff[s] += fromGlacier;
    }
  }
  for (std::size_t s = 0; s < 2; ++s) {
    SCOPED_TRACE("subbasin " + std::to_string(s + 1));
    EXPECT_GT(melt[s], 10.0);
    // Most of the melt has left the glaciers' linear stores by the end.
    EXPECT_GT(reachedRunoff[s], 0.8 * melt[s]);
    EXPECT_LT(reachedRunoff[s], melt[s]);
  }
}

}  // namespace
