// The silting-up model on the small in-memory basin: its section, the
// grouping of subbasins, the expression block, and the step against values
// computed by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "silting_up_fixture.h"
#include "core/tracer_definition.h"
#include "support/test_support.h"

namespace {

using silting_test::SiltingSection;
using silting_test::SiltingUpTest;

// Hand values of method 1 for the default texture ten days after tillage:
// final capacity 4.37183 mm/h, disposition 0.00116796 m2/J. An hour of
// 80 mm rain on bare soil brings 80 * 28.33 J/m2; the capacity falls to
// 4.37183 + 60.62817 exp(-0.00116796 * 2266.4) = 8.66788 mm.
constexpr double kDisposition = 0.00116796;   // [m2/J]
constexpr double kStormEnergy = 80.0 * 28.33;  // [J/m2]
constexpr double kStormCapacity = 8.66788;     // [mm]

// Puts each value on a line of its own, in the order in which the section lists the parameters.
// std::to_string writes six decimals, which is enough for the values passed here.
std::string methodTwoParameters(const std::vector<double>& values) {
  std::string text;
  for (double v : values) text += std::to_string(v) + "\n";
  return text;
}

TEST_F(SiltingUpTest, MethodLineIsOptionalAndSelectsTheParameters) {
  struct Case {
    const char* name;
    std::string methodLine;
    std::string tail;
    int method;
    double A, H;  // first and last parameter in use
  };
  const std::vector<Case> cases = {
      {"omitted: the statistics line comes first", "", "", 1, 65.0, -0.19},
      {"method 1", "1\n", "", 1, 65.0, -0.19},
      {"method 0 uses the built-in parameters", "0\n", "", 0, 65.0, -0.19},
      {"method 4 as well", "4\n", "", 4, 65.0, -0.19},
      {"method 2 reads eight parameters", "2\n",
       methodTwoParameters({40, 10, 0.5, -0.6, 0.01, -1, 0.6, -0.2}), 2, 40.0, -0.2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SiltingSection section;
    section.methodLine = c.methodLine;
    section.tail = c.tail;
    auto model = buildOk(section);
    ASSERT_TRUE(model->isActive());
    EXPECT_EQ(model->method, c.method);
    EXPECT_EQ(model->parameters().A, c.A);
    EXPECT_EQ(model->parameters().H, c.H);
    // The cases share one fixture and its grid registry, so each model is closed before the next
    // one is built.
    model->deleteModule();
  }
}

// A listed code opens a group that runs up to the code before the next listed one. With codes 1 4
// 6 8 and pauses 2 3 4 5, subbasins 1 to 3 get 2 days, 4 and 5 get 3, 6 and 7 get 4, and 8 gets 5.
// The last two cases fix what happens to subbasins below the first listed code: starting at 2
// leaves subbasin 1 at 0, while starting at 4 gives subbasins 1 to 3 the first pause.
TEST_F(SiltingUpTest, SubbasinGroupingOfTheMinimumRainPause) {
  struct Case {
    const char* name;
    std::string codes;
    std::string pauses;
    std::vector<double> expected;  // ranks 1..8 [d]
  };
  const std::vector<Case> cases = {
      {"first and last code", "1 8", "2 3", {2, 2, 2, 2, 2, 2, 2, 3}},
      {"codes over several lines", "1 4\n6\n8", "2 3 4 5", {2, 2, 2, 3, 3, 4, 4, 5}},
      {"every code", "1 2 3 4 5 6 7 8", "1 2 3 4 5 6 7 8", {1, 2, 3, 4, 5, 6, 7, 8}},
      {"first listed code right after the smallest", "2 8", "2 3", {0, 2, 2, 2, 2, 2, 2, 3}},
      {"first listed code is not the smallest", "4 8", "2 3", {2, 2, 2, 2, 2, 2, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SiltingSection section;
    section.codes = c.codes;
    section.pauses = c.pauses;
    auto model = buildOk(section);
    // Ranks count from 1 and the expected values from 0, hence the shift by one.
    for (int r = 1; r <= 8; ++r) {
      EXPECT_EQ(model->minimumRainPause(r), c.expected[static_cast<std::size_t>(r - 1)]) << r;
    }
    model->deleteModule();
  }
}

// Each case spoils one part of a section that is otherwise valid, so the error can come only from
// that part. Faults in the subbasin groups give code 10; faults in the statistics lines and the
// method parameters give 17. The message has to name the item: code[1] is the second code, counted
// from 0, whereas RainPause[8] carries the subbasin code the pause belongs to.
TEST_F(SiltingUpTest, SetUpErrors) {
  struct Case {
    const char* name;
    std::function<void(SiltingSection&)> edit;
    int code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"unknown subbasin code", [](SiltingSection& s) { s.codes = "1 9"; }, 10,
       "error! there is no code 9 ("},
      {"unreadable code", [](SiltingSection& s) { s.codes = "1 x"; }, 10,
       "error reading code[1] for SiltingUpModel"},
      {"unreadable rain pause", [](SiltingSection& s) { s.pauses = "2 x"; }, 10,
       "error reading RainPause[8] for SiltingUpModel (minimum rainpause)"},
      {"statistics line without code",
       [](SiltingSection& s) { s.statistics = "sdisp.sta\nqdsu.sta 2001\n"; }, 17,
       "name of the statistics for silting disposition SDISP"},
      // The first statistics line, read whole to tell it from the method,
      // takes its code as every statistics line does.
      {"a statistics code that is no number",
       [](SiltingSection& s) { s.statistics = "sdisp.sta abc\nqdsu.sta 2001\n"; }, 17,
       "(name of the statistics for silting disposition SDISP): the text found there is "
       "\"abc\""},
      {"a statistics code of 20x1",
       [](SiltingSection& s) { s.statistics = "sdisp.sta 20x1\nqdsu.sta 2001\n"; }, 17,
       "(name of the statistics for silting disposition SDISP): the value 20x1 is out of range"},
      {"method 2 with a parameter missing",
       [](SiltingSection& s) {
         s.methodLine = "2\n";
         // Three values fill A, B and C, so reading stops at the fourth, D.
         s.tail = "1\n2\n3\n";
       },
       17, "parameter D for method 2 (I_inf)"},
      {"a negative rain pause", [](SiltingSection& s) { s.pauses = "2 -1e30"; }, 10,
       "(RainPause[8]): the value -1e+30 is out of range; accepted are values from 0 to 366 d"},
      {"an exponent of method 2 beyond 10",
       [](SiltingSection& s) {
         s.methodLine = "2\n";
         // The other seven values are those of the built-in method, so only the third one, C, can
         // be rejected.
         s.tail = "65\n12.2\n1e30\n-0.64\n0.013\n-1.03\n0.7\n-0.19\n";
       },
       17,
       "(parameter C for method 2 (I_inf)): the value 1e+30 is out of range; accepted are values "
       "from -10 to 10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SiltingSection section;
    c.edit(section);
    int error = 0;
    auto model = build(section, error);
    EXPECT_EQ(error, c.code);
    EXPECT_TRUE(halvo_test::contains(diagnostics.text(), c.message)) << diagnostics.text();
    // Read errors and unknown codes in the groups also name the grouping; a value out of range is
    // reported by its own message with the accepted limits, so it is left out here.
    if (c.code == 10 && c.message.find("out of range") == std::string::npos) {
      EXPECT_TRUE(halvo_test::contains(diagnostics.text(), "for groups of subbasins"));
    }
    // A failed set-up leaves none of its grids registered.
    EXPECT_EQ(registered("RainPause"), nullptr);
  }
}

// The blocks run in order on one registry. Each of the first two changes it to provoke an error
// and then restores it, since the following blocks would otherwise fail for the wrong reason.
TEST_F(SiltingUpTest, RequiredGridsAndTheSection) {
  {
    SCOPED_TRACE("glacier grids");
    // The grid holds only zeros: its presence in the registry is enough to refuse the model,
    // whatever its values.
    addGrid("GlacierCodes", std::vector<double>(8, 0.0));
    int error = 0;
    auto model = build(SiltingSection{}, error);
    EXPECT_EQ(error, 2);
    EXPECT_TRUE(halvo_test::contains(
        diagnostics.text(), "Silting-Up module cannot be used when glacier model is active"));
    for (int i = 1; i < MAX_GRIDS; ++i) {
      if (registry[i].internalName == "GlacierCodes") registry[i] = GridRegistryEntry{};
    }
  }
  {
    SCOPED_TRACE("no surface storage grid");
    for (int i = 1; i < MAX_GRIDS; ++i) {
      if (registry[i].internalName == "SurfStorSiltingUp") registry[i] = GridRegistryEntry{};
    }
    int error = 0;
    auto model = build(SiltingSection{}, error);
    EXPECT_EQ(error, 33);
    addGrid("SurfStorSiltingUp", std::vector<double>(8, 0.0));
  }
  {
    SCOPED_TRACE("section missing");
    // The control file is written and the model constructed by hand here, because build() would
    // write a [SiltingUpModel] section into the file.
    halvo_test::writeTextFile(settings.controlFilePath, "[other]\n1\n60\n");
    halvo_test::WorkingDirectory here(dir.path());
    int error = 0;
    siltingupclass model(error, diagnostics.get(), &statistics, statistics.size(),
                         "SiltingUpModel", settings);
    EXPECT_EQ(error, 17);
  }
  {
    SCOPED_TRACE("switched off: nothing read, nothing registered");
    SiltingSection section;
    section.head = "0\n60\n";
    // This text is no valid code list, so set-up can succeed only if a switched-off model stops
    // reading before it.
    section.codes = "not read";
    auto model = buildOk(section);
    EXPECT_FALSE(model->isActive());
    EXPECT_EQ(registered("DirectRunoffSiltingUp"), nullptr);
    // The run may still call a switched-off model, which has to return without touching grids it
    // never registered.
    step(*model);
  }
}

// Expressions are cut at each ';' and stripped of blanks and tabs, so text after the last ';' is
// dropped. The codes tell how far the search came: 402 when no keyword was found at the start of a
// line before an empty line or the end, 400 when no opening bracket follows the keyword, 401 when
// the closing one is not found. A closing bracket counts only if its line ends with a line feed.
TEST_F(SiltingUpTest, ExpressionBlock) {
  struct Case {
    const char* name;
    std::string block;
    int code;  // 0: found
    std::vector<std::string> expressions;
  };
  const std::vector<Case> cases = {
      {"bracket on the next line, blanks removed",
       "SiltingUpExpressions\n{\n  Z = K * 2 ;\n\tW=1;V = 3;\n}\n", 0, {"Z=K*2", "W=1", "V=3"}},
      {"all on the keyword line", "SiltingUpExpressions { V = 1; }\n", 0, {"V=1"}},
      {"the last expression without ';' is lost",
       "SiltingUpExpressions {\nV = 1;\nZ = 2\n}\n", 0, {"V=1"}},
      {"other lines before the block", "something\nSiltingUpExpressions {V=1;}\n", 0, {"V=1"}},
      {"a block without ';' is skipped",
       "SiltingUpExpressions { }\nSiltingUpExpressions { V=2; }\n", 0, {"V=2"}},
      {"no opening bracket", "SiltingUpExpressions\nV = 1;\n}\n", 400, {}},
      {"no closing bracket", "SiltingUpExpressions {\nV = 1;\n", 401, {}},
      {"closing bracket on the last line without line feed", "SiltingUpExpressions {\nV=1; }",
       401, {}},
      {"blank before the keyword", " SiltingUpExpressions { V=1; }\n", 402, {}},
      {"an empty line before the block", "\nSiltingUpExpressions { V=1; }\n", 402, {}},
      {"no block at all", "", 402, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SiltingSection section;
    // Method 3 is the one that takes its formulas from the block.
    section.methodLine = "3\n";
    section.tail = c.block;
    int error = -1;
    auto model = build(section, error);
    EXPECT_EQ(error, c.code) << diagnostics.text();
    // Only a block that was found leaves a model with expressions to compare and to close.
    if (c.code == 0) {
      EXPECT_EQ(model->expressionList(), c.expressions);
      model->deleteModule();
    }
  }
  // The last three cases all end in 402, so one look after the loop covers the message.
  EXPECT_TRUE(halvo_test::contains(
      diagnostics.text(),
      "no SiltingUpExpressios found (at least X, Y and Z must be initialized) in control file"));
}

// With steps of 60 minutes, 80 mm is also 80 mm/h and lies in the constant part of the energy
// curve. The model takes the runoff out of the water input grid itself, so precipitation holds the
// remaining input after a step and must be set again before the next one.
TEST_F(SiltingUpTest, HeavyRainSealsTilledSoilOnly) {
  auto model = buildOk(SiltingSection{});
  GridMatrix runoff = registered("DirectRunoffSiltingUp");
  GridMatrix energy = registered("KineticEnergy");
  GridMatrix tillage = registered("TimeSinceLastSoilTillage");
  GridMatrix dispositionGrid = registered("SiltingUpDisposition");
  GridMatrix pause = registered("RainPause");
  ASSERT_NE(runoff, nullptr);

  for (int c = 1; c <= 4; ++c) {
    precipitation[1][c] = 80.0;
    precipitation[2][c] = 80.0;
  }
  // The energy drops to 1133.2 J/m2, which leaves a capacity of 4.37183 + 60.62817 * exp(-1.32353)
  // = 20.51 mm. About 59.5 mm run off here, against 71.3 mm on bare soil.
  cover[1][4] = 0.5;  // half the energy reaches the soil
  step(*model);
  for (int c = 1; c <= 3; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(tillage[1][c], 10.0);
    EXPECT_NEAR(dispositionGrid[1][c], kDisposition, 5e-9);
    EXPECT_NEAR(energy[1][c], kStormEnergy, 1e-9);
    EXPECT_NEAR(runoff[1][c], 80.0 - kStormCapacity, 5e-5);
    EXPECT_NEAR(precipitation[1][c], kStormCapacity, 5e-5);
    EXPECT_EQ(pause[1][c], 0.0);
  }
  EXPECT_NEAR(energy[1][4], kStormEnergy / 2.0, 1e-9);
  EXPECT_LT(runoff[1][4], runoff[1][1]);
  for (int c = 1; c <= 4; ++c) {
    SCOPED_TRACE(c);
    // Grassland without tillage: nothing seals, all water stays input.
    EXPECT_EQ(tillage[2][c], 0.0);
    EXPECT_EQ(energy[2][c], 0.0);
    EXPECT_EQ(runoff[2][c], 0.0);
    EXPECT_EQ(precipitation[2][c], 80.0);
  }

  // A dry hour: the event goes on, nothing runs off.
  for (int c = 1; c <= 4; ++c) precipitation[1][c] = 0.0;
  // One dry hour is 1/24 day, far below the minimum pause of 2 days, so the energy gathered so far
  // must stay.
  step(*model);
  EXPECT_NEAR(energy[1][1], kStormEnergy, 1e-9);
  EXPECT_EQ(runoff[1][1], 0.0);
  EXPECT_NEAR(pause[1][1], 1.0 / 24.0, 1e-15);
  model->deleteModule();
}

// 24 mm in 12 hours are 2 mm/h, which bring 24 * (11.89 + 8.73 log10 2) = 348.4 J/m2 per step.
// Every step without rain adds half a day to the pause; energy is kept through 0.5, 1 and 1.5 days
// and is cleared when the pause equals the minimum, not only once it exceeds it.
TEST_F(SiltingUpTest, RainPauseEndsTheEvent) {
  // Steps of 12 h and a minimum pause of 2 days (subbasin 1) or 3 days (8).
  SiltingSection section;
  section.head = "1\n720\n";
  auto model = buildOk(section);
  GridMatrix energy = registered("KineticEnergy");
  GridMatrix pause = registered("RainPause");
  precipitation[1][1] = 24.0;  // 2 mm/h
  step(*model);
  const double event = energy[1][1];
  ASSERT_GT(event, 0.0);
  // Set again because the step before may have lowered the grid by its runoff.
  precipitation[1][1] = 24.0;
  step(*model);
  EXPECT_DOUBLE_EQ(energy[1][1], 2.0 * event);  // the same event goes on
  precipitation[1][1] = 0.6;  // 0.05 mm/h counts as a pause
  for (double expectedPause : {0.5, 1.0, 1.5}) {
    step(*model);
    EXPECT_EQ(pause[1][1], expectedPause);
    EXPECT_DOUBLE_EQ(energy[1][1], 2.0 * event);
    // Only the first of the three steps has the weak rain of 0.05 mm/h; the others are fully dry,
    // and both kinds must lengthen the pause alike.
    precipitation[1][1] = 0.0;
  }
  step(*model);  // the pause reaches 2 days: the event is over
  EXPECT_EQ(pause[1][1], 2.0);
  EXPECT_EQ(energy[1][1], 0.0);
  model->deleteModule();
}

// Method 3 with the expressions of the built-in formulas gives the results
// of method 1.
const char* const kBuiltInExpressions =
    "SiltingUpExpressions\n"
    "{\n"
    "  Iinf = 12.2 * K^0.52 * (100*L)^-0.64;\n"
    "  Z = 0.013 * (100*L)^-1.03 * K^0.7 * (O + (O = 0))^-0.19 * (O > 0);\n"
    "  W = (P >= 76.2) * 28.33\n"
    "      + (P > 0.05) * (P < 76.2) * (11.89 + 8.73 * log10(P + (P <= 0.05)));\n"
    "  V = (Iinf + (65 - Iinf) * exp(-Z * Q)) * R / 60;\n"
    "}\n";

// In the expressions a comparison yields 1 or 0 and so works as a switch between branches. All
// branches are still evaluated, hence the guards: O + (O = 0) turns a zero base into 1 before the
// negative power, and P + (P <= 0.05) keeps the logarithm away from 0, while the factors (O > 0)
// and (P > 0.05) then cancel the result. R / 60 turns the hourly capacity into that of the step.
TEST_F(SiltingUpTest, ExpressionsReproduceTheBuiltInMethod) {
  std::vector<std::vector<double>> results[2];
  for (int variant = 0; variant < 2; ++variant) {
    SiltingSection section;
    if (variant == 1) {
      section.methodLine = "3\n";
      section.tail = kBuiltInExpressions;
    }
    auto model = buildOk(section);
    // The four rains run as one sequence, so energy carries over between steps. The top row gets a
    // quarter to the whole of each: 20, 40, 60 and 80 mm/h first, which covers the logarithmic and
    // the constant part; the third step is a pause.
    for (double rain : {80.0, 5.0, 0.0, 30.0}) {
      for (int c = 1; c <= 4; ++c) {
        precipitation[1][c] = rain * c / 4.0;
        precipitation[2][c] = rain;
      }
      step(*model);
      // Taken after the step, this is the input left over once the runoff is gone; the three grids
      // are appended in a fixed order, so equal positions in both variants mean the same cell and
      // quantity.
      std::vector<double> values = cells(precipitation);
      for (const char* name : {"DirectRunoffSiltingUp", "KineticEnergy", "SiltingUpDisposition"}) {
        const std::vector<double> grid = cells(registered(name));
        values.insert(values.end(), grid.begin(), grid.end());
      }
      results[variant].push_back(values);
    }
    model->deleteModule();
  }
  ASSERT_EQ(results[0].size(), results[1].size());
  for (std::size_t s = 0; s < results[0].size(); ++s) {
    for (std::size_t i = 0; i < results[0][s].size(); ++i) {
      // Adding 1 to the magnitude keeps the tolerance above zero where the expected value is 0.
      EXPECT_NEAR(results[1][s][i], results[0][s][i], 1e-9 * (1.0 + std::fabs(results[0][s][i])))
          << "step " << s << " value " << i;
    }
  }
}

TEST_F(SiltingUpTest, ExpressionResults) {
  {
    // Without V the capacity counts as 0, so the whole 3 mm leave the tilled cells, while the
    // untilled row keeps its water. Z and W are used as given: disposition 1, energy 3 * 20 = 60
    // J/m2.
    SCOPED_TRACE("no capacity expression: all surface water of tilled cells runs off");
    SiltingSection section;
    section.methodLine = "3\n";
    section.tail = "SiltingUpExpressions { Z = 1; W = 20; }\n";
    auto model = buildOk(section);
    for (int c = 1; c <= 4; ++c) precipitation[1][c] = precipitation[2][c] = 3.0;
    step(*model);
    GridMatrix runoff = registered("DirectRunoffSiltingUp");
    EXPECT_EQ(runoff[1][1], 3.0);
    EXPECT_EQ(precipitation[1][1], 0.0);
    EXPECT_EQ(runoff[2][1], 0.0);
    EXPECT_EQ(registered("SiltingUpDisposition")[1][1], 1.0);
    EXPECT_EQ(registered("KineticEnergy")[1][1], 3.0 * 20.0);
    model->deleteModule();
  }
  {
    SCOPED_TRACE("a failing expression stops the run");
    SiltingSection section;
    section.methodLine = "3\n";
    section.tail = "SiltingUpExpressions { Z = 1; V = foo(1); }\n";
    auto model = buildOk(section);
    // An unknown function passes the set-up, which only collects the expressions; it shows up in
    // the first step, as a thrown code and not through the error argument.
    EXPECT_EQ(halvo_test::thrownCode([&] { step(*model); }), 403);
    EXPECT_TRUE(halvo_test::contains(
        diagnostics.text(),
        "in instance SiltingUpModel\nexpression V=foo(1) could not be parsed correctly. Parser "
        "message: Error: Unknown function foo (col 9)"))
        << diagnostics.text();
    model->deleteModule();
  }
}

// Per cell and step: water input before = water input after + direct
// runoff; over random rain on tilled and untilled cells.
TEST_F(SiltingUpTest, WaterBalanceOfEveryCell) {
  auto model = buildOk(SiltingSection{});
  GridMatrix runoff = registered("DirectRunoffSiltingUp");
  std::mt19937 random(7);
  std::uniform_real_distribution<double> rain(0.0, 120.0);
  std::bernoulli_distribution dry(0.3);
  double totalRunoff = 0.0;
  for (int hour = 0; hour < 48; ++hour) {
    std::vector<double> before;
    for (int r = 1; r <= 2; ++r) {
      for (int c = 1; c <= 4; ++c) {
        precipitation[r][c] = dry(random) ? 0.0 : rain(random);
        // Kept before the step, because the model overwrites the grid with the remaining input.
        before.push_back(precipitation[r][c]);
      }
    }
    // Hours 0 to 23 fall on 20 April and 24 to 47 on 21 April, so the time since tillage moves
    // from 10 to 11 days within the run.
    step(*model, 20 + hour / 24);
    std::size_t i = 0;
    for (int r = 1; r <= 2; ++r) {
      for (int c = 1; c <= 4; ++c, ++i) {
        EXPECT_NEAR(precipitation[r][c] + runoff[r][c], before[i], 1e-12 * (1.0 + before[i]));
        EXPECT_GE(runoff[r][c], 0.0);
        EXPECT_GE(precipitation[r][c], 0.0);
        totalRunoff += runoff[r][c];
      }
    }
  }
  EXPECT_GT(totalRunoff, 0.0);  // the balance was tested with runoff
  model->deleteModule();
}

}  // namespace

namespace {

// A tracer that stays with the water (mass kept in the store) and one that
// evaporates (concentration kept), both brought by the rain.
TEST_F(SiltingUpTest, TracersLeaveWithTheRunoffWithoutLosingMass) {
  // Definitions and input grids count tracers from 1, so entry 0 stays unused. Each cell receives
  // 80 mm at concentration 2, a mass of 160, which must be split between the store and the runoff.
  // Where nothing runs off, the whole 160 stay stored.
  auto model = buildOk(SiltingSection{});
  TracerDefinition definitions[3];
  for (int i = 1; i <= 2; ++i) {
    definitions[i] = tracerInFolder(i);
    definitions[i].maxConc = 1000.0;
  }
  definitions[2].evaporating = 1;
  addGrid("concflux_tracer_1_input", std::vector<double>(8, 2.0));
  addGrid("concflux_tracer_2_input", std::vector<double>(8, 3.0));
  int error = -1;
  model->createTracerGrids(error, 2, definitions, &statistics, 200);
  ASSERT_EQ(error, 0) << diagnostics.text();

  for (int c = 1; c <= 4; ++c) precipitation[1][c] = precipitation[2][c] = 80.0;
  step(*model);
  GridMatrix runoff = registered("DirectRunoffSiltingUp");
  GridMatrix stored = registered("concstor_tracer_1_SiltingUpModel");
  GridMatrix leaving = registered("concflux_tracer_1_SiltingUpModel");
  GridMatrix evaporatingLeaving = registered("concflux_tracer_2_SiltingUpModel");
  ASSERT_NE(stored, nullptr);
  ASSERT_NE(evaporatingLeaving, nullptr);
  for (int r = 1; r <= 2; ++r) {
    for (int c = 1; c <= 4; ++c) {
      SCOPED_TRACE(std::to_string(r) + " " + std::to_string(c));
      // Mass brought = mass kept + mass leaving with the runoff.
      EXPECT_NEAR(stored[r][c] + leaving[r][c] * runoff[r][c], 80.0 * 2.0, 1e-9);
      if (r == 1) {
        EXPECT_GT(leaving[r][c], 0.0);
        // The evaporating tracer leaves at exactly the concentration of the rain.
        EXPECT_EQ(evaporatingLeaving[r][c], 3.0);
      } else {
        EXPECT_EQ(leaving[r][c], 0.0);  // no runoff from grassland
      }
    }
  }

  // A tracer without an input grid: 33.
  TracerDefinition three[4];
  // Entry 3 is a copy of the first tracer under another name; no concflux_tracer_3_input grid was
  // added, and that alone makes the set-up fail.
  for (int i = 1; i <= 3; ++i) three[i] = definitions[i < 3 ? i : 1];
  three[3].name = "tr3";
  // The grids of the first two tracers are released before the set is created again with three,
  // and once more after the failed attempt.
  model->releaseTracerGrids();
  model->createTracerGrids(error, 3, three, &statistics, 200);
  EXPECT_EQ(error, 33);
  model->releaseTracerGrids();
  model->deleteModule();
}

}  // namespace
