// The unsaturated zone in the model's time loop: the start of a step, one
// soil sub-step over all columns in parallel rows, the per-cell statistics
// and the control-cell rows.

#include <algorithm>
#include <cstdio>
#include <iomanip>
#include <string>

#include "core/diagnostics_stream.h"
#include "core/file_handle.h"
#include "core/model_date.h"
#include "core/parallel_rows.h"
#include "soil/unsaturated_zone_model.h"

namespace {

constexpr int kLogOpenError = 5;

}  // namespace

void unsatzonmodellklasse::linkStepGrids() {
  StepGrids& g = stepGrids;
  auto own = [&](const char* name) -> GridMatrix {
    const SoilGrid* grid = findOwnGrid(name);
    return grid != nullptr ? grid->data() : nullptr;
  };
  g.theta = ownGrid("theta")->levels();
  g.hydraulicHeads = ownGrid("hydraulic_heads")->levels();
  g.geodeticHeads = ownGrid("geodetic_heads")->levels();
  g.qDown = ownGrid("q_down")->levels();
  g.qDownGrid = own("q_down");
  g.qDownExt = own("q_downext");
  g.groundwaterLevel = own("groundwater_level");
  g.groundwaterDistance = own("groundwater_distance");
  g.thetaInGwLevel = own("Theta_in_GWLEVEL");
  g.baseflow = own("baseflow");
  g.ponding = own("ponding_storage");
  g.pondInput = own("pond_input");
  g.pondEvaporation = own("pond_evaporation");
  g.pondToSoil = own("pond_to_soil");
  g.pondOverflow = own("pond_overflow");
  g.sb1 = own("SB_1_grid");
  g.meanThetaRootZone = own("MeanThetaInRootZone");
  g.sb2 = own("SB_2_grid");
  g.root = own("ROOTgrid");
  g.substeps = own("number_of_substeps");
  g.recharge = own("groundwater_recharge");
  g.capillaryRise = own("Capillar_Uprise");
  g.percolation = own("Percolation");
  g.directflow = own("directflow");
  g.interflow = own("interflow");
  g.infiltrationExcess = own("infiltration_excess");
  g.totalInfiltration = own("total_infiltration");
  g.macropore = own("macropore_infiltration");
  g.drainage = own("drainage_flow");
  g.tangensBeta = own("tangens_beta");
  g.sbHigh = own("SBHIGH_grid");
  auto table = [&](const char* titleStart) -> zonalstatistic* {
    for (StatisticsTable& t : statisticsTables) {
      if (t.title.rfind(titleStart, 0) == 0 && t.table && !t.table->isOff()) return t.table.get();
    }
    return nullptr;
  };
  g.gwstand = table("groundwater level");
  g.gwn = table("groundwater recharge");
  g.sb1Table = table("rel. soil moisture");
  g.sb2Table = table("abs. soil moisture");
  g.rootTable = table("root depth");
  g.infex = table("Infiltration excess");
  g.qb = table("base flow [");
  g.qd = table("direct discharge");
  g.qi = table("Interflow");
  g.qg = table("total runoff");
  g.macro = table("macropore_infiltration");
  g.infilt = table("total_infiltration");
  g.substepTable = table("Number_of_Substeps");
  g.pond = table("ponding water");
  g.qdrain = table("drainage discharge");
  g.thawTable = table("soil thaw depth");
  if (linked.glacierFractionOld != nullptr) g.glacierResizing = table("immobilised or mobilised");
  g.riverInfiltration = own("river_infiltration");
  g.riverExfiltration = own("river_exfiltration");
  g.riverDrain = own("river_drain_coefficient");
  g.riverDrainLevel = own("river_drain_level");
  g.gwin = table("re-infiltration from rivers");
  g.gwex = table("base flow (exfiltration");
  g.thawDepth = own("ThawDepthTMod");
  if (const SoilGrid* t = findOwnGrid("Soil_Temperature_Stack")) g.soilTemperature = t->levels();

  // The water the silting-up model and evapotranspiration publish may come
  // from modules made after this one: look them up again now.
  linked.potentialEvaporation = linkIfPresent("potential_evaporation");
  linked.realEvaporation = linkIfPresent("real_evaporation");
  for (int k = 0; k <= landuseLayerCount; ++k) {
    const std::string n = std::to_string(k);
    linked.potentialTranspiration[static_cast<std::size_t>(k)] = linkIfPresent("pot_transpiration" + n);
    linked.realTranspiration[static_cast<std::size_t>(k)] = linkIfPresent("real_transpiration" + n);
  }
  if (linked.siltingUp == nullptr) {
    linked.siltingUp = linkIfPresent("DirectRunoffSiltingUp");
    siltingUpStoresSurface = false;
    if (linked.siltingUp == nullptr) {
      linked.siltingUp = linkIfPresent("SurfStorSiltingUp");
      siltingUpStoresSurface = linked.siltingUp != nullptr;
    }
  }
  if (mpiRegionGrid == nullptr) mpiRegionGrid = linkIfPresent("MPIRegions");
  char headName[32];
  std::snprintf(headName, sizeof headName, "%s%d", "gw_head_", 1);
  groundwaterHeads = linkIfPresent(headName);
  // Baseflow comes from the groundwater model only when it runs and gives
  // its heads; otherwise every column drains by its own baseflow law.
  groundwaterCoupled = groundwaterFlowActive != 0 && groundwaterHeads != nullptr;
  if (pseudoRowCells != nullptr) addTravellingLinkedGrids(*pseudoRowCells);
  stepGridsLinked = true;
}

