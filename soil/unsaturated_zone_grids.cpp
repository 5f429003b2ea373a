// Grids of the unsaturated zone: the input grids it links, its statistics
// tables, the grids and stacks it creates and registers, and the point files
// of the control cell.

#include <cstdio>
#include <string>

#include "core/diagnostics_stream.h"
#include "core/flow_time_zone.h"
#include "core/grid_registry.h"
#include "core/parallel_rows.h"
#include "core/physical_constants.h"
#include "core/value_checks.h"
#include "soil/column_solver.h"
#include "soil/unsaturated_zone_model.h"

namespace {
// Deepest water a cell's surface can hold [mm]: a kilometre. Water still
// travelling at a step's end stays in the cell where the step ended, and a
// storm's flow lines carry metres of it (each cell passes its water on over
// the longest sub-step of surface routing); a kilometre lies beyond any
// storm and refuses only a file in other units or a broken one.
constexpr double kDeepestSurfaceWater = 1e6;
}  // namespace

// Limits by grid name, which linkInputGrids hands to requireGridInRange. They apply to the units
// of the file: the ponding limit of 1e4 is in metres, although the model later holds that grid in
// millimetres.
std::span<const ParameterGridRange> soilGridRanges() {
  // Leakage factors of the river bed below a frozen or thawed soil [1/s]: a
  // second's exchange never moves more than the head difference. Storages
  // are not negative and lie below any surface's. A cell without a ponding
  // or silting-up storage has none. Each grid here is checked by this model;
  // the vegetation's albedo and leaf area, which the set-up makes from the
  // land-use table, have their ranges there (vegetationGridRanges).
  static const ParameterGridRange ranges[] = {
      {"gw_1_colmation_frozen", false, range::between(0.0, 1.0).in("1/s")},
      {"gw_1_colmation_unfrozen", false, range::between(0.0, 1.0).in("1/s")},
      {"max_ponding_storage", false, range::between(0.0, 1e4).in("m"), true},
      {"SurfStorSiltingUp", false, range::between(0.0, kDeepestSurfaceWater).in("mm"), true},
  };
  // The span only refers to the array, which therefore has to be static; an ordinary local array
  // would be gone when the caller reads it.
  return ranges;
}

// The same upper bound as for the input grid of this name, so that water on the surface is judged
// alike in both tables.
std::span<const StartStateGridRange> soilStartStateRanges() {
  static const StartStateGridRange ranges[] = {
      {"SurfStorSiltingUp", false,
       range::between(0.0, kDeepestSurfaceWater).in("mm (water on the surface)")},
  };
  return ranges;
}

namespace {

// Error code for a start stack whose number of levels differs from the soil layers of the model.
constexpr int kWrongLevelsError = 13;
constexpr int kPointFileError = 62;
constexpr int kStatisticsDecimals = 5;
// The runoff components, infiltration and sub-step tables get one decimal more than the storages
// and levels.
constexpr int kRunoffStatisticsDecimals = 6;
// Bytes of a point-table row besides its values (the four date fields).
constexpr std::int64_t kPointRowDateBytes = 32;
// Values of the other-data table besides six per land-use layer.
constexpr int kOtherDataFixedValues = 19;
// The six values are LAI, VCF, RSC, RSI, ROOT and Z0, in the order createPointFiles writes into
// the header; a column added there needs this number raised, since it sets the buffer size.
constexpr int kOtherDataValuesPerLayer = 6;

// The two halves enclose the largest number of grids in the message of requireFreeGridIndex.
const char* const kNoFreeGridStart = "FATAL: no more free grids in memeory, (max. ";
const char* const kNoFreeGridEnd = ")!";

}  // namespace

// Has to run after linkInputGrids, which sets the grid, and once the lakes are known, because
// until then nodata is what marks a cell without a given depth. Cells outside the model area are
// passed over. A second call finds nothing left to settle and logs nothing.
void unsatzonmodellklasse::settleMissingPonding() {
  GridMatrix ponding = linked.maxPonding;
  if (ponding == nullptr) return;
  long cells = 0;
  for (int r = 1; r <= nrows; ++r) {
    for (int c = 1; c <= ncols; ++c) {
      if (zoneGrid[r][c] == nodata || ponding[r][c] != nodata) continue;
      ponding[r][c] = 0.0;  // [mm]
      ++cells;
    }
  }
  if (cells > 0) {
    writeEntry(diagnostics, "WARNING: grid ", pondingFile, " (max_ponding_storage) holds no value (",
               nodata, ") in ", cells,
               " cells of the model area outside lakes: no water ponds on them");
  }
}

