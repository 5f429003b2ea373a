// The routing state in the storage content file: a run split in two with
// the state written and read in between routes exactly what one run does,
// files of the older layout are read, and a file that does not fit the
// routing descriptions stops the run instead of filling the wrong places.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "core/river_flow_record.h"
#include "core/state_time.h"
#include "routing_fixture.h"

namespace routing_test {
namespace {

using halvo_test::contains;
using halvo_test::thrownCode;

class RoutingStateTest : public RoutedNetworkTest {
 protected:
  // The state after `steps` steps, in the file "state.txt".
  std::string writeStateAfter(const std::vector<std::string>& descriptions, int steps) {
    auto model = started(descriptions, 0);
    run(*model, 0, steps);
    model->readStorageContent("state.txt", 0);
    model->writeStorageContent();
    return file("state.txt");
  }
};

TEST_F(RoutingStateTest, RunSplitInTwoRoutesWhatOneRunRoutes) {
  for (const bool joined : {false, true}) {
    auto whole = started(network(joined), 0);
    const std::vector<double> continuous = run(*whole, 0, 120);

    writeStateAfter(network(joined), 60);
    auto second = started(network(joined), 60);
    second->readStorageContent("state.txt", 1);
    const std::vector<double> restarted = run(*second, 60, 120);
    ASSERT_EQ(restarted.size(), 120u);
    for (std::size_t i = 0; i < restarted.size(); ++i) {
      ASSERT_EQ(restarted[i], continuous[120 + i]) << "joined " << joined << " value " << i;
    }
  }
}

// The tributary lines may stand in another order in the run that reads the
// state than in the one that wrote it: each channel takes the groups of the
// positions it routes, and the split run routes what one run routes.
TEST_F(RoutingStateTest, ChannelsInAnotherOrderTakeTheirOwnState) {
  std::vector<std::string> swapped = network(false);
  std::swap(swapped[1], swapped[2]);  // OL 2 before OL 1
  auto whole = started(swapped, 0);
  const std::vector<double> continuous = run(*whole, 0, 120);

  writeStateAfter(network(false), 60);
  auto second = started(swapped, 60);
  second->readStorageContent("state.txt", 1);
  const std::vector<double> restarted = run(*second, 60, 120);
  ASSERT_EQ(restarted.size(), 120u);
  for (std::size_t i = 0; i < restarted.size(); ++i) {
    ASSERT_EQ(restarted[i], continuous[120 + i]) << "value " << i;
  }
}

TEST_F(RoutingStateTest, FileHoldsEveryPositionWithItsOwnSubchannels) {
  const std::string text = writeStateAfter(network(false), 10);
  EXPECT_EQ(text.rfind("[routing_model]\n3 (routing subbasin with tributaries 1 2\n", 0), 0u)
      << text;
  for (const char* header :
       {"0 1 (tracer/flow index and tributary subbasin)\n",
        "1 2 (tracer/flow index and tributary subbasin)\n",
        "0 4 (tracer/flow index and external inflow)\n"}) {
    EXPECT_TRUE(contains(text, header)) << header;
  }
  // The inflow is the third channel: its sub-channels are its own.
  const auto model = started(network(false), 0);
  const routingclass& block = *model->routingBlocks[1];
  const int inflowSubchannels = static_cast<int>(block.tables[3].subchannelCount);
  ASSERT_NE(inflowSubchannels, static_cast<int>(block.tables[1].subchannelCount));
  EXPECT_TRUE(contains(text, "(wqtab[local tributary 3].qvzuq[subchannel " +
                                 std::to_string(inflowSubchannels) + "])"));
  EXPECT_TRUE(contains(text, "0 (number of reservoirs)\n\n\n\n"));
}

TEST_F(RoutingStateTest, RiverFlowRecordsGoToTheStateAndBack) {
  auto first = started(network(false), 0);
  std::vector<RiverFlowRecord> written(4);
  first->linkRiverFlowRecords(written.data());
  run(*first, 0, 30);
  first->readStorageContent("state.txt", 0);
  first->writeStorageContent();
  const std::string text = file("state.txt");
  for (const char* label : {"(riverflow_table[1].flow_mm[2])\n",
                            "(riverflow_table[2].flowm3s/speed\n"}) {
    EXPECT_TRUE(contains(text, label)) << label;
  }
  EXPECT_FALSE(contains(text, "riverflow_table[4]"));  // the inflow has no record

  auto second = started(network(false), 30);
  std::vector<RiverFlowRecord> read(4);
  second->linkRiverFlowRecords(read.data());
  second->readStorageContent("state.txt", 1);
  for (int p : {1, 2}) {
    const RiverFlowRecord& w = written[static_cast<std::size_t>(p)];
    const RiverFlowRecord& r = read[static_cast<std::size_t>(p)];
    EXPECT_EQ(r.flow_mm[0], w.flow_mm[0]) << p;
    EXPECT_EQ(r.flow_mm[1], w.flow_mm[1]) << p;
    EXPECT_EQ(r.flowm3s, w.flowm3s) << p;
    EXPECT_EQ(r.speed, w.speed) << p;
  }
  EXPECT_EQ(run(*second, 30, 40), run(*first, 30, 40));

  // A state with records read without them (groundwater flow switched off)
  // passes over their lines and routes what the run with them routes; one
  // without records read with them keeps the records its link computed.
  auto without = started(network(false), 30);
  EXPECT_EQ(thrownCode([&] { without->readStorageContent("state.txt", 1); }), -1);
  auto linked = started(network(false), 30);
  std::vector<RiverFlowRecord> again(4);
  linked->linkRiverFlowRecords(again.data());
  linked->readStorageContent("state.txt", 1);
  EXPECT_EQ(run(*without, 30, 40), run(*linked, 30, 40));
  writeStateAfter(network(false), 30);
  EXPECT_FALSE(contains(file("state.txt"), "riverflow_table"));
  auto with = started(network(false), 30);
  std::vector<RiverFlowRecord> more(4);
  with->linkRiverFlowRecords(more.data());
  const std::vector<RiverFlowRecord> computed = more;
  EXPECT_EQ(thrownCode([&] { with->readStorageContent("state.txt", 1); }), -1);
  for (int p : {1, 2}) {
    const auto at = static_cast<std::size_t>(p);
    EXPECT_EQ(more[at].flow_mm[0], computed[at].flow_mm[0]) << p;
    EXPECT_EQ(more[at].flowm3s, computed[at].flowm3s) << p;
    EXPECT_EQ(more[at].speed, computed[at].speed) << p;
  }
  // A record's flow line without its discharge line is no record: it stops
  // the run with records and without them.
  std::string cut = text;
  const std::size_t speed = cut.find("(riverflow_table[1].flowm3s/speed");
  ASSERT_NE(speed, std::string::npos);
  const std::size_t start = cut.rfind('\n', speed) + 1;
  cut.erase(start, cut.find('\n', speed) + 1 - start);
  halvo_test::writeTextFile(dir.file("state.txt"), cut);
  auto withoutRecords = started(network(false), 30);
  EXPECT_EQ(thrownCode([&] { withoutRecords->readStorageContent("state.txt", 1); }), 71);
  auto withRecords = started(network(false), 30);
  std::vector<RiverFlowRecord> records(4);
  withRecords->linkRiverFlowRecords(records.data());
  EXPECT_EQ(thrownCode([&] { withRecords->readStorageContent("state.txt", 1); }), 71);
}

TEST_F(RoutingStateTest, SixDigitFileWithoutBalancesIsReadAsBefore) {
  std::string text = writeStateAfter(network(false), 30);
  // Drop the balance lines and write the queues and stores with six digits.
  std::string older;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (contains(line, ".balance[")) continue;
    std::string rounded;
    std::size_t i = 0;
    while (i < line.size()) {
      if (line[i] == '(') {
        rounded += line.substr(i);
        break;
      }
      const std::size_t space = line.find(' ', i);
      const std::string word = line.substr(i, space - i);
      char* end = nullptr;
      const double value = std::strtod(word.c_str(), &end);
      if (!word.empty() && *end == '\0' && word.find('.') != std::string::npos) {
        char six[40];
        std::snprintf(six, sizeof six, "%g", value);
        rounded += six;
      } else {
        rounded += word;
      }
      if (space == std::string::npos) break;
      rounded += ' ';
      i = space + 1;
    }
    older += rounded + "\n";
  }
  halvo_test::writeTextFile(dir.file("state.txt"), older);

