// Reading [routing_model] and its routing descriptions: counts, blocks,
// channels of the items and the errors of bad descriptions.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "core/tracer_definition.h"
#include "routing/description_text.h"
#include "routing_fixture.h"
#include "support/zone_grids.h"

namespace routing_test {
namespace {

// Counting is plain text search with no notion of words: "OL" counts right behind a closing
// bracket, and "AL" counts inside "TOTAL". The empty text gives 0.
TEST(RoutingDescriptionText, CountsKeywordsAnywhereAndOverlapping) {
  struct Case {
    std::string text;
    std::string pattern;
    int expected;
  };
  // Two "&" stand between three codes, so a SUMTRIB item holds one code more than the count.
  // "aaaa" holds "aa" at offsets 0, 1 and 2: the search has to resume one character after the
  // start of a match, since resuming after its end would give 2.
  const std::vector<Case> cases = {
      {"TG 3 (AE=1)OL 1 (x=1)OL 2 (x=2)", "OL", 2},
      {"SUMTRIB 4&6&7 (kh=1)", "&", 2},
      {"TOTAL", "AL", 1},  // inside a word
      {"aaaa", "aa", 3},   // overlapping matches
      {"", "OL", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(routing_text::countOccurrences(c.text, c.pattern), c.expected) << c.text;
  }
}

// Reading an item is a chain on one cursor: findKeyword places it behind the keyword, readInteger
// takes the code, readNumberAfterEquals takes the next value. Each step starts where the one
// before it stopped, so the order of the calls matters.
TEST(RoutingDescriptionText, CursorNeverStandsStillOnAFailedRead) {
  const std::string text = "OL 1 (kh=abc, kv= 2.5)";
  routing_text::DescriptionCursor cursor(text);
  ASSERT_TRUE(cursor.findKeyword("OL"));
  std::int64_t code = 0;
  ASSERT_TRUE(cursor.readInteger(code));
  EXPECT_EQ(code, 1);
  double value = 0.0;
  // Taken behind "OL 1", so the comparison below shows that a failed read neither moves on to the
  // readable 2.5 of kv nor falls back to the start of the text.
  const std::size_t before = cursor.position();
  EXPECT_FALSE(cursor.readNumberAfterEquals(value));  // "abc"
  EXPECT_EQ(cursor.position(), before);
  // The search runs forward from the cursor, which is already behind the only "OL". Had the failed
  // read put the cursor back to 0, the same item would be found again and a loop over the items
  // would not end.
  EXPECT_FALSE(cursor.findKeyword("OL"));  // no second OL: the loop ends
}

// Two tributaries, 1 and 2, flow into subbasin 3. This gives one block with two channels, checked
// first through the counts in the log and then in the block itself.
TEST_F(RoutingModelTest, ThreeSubbasinNetworkHasOneRoutingAndTwoChannels) {
  auto model = build(RoutingSection{});
  // Asserted, not just expected, because routingBlocks[1] is dereferenced below. Blocks and their
  // channels are both addressed from 1.
  ASSERT_EQ(model->blockCount, 1);
  const std::string log = diagnostics.text();
  EXPECT_TRUE(halvo_test::contains(log, "number inbetween areas (routings)    : 1")) << log;
  EXPECT_TRUE(halvo_test::contains(log, " - flowing into another at the end   : 2")) << log;
  EXPECT_TRUE(halvo_test::contains(log, "so the total of routingchannels is   : 2")) << log;
  EXPECT_TRUE(halvo_test::contains(log, "reading routing description 1")) << log;

  const routingclass& block = *model->routingBlocks[1];
  EXPECT_EQ(block.setup.code, 3);
  EXPECT_EQ(block.channelCount(), 2);
  EXPECT_EQ(block.channelCode[1], 1);
  EXPECT_EQ(block.channelCode[2], 2);
  EXPECT_DOUBLE_EQ(block.parameters[1].area, 0.04);
  // Subbasin 3 collects the shares of all three subbasins; each channel
  // carries its tributary's share of the block.
  EXPECT_NEAR(model->abfrel.relativeArea[3], 1.0, 1e-12);
  // Index 0 of channelShare belongs to the block's own subbasin, the channels follow from 1. With
  // areas of 0.04, 0.04 and 0.03 in a block of 0.11 the shares are about 0.364, 0.364 and 0.273,
  // together 1.
  EXPECT_NEAR(block.channelShare[1], 0.04 / 0.11, 1e-12);
  EXPECT_NEAR(block.channelShare[0], 0.03 / 0.11, 1e-12);
  // The area in the description agrees with the zone grid: no adjustment.
  EXPECT_FALSE(halvo_test::contains(log, "adjusted to the latter"));

  // Each tributary channel writes its own water level and discharge table, with the channel number
  // as a three-digit file extension.
  EXPECT_TRUE(std::filesystem::exists(dir.file("wq_table.001")));
  EXPECT_TRUE(std::filesystem::exists(dir.file("wq_table.002")));
  model->deleteModule();
}

// An AE that disagrees with the zone grid is no error: the model is built, the block takes the
// grid's 0.11, and the log names the value that was given so the user can find it.
TEST_F(RoutingModelTest, BlockAreaOffTheZoneGridIsAdjusted) {
  RoutingSection section;
  section.descriptions[0] = "TG 3 (AE=120.5, AF=1.0)";
  auto model = build(section);
  EXPECT_NEAR(model->routingBlocks[1]->setup.tgArea, 0.11, 1e-9);
  EXPECT_TRUE(halvo_test::contains(diagnostics.text(), "Basin 3: area in contr.file: 120.5"))
      << diagnostics.text();
}

// Joined subbasins share one channel. The first code becomes the channel's code, and the codes
// behind each "&" go to joinedCodes, so both have to be read to know what flows through the
// channel.
TEST_F(RoutingModelTest, SumtribJoinsAnyNumberOfSubbasins) {
  RoutingSection section;
  section.descriptions = {"TG 3 (AE=0.11, AF=1.0)",
                          "SUMTRIB 1&2 (kh=2, kv=10, Bm=3, Bv=30, Tm=1, Mm=30, Mv=15, I=0.001, "
                          "L=3000, AE=0.08)"};
  auto model = build(section);
  const routingclass& block = *model->routingBlocks[1];
  ASSERT_EQ(block.channelCount(), 1);
  EXPECT_EQ(block.channelCode[1], 1);
  EXPECT_EQ(block.joinedCodes[1], std::vector<int>{2});
  // The single channel carries both tributaries, 0.04 + 0.04 = 0.08 of the block's 0.11. The
  // remaining 0.03 is subbasin 3 itself.
  EXPECT_NEAR(block.channelShare[1], 0.08 / 0.11, 1e-12);
  const std::string table = file("wq_table.001");
  EXPECT_TRUE(halvo_test::contains(table,
                                   "waterlevel-discharge-table for the channel of subbasins 1 and "
                                   "2 to the outlet of subbasin 3\n"))
      << table.substr(0, 200);
}

// Covers a list with two-digit codes and more than nine "&", so neither the codes nor their number
// may be taken as a single digit.
TEST_F(RoutingModelTest, SumtribBeyondNineJoinsIsRead) {
  // Twelve subbasins in one row each; eleven of them join subbasin 1.
  zoneGrid = halvo_test::gridOfCells(kRows, kCols, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  // The zones are derived from the new grid, so they have to be ranked again after it is replaced
  // and attached to the settings before the model is built.
  zones = halvo_test::rankedZones(zoneGrid.get(), kRows, kCols, 100.0);
  // The registry holds a raw pointer, which does not follow an assignment to zoneGrid. It has to
  // be set again here, before build.
  registry[1].data = zoneGrid.get();
  zones.attachTo(settings);
  RoutingSection section;
  section.descriptions = {"TG 12 (AE=0.12, AF=1.0)",
                          "SUMTRIB 1&2&3&4&5&6&7&8&9&10&11 (kh=2, kv=10, Bm=3, Bv=30, Tm=1, "
                          "Mm=30, Mv=15, I=0.001, L=3000, AE=0.11)"};
  auto model = build(section);
  const routingclass& block = *model->routingBlocks[1];
  // Code 1 is the channel's own code, so ten codes remain, in the order they are written. The
  // channel drains eleven of twelve equal subbasins, hence the share of 11/12.
  EXPECT_EQ(block.joinedCodes[1], (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  EXPECT_NEAR(block.channelShare[1], 11.0 / 12.0, 1e-12);
}

// ZL items add channels behind those of the OL items. Here OL 1 is channel 1, ZL 1 is channel 2
// and ZL 2 is channel 3, which is why channelCode[3] is the inflow number 2.
TEST_F(RoutingModelTest, InflowItemsTakeTheirKindAndValue) {
  RoutingSection section;
  section.descriptions = {
      "TG 3 (AE=0.11, AF=1.0)", olItem(1),
      "ZL 1 (mode = constant 2.5, kh=2, kv=10, Bm=3, Bv=30, Tm=1, Mm=30, Mv=15, I=0.001, "
      "L=3000, AE=5.0)",
      "ZL 2 (mode = intern kh=2, kv=10, Bm=3, Bv=30, Tm=1, Mm=30, Mv=15, I=0.001, L=3000, "
      "AE=5.0)"};
  auto model = build(section);
  const routingclass& block = *model->routingBlocks[1];
  ASSERT_EQ(block.channelCount(), 3);
  EXPECT_EQ(block.inflowMode[1], kInflowConstant);
  // Only the constant mode carries a number behind its word; the 2.5 is stored under inflow 1. The
  // intern item has no such number, and its next value is already kh.
  EXPECT_DOUBLE_EQ(block.inflowValues[0][1], 2.5);
  EXPECT_EQ(block.inflowMode[2], kInflowIntern);
  EXPECT_EQ(block.channelCode[3], 2);
  // Inflow tables have their own file name and are numbered by inflow, not by channel: ZL 1 is
  // channel 2 but writes .001. With the name of the tributary tables it would collide with the
  // table of OL 1.
  EXPECT_TRUE(std::filesystem::exists(dir.file("wq_tabZL.001")));
  EXPECT_TRUE(std::filesystem::exists(dir.file("wq_tabZL.002")));
}

// Every case has to stop with its own error code and a message that names the place. The code
// gives only the kind of error, and 17 covers many of them, so the message is what tells those
// cases apart.
TEST_F(RoutingModelTest, BadDescriptionsStopWithTheirCode) {
  // A complete list of channel values, so that an item built with it differs from a readable one
  // only in what stands before the list. Values are numbered by their order: Bm is value 3 and L
  // is value 9 in the messages.
  const std::string values =
      " (kh=2, kv=10, Bm=3, Bv=30, Tm=1, Mm=30, Mv=15, I=0.001, L=3000, AE=5.0)";
  struct Case {
    std::string name;
    std::vector<std::string> descriptions;
    // Text written behind the last description. A lone line feed gives the empty line that ends
    // the descriptions.
    std::string after;
    int code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"TG code no subbasin",
       {"TG 7 (AE=0.11, AF=1.0)", olItem(1)},
       "\n",
       41,
       "there is no subbasin with code 7"},
      {"tributary no subbasin",
       {"TG 3 (AE=0.11, AF=1.0)", olItem(9)},
       "\n",
       41,
       "there cant be a tributary with code 9"},
      {"tributary is itself",
       {"TG 3 (AE=0.11, AF=1.0)", olItem(3)},
       "\n",
       41,
       "is equal to subbasin code"},
      {"joined code no subbasin",
       {"TG 3 (AE=0.11, AF=1.0)", "SUMTRIB 1&8" + values},
       "\n",
       41,
       "there cant be a tributary with code 8"},
      {"line of 2399 characters",
       {"TG 3 (AE=0.11, AF=1.0)", olItem(1) + std::string(2399 - olItem(1).size(), ' ')},
       "\n",
       40,
       "string is too long (max. 2400 chars)"},
      {"unreadable value after =",
       {"TG 3 (AE=0.11, AF=1.0)",
        "OL 1 (kh=2, kv=10, Bm=wide, Bv=30, Tm=1, Mm=30, Mv=15, "
        "I=0.001, L=3000, AE=0.04)"},
       "\n",
       17,
       "item OL 1: value 3 (width of the main channel) cannot be read"},
      {"too few values",
       {"TG 3 (AE=0.11, AF=1.0)", "OL 1 (kh=2, kv=10)"},
       "\n",
       17,
       "cannot be read after \"=\": \")\""},
      {"unreadable area",
       {"TG 3 (AE=big, AF=1.0)", olItem(1)},
       "\n",
       17,
       "the catchment area after \"=\" cannot be read"},
      {"inflow number beyond the inflows",
       {"TG 3 (AE=0.11, AF=1.0)", "ZL 2 (m=intern" + values},
       "\n",
       42,
       "there is/are only 1 inflow(s)"},
      {"mode word with a capital",
       {"TG 3 (AE=0.11, AF=1.0)", "ZL 1 (m=Constant 2.5" + values},
       "\n",
       42,
       "the modus \"Constant\" is not supported for inflow 1"},
      {"long mode word",
       {"TG 3 (AE=0.11, AF=1.0)", "ZL 1 (m=" + std::string(40, 'x') + " 2.5" + values},
       "\n",
       42,
       "the modus \"" + std::string(40, 'x') + "\""},
      {"missing inflow file",
       {"TG 3 (AE=0.11, AF=1.0)", "ZL 1 (m=extern " + std::string(320, 'f') + ".dat 1 5" + values},
       "\n",
       37,
       "error opening " + std::string(320, 'f')},
      {"abstraction item of an unknown mode",
       {"TG 3 (AE=0.11, AF=1.0)", olItem(1), "AL 4 (x=1)"},
       "\n",
       44,
       "the modus \"1\" is not supported for abstraction 4"},
      {"reservoir item without its file",
       {"TG 3 (AE=0.11, AF=1.0)", olItem(1), "SP 2 (V0 = 10 C0 = 0)"},
       "\n",
       35,
       "for reservoir 2: no \"file =\" found!"},
      {"reservoir without its rule section",
       {"TG 3 (AE=0.11, AF=1.0)", olItem(1), "SP 2 (file = sp2.txt V0 = 10 C0 = 0)"},
       "\n",
       34,
       "section [abstraction_rule_reservoir_2] not found in control file"},
      {"reservoir item above the TG line of its subbasin",
       {"SP 2 (file = sp2.txt V0 = 10 C0 = 0)", "TG 3 (AE=0.11, AF=1.0)", olItem(1)},
       "\n",
       38,
       "routing description line before the first \"TG\" line of [routing_model] in " +
           settings.controlFilePath + ": \"SP 2 (file = sp2.txt V0 = 10 C0 = 0)\""},
      // Lines that end the descriptions early used to leave the blocks after
      // them unread, and text after them was never looked at.
      {"a line that is no element",
       {"TG 3 (AE=0.11, AF=1.0)", olItem(1), "the outlet of the basin", olItem(2)},
       "\n",
       38,
       "line \"the outlet of the basin\" of [routing_model] in " + settings.controlFilePath +
           " is not read as a routing description"},
      {"a block after an empty line",
       {"TG 3 (AE=0.11, AF=1.0)", olItem(1), "", "TG 2 (AE=0.11, AF=1.0)"},
       "\n",
       38,
       "line \"TG 2 (AE=0.11, AF=1.0)\" of [routing_model]"},
      {"text after the descriptions",
       {"TG 3 (AE=0.11, AF=1.0)", olItem(1), olItem(2)},
       "\nend of the network\n[after_routing]\n1\n",
       38,
       "line \"end of the network\" of [routing_model]"},
      {"area factor NaN",
       {"TG 3 (AE=0.11, AF=nan)", olItem(1)},
       "\n",
       17,
       "section [routing_model], line 14 (TG 3, AF): the value nan is out of range; accepted are "
       "values above 0 to 1e+06"},
      {"infinite channel length",
       {"TG 3 (AE=0.11, AF=1.0)",
        "OL 1 (kh=2, kv=10, Bm=3, Bv=30, Tm=1, Mm=30, Mv=15, I=0.001, L=inf, AE=0.04)"},
       "\n",
       17,
       "item OL 1: value 9 (channel length) cannot be read"},
      {"channel whose travel time no queue can hold",
       {"TG 3 (AE=0.11, AF=1.0)",
        "OL 1 (kh=2, kv=10, Bm=3, Bv=30, Tm=1, Mm=0.001, Mv=0.001, I=1e-6, L=1e7, AE=0.04)"},
       "\n",
       17,
       "sub-intervals can be routed"},
      // Values beyond any channel, with their place; a code is a whole number.
      {"channel of 1e12 m",
       {"TG 3 (AE=0.11, AF=1.0)",
        "OL 1 (kh=2, kv=10, Bm=3, Bv=30, Tm=1, Mm=30, Mv=15, I=0.001, L=1e12, AE=0.04)"},
       "\n",
       17,
       "section [routing_model], line 15 (TG 3, OL 1, L): the value 1e+12 is out of range; "
       "accepted are values above 0 to 1e+07 m"},
      {"storage constant of 1e30 h in the second item",
       {"TG 3 (AE=0.11, AF=1.0)", olItem(1),
        "OL 2 (kh=1e30, kv=10, Bm=3, Bv=30, Tm=1, Mm=30, Mv=15, I=0.001, L=3000, AE=0.04)"},
       "\n",
       17,
       "line 16 (TG 3, OL 2, kh): the value 1e+30 is out of range"},
      // A key given twice in one item: the values are read by their order,
      // so one of the two would be passed over (or read as the next key's).
      {"channel length given twice in one item",
       {"TG 3 (AE=0.11, AF=1.0)",
        "OL 1 (kh=2, kv=10, Bm=3, Bv=30, Tm=1, Mm=30, Mv=15, I=0.001, L=3000, AE=0.04, L=30000)"},
       "\n",
       17,
       "section [routing_model], line 15, TG 3, OL 1 (L): the key L is given a second time (first "
       "in control file " + settings.controlFilePath + ", line 15, earlier on that line); a key "
       "stands once in an entry: one of the two values would be passed over"},
      {"storage constant given twice in the second item",
       {"TG 3 (AE=0.11, AF=1.0)", olItem(1),
        "OL 2 (kh=2, kh=3, kv=10, Bm=3, Bv=30, Tm=1, Mm=30, Mv=15, I=0.001, L=3000, AE=0.04)"},
       "\n",
       17,
       "line 16, TG 3, OL 2 (kh): the key kh is given a second time"},
      {"area factor given twice",
       {"TG 3 (AE=0.11, AF=1.0, AF=2.0)", olItem(1)},
       "\n",
       17,
       "line 14, TG 3 (AF): the key AF is given a second time"},
      // A reservoir's keys are read by name and the optional ones have
      // defaults: a misspelt one would leave its value unread, in silence.
      {"misspelt sub-step key of a reservoir",
       {"TG 3 (AE=0.11, AF=1.0)", olItem(1),
        "SP 2 (file = sp2.txt V0 = 10 C0 = 0 dTmn = 120)"},
       "\n",
       17,
       "section [routing_model], line 16 (TG 3, SP 2): unknown key \"dTmn\" in \"dTmn = 120\"; "
       "did you mean \"dTmin\"?"},
      {"running-average key of a reservoir written out",
       {"TG 3 (AE=0.11, AF=1.0)", olItem(1),
        "SP 2 (file = sp2.txt V0 = 10 UseRunningAverage = 24 C0 = 0)"},
       "\n",
       17,
       "unknown key \"UseRunningAverage\" in \"UseRunningAverage = 24 C0 = 0\"; did you mean "
       "\"UseRunningAvg\"?"},
      {"subbasin code 3e30",
       {"TG 3e30 (AE=0.11, AF=1.0)", olItem(1)},
       "\n",
       17,
       "no subbasin code after \"TG\""},
      {"reservoir volume of -10 m3",
       {"TG 3 (AE=0.11, AF=1.0)", olItem(1), "SP 2 (file = sp2.txt V0 = -10 C0 = 0)"},
       "\n",
       35,
       "line 16 (SP 2, V0): the value -10 is out of range; accepted are values from 0 to 1e+13 m3"},
      // A narrow fast channel beside a wide, very rough flood plain: the
      // lowest row takes about 550 h, the highest about 4.7 million.
      {"channel whose slowest row is a high one",
       {"TG 3 (AE=0.11, AF=1.0)",
        "OL 1 (kh=2, kv=10, Bm=1, Bv=100000, Tm=0.05, Mm=40, Mv=0.001, I=0.00001, L=1e7, "
        "AE=4000)"},
       "\n",
       17,
       "sub-intervals can be routed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new section for each case, so no description or trailing text carries over from the case
    // before.
    RoutingSection section;
    section.descriptions = c.descriptions;
    section.after = c.after;
    // buildError has to run before the log is read, since the message is written during the build.
    // Both checks are expectations, so one failing case does not hide the ones after it.
    EXPECT_EQ(buildError(section), c.code);
    EXPECT_TRUE(halvo_test::contains(diagnostics.text(), c.message)) << diagnostics.text();
  }
}

// The end of the file ends the descriptions as an empty line does: a
// control file that ends with them (the optional sections after them left
// out) used to stop with 38 naming no file or line.
TEST_F(RoutingModelTest, DescriptionsEndingTheFileAreRead) {
  struct Case {
    const char* name;
    std::string after;         // what follows the last description's line feed
    bool lastLineFeed = true;  // false: the file ends with the last line's text
  };
  const Case cases[] = {
      {"the last line ends the file", ""},
      {"the last line without its line feed", "", false},
      {"an empty line after them", "\n"},
      {"the next section after them", "\n[after_routing]\n1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RoutingSection section;
    section.after = c.after;
    std::string text = section.text();
    // With nothing behind the descriptions, the last character of the text is the line feed of the
    // last item. Dropping it makes the file end in the middle of a line.
    if (!c.lastLineFeed) text.pop_back();
    halvo_test::writeTextFile(settings.controlFilePath, text);
    // Starts at -1 so that a constructor that never sets the error cannot pass for a success,
    // which is 0.
    int error = -1;
    abflussmodellklasse model(error, diagnostics.get(), &statistics, 200, "routing_model",
                              settings, 0, tracerTable.data(), 0);
    ASSERT_EQ(error, 0) << diagnostics.text();
    ASSERT_EQ(model.blockCount, 1);
    EXPECT_EQ(model.routingBlocks[1]->channelCount(), 2);
    // The second channel comes from the last line of the file. A reader that lost a line cut off
    // by the end of the file would leave one channel, and the code 2 shows that the line was read
    // and not just counted.
    EXPECT_EQ(model.routingBlocks[1]->channelCode[2], 2);
    model.deleteModule();
  }
}

// The counterpart of the 2399-character case above, which stops with 40: 2398 characters are the
// longest line that is read.
TEST_F(RoutingModelTest, LineOfMostCharactersIsRead) {
  RoutingSection section;
  // The padding is blanks behind the item, so only the length changes. The item has to be shorter
  // than 2398 characters, because the subtraction is unsigned and would wrap to a huge count.
  section.descriptions[1] += std::string(2398 - section.descriptions[1].size(), ' ');
  int error = -1;
  auto model = build(section, error);
  EXPECT_EQ(error, 0) << diagnostics.text();
}

// The control file exists and can be read but holds another section only. The search runs to the
// end of the file and reports 17 along with the name of the section it looked for.
TEST_F(RoutingModelTest, MissingSectionStopsTheRun) {
  halvo_test::writeTextFile(settings.controlFilePath, "[output_interval]\n24\n0\n1\n0\n");
  int error = -1;
  abflussmodellklasse model(error, diagnostics.get(), &statistics, 200, "routing_model", settings,
                            0, nullptr, 0);
  EXPECT_EQ(error, 17);
  EXPECT_TRUE(halvo_test::contains(diagnostics.text(), "[routing_model]; (EOF)not found!"));
}

// Only the switch differs from the default section. The model is still constructed, but it has no
// blocks, so routingBlocks[1] must not be used after such a build.
TEST_F(RoutingModelTest, SwitchedOffBuildsNothing) {
  RoutingSection section;
  section.flowControl = 0;
  auto model = build(section);
  EXPECT_EQ(model->blockCount, 0);
  EXPECT_EQ(model->precOnLakesIndex, 0);
  EXPECT_FALSE(halvo_test::contains(diagnostics.text(), "compiled at"));
}

TEST_F(RoutingModelTest, RadioactiveTracerDecaysPerStepAndSubInterval) {
  // A 60-minute step is 1/24 of a half-life of 1 day: 0.5^(1/24); a quarter
  // of it 0.5^(1/96). Without a positive half-life nothing decays.
  struct Case {
    double halfLife;  // [d]
    double perStep;
    double perSubinterval;
  };
  // For the half-life of 1 day the factors are about 0.97153 per step and 0.99281 per
  // sub-interval. Four sub-intervals make one step, and 0.99281 to the fourth power is 0.97153
  // again, so decay by either route removes the same amount. Zero and negative half-lives both
  // have to give exactly the neutral factor 1.
  for (const Case& c : {Case{1.0, std::pow(0.5, 1.0 / 24.0), std::pow(0.5, 1.0 / 96.0)},
                        Case{0.0, 1.0, 1.0}, Case{-2.0, 1.0, 1.0}}) {
    // The three cases share this table entry, so its fields are set again before each build.
    tracerTable[1].name = "tri";
    tracerTable[1].radioactive = 1;
    tracerTable[1].halfTime = c.halfLife;
    tracerTable[1].path = folder;
    tracerTable[1].statExt = "sta";
    tracerTable[1].statCode = 2001;  // a row every step
    int error = -1;
    auto model = build(RoutingSection{}, error, 1);
    ASSERT_EQ(error, 0) << diagnostics.text();
    // The factor per step is written back into the caller's tracer table, while the factor per
    // sub-interval is kept in the model.
    EXPECT_NEAR(tracerTable[1].decayFactor, c.perStep, 1e-10) << c.halfLife;
    EXPECT_NEAR(model->subintervalDecay[1], c.perSubinterval, 1e-10) << c.halfLife;
    // The file name is put together from the tracer's name, "routi" and its statExt, in the folder
    // given as path.
    EXPECT_TRUE(std::filesystem::exists(dir.file("trirouti.sta")));
  }
}

}  // namespace
}  // namespace routing_test
