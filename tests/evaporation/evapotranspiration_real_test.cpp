// Snow evaporation, the total evapotranspiration and the TOPMODEL reduction
// on the 2 x 3 test basin, cell (1,1).

#include <gtest/gtest.h>

#include "core/hru_record.h"
#include "et_model_fixture.h"
#include "evaporation/evapotranspiration_formulas.h"

namespace {

using et_test::EtModelTest;

TEST_F(EtModelTest, SnowEvaporatesFromThePotentialValuesByMethod) {
  struct Case {
    int snowMethod;
    double glacierFraction;
    double evrs, etp, evap, snowLeft;
  };
  // Snow 3 mm, ETP 2, EVAP 0.5.
  const Case cases[] = {
      {1, 0.0, 2.5, 0.0, 0.0, 0.5},
      {6, 0.0, 0.0, 0.0, 0.0, 3.0},  // suppressed under snow, nothing evaporates
      {1, 1.0, 0.0, 2.0, 0.5, 3.0},  // wholly glacier: only the glacier part runs
  };
  GridMatrix snow = addGrid("snowstorage_solid", 0.0);
  GridMatrix glacier = addGrid("GlacierizedCells", 0.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.snowMethod);
    auto model = build(et_test::EtSection{});
    model->setSnowModelData(snow);
    model->setSnowModelMethod(c.snowMethod);
    snow[1][1] = 3.0;
    glacier[1][1] = c.glacierFraction;
    model->potTranspiration[1][1][1] = 2.0;
    model->potentialEvaporation[1][1] = 0.5;
    model->computeSnowEvaporation(24, 1, 1, 2003);
    EXPECT_DOUBLE_EQ(model->snowEvaporation[1][1], c.evrs);
    EXPECT_DOUBLE_EQ(model->potTranspiration[1][1][1], c.etp);
    EXPECT_DOUBLE_EQ(model->potentialEvaporation[1][1], c.evap);
    EXPECT_DOUBLE_EQ(snow[1][1], c.snowLeft);
    model->deleteModule();
  }
}

// With response units, cell (1,2) belongs to the unit of master cell (1,1):
// it takes the master's snow evaporation, snow storage and potential values.
TEST_F(EtModelTest, ResponseUnitCellsTakeTheirMastersSnowEvaporation) {
  GridMatrix snow = addGrid("snowstorage_solid", 7.0);
  GridMatrix units = addGrid("HydrologicResponseUnits", 1.0);
  GridMatrix masters = addGrid("MasterHydrologicResponseUnits", et_test::N);
  masters[1][1] = 1.0;
  HruList list;
  list.reset();
  list.append(HruRecord{1, "unit 1", 1, 1, false});
  auto model = build(et_test::EtSection{});
  model->spinUpSwitch = 1;
  model->hruList = &list.pointers;
  model->hruGrid = units;
  model->masterHruGrid = masters;
  model->setSnowModelData(snow);
  model->setSnowModelMethod(1);
  snow[1][1] = 3.0;
  for (int c = 1; c <= 2; ++c) {
    model->potTranspiration[1][1][c] = 2.0;
    model->potentialEvaporation[1][c] = 0.5;
  }
  model->computeSnowEvaporation(24, 1, 1, 2003);
  for (int c = 1; c <= 2; ++c) {
    SCOPED_TRACE(c);
    EXPECT_DOUBLE_EQ(model->snowEvaporation[1][c], 2.5);
    EXPECT_DOUBLE_EQ(snow[1][c], 0.5);
    EXPECT_DOUBLE_EQ(model->potTranspiration[1][1][c], 0.0);
    EXPECT_DOUBLE_EQ(model->potentialEvaporation[1][c], 0.0);
  }
  model->deleteModule();
}

TEST_F(EtModelTest, GlacierPartEvaporatesFromTheGlacierSnowStore) {
  GridMatrix snow = addGrid("snowstorage_solid", 0.0);
  addGrid("GlacierizedCells", 1.0);
  GridMatrix glacierEvaporation = addGrid("SnowEvaporation_onGlacier", 0.0);
  GridMatrix glacierSnow = addGrid("SolidSnowStorage_onGlacier", 3.0);
  auto model = build(et_test::EtSection{});
  model->setSnowModelData(snow);
  model->setSnowModelMethod(1);
  model->potTranspiration[1][1][1] = 2.0;
  model->potentialEvaporation[1][1] = 0.5;
  model->computeSnowEvaporation(24, 1, 1, 2003);
  EXPECT_DOUBLE_EQ(glacierEvaporation[1][1], 2.5);
  EXPECT_DOUBLE_EQ(glacierSnow[1][1], 0.5);
  EXPECT_DOUBLE_EQ(model->potTranspiration[1][1][1], 2.0);
}

