/*
 * Prepares the small basin and drives the silting-up model on it. The constructor puts the land
 * uses and grids into the settings and the registry. From there build writes the control file and
 * constructs the model from it, buildOk also expects success, and step runs a single time step at
 * hour 1. A model has to be built without error before it is stepped.
 */
#include "silting_up_fixture.h"

#include "support/test_support.h"

namespace silting_test {

namespace {

// A land use whose residue coverage is 0 all year; with `tillageDays` (days
// of the year) or without tillage.
LanduseRecord landuse(int code, const std::vector<int>& tillageDays) {
  LanduseRecord e;
  e.code = code;
  e.method = kLanduseVariableDayCount;
  e.fixpointCount = 2;
  e.JulDays = {-1, 1, 365};
  e.shiftedDays = e.JulDays;
  e.SR_ResidCovrg = {0.0, 0.0, 0.0};
  e.AltDep = {0.0, 0.0, 0.0};
  e.nFactor = {kNotGivenNFactor, kNotGivenNFactor, kNotGivenNFactor};
  const int m = static_cast<int>(tillageDays.size());
  e.soilTillageCount = m;
  if (m == 0) {
    e.SoilTillage = {-9999};
  } else {
    e.SoilTillage.assign(tillageDays.size() + 1, 0);
    for (std::size_t i = 1; i <= tillageDays.size(); ++i) e.SoilTillage[i] = tillageDays[i - 1];
    // Slot 0 is the last tillage moved back by 366 days, for days before the year's first tillage:
    // {100, 250} becomes {-116, 100, 250}, so day 50 lies 166 days after a tillage.
    e.SoilTillage[0] = e.SoilTillage[static_cast<std::size_t>(m)] - 366;
  }
  return e;
}

}  // namespace

SiltingUpTest::SiltingUpTest() {
  landuses.emplace_back();
  landuses[0].code = 2;
  landuses.push_back(landuse(1, {100, 250}));
  landuses.push_back(landuse(2, {}));
  // The settings get a raw pointer into the vector, so this follows the last push_back, which
  // could still move the records.
  settings.landuseTable = landuses.data();
  addGrid("landuse1", {1, 1, 1, 1, 2, 2, 2, 2});
  cover = addGrid("vegetation_coverage_degree1", std::vector<double>(8, 0.0));
  surfaceStorage = addGrid("SurfStorSiltingUp", std::vector<double>(8, 0.0));
  for (int i = 1; i < MAX_GRIDS; ++i) {
    if (registry[i].internalName == "precipitation") precipitation = registry[i].data;
  }
}

std::unique_ptr<siltingupclass> SiltingUpTest::build(const SiltingSection& section, int& error) {
  halvo_test::writeTextFile(settings.controlFilePath, section.text());
  halvo_test::WorkingDirectory here(dir.path());
  error = -1;
  auto model = std::make_unique<siltingupclass>(error, diagnostics.get(), &statistics,
                                                statistics.size(), "SiltingUpModel", settings);
  if (error == 0) model->selectWaterInputGrid(false);
  return model;
}

std::unique_ptr<siltingupclass> SiltingUpTest::buildOk(const SiltingSection& section) {
  int error = -1;
  auto model = build(section, error);
  EXPECT_EQ(error, 0) << diagnostics.text();
  return model;
}

void SiltingUpTest::step(siltingupclass& model, int day, int month, int year) {
  halvo_test::WorkingDirectory here(dir.path());
  model.runTimeStep(1, day, month, year);
}

}  // namespace silting_test