// Sums of a model step start at 0 in every active cell.
void unsatzonmodellklasse::clearStepSums() {
  const StepGrids& g = stepGrids;
  std::vector<GridMatrix> sums = {g.directflow,         g.interflow,  g.drainage,
                                  g.macropore,          g.recharge,   g.percolation,
                                  g.capillaryRise,      g.infiltrationExcess,
                                  g.totalInfiltration,  linked.realEvaporation,
                                  g.riverInfiltration,  g.riverExfiltration,
                                  g.pondInput,          g.pondEvaporation,
                                  g.pondToSoil,         g.pondOverflow};
  for (GridMatrix t : linked.realTranspiration) sums.push_back(t);
  sums.erase(std::remove(sums.begin(), sums.end(), nullptr), sums.end());
  forEachRow(firstRow, lastRow, [&](int r) {
    const ColumnRange range = validColumnRange[r];
    for (int c = range.first; c <= range.last; ++c) {
      if (!isActiveCell(r, c)) continue;
      for (GridMatrix grid : sums) grid[r][c] = 0.0;
    }
  });
}

void unsatzonmodellklasse::beginTimeStep(std::int64_t hour, std::int64_t day,
                                         std::int64_t month, std::int64_t year) {
  if (!isActive()) return;
  if (!stepGridsLinked) linkStepGrids();
  currentDate = ModelDate{hour, day, month, year};
  const std::int64_t interval = progressInterval < 1 ? 1 : progressInterval;
  const std::int64_t hourAtStepEnd = hour + static_cast<std::int64_t>(hoursToIntervalEnd);
  if (interval == 1 || hourAtStepEnd % interval == 0) {
    *diagnostics << std::setw(kProgressNameWidth) << moduleName << " " << dateText(currentDate)
                 << " " << hour << ". h " << "(time of meteo data)" << optionsText << kEndEntry;
  }
  if (heatTransferFlag > 0 && soilTemperatureToInitialise) {
    initialiseSoilTemperature();
    soilTemperatureToInitialise = false;
  }
  if (heatTransferFlag > 0 && layeredSnowMethod > 0 && snowTemperatureToInitialise) {
    initialiseSnowTemperature();
    snowTemperatureToInitialise = false;
  }
  subbasinRunoff.shiftZones();
  clearStepSums();
  // The runoff of a glacier subbasin adds what the snow model sets as its
  // glacier runoff before the runoff is routed; where the snow model sets
  // none in this step (no snow model, or ice it has not counted yet) it
  // adds nothing rather than the subbasin's runoff of the step before.
  if (mpiRank == 0 && subbasinRunoff.Qg.get() != nullptr) {
    for (std::size_t s = 1; s < subbasinHasGlacier.size(); ++s) {
      if (subbasinHasGlacier[s] != 0) subbasinRunoff.Qg[0][static_cast<int>(s)] = 0.0;
    }
  }
  const StepGrids& g = stepGrids;
  for (zonalstatistic* t : {g.gwstand, g.gwn, g.macro, g.substepTable, g.infilt, g.sb1Table,
                            g.sb2Table, g.glacierResizing, g.rootTable, g.infex, g.qb, g.gwin,
                            g.gwex, g.qdrain, g.pond, g.qd, g.qi, g.qg, g.thawTable}) {
    if (t != nullptr) t->startStep();
  }
  startTracerStep();
}

