// The list of section headers the programs know (knownSectionHeaders, by
// which a misspelt header is named) kept in step with the readers: the set-up
// of each example looks for its sections, and every header a reader looks
// for is on the list, and every header on the list is looked for by a
// reader of one of the examples, or of a switch they leave off.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/modell_application.h"
#include "app/topmodel_application.h"
#include "core/control_file_handle.h"
#include "core/control_file_sections.h"
#include "support/captured_diagnostics.h"
#include "support/test_support.h"

namespace {

// The headers the readers of the set-up of `control` in the copy of an
// example at `folder` looked for (the run is set up in this process).
template <class Application>
std::set<std::string> headersLookedFor(const std::filesystem::path& folder,
                                       const std::string& control) {
  const halvo_test::WorkingDirectory cwd(folder);
  halvo_test::CapturedDiagnostics diagnostics;
  std::vector<std::string> arguments = {"program", control};
  std::vector<char*> pointers;
  for (std::string& a : arguments) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  auto application = std::make_unique<Application>();
  const int code = halvo_test::thrownCode(
      [&] { application->init(diagnostics.get(), 2, pointers.data(), 1); });
  EXPECT_EQ(code, -1) << diagnostics.text();
  // The examples' set-up names no misspelt, repeated or unread section.
  EXPECT_FALSE(diagnostics.hasEntry(kLevelWarning, "")) << diagnostics.text();
  const std::string copy = application->settings.controlFilePath;
  std::set<std::string> headers = sectionsSearched(copy);
  application.reset();
  forgetControlFileReading(copy);
  return headers;
}

// Looked for only under a switch that no example turns on.
const std::set<std::string> kHeadersOfSwitchesLeftOff = {
    "[LayeredSnowProperties]",  // layered snow of the soil model ([LayeredSnowModel] 1)
    "[permafrost]",             // the permafrost grids among the standard grids
};

TEST(KnownSectionHeaders, AreTheHeadersTheReadersOfTheExamplesLookFor) {
  halvo_test::TempDir small;
  halvo_test::copyExampleBasin(small.path());
  std::filesystem::create_directories(small.path() / "output_topmodel");
  halvo_test::TempDir glacier;
  halvo_test::copyGlacierExample(glacier.path());
  const std::set<std::string> runs[] = {
      headersLookedFor<ModellApplication>(small.path(), halvo_test::kControl),
      headersLookedFor<TopmodelApplication>(small.path(), halvo_test::kTopmodelControl),
      headersLookedFor<ModellApplication>(glacier.path(), "glacier_basin.ctl")};
  std::set<std::string> lookedFor;
  for (const std::set<std::string>& run : runs) {
    EXPECT_GT(run.size(), 25u);
    for (const std::string& header : run) {
      EXPECT_TRUE(isKnownSectionHeader(header)) << header << " is looked for but not known";
      lookedFor.insert(header);
    }
  }
  for (const char* header : knownSectionHeaders()) {
    EXPECT_TRUE(lookedFor.count(header) > 0 || kHeadersOfSwitchesLeftOff.count(header) > 0)
        << header << " is known but no reader of the examples looks for it";
  }
  for (const std::string& header : kHeadersOfSwitchesLeftOff) {
    EXPECT_EQ(lookedFor.count(header), 0u) << header << " is looked for: take it off the list";
  }
}

}  // namespace