TEST_F(EtModelTest, TotalSumsInterceptionSnowSoilAndTranspiration) {
  auto model = build(et_test::EtSection{});
  model->beginRealETStep(24, 1, 1, 2003);
  model->realTranspiration[0][1][1] = 1.0;  // as a soil model without interception leaves it
  model->realTranspiration[1][1][1] = 0.7;
  model->realEvaporation[1][1] = 0.2;
  model->snowEvaporation[1][1] = 0.3;
  model->computeTotalEvapotranspiration(24, 1, 1, 2003);
  EXPECT_DOUBLE_EQ(model->realTranspiration[0][1][1], 1.3);
  GridMatrix interception = addGrid("interception_evaporation0", 0.4);
  (void)interception;
  model->beginRealETStep(24, 2, 1, 2003);
  model->computeTotalEvapotranspiration(24, 2, 1, 2003);
  EXPECT_DOUBLE_EQ(model->realTranspiration[0][1][1], 0.4 + 0.3 + 0.2 + 0.7);
}

TEST_F(EtModelTest, TopmodelReductionBySoilStorage) {
  for (const auto& [R, expected] : {std::pair{0.3, 0.5}, std::pair{0.6, 1.0},
                                     std::pair{0.9, 1.0}, std::pair{0.0, 0.0}}) {
    EXPECT_DOUBLE_EQ(evapotranspiration::topmodelRealTranspiration(1.0, R), expected) << R;
  }
  // Two layers: each transpires half at R = 0.3; the soil evaporation is
  // withdrawn once.
  useLayers(2);
  GridMatrix storage = addGrid("soil_storage", 0.3);
  GridMatrix available = addGrid("available_soil_moisture", 100.0);
  auto model = build(et_test::EtSection{});
  model->linkSoilStorageGrids();
  model->potTranspiration[1][1][1] = 1.0;
  model->potTranspiration[2][1][1] = 1.0;
  model->potentialEvaporation[1][1] = 0.6;
  model->computeRealETFromSoilStorage(24, 1, 1, 2003);
  EXPECT_DOUBLE_EQ(model->realTranspiration[1][1][1], 0.5);
  EXPECT_DOUBLE_EQ(model->realTranspiration[2][1][1], 0.5);
  EXPECT_DOUBLE_EQ(model->realEvaporation[1][1], 0.6);
  EXPECT_DOUBLE_EQ(model->realTranspiration[0][1][1], 1.6);
  EXPECT_NEAR(storage[1][1], 0.3 - 1.6 / 100.0, 1e-15);
  // A nearly dry soil gives what it holds, no more.
  storage[1][1] = 0.001;
  model->realEvaporation[1][1] = 0.0;
  model->realTranspiration[1][1][1] = 0.0;
  model->realTranspiration[2][1][1] = 0.0;
  model->computeRealETFromSoilStorage(24, 2, 1, 2003);
  EXPECT_DOUBLE_EQ(storage[1][1], 0.0);
  EXPECT_NEAR(model->realTranspiration[0][1][1], 0.1, 1e-12);
  // A root zone that holds no plant-available water gives nothing.
  available[1][1] = 0.0;
  storage[1][1] = 1.0;
  model->realEvaporation[1][1] = 0.0;
  model->realTranspiration[1][1][1] = 0.0;
  model->realTranspiration[2][1][1] = 0.0;
  model->computeRealETFromSoilStorage(24, 3, 1, 2003);
  EXPECT_EQ(model->realTranspiration[1][1][1], 0.0);
  EXPECT_EQ(model->realTranspiration[2][1][1], 0.0);
  EXPECT_EQ(model->realEvaporation[1][1], 0.0);
  EXPECT_EQ(storage[1][1], 1.0);
}

TEST_F(EtModelTest, TopmodelEvaporationTableCountsEveryCellOfTheZone) {
  // Cell (1,1) of zone 1 has no land use: it evaporates nothing from the
  // soil and counts with 0, so the table holds the evaporation over the
  // zone's whole area, as the total evapotranspiration does.
  grid("landuse1")[1][1] = et_test::N;
  addGrid("soil_storage", 0.3);
  addGrid("available_soil_moisture", 100.0);
  et_test::EtSection section;
  section.evarStatistics = "evar.sta 2001";
  auto model = build(section);
  model->linkSoilStorageGrids();
  for (int r = 1; r <= et_test::kRows; ++r)
    for (int c = 1; c <= et_test::kCols; ++c) model->potentialEvaporation[r][c] = 0.6;
  model->computeRealETFromSoilStorage(24, 1, 1, 2003);
  model->flushStatistics();
  EXPECT_EQ(model->realEvaporation[1][1], 0.0);
  EXPECT_DOUBLE_EQ(model->realEvaporation[1][2], 0.6);
  // Zone 1: (0 + 0.6 + 0.6) / 3; zone 2: 0.6; the basin: 2.4 / 5.
  const std::string table = halvo_test::readTextFile(dir.file("evar.sta"));
  EXPECT_TRUE(halvo_test::contains(table, "2003\t 1\t 1\t24\t0.40000\t0.60000\t0.48000"))
      << table;
  model->deleteModule();
}

}  // namespace