void unsatzonmodellklasse::routeSubbasinRunoff(std::int64_t hour, std::int64_t day,
                                               std::int64_t month, std::int64_t year) {
  if (!isActive() || !stepGridsLinked) return;
  // The step's mean draw of river water per sub-step goes to routing, which
  // takes it out of the rivers.
  if (!riverFlowRecords.empty()) stashSubbasinTotals(riverFlowRecords.data(), zoneCount);
  fillFlowTimeZones();
  addSubbasinBaseflow(true);
  routeRunoffAtOutlets();
  const StepGrids& g = stepGrids;
  for (zonalstatistic* t : {g.gwstand, g.gwn, g.macro, g.substepTable, g.infilt, g.sb1Table,
                            g.sb2Table, g.glacierResizing, g.rootTable, g.infex, g.qb, g.gwin,
                            g.gwex, g.qdrain, g.pond, g.qd, g.qi, g.qg, g.thawTable}) {
    if (t != nullptr) t->writeStep(year, month, day, hour);
  }
  routeTracerRunoff(hour, day, month, year);
  writeOutputGrids();
}

// Every grid and stack of the model goes to the output scheduler, which
// writes and aggregates it as its write code asks. Groundwater flow hands
// over the baseflow it sets itself; the ponding grid follows after routing.
void unsatzonmodellklasse::writeOutputGrids() {
  for (const auto& g : ownGrids) {
    if (g->registryIndex < 1) continue;
    if (groundwaterFlowActive != 0 && g->internalName == "baseflow") continue;
    if (g->internalName == "ponding_storage") continue;
    if (g->stack) {
      writeStackOutput(g->registryIndex);
    } else {
      writeGridOutput(g->registryIndex, 1, false);
    }
  }
}

void unsatzonmodellklasse::writePondingOutput() {
  if (!isActive() || !stepGridsLinked) return;
  if (const SoilGrid* pond = findOwnGrid("ponding_storage");
      pond != nullptr && pond->registryIndex >= 1) {
    writeGridOutput(pond->registryIndex, 1, false);
  }
}

void unsatzonmodellklasse::runTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                                       std::int64_t year) {
  if (!isActive()) return;
  if (!stepGridsLinked) linkStepGrids();
  currentDate = ModelDate{hour, day, month, year};
  if (heatTransferFlag > 0) prepareHeatStep();
  findLakeLevels();
  // River cells that exchange water with their river both ways are
  // computed in the pseudo-row above the first row, in the order of the
  // river lists: one thread computes them one after the other, so each
  // sees what the cells before it drew from their river, whatever the
  // number of threads.
  const bool pseudo = pseudoRowInUse();
  if (pseudo) pseudoRowCells->gather();
  const int first = pseudo ? pseudoRowCells->pseudoRow() : firstRow;
  const auto rows = static_cast<std::size_t>(lastRow - first + 1);
  std::vector<std::vector<std::string>> logLines(rows);
  std::vector<DumpRowReport> dumps(rows);
  floatingPointNotes.assign(rows, FloatingPointNote{});
  notesFirstRow = first;
  try {
    forEachRow(first, lastRow, [&](int row) {
      const auto at = static_cast<std::size_t>(row - first);
      solveRow(row, logLines[at], dumps[at]);
    });
  } catch (...) {
    if (pseudo) pseudoRowCells->scatter();
    throw;
  }
  if (pseudo) pseudoRowCells->scatter();
  if (dumpMode) reportDumps(dumps);
  reportFloatingPointNotes(floatingPointNotes);
  // The sub-step's draws join the step's mean per sub-step.
  if (surfaceWaterInteraction > 1 && !riverFlowRecords.empty()) {
    addSubbasinTotals(riverFlowRecords.data(), zoneCount, substepCount);
  }
  if (heatTransferFlag > 0) copyGlacierCellTemperatures();
  // After the glacier cells' temperatures, which a master may take.
  copyResponseUnits();
  iterationLogLines.clear();
  for (const auto& rowLines : logLines) {
    iterationLogLines.insert(iterationLogLines.end(), rowLines.begin(), rowLines.end());
  }
  writeIterationLog();
  addCellStatistics();
  addSubbasinBaseflow(false);
  appendControlPointRows();
  addTracerStatistics();
}