// Null stands for an absent grid, and callers use that to choose between variants of the model.
// Otherwise the caller gets the registry entry's own data, not a copy, so writing through the
// pointer changes the registered grid.
GridMatrix unsatzonmodellklasse::linkIfPresent(const std::string& name) const {
  const int index = isGridPresent(name, false);
  return index > 0 ? (*gridRegistry)[index].data : nullptr;
}

// Does not test the index itself: it relies on getGridIndex to hand back a usable one.
GridMatrix unsatzonmodellklasse::linkRequired(const std::string& name) const {
  return (*gridRegistry)[getGridIndex(name)].data;
}

// Must run before createGridsAndStacks and the late statistics tables, which decide by these links
// what to create. It scales the ponding grid in place, so a second run on the same data would
// multiply the depths by 1000 again.
void unsatzonmodellklasse::linkInputGrids() {
  LinkedGrids& g = linked;
  // One entry more than there are layers, because land-use layers count from 1 and the two
  // transpiration tables also use entry 0.
  const auto layers = static_cast<std::size_t>(landuseLayerCount) + 1;
  for (auto* table : {&g.landuse, &g.rootDepth, &g.vegetationCoverage, &g.leafAreaIndex,
                      &g.canopyResistance, &g.interceptionResistance, &g.roughnessLength,
                      &g.potentialTranspiration, &g.realTranspiration}) {
    // Resetting to null makes a missing grid recognisable and drops the pointers of an earlier
    // linking.
    table->assign(layers, nullptr);
  }
  // The vegetation, transpiration and evaporation grids come from the
  // land-use table and evapotranspiration; the soil column reads them once
  // its time step runs, so they are linked where those modules made them.
  for (int k = 1; k <= landuseLayerCount; ++k) {
    const std::string n = std::to_string(k);
    const auto at = static_cast<std::size_t>(k);
    g.landuse[at] = linkIfPresent("landuse" + n);
    g.rootDepth[at] = linkIfPresent("root_depth" + n);
    g.vegetationCoverage[at] = linkIfPresent("vegetation_coverage_degree" + n);
    g.leafAreaIndex[at] = linkIfPresent("leaf_area_index" + n);
    g.canopyResistance[at] = linkIfPresent("SurfaceCanopyResistance" + n);
    g.interceptionResistance[at] = linkIfPresent("SurfaceIntercepResistance" + n);
    g.roughnessLength[at] = linkIfPresent("RoughnessLength" + n);
  }
  // Unlike the tables above, the transpiration grids start at 0, so with 3 layers the names run
  // from pot_transpiration0 to pot_transpiration3.
  for (int k = 0; k <= landuseLayerCount; ++k) {
    const std::string n = std::to_string(k);
    g.potentialTranspiration[static_cast<std::size_t>(k)] = linkIfPresent("pot_transpiration" + n);
    g.realTranspiration[static_cast<std::size_t>(k)] = linkIfPresent("real_transpiration" + n);
  }
  g.surfaceEvaporationResistance = linkIfPresent("SurfaceEvaporationResistance");
  g.albedo = linkIfPresent("albedo");
  g.potentialEvaporation = linkIfPresent("potential_evaporation");
  g.realEvaporation = linkIfPresent("real_evaporation");
  // Elevation is taken by its place in the registry and not by its name, so this line depends on
  // the order in which the first grids are registered.
  g.elevation = (*gridRegistry)[2].data;
  g.slope = linkRequired("slope_angle");
  g.soilTypes = linkRequired("soil_types");
  // Ponding depths [m, before the conversion below] and the silting-up
  // storage [mm] of the model area lie within their ranges; whether a cell
  // may hold none is decided where they are used.
  requireGridInRange("max_ponding_storage", soilGridRanges());
  requireGridInRange("SurfStorSiltingUp", soilGridRanges());
  g.gwStorageCoefficient = linkIfPresent("gw_storage_coeff_1");
  g.gwConductivityX = linkIfPresent("gw_k_x_1");
  g.gwConductivityY = linkIfPresent("gw_k_y_1");

  // The range check above has to come first: a depth of 20 m is within the limit of 1e4 as read,
  // but as 20000 mm it would be refused.
  if (pondFlag == 1) {
    const int pondingIndex = getGridIndex("max_ponding_storage");
    g.maxPonding = (*gridRegistry)[pondingIndex].data;
    pondingFile = (*gridRegistry)[pondingIndex].fileName.value_or(std::string());
    // [m] in the file, [mm] in the model; a cell without a value keeps the
    // nodata value until the lakes are known (settleMissingPonding).
    if (mpiRank == 0) {
      // Only rank 0 scales the depths, for example 0.05 m to 50 mm; the broadcast after the loop
      // passes its result on. Nodata is left out, since a scaled nodata value would no longer be
      // recognised by settleMissingPonding.
      forEachRow(1, nrows, [&](int r) {
        for (int c = 1; c <= ncols; ++c) {
          if (zoneGrid[r][c] != nodata && g.maxPonding[r][c] != nodata) {
            g.maxPonding[r][c] *= kMmPerM;
          }
        }
      });
    }
    mpiBroadcastGrid(isGridPresent("max_ponding_storage", false), g.maxPonding);
  }
  // The grids of an optional process are required only when its flag is set; without it their
  // links are not set here.
  if (drainageFlag == 1) {
    g.drainageDepth = linkRequired("drainage_depth");
    g.drainageDistance = linkRequired("drainage_distance");
  }
  if (clayFlag == 1) g.clayDepth = linkRequired("clay_depth");
  g.snowStorageSolid = linkIfPresent("snowstorage_solid");
  g.flowTimes = linkIfPresent("flow_times");
  // Flow times are optional: their absence is noted in the log and the run goes on.
  if (g.flowTimes == nullptr) {
    writeEntry(diagnostics, kNoFlowTimeGridNote);
  }
  if (heatTransferFlag > 0) {
    g.temperature = takeMeteoInput(getGridIndex("temperature"), MeteoQuantity::airTemperature);
    g.lowerBoundaryTemperature = linkIfPresent("T_Lower_Boundary_Condition");
    // Kept as a flag because createGridsAndStacks makes a grid of this very name when none was
    // given; from then on a lookup by name could not tell the two cases apart.
    lowerBoundaryTemperatureGiven = g.lowerBoundaryTemperature != nullptr;
    g.lowerBoundaryHeatFlux = linkIfPresent("HeatFlux_Lower_Boundary_Condition");
    // A given flux grid switches this boundary on; without one the setting keeps the value it had.
    if (g.lowerBoundaryHeatFlux != nullptr) heatFluxLowerBoundary = 1;
  }
  if (irrigation != nullptr) g.irrigationCodes = linkRequired("irrigation_codes");
  g.etRatio = linkIfPresent("ETR2ETP");
  g.siltingUp = linkIfPresent("DirectRunoffSiltingUp");
  // Two grids can supply the silting-up link and DirectRunoffSiltingUp has precedence. The flag
  // records that the fallback, a storage on the surface, was taken, so it is cleared before the
  // choice is made.
  siltingUpStoresSurface = false;
  if (g.siltingUp == nullptr) {
    g.siltingUp = linkIfPresent("SurfStorSiltingUp");
    siltingUpStoresSurface = g.siltingUp != nullptr;
  }
}

