// halvovzo on the glacier example with snow slides (degree-day method 8,
// 5 % of a cell's snow each step towards its four neighbours) from October
// to March, the soil model off. Every step and every cell, the snow of the
// glacier-free part and the snow of the glacierized part, each per area of
// its part, together change by what fell, what left the two parts and what
// the slides took and brought; and a glacier cell's mass balance follows
// the snow on its glacierized part, so it counts no snow that moved on the
// glacier-free part.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "support/run_command.h"
#include "support/test_support.h"

namespace {

using halvo_test::replaceOnce;

using halvo_test::kGridNodata;

class GlacierSlidesRun {
 public:
  GlacierSlidesRun() {
    halvo_test::copyGlacierExample(folder.path());
    const std::string path = folder.file("glacier_basin.ctl");
    std::string control = halvo_test::readTextFile(path);
    halvo_test::switchOffSubmodels(control, {"unsatzon_model"});
    replaceOnce(control, "WriteAsciiGrids = 1", "WriteAsciiGrids = 0\nWriteDoubleGrids = 1");
    halvo_test::setRunEnd(control, 31, 3, 2001);
    // The slide weights as four more standard grids.
    std::string weights = "10      standard grids\n";
    for (int k = 1; k <= 4; ++k) {
      weights += "slide" + std::to_string(k) + ".asc slidefraction" + std::to_string(k) +
                 "  fillcode = 0  readcode = 0  defaultValue = 0.25\n";
    }
    replaceOnce(control, "6       standard grids\n", weights);
    replaceOnce(control, "1               method for snow model: degree days",
                "8               method for snow model: degree days with slides");
    replaceOnce(control,
                "0               read the storage grids from files (1) or start without snow (0)\n",
                "0               read the storage grids from files (1) or start without snow (0)\n"
                "snowtemp.asc\n0\nsnowtemp.sta 0\nsurftemp.asc\n0\nsurftemp.sta 0\n"
                "input_mass.asc\n2\ninput_mass.sta 0\nmobile_mass.asc\n2\nmobile_mass.sta 0\n"
                "deposition.asc\n2\ndeposition.sta 0\n"
                "55 maxDepositionSlope\n1 maxDepositionFactor\n2 minSlideSlope\n"
                "0.05 slideMassFrac\n1 LWINcorr\n1 LWOUTcorr\n1.0 EnBalScaling\n");
    // Every step's grids of the two snow storages, their inputs and outputs.
    for (const char* name :
         {"rain_fraction.asc   name of the rain grid\n0 ",
          "snow_fraction.asc   name of the snowfall grid\n0 ",
          "snow_outflow.asc    name of the grid of water leaving the snow cover\n0 ",
          "snow_storage.asc    name of the total snow storage grid\n7 ",
          "firn_melt.asc   name of the firn grid for the firn melt\n0 ",
          "ice_melt.asc    name of the ice grid for the ice melt\n0 ",
          "mass_balance.asc        name of the glacier mass balance grid\n0 ",
          "snow_on_glacier.asc             name of the snow storage grid (total on glacierized "
          "fraction of cell)\n7 ",
          "snow_melt_on_glacier.asc        name of the snow melt grid (incl. rain, total on "
          "glacierized fraction of cell)\n0 "}) {
      std::string from(name);
      std::string to = from;
      to[to.size() - 2] = '2';
      replaceOnce(control, from, to);
    }
    halvo_test::writeTextFile(path, control);
    result = halvo_test::runHalvovzoIn(folder.path(), "glacier_basin.ctl",
                                       "OMP_WAIT_POLICY=PASSIVE OMP_NUM_THREADS=2");
  }
  // The cells of the grid `stem` written for the step of the date; empty
  // when there is none.
  std::vector<double> grid(const std::string& stem, int year, int month, int day) const {
    char date[16];
    std::snprintf(date, sizeof date, "_%04d%02d%02d.024", year, month, day);
    return halvo_test::doubleGridValues(folder.file("output/" + stem + date));
  }

  halvo_test::TempDir folder;
  halvo_test::CommandResult result;
};

struct Month {
  int year, month, days;
};
// The months of the run.
constexpr Month kMonths[] = {{2000, 10, 31}, {2000, 11, 30}, {2000, 12, 31},
                             {2001, 1, 31},  {2001, 2, 28},  {2001, 3, 31}};

TEST(GlacierSlides, SnowOfBothPartsAndTheMassBalanceCloseEveryStepInEveryCell) {
  const GlacierSlidesRun run;
  ASSERT_EQ(run.result.exitCode, 0) << halvo_test::outputTail(run.result.output);
  const std::vector<double> fraction =
      halvo_test::asciiGridValues(run.folder.file("glacier_fraction.asc"));
  ASSERT_EQ(fraction.size(), 16u * 12u);
  const std::size_t cells = fraction.size();
  // The run starts without snow and with the balances at 0.
  std::vector<double> free(cells, 0.0), onGlacier(cells, 0.0), balance(cells, 0.0);
  double released = 0.0;       // [mm] over all cells and steps
  double releasedOnIce = 0.0;  // [mm] by cells with a glacierized part
  int steps = 0;
  for (const auto [y, m, days] : kMonths) {
    for (int d = 1; d <= days; ++d) {
      SCOPED_TRACE(std::to_string(y) + "-" + std::to_string(m) + "-" + std::to_string(d));
      const auto g = [&](const char* stem) { return run.grid(stem, y, m, d); };
      const std::vector<double> T = g("snow_storage"), G = g("snow_on_glacier"),
                                MB = g("mass"), snow = g("snow_fraction"),
                                rain = g("rain"), outflow = g("snow_outflow"),
                                glacierMelt = g("snow_melt_on_glacier"), firn = g("firn"),
                                ice = g("ice_"), input = g("inpu"), mobile = g("mobi"),
                                deposited = g("depo");
      for (const auto* values : {&T, &G, &MB, &snow, &rain, &outflow, &glacierMelt, &firn, &ice,
                                 &input, &mobile, &deposited}) {
        ASSERT_EQ(values->size(), cells);
      }
      ++steps;
      for (std::size_t i = 0; i < cells; ++i) {
        if (T[i] == kGridNodata) continue;
        const double u = std::clamp(fraction[i], 0.0, 1.0);
        // Per cell area [mm].
        const double change = (1.0 - u) * (T[i] - free[i]) + u * (G[i] - onGlacier[i]);
        const double expected = snow[i] + rain[i] - (1.0 - u) * outflow[i] -
                                u * glacierMelt[i] - input[i] + deposited[i] + mobile[i];
        ASSERT_NEAR(change, expected, 1e-9 * std::max(1.0, std::fabs(T[i]) + std::fabs(G[i])))
            << "cell " << i << " glacierized " << u;
        if (u > 0.0) {
          // Per glacierized area [mm]: the glacier part's snow, firn and ice.
          ASSERT_NEAR(MB[i] - balance[i], G[i] - onGlacier[i] - firn[i] - ice[i],
                      1e-9 * std::max(1.0, std::fabs(MB[i]) + std::fabs(G[i])))
              << "cell " << i << " glacierized " << u;
          releasedOnIce += input[i];
        }
        released += input[i];
        free[i] = T[i];
        onGlacier[i] = G[i];
        balance[i] = MB[i];
      }
    }
  }
  EXPECT_EQ(steps, 182);
  // [mm] over the cells: the balances are not ones of zeros.
  EXPECT_GT(releasedOnIce, 100.0);
  EXPECT_GT(released, releasedOnIce);
}

}  // namespace