// Lines of sub-steps that needed more than the usual iterations, in row
// order after the parallel loop.
void unsatzonmodellklasse::writeIterationLog() {
  if (iterationLogLines.empty() || mpiRank != 0) return;
  const std::string logName = "modell_" + std::to_string(0) + ".log";
  for (const std::string& line : iterationLogLines) {
    FileHandle log = openFile(logName, "a");
    if (!log) throwFatal(diagnostics, kLogOpenError, "FATAL: error opening log-file ", logName);
    std::fputs(line.c_str(), log.get());
  }
}

void unsatzonmodellklasse::addCellStatistics() {
  StepGrids& g = stepGrids;
  const double n = substepCount;
  if (g.glacierResizing != nullptr && !g.glacierFractionSeen) {
    g.glacierFractionSeen = OwnedGrid(diagnostics, nrows, ncols);
    for (int r = 1; r <= nrows; ++r) {
      for (int c = 0; c <= ncols; ++c) g.glacierFractionSeen[r][c] = linked.glacierFractionOld[r][c];
    }
  }
  forEachCellInRowOrder(firstRow, lastRow, validColumnRange, ncols, [&](int r, int c) {
    if (!isActiveCell(r, c)) return;
    const int zone = zoneIndexByCode[static_cast<int>(zoneGrid[r][c])];
    double w = linked.glacierFraction != nullptr ? linked.glacierFraction[r][c] : 0.0;
    w = std::clamp(w, 0.0, 1.0);
    // A glacier that the snow model's yearly update placed in a subbasin
    // without one: from this step on the subbasin's runoff takes its melt,
    // which the snow model routes from the step after its update, as this.
    if (w > 0.0 && !subbasinHasGlacier.empty()) {
      subbasinHasGlacier[static_cast<std::size_t>(zone)] = 1;
    }
    auto add = [&](zonalstatistic* t, double value, double weight) {
      if (t != nullptr) t->addValue(r, c, zone, value, weight);
    };
    // Soil water of the profile taken in (old share below the new one) or
    // freed where the cell's glacierized share changed since the last
    // step [mm].
    double resized = 0.0;
    if (g.glacierResizing != nullptr) {
      double& before = g.glacierFractionSeen[r][c];
      const double now = linked.glacierFraction[r][c];
      if (before != now && before >= 0.0 && now >= 0.0) resized = (before - now) * g.sb2[r][c];
      before = now;
    }
    if (w < 1.0) {
      const double d = 1.0 - w;
      add(g.sb1Table, g.sb1[r][c], d);
      add(g.sb2Table, g.sb2[r][c], d);
      add(g.glacierResizing, resized, d);
      add(g.rootTable, g.root[r][c], d);
      add(g.infex, n * g.infiltrationExcess[r][c], d);
      add(g.gwn, n * g.recharge[r][c], d);
      add(g.macro, n * g.macropore[r][c], d);
      if (g.substeps != nullptr) add(g.substepTable, g.substeps[r][c], d);
      add(g.infilt, n * g.totalInfiltration[r][c], d);
      add(g.gwstand, g.groundwaterDistance[r][c], d);
      add(g.qb, n * g.baseflow[r][c], d);
      if (g.riverInfiltration != nullptr) add(g.gwin, n * g.riverInfiltration[r][c], d);
      if (g.riverExfiltration != nullptr) add(g.gwex, n * g.riverExfiltration[r][c], d);
      if (g.ponding != nullptr) add(g.pond, g.ponding[r][c], d);
      if (g.drainage != nullptr) add(g.qdrain, n * g.drainage[r][c], d);
      if (g.thawDepth != nullptr) add(g.thawTable, g.thawDepth[r][c], 1.0);
    }
    if (w > 0.0) {
      for (zonalstatistic* t : {g.sb1Table, g.sb2Table, g.rootTable, g.infex, g.gwn, g.infilt,
                                g.macro, g.substepTable, g.gwstand, g.qb, g.gwin, g.gwex,
                                g.pond, g.qdrain}) {
        add(t, 0.0, w);
      }
      add(g.glacierResizing, resized, w);
    }
  });
}