// Adds one table with zone records of its own and writes its header at once. The reference t holds
// only until the next table is added, as the vector may then move its elements.
void unsatzonmodellklasse::addStatisticsTable(StatisticsRegistry* statisticsRegistry,
                                              const std::string& title, const OutputPair& pair,
                                              int precision) {
  StatisticsTable& t = statisticsTables.emplace_back();
  t.title = title;
  // Records run from 0 to zoneCount inclusive. They are sized and filled before the zonalstatistic
  // is built, because it is given their address.
  t.zones.assign(static_cast<std::size_t>(zoneCount) + 1, ZoneRecord{});
  for (int z = 0; z <= zoneCount; ++z) {
    t.zones[static_cast<std::size_t>(z)].code = zoneTable[z].code;
    t.zones[static_cast<std::size_t>(z)].areaFraction = zoneTable[z].areaFraction;
  }
  int error = 0;
  t.table = std::make_unique<zonalstatistic>(
      error, diagnostics, relCellArea, nrows, ncols, t.zones.data(), zoneCount, pair.code,
      precision, pair.fileName, defaultOutputDirectory, outputListCount, outputList);
  // The number itself is thrown, not a message through throwFatal, so a handler has to catch an
  // int.
  if (error != 0) throw error;
  t.table->writeHeader(title, moduleName, statisticsRegistry, runFiles);
}