  auto model = started(network(false), 30);
  model->readStorageContent("state.txt", 1);
  const wqtab& w = model->routingBlocks[1]->tables[1];
  auto fresh = started(network(false), 0);
  run(*fresh, 0, 30);
  const wqtab& expected = fresh->routingBlocks[1]->tables[1];
  EXPECT_NEAR(w.Qaus[1][1], expected.Qaus[1][1], 1e-5 * expected.Qaus[1][1]);
  EXPECT_EQ(w.QausFlood[1][1], 0.0);
}

TEST_F(RoutingStateTest, FilesThatDoNotFitStopWith71) {
  struct Case {
    const char* what;
    std::string from, to;
    bool longerQueue;
    std::string message;
  };
  const Case cases[] = {
      {"other routing subbasin code", "\n3 (routing subbasin", "\n2 (routing subbasin", false,
       "error reading subbasin code in file " + dir.file("state.txt") + " (position 1)"},
      {"other component", "\n1 2 (tracer/flow", "\n2 2 (tracer/flow", false,
       "error reading tracer code in file "},
      {"other position", "\n0 2 (tracer/flow", "\n0 1 (tracer/flow", false,
       "error reading tributary index (a position stored twice) in file "},
      {"other reservoir count", "\n0 (number of reservoirs)", "\n1 (number of reservoirs)", false,
       "error reading reservoir code in file "},
      {"longer queue in the run than in the file", "", "", true,
       "error reading queue values in file " + dir.file("state.txt") +
           " (position 76): the file's translation queue of position 2 (component 0) holds "},
      {"no section", "[routing_model]", "[other_model]", false,
       "error looking for the section routing_model in "},
  };
  const std::string text = writeStateAfter(network(false), 10);
  for (const Case& c : cases) {
    std::string changed = text;
    if (!c.from.empty()) halvo_test::replaceOnce(changed, c.from, c.to);
    halvo_test::writeTextFile(dir.file("state.txt"), changed);
    std::vector<std::string> descriptions = network(false);
    if (c.longerQueue) halvo_test::replaceOnce(descriptions[2], "L=6000", "L=60000");
    auto model = started(descriptions, 10);
    EXPECT_EQ(thrownCode([&] { model->readStorageContent("state.txt", 1); }), 71) << c.what;
    EXPECT_TRUE(contains(diagnostics.text(), c.message)) << c.what << "\n" << diagnostics.text();
    // The other channel's queue fits this run's step: the descriptions differ.
    if (c.longerQueue) {
      EXPECT_TRUE(contains(diagnostics.text(), "values, not the ") &&
                  contains(diagnostics.text(), " of this run's channel (TG 3, channel 2: OL 2, "
                                               "60000 m long): its parameters in the routing "
                                               "descriptions"))
          << diagnostics.text();
    }
  }
}

// A state of hourly steps read in steps of 15 minutes or of 4 hours: its
// queues hold what this run's channels hold at other steps, so the reading
// stops naming the steps they fit and this run's; a state that names its
// step ([state_time]) is of this run's step, and the channels differ.
TEST_F(RoutingStateTest, AStateOfAnotherTimeStepNamesTheStepsItsQueuesFit) {
  const std::string text = writeStateAfter(network(false), 10);
  struct Case {
    double interval;  // of the reading run [min]
    bool named;       // the file names its step
    std::vector<std::string> message;
  };
  const Case cases[] = {
      {15.0, false,
       {"the file's translation queue of position 1 (component 0) holds ",
        " values, not the 841 of this run's channel (TG 3, channel 1: OL 1, 3000 m long) at "
        "this run's time step of 15 min: either the channel's parameters",
        "or the start state was written with a time step ",
        "(the file has no section [state_time] that names it)"}},
      {240.0, false, {"at this run's time step of 240 min: either the channel's parameters",
                      "or the start state was written"}},
      {15.0, true, {"its parameters in the routing descriptions of the control file"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.interval);
    halvo_test::writeTextFile(
        dir.file("state.txt"),
        c.named ? text + state_time::sectionText(ModelDate{10, 1, 1, 2000}, 60) : text);
    auto model = started(network(false), 10, c.interval);
    const std::size_t before = diagnostics.text().size();
    EXPECT_EQ(thrownCode([&] { model->readStorageContent("state.txt", 1); }), 71);
    const std::string entry = diagnostics.text().substr(before);
    for (const std::string& part : c.message) {
      EXPECT_TRUE(contains(entry, part)) << part << "\n" << entry;
    }
    // The steps named hold the writing run's hour.
    const std::size_t at = entry.find("written with a time step ");
    if (c.named) {
      EXPECT_EQ(at, std::string::npos) << entry;
      continue;
    }
    ASSERT_NE(at, std::string::npos) << entry;
    int shortest = 0, longest = 0;
    const std::string steps = entry.substr(at + 25);
    if (std::sscanf(steps.c_str(), "from %d to %d min", &shortest, &longest) != 2) {
      ASSERT_EQ(std::sscanf(steps.c_str(), "of %d min", &shortest), 1) << steps;
      longest = contains(steps.substr(0, 30), "or longer") ? 527040 : shortest;
    }
    EXPECT_LE(shortest, 60) << steps;
    EXPECT_GE(longest, 60) << steps;
  }
}

// A channel made longer (3000 to 30000 m) before a continued run: the
// stored queue fits this run's channel at a step of days, but the message
// names the channel and its length first, not that step alone.
TEST_F(RoutingStateTest, AChannelOfAnotherLengthIsNamedWithItsLength) {
  const std::string text = writeStateAfter(network(false), 10);
  halvo_test::writeTextFile(dir.file("state.txt"), text);
  std::vector<std::string> descriptions = network(false);
  ASSERT_TRUE(contains(descriptions[1], "L=3000"));
  halvo_test::replaceOnce(descriptions[1], "L=3000", "L=30000");
  auto model = started(descriptions, 10);
  const std::size_t before = diagnostics.text().size();
  EXPECT_EQ(thrownCode([&] { model->readStorageContent("state.txt", 1); }), 71);
  const std::string entry = diagnostics.text().substr(before);
  EXPECT_TRUE(contains(entry, "of this run's channel (TG 3, channel 1: OL 1, 30000 m long) at "
                              "this run's time step of 60 min: either the channel's parameters "
                              "in the routing descriptions of the control file (its length "
                              "among them) are not those of the run that wrote the file, or"))
      << entry;
}

// The end of a sub-channel's filled queue decides which queue places the
// next step reads: an end outside the sub-channel's own segment (or no
// whole number) stops the reading instead of sending the step beyond the
// queue; both ends of the segment are read.
TEST_F(RoutingStateTest, QueueEndOutsideItsSubchannelStopsWith71) {
  const std::string text = writeStateAfter(network(false), 10);
  const std::string label = " (wqtab[local tributary 1].balance[subchannel 2])";
  const std::size_t labelAt = text.find(label);
  ASSERT_NE(labelAt, std::string::npos) << text;
  const std::size_t valueAt = text.rfind(' ', labelAt - 1) + 1;
  auto model = started(network(false), 10);
  const int a = model->routingBlocks[1]->tables[1].segmentLength;
  const int S = model->routingBlocks[1]->S;
  ASSERT_GT(a, S);
  struct Case {
    std::string value;
    int code;
  };
  const Case cases[] = {
      {std::to_string(a + S), -1},         {std::to_string(2 * a), -1},
      {std::to_string(a + S - 1), 71},     {std::to_string(2 * a + 1), 71},
      {"-1", 71},                          {"99999999999", 71},
      {"1e300", 71},                       {"nan", 71},
      {std::to_string(a + S) + ".5", 71},
  };
  for (const Case& c : cases) {
    std::string changed = text;
    changed.replace(valueAt, labelAt - valueAt, c.value);
    halvo_test::writeTextFile(dir.file("state.txt"), changed);
    auto reading = started(network(false), 10);
    const std::size_t before = diagnostics.text().size();
    EXPECT_EQ(thrownCode([&] { reading->readStorageContent("state.txt", 1); }), c.code) << c.value;
    if (c.code == 71) {
      EXPECT_TRUE(contains(diagnostics.text().substr(before), "error reading channel balance in file "))
          << c.value << "\n" << diagnostics.text();
    } else {
      EXPECT_EQ(reading->routingBlocks[1]->tables[1].queueEnd[2], std::stoi(c.value));
    }
  }
}

TEST_F(RoutingStateTest, ReadSwitchesAndMissingFiles) {
  auto model = started(network(false), 0);
  // 0, 2 and 4 keep the name for the end of the run and read nothing.
  for (const int skip : {0, 2, 4}) {
    EXPECT_EQ(thrownCode([&] { model->readStorageContent("missing.txt", skip); }), -1);
    EXPECT_EQ(model->storageFileName, "missing.txt");
  }
  EXPECT_EQ(thrownCode([&] { model->readStorageContent("missing.txt", 1); }), 64);
  // A file that cannot be written stops the end of the run.
  model->readStorageContent("no_folder/state.txt", 0);
  EXPECT_EQ(thrownCode([&] { model->writeStorageContent(); }), 26);
  EXPECT_TRUE(contains(diagnostics.text(), "no_folder/state.txt for writing: the section "
                                           "[routing_model] is not stored"))
      << diagnostics.text();
  // Without a name the state goes to "storage.ftz".
  auto unnamed = started(network(false), 0);
  unnamed->writeStorageContent();
  EXPECT_TRUE(contains(file("storage.ftz"), "[routing_model]\n3 (routing subbasin"));
}

TEST_F(RoutingStateTest, StorageMismatchReportStopsWith72) {
  auto model = started(network(false), 0);
  EXPECT_EQ(thrownCode([&] { model->reportStorageMismatch("number of channels", 2, 3); }), 72);
  EXPECT_TRUE(contains(diagnostics.text(),
                       "error in storage file content reading number of channels:\nvalue "
                       "in actual control is:   2\nbut value in storage file is: 3\nHalvo throws..."));
}


// Two reservoirs in one block, both releasing by the running average of
// their volume: a split run continues each with its own volume and history.
TEST_F(RoutingModelTest, ReservoirStatesAndHistoriesContinueASplitRun) {
  RoutingSection section;
  section.descriptions = {
      "TG 1 (AE=0.04, AF=1.0)",
      "SP 1 (file = sp1.txt V0 = 5000 C0 = 0 dTmin = 600 UseRunningAvg = 3)",
      "SP 2 (file = sp2.txt V0 = 8000 C0 = 0 dTmin = 600 UseRunningAvg = 5)",
      "TG 3 (AE=0.11, AF=1.0)", olItem(1), olItem(2)};
  section.after =
      "\n[abstraction_rule_reservoir_1]\n3\n0 0\n5000 0.01\n20000 0.05\n\n"
      "[abstraction_rule_reservoir_2]\n2\n0 0\n20000 0.04\n\n[end]\n";
  std::vector<double> water(4, 0.0);
  double* components[1] = {water.data()};
  auto forStep = [&](int step) { water = {0.0, step < 10 ? 4.0 : 0.3, 0.5, 0.2}; };
  auto start = [&](int firstStep) {
    auto model = build(section);
    forStep(firstStep);
    model->linkDischargeInput(components);
    model->connectAbstractionsAndInitialize();
    model->setInitialised(1);
    return model;
  };
  auto run = [&](abflussmodellklasse& model, int first, int last) {
    std::vector<double> out;
    for (int step = first; step < last; ++step) {
      forStep(step);
      model.runTimeStep(step % 24, 1 + step / 24, 1, 2000);
      out.push_back(model.routedFlow[0][3]);
      for (int m = 1; m <= 2; ++m) {
        out.push_back(model.routingBlocks[1]->reservoirs[static_cast<std::size_t>(m)]->reservoirState[0]);
      }
    }
    return out;
  };
  auto whole = start(0);
  const std::vector<double> continuous = run(*whole, 0, 30);

  auto first = start(0);
  run(*first, 0, 15);
  first->readStorageContent("state.txt", 0);
  first->writeStorageContent();
  const std::string text = file("state.txt");
  EXPECT_TRUE(contains(text, "\n2 (number of reservoirs)\n")) << text;
  EXPECT_TRUE(contains(text, " (reservoir 2)\n5 (useRunningAvg reservoir 2)\n")) << text;

  auto second = start(15);
  second->readStorageContent("state.txt", 1);
  for (int m = 1; m <= 2; ++m) {
    const auto& restored = second->routingBlocks[1]->reservoirs[static_cast<std::size_t>(m)];
    const auto& original = first->routingBlocks[1]->reservoirs[static_cast<std::size_t>(m)];
    EXPECT_EQ(restored->volumeHistory, original->volumeHistory) << "reservoir " << m;
    EXPECT_EQ(restored->reservoirState, original->reservoirState) << "reservoir " << m;
  }
  const std::vector<double> restarted = run(*second, 15, 30);
  ASSERT_EQ(restarted.size(), 45u);
  for (std::size_t i = 0; i < restarted.size(); ++i) {
    ASSERT_EQ(restarted[i], continuous[45 + i]) << "value " << i;
  }

  // Irrigation water a reservoir still owes its cells goes into the state
  // and comes back: a continued run gives it first, as one run would.
  auto owing = [](abflussmodellklasse& model, int m) -> double& {
    return model.routingBlocks[1]->reservoirs[static_cast<std::size_t>(m)]->irrigationDebt;
  };
  owing(*first, 2) = 1234.5;
  first->writeStorageContent();
  const std::string owed = file("state.txt");
  EXPECT_TRUE(contains(owed, "1234.5")) << owed;
  EXPECT_TRUE(contains(owed, " (irrigation owed by reservoir 2)\n")) << owed;
  EXPECT_FALSE(contains(owed, "(irrigation owed by reservoir 1)")) << "nothing owed, no line";
  auto third = start(15);
  owing(*third, 1) = 99.0;  // a debt the set-up cannot hold: the state replaces it
  third->readStorageContent("state.txt", 1);
  EXPECT_EQ(owing(*third, 1), 0.0);
  EXPECT_EQ(owing(*third, 2), 1234.5);

  // A reservoir's span of the running average and its debt are read as the
  // whole number of their line, not from its front; the span is the control
  // file's (3 h for SP 1): another one averages over another history.
  struct Case {
    std::string from, to;
    int code;
    const char* message;
  };
  const Case cases[] = {
      {"\n3 (useRunningAvg", "\n3 (useRunningAvg", -1, ""},
      {"\n3 (useRunningAvg", "\n2 (useRunningAvg", 71,
       "state.txt (position 4): the file holds 2 h, the control file's UseRunningAvg of "
       "reservoir 1 is 3 h: the file belongs to another configuration"},
      {"\n3 (useRunningAvg", "\n3x (useRunningAvg", 71, "error reading useRunningAvg in file"},
      {"\n3 (useRunningAvg", "\n3.7 (useRunningAvg", 71, "the file holds 3.7 h"},
      {"\n3 (useRunningAvg", "\n-1e30 (useRunningAvg", 71, "the file holds -1e+30 h"},
      {"\n3 (useRunningAvg reservoir 1)", "\n3 (useRunningAvg reservoir 2)", 71,
       "error reading useRunningAvg in file"},
      {"1234.5 (irrigation owed", "1234.5x (irrigation owed", 71,
       "error reading irrigation owed in file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    std::string changed = owed;
    halvo_test::replaceOnce(changed, c.from, c.to);
    halvo_test::writeTextFile(dir.file("state.txt"), changed);
    auto reading = start(15);
    const std::size_t before = diagnostics.text().size();
    EXPECT_EQ(thrownCode([&] { reading->readStorageContent("state.txt", 1); }), c.code);
    EXPECT_TRUE(contains(diagnostics.text().substr(before), c.message)) << diagnostics.text();
    if (c.code == -1) {
      EXPECT_EQ(reading->routingBlocks[1]->reservoirs[1]->UseRunningAvg, 3);
      EXPECT_EQ(owing(*reading, 2), 1234.5);
    }
  }
}

}  // namespace
}  // namespace routing_test
