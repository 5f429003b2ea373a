// halvovzo on the example basin with its [snow_model] section: the section
// is read and checked, the snow tables are written, a faulty section stops
// the run. The example's weather is cut after ten days.
#include <gtest/gtest.h>

#include <string>

#include "snow_example.h"

namespace {

using halvo_test::contains;
using halvo_test::readTextFile;
using snow_test::SnowExample;

// The snow statistics tables of the example's section.
const char* const kSnowTables[] = {"p_rain.sta",    "p_snow.sta",      "snow_days.sta",
                                   "snow_age.sta",  "albedo.sta",      "snow_outflow.sta",
                                   "snow_melt.sta", "snow_storage.sta"};

// The two examples hold separate temporary folders, so neither run can overwrite the other's
// tables. The tables are compared as whole text, not number by number within a tolerance, so even
// a last digit that depends on the order in which threads add up makes the test fail.
TEST(SnowModelEndToEnd, ExampleSectionIsReadAndItsTablesAreTheSameWithOneAndFourThreads) {
  SnowExample one;
  SnowExample four;
  const auto runOne = one.run(1);
  ASSERT_EQ(runOne.exitCode, 0) << halvo_test::outputTail(runOne.output);
  const auto runFour = four.run(4);
  ASSERT_EQ(runFour.exitCode, 0) << halvo_test::outputTail(runFour.output);
  // The weather is cut after hour 24 of 10 January 2003, so this entry shows that the run got as
  // far as the last day of its input.
  EXPECT_TRUE(contains(runOne.output, "snow_model 10.1.2003 24. h"));
  EXPECT_FALSE(contains(runOne.output, "T0R was set to T0"));
  for (const char* table : kSnowTables) {
    SCOPED_TRACE(table);
    const std::string text = readTextFile(one.file(std::string("output/") + table));
    EXPECT_TRUE(contains(text, "submodel:snow_model")) << text;
    EXPECT_EQ(text, readTextFile(four.file(std::string("output/") + table)));
  }
  EXPECT_TRUE(contains(readTextFile(one.file("output/snow_outflow.sta")),
                       "snow_melt_(effective_outflow_from_snow_cover)___"));
}

TEST(SnowModelEndToEnd, ContradictingThresholdsAreReportedAndTheRunGoesOn) {
  SnowExample basin;
  // The label belongs to the search text because 0.0 alone could match an earlier value of the
  // section.
  basin.editSnowSection("0.0             T0 for snow model", "1.0             T0 for snow model");
  const auto run = basin.run();
  ASSERT_EQ(run.exitCode, 0) << halvo_test::outputTail(run.output);
  EXPECT_TRUE(contains(run.output, "T0R was set to T0!"));
  const std::string xml = readTextFile(basin.file("Halvo_Diag.xml"));
  EXPECT_TRUE(contains(xml, "level=\"1\" description= \";--"));
}

TEST(SnowModelEndToEnd, UnreadableValueStopsTheSetUpWith17) {
  SnowExample basin;
  basin.editSnowSection("2.5             C0 for snow model", "fast            C0 for snow model");
  const auto run = basin.run();
  // EXPECT instead of ASSERT: the messages below are still compared when the exit code differs,
  // which helps to see where the run ended.
  EXPECT_EQ(run.exitCode, 17);
  EXPECT_TRUE(contains(run.output, "C0 for ; snow_model")) << halvo_test::outputTail(run.output);
  EXPECT_TRUE(contains(run.output, "Program aborted with exit code 17"));
}

}  // namespace