// Called in two stages. The early one creates the tables that depend on settings alone; the late
// one needs the linked ponding grid and the registered glacier grids, and therefore has to follow
// linkInputGrids and the set-up of the glaciers.
void unsatzonmodellklasse::createStatisticsTables(StatisticsRegistry* registry, bool late) {
  const auto& p = statisticsPairs;
  if (!late) {
    // The extra place allows for the glacier table of the late stage, which has no item of its own
    // and borrows the pair of kStatSb2.
    statisticsTables.reserve(kStatItemCount + 1);
    addStatisticsTable(registry, "groundwater level [m below surface] (GWSTAND)", p[kStatGwstand],
                       kStatisticsDecimals);
    addStatisticsTable(registry, "groundwater recharge per zone [mm] (GWN)", p[kStatGwn],
                       kStatisticsDecimals);
    addStatisticsTable(registry, "rel. soil moisture 0..root depth per zone ", p[kStatSb1],
                       kStatisticsDecimals);
    addStatisticsTable(registry, "abs. soil moisture 0..profile depth per zone ", p[kStatSb2],
                       kStatisticsDecimals);
    addStatisticsTable(registry, "root depth [mm per zone] ", p[kStatRoot], kStatisticsDecimals);
    addStatisticsTable(registry, "Infiltration excess [mm per zone]  ", p[kStatInfex],
                       kStatisticsDecimals);
    addStatisticsTable(registry, "direct discharge [mm per Zone] (QD)", p[kStatQd],
                       kRunoffStatisticsDecimals);
    addStatisticsTable(registry, "Interflow [mm per zone]", p[kStatQi], kRunoffStatisticsDecimals);
    addStatisticsTable(registry, "base flow [mm per Zone]", p[kStatQb], kRunoffStatisticsDecimals);
    addStatisticsTable(registry, "total runoff [mm per zone] (sum of QB, QI und QD)", p[kStatQg],
                       kRunoffStatisticsDecimals);
    addStatisticsTable(registry, "macropore_infiltration_per_zone_[mm] ", p[kStatMacro],
                       kRunoffStatisticsDecimals);
    addStatisticsTable(registry, "total_infiltration_per_zone_[mm] ", p[kStatInfilt],
                       kRunoffStatisticsDecimals);
    // The same condition decides in createGridsAndStacks whether the number_of_substeps grid
    // exists; the two belong together.
    if (methode == kDynamicStepMethod) {
      addStatisticsTable(registry, "Number_of_Substeps_per_Time_Step[-] ", p[kStatSubsteps],
                         kRunoffStatisticsDecimals);
    }
    if (heatTransferFlag > 0) {
      addStatisticsTable(registry, "soil thaw depth [m] ", p[kStatTemper], kStatisticsDecimals);
    }
    return;
  }
  if (drainageFlag == 1) {
    addStatisticsTable(registry, "drainage discharge [mm per zone] (QDRAIN)", p[kStatQdrain],
                       kStatisticsDecimals);
  }
  if (linked.maxPonding != nullptr) {
    addStatisticsTable(registry, "ponding water storage content [mm per zone]  ", p[kStatPond],
                       kStatisticsDecimals);
  }
  if (isGridPresent("GlacierizedCells", false) > 0 &&
      isGridPresent("GlacierMassBalance", false) > 0) {
    // Works on a copy, so that the SB_2 table keeps its own file name.
    OutputPair immobilised = p[kStatSb2];
    // Searches from the end, so that the suffix lands before the extension: "sb2.zone.stat"
    // becomes "sb2.zone_immo.stat". Without a dot there is no valid place to insert, hence the
    // fatal error.
    const std::size_t dot = immobilised.fileName.rfind('.');
    if (dot == std::string::npos) {
      throwFatal(diagnostics, 103, "FATAL: the name of the SB_2_ statistics file \"",
                 immobilised.fileName, "\" in ", moduleName,
                 " has no \".\" before which \"_immo\" can be inserted for glacier resizing");
    }
    immobilised.fileName.insert(dot, "_immo");
    addStatisticsTable(
        registry,
        "immobilised or mobilised soil water by glacier resizing 0..profile depth per zone ",
        immobilised, kStatisticsDecimals);
  }
}