bool unsatzonmodellklasse::appendTableRow(PointTableBuffer& t,
                                          const std::vector<double>& values) const {
  for (std::int64_t v : {currentDate.year, currentDate.month, currentDate.day, currentDate.hour}) {
    t.dates.push_back(v);
  }
  for (int i = 0; i < t.values; ++i) {
    t.rows.push_back(i < static_cast<int>(values.size()) ? values[static_cast<std::size_t>(i)]
                                                         : nodata);
  }
  ++t.rowCount;
  return t.rowCount >= t.capacity;
}

void unsatzonmodellklasse::appendPointRow(PointItem item, const std::vector<double>& values) {
  if (pointTables.empty()) return;
  PointTableBuffer& t = pointTables[static_cast<std::size_t>(item)];
  if (t.values == 0) return;
  if (appendTableRow(t, values)) flushPointTable(item);
}

void unsatzonmodellklasse::setControlColumnValues(double value) {
  const auto size = static_cast<std::size_t>(maxSoilLayers) + 1;
  controlEtrRow.assign(size, value);
  controlInterflowRow.assign(size, value);
  controlInterflowRow[0] = nodata;  // the interflow row starts at layer 1
  controlSurfaceInfiltration = value;
}

void unsatzonmodellklasse::appendControlPointRows() {
  if (controlRow <= 0 || pointTables.empty()) return;
  const int r = controlRow;
  const int c = controlColumn;
  const int n = maxSoilLayers;
  auto layersOf = [&](StackMatrix stack) {
    std::vector<double> values(static_cast<std::size_t>(n) + 1, nodata);
    for (int l = 1; l <= n; ++l) values[static_cast<std::size_t>(l)] = stack[r][c][l];
    return values;
  };
  appendPointRow(kPointQbottom, layersOf(stepGrids.qDown));
  if (controlCellVisited) {
    // Values of the cell's grids at the end of the sub-step; a missing grid
    // gives nodata.
    auto at = [&](GridMatrix grid) { return grid != nullptr ? grid[r][c] : nodata; };
    auto named = [&](const char* name) { return at(linkIfPresent(name)); };
    const StepGrids& g = stepGrids;
    std::vector<double> other = {nodata,
                                 at(g.directflow),
                                 at(g.interflow),
                                 at(g.baseflow),
                                 controlSurfaceInfiltration,
                                 named("river_infiltration"),
                                 named("river_exfiltration"),
                                 at(g.recharge),
                                 at(g.capillaryRise),
                                 at(g.percolation),
                                 at(g.macropore),
                                 at(g.drainage),
                                 at(g.ponding),
                                 at(g.infiltrationExcess),
                                 at(g.groundwaterDistance),
                                 at(g.groundwaterLevel),
                                 at(g.root),
                                 named("albedo"),
                                 named("SurfaceEvaporationResistance")};
    for (int k = 1; k <= landuseLayerCount; ++k) {
      const auto l = static_cast<std::size_t>(k);
      for (GridMatrix grid : {linked.leafAreaIndex[l], linked.vegetationCoverage[l],
                              linked.canopyResistance[l], linked.interceptionResistance[l],
                              linked.rootDepth[l], linked.roughnessLength[l]}) {
        other.push_back(at(grid));
      }
    }
    appendPointRow(kPointOther, other);
    appendPointRow(kPointEtr, controlEtrRow);
    appendPointRow(kPointInterflow, controlInterflowRow);
    controlCellVisited = false;
  }
  appendPointRow(kPointTheta, layersOf(stepGrids.theta));
  appendPointRow(kPointHhyd, layersOf(stepGrids.hydraulicHeads));
  if (heatTransferFlag > 0 && heatTransferMethod > 0 && stepGrids.soilTemperature != nullptr) {
    appendPointRow(kPointTemper, layersOf(stepGrids.soilTemperature));
  }
}
