// The sub-models the run set-up creates, while they are placeholders: each
// reads the head of its own section through the sub-model base, so a
// missing required section stops the run and a switched-off sub-model stays
// off. These tests go with the placeholders they check.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/grid_registry.h"
#include "core/submodel.h"
#include "output/data_assimilation.h"
#include "output/point_series_output.h"
#include "support/test_support.h"

namespace {

using Factory = std::function<std::unique_ptr<teilmodellklasse>(
    int& error, DiagnosticsStream*, const std::string& name, const SubmodelSettings&)>;

// Adapts a sub-model whose constructor takes exactly these six arguments to the common Factory
// signature, so the tests can build every type through one call. The caller's error variable is
// passed on by reference, which is how a constructor's result gets back to the test.
template <class T>
Factory plain() {
  return [](int& error, DiagnosticsStream* d, const std::string& name,
            const SubmodelSettings& s) -> std::unique_ptr<teilmodellklasse> {
    return std::make_unique<T>(error, d, nullptr, 200, name, s);
  };
}

// The section text serves twice: as the bracketed heading in the control file and as the name
// handed to the factory.
struct Placeholder {
  std::string section;
  Factory make;
  // Picks the error expected when the section is missing: 17 if true, 0 if false.
  bool sectionRequired;
};

std::vector<Placeholder> placeholders() {
  return {
      {"special_output", plain<SpecialOutputClass>(), false},
      {"data_assimilation",
       [](int& error, DiagnosticsStream* d, const std::string& name, const SubmodelSettings& s)
           -> std::unique_ptr<teilmodellklasse> {
         // This constructor takes two more pointers than plain() passes, hence its own lambda.
         return std::make_unique<data_assimilation>(error, d, nullptr, 200, name, s, nullptr,
                                                    nullptr);
       },
       false},
  };
}

class SubmodelPlaceholders : public ::testing::Test {
 protected:
  SubmodelPlaceholders()
      : diagnostics_(std::make_unique<DiagnosticsStream>(console_, dir_.file("diag.xml"),
                                                         kLevelDebug)) {
    settings_.controlFilePath = dir_.file("run.ctl");
    settings_.gridRegistry = &registry_;
    settings_.zoneIndexByCode = zoneIndexByCode_;
    settings_.progressInterval = 1;
  }

  // Declaration order matters: diagnostics_ is built from dir_ and console_, so both must come
  // before it and outlive it.
  halvo_test::TempDir dir_;
  std::ostringstream console_;
  std::unique_ptr<DiagnosticsStream> diagnostics_;
  GridRegistry registry_;
  int zoneIndexByCode_[2] = {0, 1};
  // Refers to registry_ and zoneIndexByCode_ of this fixture, so it must not be used beyond the
  // fixture's life.
  SubmodelSettings settings_;
};

TEST_F(SubmodelPlaceholders, MissingSectionStopsARequiredSubmodelAndLeavesAnOptionalOneOff) {
  halvo_test::writeTextFile(settings_.controlFilePath, "[some_other_section]\n1\n1440\n");
  for (const auto& p : placeholders()) {
    SCOPED_TRACE(p.section);
    console_.str("");
    // Starts at a value that neither outcome uses, so a constructor that never sets error fails
    // the check.
    int error = -1;
    auto model = p.make(error, diagnostics_.get(), p.section, settings_);
    EXPECT_EQ(error, p.sectionRequired ? 17 : 0);
    EXPECT_NE(console_.str().find("error in control file, [" + p.section + "]; (EOF)not found!"),
              std::string::npos)
        << console_.str();
    if (!p.sectionRequired) {
      // Asserts rather than expects, because the next line dereferences the pointer.
      ASSERT_NE(model, nullptr);
      EXPECT_EQ(model->getFlowControl(), 0);
    }
  }
}

TEST_F(SubmodelPlaceholders, SectionHeadSwitchesEachOnOrOffAndLeavesTheFileClosed) {
  for (int flowControl : {0, 1}) {
    std::string content;
    for (const auto& p : placeholders()) {
      // For special_output switched on this gives "[special_output]", "1 flow", "1440 minutes".
      // All sections share one file, so each sub-model has to find its own.
      content += "[" + p.section + "]\n" + std::to_string(flowControl) + " flow\n1440 minutes\n";
    }
    halvo_test::writeTextFile(settings_.controlFilePath, content);
    for (const auto& p : placeholders()) {
      SCOPED_TRACE(p.section + " " + std::to_string(flowControl));
      int error = -1;
      auto model = p.make(error, diagnostics_.get(), p.section, settings_);
      ASSERT_EQ(error, 0) << console_.str();
      EXPECT_EQ(model->getFlowControl(), flowControl);
      // The interval is expected even with flow control 0, so a switched-off head is still read
      // past its first line.
      EXPECT_EQ(model->getTimeInterval(), 1440);
      EXPECT_FALSE(model->hasOpenSection());
    }
  }
}

}  // namespace