// Returns null for an unknown name. The pointer stays valid while further grids are added, since
// ownGrids holds pointers to the grids and not the grids themselves.
SoilGrid* unsatzonmodellklasse::ownGrid(const std::string& internalName) {
  for (auto& g : ownGrids) {
    if (g->internalName == internalName) return g.get();
  }
  return nullptr;
}

// Read-only lookup for const methods; the dump mode uses it and writes nodata where it returns
// null.
const SoilGrid* unsatzonmodellklasse::findOwnGrid(const std::string& internalName) const {
  for (const auto& g : ownGrids) {
    if (g->internalName == internalName) return g.get();
  }
  return nullptr;
}

// Passes the bare pointers of grid and stack to the registry, so both must already be in place and
// must live as long as the entry is used; the model keeps the ownership.
void unsatzonmodellklasse::registerOwnGrid(SoilGrid& g) {
  g.registryIndex = requireFreeGridIndex(kNoFreeGridStart, kNoFreeGridEnd);
  registerGrid(g.registryIndex, g.output.fileName, g.grid.get(), g.stack.get(), g.layers,
               g.internalName, g.output.code, 1, nrows);
}

// Common end of makeGrid, makeStack and adoptReadStack: it takes over the stack, allocates the
// plain grid that each entry has besides it, and registers both under the internal name.
SoilGrid& unsatzonmodellklasse::addOwnGrid(const std::string& internalName,
                                           const OutputPair& output, OwnedStack stack, int layers) {
  auto owned = std::make_unique<SoilGrid>();
  SoilGrid& g = *owned;
  g.internalName = internalName;
  g.output = output;
  g.layers = layers;
  g.stack = std::move(stack);
  g.grid = OwnedGrid(diagnostics, nrows, ncols);
  // Column 0 is filled as well, where isActiveCell decides as for any other cell. Active cells
  // start at 0, so a grid that is not read has a defined value from the outset.
  forEachRow(1, nrows, [&](int r) {
    for (int c = 0; c <= ncols; ++c) g.grid[r][c] = isActiveCell(r, c) ? 0.0 : nodata;
  });
  // Moving the owner leaves the SoilGrid where it is, so g stays valid here and for the caller.
  // The model owns the grid before the registry learns its address.
  ownGrids.push_back(std::move(owned));
  registerOwnGrid(g);
  return g;
}

// A plain grid is an entry with an empty stack and 0 layers.
SoilGrid& unsatzonmodellklasse::makeGrid(const std::string& internalName,
                                         const OutputPair& output) {
  return addOwnGrid(internalName, output, OwnedStack(), 0);
}

// A stack of levels 0..layers: 0 in active cells, nodata in levels 1..layers
// elsewhere.
SoilGrid& unsatzonmodellklasse::makeStack(const std::string& internalName, const OutputPair& output,
                                          int layers) {
  OwnedStack stack(diagnostics, nrows, ncols, layers);
  forEachRow(1, nrows, [&](int r) {
    for (int c = 1; c <= ncols; ++c) {
      // Active cells are skipped because they keep the value the new stack starts with.
      if (isActiveCell(r, c)) continue;
      for (int l = 1; l <= layers; ++l) stack[r][c][l] = nodata;
    }
  });
  return addOwnGrid(internalName, output, std::move(stack), layers);
}

// A stack read from its file; it must have `layers` levels.
SoilGrid& unsatzonmodellklasse::adoptReadStack(const std::string& internalName,
                                               const OutputPair& output, int layers,
                                               const char* wrongLevelsText) {
  StackMatrix read = nullptr;
  // readStack reports the highest level it found, which is needed both to take over the memory and
  // to judge the file.
  const int top = readStack(output.fileName, read, true);
  OwnedStack stack;
  // Ownership is taken before the level check, so that the memory is released when throwFatal
  // leaves the function.
  stack.adopt(read, 1, nrows, top);
  if (top != layers) {
    throwFatal(diagnostics, kWrongLevelsError, wrongLevelsText, output.fileName, " (there are ",
               top, " level, it must be ", layers);
  }
  return addOwnGrid(internalName, output, std::move(stack), layers);
}

