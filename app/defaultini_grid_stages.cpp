// Stages of the set-up object that build the model grids, check the code
// grids against their tables, build the region grids and read the external
// coupling, and the per-grid statistics and spin-up set-up that follow them.
//
// PLACEHOLDERS: each operation below does nothing yet and is filled in by the
// work on the standard and variable grids, the derived grids, the code checks,
// the region grids, the external coupling, the per-grid statistics and the
// spin-up. Until then a run knows no grids: no geometry, no zones.

#include "app/defaultini.h"

void defaultini::readStandardGridDefinitions() {}
void defaultini::readGridGeometry() {}
void defaultini::loadZoneGridAndElevationModel() {}
void defaultini::buildMpiRegions() {}
void defaultini::rankZoneGrid() {}
void defaultini::loadOtherStandardGrids() {}
void defaultini::readVariableGridDefinitions() {}
void defaultini::makeCellSizeGrids() {}
void defaultini::makeCoordinateGrids() {}
double defaultini::gridMaximum(int /*registryIndex*/) { return nodata; }
void defaultini::setUpLanduseLayers() {}
void defaultini::generateMultiLayerParameterGrids(int /*layerCount*/) {}
void defaultini::check_irrig_Codes(int /*registryIndex*/) {}
void defaultini::check_SOIL_Codes(int /*registryIndex*/) {}
void defaultini::make_nFK_kWert_and_Na() {}
void defaultini::make_Slope_and_Aspect() {}
void defaultini::check_ice_firn_grid() {}
void defaultini::MakeRegionWeightGrids() {}
