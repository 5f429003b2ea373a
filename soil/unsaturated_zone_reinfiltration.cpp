// River cells that exchange water with their river both ways: they draw on
// what their subbasin's river allows in a sub-step, so they are computed
// apart, in a pseudo-row above the model area, one after the other in the
// order of the set-up's river lists (one thread, whatever the number of
// threads). Every grid and stack the column step reads or writes travels
// with them.

#include <string>

#include "core/diagnostics_stream.h"
#include "soil/unsaturated_zone_model.h"

namespace {

constexpr int kTracersWithReinfiltration = 1150;

// Grids whose cell values travel with a river cell, in packing order; absent
// grids are skipped.
const char* const kTravellingGrids[] = {
    "albedo", "clay_depth", "baseflow", "drainage_distance", "drainage_level", "EnergyBalance",
    "ETR2ETP", "potential_evaporation", "real_evaporation", "FreezingDegreeDays",
    "frozenSoilInGroundwater", "flow_times", "gw_kolmation_1", "gw_1_colmation_frozen",
    "gw_1_colmation_unfrozen", "river_exfiltration", "river_infiltration", "groundwater_level",
    "groundwater_recharge", "groundwater_distance", "Theta_in_GWLEVEL", "ice_firn",
    "GlacierizedCells", "GlacierizedCellsOld", "infiltration_excess", "total_infiltration",
    "irrigation_amounts", "irrigation_codes", "kolmation", "lake_codes",
    "macropore_infiltration", "max_ponding_storage", "Max_Pumping", "MPIRegions",
    "Percolation", "ponding_storage", "rain_fraction", "drainage_flow",
    "DirectRunoffSiltingUp", "SurfStorSiltingUp", "directflow", "interflow",
    "HeatFlux_Lower_Boundary_Condition", "melt_from_snowcover", "river_depth", "river_links",
    "river_width", "ROOTgrid", "SurfaceEvaporationResistance", "gw_storage_coeff_1",
    "infiltration_saturation", "SBHIGH_grid", "SB_1_grid", "SB_2_grid", "snowstorage_liquid",
    "slope_angle", "snowstorage_solid", "soil_types", "snow_storage_total",
    "number_of_substeps", "surftemp", "temperature", "tangens_beta", "DailyTemperature",
    "thawingDegreeDays", "ThawDepthTMod", "MeanThetaInRootZone", "T_Lower_Boundary_Condition",
    "AnnualTemperature", "Capillar_Uprise", "aquifer_thickness_1", "q_down", "q_downext",
    "upperIndexSnow", "pot_transpiration0", "real_transpiration0", "throughfall0",
    "snowcover_outflow", "precipitation", "gw_head_old_2", "gw_storage_coeff_2",
    "river_drain_coefficient", "river_drain_level", "pond_input", "pond_evaporation",
    "pond_to_soil", "pond_overflow"};
// Per land-use layer k, the name followed by k.
const char* const kTravellingLayerGrids[] = {
    "landuse", "pot_transpiration", "real_transpiration", "vegetation_coverage_degree",
    "root_depth", "leaf_area_index", "SurfaceCanopyResistance", "SurfaceIntercepResistance",
    "RoughnessLength"};
const char* const kSoilStacks[] = {"theta", "hydraulic_heads", "geodetic_heads", "q_down",
                                   "Soil_Temperature_Stack", "Soil_SE_Stack"};
const char* const kSnowStacks[] = {"theta_Snow", "hydraulic_heads_Snow", "geodetic_height_Snow",
                                   "q_down_Snow", "Temperature_Stack_Snow",
                                   "SnowWaterEquivalentSolid", "SnowDensity",
                                   "SnowLayerThickness", "SnowWaterEquivalentLiquid"};

}  // namespace