// Creates the model's grids in two variants, with state read from files or made afresh, then the
// grids common to both, and last computes or checks the start state. It relies on linkInputGrids
// for the ponding, conductivity and lower boundary links.
void unsatzonmodellklasse::createGridsAndStacks() {
  checkSoilTypes();
  const int n = maxSoilLayers;
  // Settings 1 and 3 read the full state. Setting 2 reads only the groundwater distance and, with
  // ponding, the ponded water; the rest is then computed. Any other value computes everything.
  const bool readAll = readInitialStates == 1 || readInitialStates == 3;
  const bool readDistance = readInitialStates == 2;
  const bool heat = heatTransferFlag > 0;
  const bool ponding = linked.maxPonding != nullptr;
  const auto& p = gridPairs;
  const char* const wrongLevels = "FATAL: wrong number of levels in stack ";
  // For grids without a configured output: the internal name doubles as file name and the output
  // code is 0.
  auto named = [](const std::string& name) { return OutputPair{name, 0}; };
  // A grid read from its file over nodata.
  auto readInto = [&](SoilGrid& g) {
    // Replaces the zeros from addOwnGrid first, so that a cell the file leaves out shows as nodata
    // and not as a real value of 0.
    g.grid.fill(nodata);
    GridMatrix target = g.grid.get();
    readStateGrid(g.output.fileName, target, false);
  };

  if (readAll) {
    adoptReadStack("theta", p[kGridTheta], n, wrongLevels);
    adoptReadStack("geodetic_heads", p[kGridHgeo], n, wrongLevels);
    adoptReadStack("hydraulic_heads", p[kGridHh], n, wrongLevels);
    // Made only when no input grid of this name was linked; a second entry would make the lookup
    // by name ambiguous.
    if (heat && !lowerBoundaryTemperatureGiven) {
      makeGrid("T_Lower_Boundary_Condition", named("T_Lower_Boundary_Condition"));
    }
    // Soil temperatures may be missing from a state saved without heat transfer. If
    // readsSwitchedState declines the file, an empty stack is made and the flag marks that its
    // temperatures still have to be set.
    if (heat && readsSwitchedState("(heat transfer)", p[kGridTemper].fileName, "[heat_transfer]",
                                   "soil temperatures",
                                   "linear from the air to the lower boundary")) {
      adoptReadStack("Soil_Temperature_Stack", p[kGridTemper], n, wrongLevels);
    } else if (heat) {
      makeStack("Soil_Temperature_Stack", p[kGridTemper], n);
      soilTemperatureToInitialise = true;
    }
    readInto(makeGrid("groundwater_distance", p[kGridGwstand]));
    readInto(makeGrid("groundwater_level", p[kGridGwlevel]));
    readInto(makeGrid("Theta_in_GWLEVEL", p[kGridGwtheta]));
    readInto(makeGrid("baseflow", p[kGridDeltagw]));
    if (ponding) readInto(makeGrid("ponding_storage", p[kGridPond]));
  } else {
    // The grids start at 0 here; with setting 2 the file then overwrites the distance and the
    // ponded water, from which computeSoilStartState goes on.
    SoilGrid& distance = makeGrid("groundwater_distance", p[kGridGwstand]);
    if (readDistance) readInto(distance);
    if (ponding) {
      SoilGrid& pond = makeGrid("ponding_storage", p[kGridPond]);
      if (readDistance) readInto(pond);
    }
    makeStack("geodetic_heads", p[kGridHgeo], n);
    makeStack("theta", p[kGridTheta], n);
    makeStack("hydraulic_heads", p[kGridHh], n);
    if (heat && !lowerBoundaryTemperatureGiven) {
      makeGrid("T_Lower_Boundary_Condition", named("T_Lower_Boundary_Condition"));
    }
    if (heat) makeStack("Soil_Temperature_Stack", p[kGridTemper], n);
    makeGrid("baseflow", p[kGridDeltagw]);
    makeGrid("groundwater_level", p[kGridGwlevel]);
    makeGrid("Theta_in_GWLEVEL", p[kGridGwtheta]);
  }
  // From here on the grids are made alike for all start settings, as none of them is read from a
  // state file.
  makeStack("q_down", p[kGridQunten], n);
  if (heat) makeStack("Soil_SE_Stack", p[kGridSe], n);
  makeGrid("q_downext", named("q_downext"));
  if (ponding) {
    // Where the ponded water of a step came from and went [mm]; the lakes
    // close their balance with them.
    for (const char* name : {"pond_input", "pond_evaporation", "pond_to_soil", "pond_overflow"}) {
      makeGrid(name, named(name));
    }
  }
  makeGrid("SB_1_grid", p[kGridSb05]);
  makeGrid("MeanThetaInRootZone", named("MeanThetaInRootZone"));
  if (irrigation != nullptr) {
    makeGrid("irrigation_amounts", p[kGridIrrig]);
    makeGrid("Max_Pumping", named("Max_Pumping"));
    makeGrid("SBLOW_grid", named("SBLOW_grid"));
    makeGrid("SBHIGH_grid", named("SBHIGH_grid"));
    // Without an input grid the link is pointed at the model's own one, so that with irrigation
    // the ratio can be used without a null test.
    if (linked.etRatio == nullptr) {
      linked.etRatio = makeGrid("ETR2ETP", OutputPair{"", 0}).data();
    }
  }
  for (const char* name : {"GWTableExtern", "Balance", "tangens_beta"}) makeGrid(name, named(name));
  if (surfaceWaterInteraction >= 1) {
    makeGrid("river_drain_coefficient", named("river_drain_coefficient"));
    makeGrid("river_drain_level", named("river_drain_level"));
  }
  makeGrid("SB_2_grid", p[kGridSb1]);
  makeGrid("macropore_infiltration", p[kGridMacropore]);
  if (methode == kDynamicStepMethod) makeGrid("number_of_substeps", p[kGridSubsteps]);
  makeGrid("ROOTgrid", p[kGridWurz]);
  makeGrid("groundwater_recharge", p[kGridGwn]);
  makeGrid("Capillar_Uprise", p[kGridUprise]);
  makeGrid("Percolation", p[kGridPercol]);
  makeGrid("directflow", p[kGridQd]);
  makeGrid("interflow", p[kGridQi]);
  makeGrid("infiltration_excess", p[kGridInfex]);
  makeGrid("total_infiltration", named("total_infiltration"));
  makeGrid("infiltration_saturation", p[kGridSaturation]);
  // Needs heat transfer as well as both conductivity grids; with only one direction linked the
  // grid is not made.
  if (heat && linked.gwConductivityX != nullptr && linked.gwConductivityY != nullptr) {
    makeGrid("frozenSoilInGroundwater", named("frozenSoilInGroundwater"));
  }
  if (heat) makeGrid("ThawDepthTMod", p[kGridThawDepth]);
  if (drainageFlag == 1) {
    makeGrid("drainage_flow", p[kGridQdrain]);
    makeGrid("drainage_level", named("drainage_level"));
  }
  // Overwrites the nodata of inactive cells too, so that these two grids hold 0 everywhere;
  // tangens_beta, made in the same loop above, keeps its nodata.
  for (const char* name : {"GWTableExtern", "Balance"}) ownGrid(name)->grid.fill(0.0);

  // These steps come last because they work on the grids made above. A read state is checked
  // before anything is derived from it: settings 1 and 3 are only checked, setting 2 is checked
  // and then completed, and the others are computed outright. The derived grids follow once water
  // and heat have their start values.
  computeGeodeticHeads();
  if (readAll || readDistance) checkReadStartState(readAll);
  if (!readAll) computeSoilStartState(readDistance);
  if (heat) computeHeatTransferStart();
  computeDerivedGrids();
}

