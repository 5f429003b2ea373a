// halvovzo on the example basin over its whole year with the snow time step:
// every cell's snow balance closes, the upper subbasins keep snow into
// spring, and the monthly snow grids and tables are the same with one and
// four threads.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "snow_example.h"

namespace {

using halvo_test::contains;
using halvo_test::readTextFile;
using snow_test::SnowExample;

TEST(SnowStepEndToEnd, EveryCellsSnowBalanceClosesOverTheYear) {
  // Sums over the run of snowfall, rain, outflow and snow evaporation and the
  // storage at the end, in double precision: snowfall + rain - outflow -
  // evaporation = storage change (the run starts without snow).
  SnowExample basin(true);
  basin.writeRunSums();
  const auto run = basin.run(2);
  ASSERT_EQ(run.exitCode, 0) << halvo_test::outputTail(run.output);

  const auto rain = basin.cells("rain_fraction.sum");
  const auto snow = basin.cells("snow_fraction.sum");
  const auto outflow = basin.cells("snow_outflow.sum");
  const auto storage = basin.cells("snow_storage.asc");
  const auto evaporated = basin.cells("evrs.sum");
  ASSERT_EQ(rain.size(), 80u * 60u);
  ASSERT_EQ(evaporated.size(), rain.size());
  ASSERT_EQ(snow.size(), rain.size());
  ASSERT_EQ(outflow.size(), rain.size());
  ASSERT_EQ(storage.size(), rain.size());
  int cells = 0;
  double snowfall = 0.0;
  for (std::size_t i = 0; i < rain.size(); ++i) {
    if (rain[i] == -9999.0) continue;
    ++cells;
    snowfall += snow[i];
    EXPECT_NEAR(snow[i] + rain[i] - outflow[i] - evaporated[i], storage[i], 1e-9) << "cell " << i;
  }
  EXPECT_GT(cells, 1000);
  EXPECT_GT(snowfall / cells, 50.0);  // [mm] the balance is not one of zeros
}

TEST(SnowStepEndToEnd, SlidesMoveSnowBetweenCellsWithoutLosingAny) {
  // Degree-day method 8 with slides from every cell steeper than 2 degrees,
  // 5 % of the snow each step, a quarter towards each neighbour. Per cell:
  // snowfall + rain - outflow - released + deposited + left moving =
  // storage; over the basin what the slides release arrives somewhere.
  SnowExample basin(true);
  basin.writeRunSums();
  // Four more standard grids after the example's own.
  std::string control = halvo_test::readTextFile(basin.file("small_basin.ctl"));
  std::string fractions;
  for (int k = 1; k <= 4; ++k) {
    fractions += "slide" + std::to_string(k) + ".asc slidefraction" + std::to_string(k) +
                 " fillcode = 0  readcode = 0  defaultValue = 0.25\n";
  }
  halvo_test::addStandardGrids(control, fractions);
  ASSERT_FALSE(HasFatalFailure());
  halvo_test::writeTextFile(basin.file("small_basin.ctl"), control);
  basin.replace("4               method for snow model", "8               method for snow model");
  basin.replace("0               read the storage grids from files (1) or start without snow (0)\n",
                "0               read the storage grids from files (1) or start without snow (0)\n"
                "snowtemp.asc\n0\nsnowtemp.sta 0\nsurftemp.asc\n0\nsurftemp.sta 0\n"
                "input_mass.asc\n10\ninput_mass.sta 0\nmobile_mass.asc\n10\nmobile_mass.sta 0\n"
                "deposition.asc\n10\ndeposition.sta 0\n"
                "55 maxDepositionSlope\n1 maxDepositionFactor\n2 minSlideSlope\n"
                "0.05 slideMassFrac\n1 LWINcorr\n1 LWOUTcorr\n1.0 EnBalScaling\n");
  const auto run = basin.run(2);
  ASSERT_EQ(run.exitCode, 0) << halvo_test::outputTail(run.output);

  const auto rain = basin.cells("rain_fraction.sum");
  const auto snow = basin.cells("snow_fraction.sum");
  const auto outflow = basin.cells("snow_outflow.sum");
  const auto released = basin.cells("input_mass.sum");
  const auto moving = basin.cells("mobile_mass.sum");
  const auto deposited = basin.cells("deposition.sum");
  const auto storage = basin.cells("snow_storage.asc");
  const auto evaporated = basin.cells("evrs.sum");
  ASSERT_EQ(rain.size(), 80u * 60u);
  ASSERT_EQ(evaporated.size(), rain.size());
  for (const auto* grid : {&snow, &outflow, &released, &moving, &deposited, &storage}) {
    ASSERT_EQ(grid->size(), rain.size());
  }
  double releasedSum = 0.0;
  double arrivedSum = 0.0;
  for (std::size_t i = 0; i < rain.size(); ++i) {
    if (rain[i] == -9999.0) continue;
    releasedSum += released[i];
    arrivedSum += deposited[i] + moving[i];
    EXPECT_NEAR(snow[i] + rain[i] - outflow[i] - evaporated[i] - released[i] + deposited[i] +
                    moving[i],
                storage[i],
                1e-9)
        << "cell " << i;
  }
  EXPECT_GT(releasedSum, 100.0);  // [mm] summed over the cells: slides happened
  EXPECT_NEAR(arrivedSum, releasedSum, 1e-9 * releasedSum);
}

TEST(SnowStepEndToEnd, UpperSubbasinsKeepSnowIntoSpringTheSameWithOneAndFourThreads) {
  SnowExample one(true);
  SnowExample four(true);
  const auto runOne = one.run(1);
  ASSERT_EQ(runOne.exitCode, 0) << halvo_test::outputTail(runOne.output);
  const auto runFour = four.run(4);
  ASSERT_EQ(runFour.exitCode, 0) << halvo_test::outputTail(runFour.output);

  // The headwater subbasins 1 and 2 hold snow at the end of March (less
  // under the forest, whose crowns hold part of the snowfall, where it
  // sublimates), every cell is free of it by the end of May.
  const std::string table = readTextFile(one.file("output/snow_storage.sta"));
  EXPECT_TRUE(contains(table, "2003\t 3\t31\t24\t")) << table.substr(0, 300);
  const std::vector<double> march =
      halvo_test::validGridValues(one.file("output/snow_20030331.024"));
  const std::vector<double> may = halvo_test::validGridValues(one.file("output/snow_20030531.024"));
  ASSERT_FALSE(march.empty());
  EXPECT_GT(halvo_test::meanOf(march), 10.0);
  for (double v : may) EXPECT_EQ(v, 0.0);

  for (const char* name : {"snow_20030131.024", "snow_20030228.024", "snow_20030331.024",
                           "snow_20030430.024", "snow_20031231.024", "snow_storage.asc",
                           "snow_storage.sta", "snow_outflow.sta", "snow_melt.sta", "p_snow.sta",
                           "p_rain.sta", "snow_days.sta", "snow_age.sta", "albedo.sta"}) {
    SCOPED_TRACE(name);
    const std::string text = readTextFile(one.file(std::string("output/") + name));
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text, readTextFile(four.file(std::string("output/") + name)));
  }
}

}  // namespace