int unsatzonmodellklasse::prepareMPIReinfiltration() {
  pseudoRowCells.reset();
  if (!isActive() || surfaceWaterInteraction < 2 || riverLinkLists == nullptr) return 0;
  auto cells = std::make_unique<PseudoRowCells>();
  // The pseudo-row stands in the row just above the first row of the area.
  if (cells->setCells(*riverLinkLists, mpiRank, firstRow - 1, nrows, ncols) == 0) return 0;

  for (const char* name : kTravellingGrids) cells->addGrid(linkIfPresent(name));
  for (int k = 1; k <= landuseLayerCount; ++k) {
    for (const char* name : kTravellingLayerGrids) {
      cells->addGrid(linkIfPresent(name + std::to_string(k)));
    }
  }
  // The grids the column step reads through the model's own links, whatever
  // their names: the zone grid, the elevation model, the water input.
  cells->addGrid(zoneGrid);
  cells->addGrid(mpiRegionGrid);
  cells->addGrid(relCellArea);
  cells->addGrid(lakeCodes);
  if (gridRegistry != nullptr) cells->addGrid((*gridRegistry)[2].data);
  addTravellingLinkedGrids(*cells);

  auto stackOf = [&](const char* name) -> StackMatrix {
    const SoilGrid* own = findOwnGrid(name);
    return own != nullptr ? own->levels() : nullptr;
  };
  for (const char* name : kSoilStacks) cells->addStack(stackOf(name), maxSoilLayers + 1);
  if (maxSnowLayers > 0) {
    for (const char* name : kSnowStacks) cells->addStack(stackOf(name), maxSnowLayers + 1);
  }
  // Every other grid and stack of the model (drainage level and the like).
  for (const auto& g : ownGrids) {
    if (g->stack) cells->addStack(g->levels(), g->layers + 1);
    cells->addGrid(g->data());
  }

  if (!soilTracers.empty()) {
    throwFatal(diagnostics, kTracersWithReinfiltration,
               "FATAL: prepareMPIReinfiltration() doesn't allow tracers yet");
  }
  const int perCell = cells->valuesPerCell();
  pseudoRowCells = std::move(cells);
  return perCell;
}

// Grids of other modules the column step reads through its links (looked
// up again when the step's grids are linked: some are found only then).
void unsatzonmodellklasse::addTravellingLinkedGrids(PseudoRowCells& cells) const {
  cells.addGrid(waterInputGrid);
  cells.addGrid(groundwaterHeads);
  const LinkedGrids& l = linked;
  for (GridMatrix grid :
       {l.elevation, l.slope, l.soilTypes, l.surfaceEvaporationResistance, l.albedo,
        l.potentialEvaporation, l.realEvaporation, l.gwStorageCoefficient, l.gwConductivityX,
        l.gwConductivityY, l.maxPonding, l.drainageDepth, l.drainageDistance, l.clayDepth,
        l.snowStorageSolid, l.flowTimes, l.temperature, l.lowerBoundaryTemperature,
        l.lowerBoundaryHeatFlux, l.irrigationCodes, l.etRatio, l.siltingUp, l.glacierFraction,
        l.glacierMassBalance, l.glacierFractionOld, l.permafrostThawDepth, l.colmationFrozen,
        l.colmationUnfrozen, l.colmation, l.riverDepth, l.riverWidth, l.riverLinks,
        l.riverKolmation, l.surfaceTemperature, l.energyBalance, l.surfaceTemperatureGlacier,
        l.energyBalanceGlacier, l.rainFraction, l.snowStorageLiquid, l.snowStorageTotal,
        l.meltFromSnowcover}) {
    cells.addGrid(grid);
  }
  for (const auto* layers :
       {&l.landuse, &l.rootDepth, &l.vegetationCoverage, &l.leafAreaIndex, &l.canopyResistance,
        &l.interceptionResistance, &l.roughnessLength, &l.potentialTranspiration,
        &l.realTranspiration}) {
    for (GridMatrix grid : *layers) cells.addGrid(grid);
  }
}

bool unsatzonmodellklasse::pseudoRowInUse() const {
  return pseudoRowCells != nullptr && surfaceWaterInteraction > 1;
}

ColumnRange unsatzonmodellklasse::rowRange(int row) const {
  if (pseudoRowCells != nullptr && pseudoRowCells->inPlace() && row == pseudoRowCells->pseudoRow()) {
    return ColumnRange{1, pseudoRowCells->count()};
  }
  return validColumnRange[row];
}

bool unsatzonmodellklasse::computedElsewhere(int row, int col) const {
  return pseudoRowCells != nullptr && pseudoRowCells->inPlace() &&
         row != pseudoRowCells->pseudoRow() && pseudoRowCells->isGathered(row, col);
}

bool unsatzonmodellklasse::inPseudoRow(int row) const {
  return pseudoRowCells != nullptr && pseudoRowCells->inPlace() &&
         row == pseudoRowCells->pseudoRow();
}

void unsatzonmodellklasse::placeOf(int row, int col, int& shownRow, int& shownCol) const {
  shownRow = row;
  shownCol = col;
  if (inPseudoRow(row)) {
    const RiverLinkCell& cell = pseudoRowCells->cellAt(col);
    shownRow = cell.row;
    shownCol = cell.col;
  }
}