// Prepares one buffer per point file and writes its header. Tables are cleared first, so without a
// control cell, or on a rank that does not hold it, the list stays empty.
void unsatzonmodellklasse::createPointFiles() {
  pointTables.clear();
  if (controlRow <= 0 || controlColumn <= 0) return;
  // Only the rank whose region contains the control cell creates the files, which keeps several
  // ranks from writing to the same name. Without a region grid the test is skipped.
  if (mpiRegionGrid != nullptr && mpiRegionGrid[controlRow][controlColumn] != mpiRank) return;
  const int n = maxSoilLayers;
  std::string cell = "[";
  cell += std::to_string(controlRow);
  cell += "][";
  cell += std::to_string(controlColumn);
  cell += ']';
  // Each number ends with a tab, the last one included: layers 1 to 3 give "[1]", "[2]" and "[3]",
  // each followed by a tab.
  auto layerColumns = [](int first, int last) {
    std::string text;
    for (int l = first; l <= last; ++l) {
      // Piece by piece: g++ 12 warns falsely (-Wrestrict) on the chained form.
      text += '[';
      text += std::to_string(l);
      text += "]\t";
    }
    return text;
  };
  std::string other = "otherdata" + cell +
                      "QD\tQI\tDELTAGW/QB\tQINF\tGWIN\tGWEX\tGWN\tUPRISE\tPERCOL\tMACR\tQDRAIN\t"
                      "ACT_POND\tINFEX\tGWST\tGWLEVEL\tROOT\tAlbedo\tRSE";
  // Appends a block of six columns per land-use layer; each name starts with its tab, since the
  // fixed part ends without one.
  for (int k = 1; k <= landuseLayerCount; ++k) {
    const std::string i = std::to_string(k);
    other +=
        "\tLAI_" + i + "\tVCF_" + i + "\tRSC_" + i + "\tRSI_" + i + "\tROOT_" + i + "\tZ0_" + i;
  }
  struct PointFile {
    PointItem item;
    std::string columns;
    int values;
    const char* failure;
  };
  const std::string unable = " \n-> check disk space or user rights";
  std::vector<PointFile> files = {
      {kPointQbottom, "q_bottom" + cell + layerColumns(1, n), n + 1,
       "FATAL: error opening file for water flux at the layer bottoms (single point)"},
      {kPointTheta, "theta" + cell + layerColumns(1, n), n + 1,
       "FATAL: error opening file for soil theta (single point)"},
      {kPointHhyd, "hhyd" + cell + layerColumns(1, n), n + 1,
       "FATAL: error opening file for hydraulic head (single point)"},
      {kPointOther, other, kOtherDataValuesPerLayer * landuseLayerCount + kOtherDataFixedValues,
       "FATAL: error opening file for other detail data (single point)"},
      {kPointEtr, "etr" + cell + "(etr[0] is evaporation from first layer)" + layerColumns(0, n),
       n + 1, "FATAL: error opening file for transpiration/evaporation per layer (single point)"},
      {kPointInterflow, "interflow_per_layer" + cell + layerColumns(1, n), n + 1,
       "FATAL: error opening file for interflow (single point)"},
  };
  if (heatTransferFlag > 0) {
    files.push_back({kPointTemper, "temper" + cell + layerColumns(1, n), n + 1,
                     "FATAL: error opening file for soil temperatures (single point details)"});
  }
  // Indexed by item and not by order of creation, so an item without a file, such as the
  // temperatures without heat transfer, keeps an empty buffer at its place.
  pointTables.resize(kPointItemCount);
  for (const PointFile& f : files) {
    PointTableBuffer& buffer = pointTables[static_cast<std::size_t>(f.item)];
    buffer.fileName = pointFileNames[static_cast<std::size_t>(f.item)];
    buffer.values = f.values;
    // Number of rows that fit into the buffer, and at least 1 so that a very wide row can still be
    // held. If a value took 16 bytes, 31 values would need 31 * 16 + 32 = 528 bytes, and a buffer
    // of 52800 bytes would hold 100 rows.
    buffer.capacity = std::max<std::int64_t>(
        1, kStatisticsBufferBytes / (f.values * kStatisticsValueBytes + kPointRowDateBytes));
    // Four numbers per row: year, month, day and hour, as the header names them.
    buffer.dates.reserve(static_cast<std::size_t>(buffer.capacity) * 4);
    buffer.rows.reserve(static_cast<std::size_t>(buffer.capacity * f.values));
    // Every header ends its line, so that the rows appended later begin on
    // a line of their own.
    const std::string header = "YY\tMM\tDD\tHH\t" + f.columns + "\n";
    // Mode "wt" empties an existing file, so the table begins anew with each call.
    FileHandle file = openFile(buffer.fileName, "wt");
    // Closing counts as part of writing, because buffered text may fail to reach the disk only
    // then. The tests run from left to right, so nothing is written to a file that did not open.
    const bool written = file && std::fputs(header.c_str(), file.get()) >= 0 && closeFile(file);
    if (!written) throwFatal(diagnostics, kPointFileError, f.failure, unable);
  }
}
