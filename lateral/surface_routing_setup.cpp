// Construction of surface routing: the items of [SurfaceRoutingModel], the
// sub-step limits, the grids it takes from the registry and its own grids
// with the roughness and the plan curvature, the statistics tables.

#include <cmath>
#include <cstdio>
#include <new>
#include <sstream>

#include "core/build_stamp.h"
#include "core/diagnostics_stream.h"
#include "core/physical_constants.h"
#include "core/river_grids.h"
#include "core/zonal_statistic.h"
#include "core/zone_ranking.h"
#include "lateral/surface_routing_model.h"
#include "tables/landuse_record.h"
#include "tables/multilayer_landuse_record.h"

namespace {

const char* const kSectionToken = "[SurfaceRoutingModel]";
constexpr double kInitialCriticalShearStress = 0.9;  // [N/m2]
constexpr double kInitialConductance = 10.0;
constexpr int kWrongLevelsError = 13;  // a stored stack of another level count
constexpr int kStartStateValueError = 22;  // a stored velocity out of its range

// Grid of rows 1..nrows filled with `value`.
OwnedGrid filledGrid(DiagnosticsStream* d, int nrows, int ncols, double value) {
  OwnedGrid g(d, 1, nrows, ncols, nrows);
  g.fill(value);
  return g;
}

}  // namespace

surfaceroutingclass::surfaceroutingclass(int& error, DiagnosticsStream* diagnosticsStream,
                                         StatisticsRegistry* statisticsRegistry,
                                         int /*statisticsRegistrySize*/, const std::string& name,
                                         const SubmodelSettings& settings)
    : teilmodellklasse(error, diagnosticsStream, name, settings) {
  if (error != 0 || !hasOpenSection()) return;
  try {
    if (mpiRegionGrid == nullptr) {
      const int regions = isGridPresent("MPIRegions", false);
      if (regions > 0) mpiRegionGrid = (*gridRegistry)[regions].data;
      const int helper = isGridPresent("MPIHelper", false);
      if (helper > 0) mpiHelperGrid = (*gridRegistry)[helper].data;
    }
    writeEntry(diagnostics, "file ", "surfrout", ", compiled at ", buildDate(), ", ", buildTime());
    if (spinUpSwitch != 0) {
      flowControl = 0;
      controlFile.leaveSectionUnread();  // the settings of the run after the spin-up
      controlFile.reset();
      return;
    }
    if (isGridPresent("GlacierizedCells", false) > 0 || isGridPresent("GlacierCodes", false) > 0) {
      throwFatal(diagnostics, 2,
                 "FATAL: error: Surface routing module cannot be used when glacier model is "
                 "active. Remove grids for glacier codes and glaciated cell fractions from the "
                 "grid list");
    }
    elevationGrid = (*gridRegistry)[2].data;
    landuseLayerCount =
        multilayerLanduseTable != nullptr ? multilayerLanduseTable[1].layerCount : 1;
    if (landuseLayerCount < 1) landuseLayerCount = 1;
    landuseGrids.assign(static_cast<std::size_t>(landuseLayerCount) + 1, nullptr);
    vegetationCoverGrids.assign(static_cast<std::size_t>(landuseLayerCount) + 1, nullptr);
    for (int k = 1; k <= landuseLayerCount; ++k) {
      const auto sk = static_cast<std::size_t>(k);
      landuseGrids[sk] = (*gridRegistry)[getGridIndex("landuse" + std::to_string(k))].data;
      vegetationCoverGrids[sk] =
          (*gridRegistry)[getGridIndex("vegetation_coverage_degree" + std::to_string(k))].data;
    }
    soilTypesGrid = (*gridRegistry)[getGridIndex("soil_types")].data;
    readItems();
    closeControlFile();
    createOwnGrids();
    createStatisticsTables(statisticsRegistry);
    linkStepGrids();
    const auto G = static_cast<std::size_t>(zoneCount) + 1;
    storageAtStart.assign(G, SurfaceStepSum{});
    storageAtEnd.assign(G, SurfaceStepSum{});
    riverInflow.assign(G, SurfaceStepSum{});
    vanishedStorage.assign(G, 0.0);
    floatingPointNotes.assign(static_cast<std::size_t>(nrows) + 1, FloatingPointNote{});
    statusWord = 1;
  } catch (...) {
    controlFile.reset();
    error = failureCode();
  }
}

surfaceroutingclass::~surfaceroutingclass() = default;

void surfaceroutingclass::readItems() {
  const std::string t = kSectionToken;
  readValue(flowpathMethod, "method for flowpath-calculation " + t);
  if (flowpathMethod < 1 || flowpathMethod > 6) {
    throwFatal(diagnostics, 10, "FATAL: \n-----------------error------------\ninvalid method (",
               flowpathMethod, ") read for ", moduleName, "\n");
  }
  method = flowpathMethod;
  readTwoValues(qdsr.fileName, qdsr.code,
                "name of the statistics for direct runoff from surface routing (QDSR) " + t);
  readTwoValues(qisr.fileName, qisr.code,
                "name of the statistics for interflow from surface routing (QISR) " + t);
  readTwoValues(qbsr.fileName, qbsr.code,
                "name of the statistics for baseflow from surface routing (QBSR) " + t);
  readTwoValues(qgsr.fileName, qgsr.code,
                "name of the statistics for total runoff from surface routing (QGSR) " + t);
  readValue(velocityFileName, "name of the surface-routing-velocity-stack, " + t);
  readValue(velocityWriteCode, "Writegrid for surface-routing-velocity-stack, " + t, range::writeCode());
  readValue(fluxesFileName, "name of the surface-routing-fluxes-stack, " + t);
  readValue(fluxesWriteCode, "Writegrid for surface-routing-fluxes-stack, " + t, range::writeCode());
  // Iteration limits are positive differences and iteration counts up to a
  // million (0 iterations keep the first estimate); any sub-step length is
  // taken, as the adjustment below makes it a whole fraction of the step;
  // the crops' depth is not negative; concentrated flow runs in at least a
  // hundredth of the cell's width (a factor up to 1 concentrates nothing);
  // the read control takes the values of the soil model's.
  const ValueRange iterations = range::between(0, 1e6);
  readValue(aNlMaxError, "maximum iteration error for A_NL [m] in " + t,
            range::aboveUpTo(0.0, 1e3).in("m"));
  readValue(aNlMaxIterations, "maximum iteration steps for A_NL in " + t, iterations);
  readValue(velocityMaxError, "maximum iteration error [m/s] for velocity in " + t,
            range::aboveUpTo(0.0, 1e3).in("m/s"));
  readValue(velocityMaxIterations, "maximum iteration steps for velocity in " + t, iterations);
  const long minSubstepLine = std::ftell(controlFile.get());
  readValue(minSubstep, "minimum sub time step [s] in " + t, range::finite().in("s"));
  readValue(maxSubstep, "maximum sub time step [s] in " + t, range::finite().in("s"));
  readValue(cropRoughnessMinDepth,
            "minimum flow depth to take into account the roughness of the crops [m] in " + t,
            range::between(0.0, 1e3).in("m"));
  readValue(concentrationFactor, "Concentration factor [1/1] in " + t, range::between(0.0, 100.0));
  const double minSubstepGiven = minSubstep;
  adjustSubstepLimits();
  // A sub-step is never shorter than the shortest nor longer than the
  // longest: with the shortest above the longest the flow would be computed
  // with steps longer than the longest stable one.
  if (minSubstep > maxSubstep) {
    markValueRead(minSubstepLine);
    throwFatal(diagnostics, 17, "FATAL: ", controlFilePlace("minimum sub time step [s]"),
               ": the shortest sub-step of ", numberText(minSubstep), " s (from ",
               numberText(minSubstepGiven), " s, made a whole fraction of the step's ",
               numberText(driverSubstepSeconds()), " s) is longer than the longest of ",
               numberText(maxSubstep), " s; accepted are values from above 0 up to the longest");
  }
  readValue(readInitialStates, "read control parameter for storage grids for " + t,
            range::between(0, 3));
  // The surface-storage table is optional: a last line "<file> <code>",
  // read as every statistics line (the code a whole number) when the
  // section has such a line.
  std::string line;
  const long lineStart = std::ftell(controlFile.get());
  markValueRead(lineStart);
  for (int c = std::fgetc(controlFile.get()); c != EOF && c != '\n';
       c = std::fgetc(controlFile.get())) {
    line.push_back(static_cast<char>(c));
  }
  std::istringstream words(line);
  std::string fileName;
  if (!(words >> fileName) || fileName[0] == '[') return;
  readStatisticsLineAt(lineStart, surfaceStorage.fileName, surfaceStorage.code,
                       "statistics of the surface storage");
}

double surfaceroutingclass::driverSubstepSeconds() const {
  return timeInterval / (substepCount > 0 ? substepCount : 1) * kSecondsPerMinute;
}

void surfaceroutingclass::adjustSubstepLimits() {
  // Both limits become the smallest whole fraction of the driver's sub-step
  // that is not below the value given (the sub-step itself for a value
  // above it or not positive).
  const double S = driverSubstepSeconds();
  auto fraction = [S](double value) {
    const int k = value > 0.0 ? static_cast<int>(S / value) : 0;
    return k >= 1 ? S / k : S;
  };
  const double longest = fraction(maxSubstep);
  if (longest != maxSubstep) {
    writeEntry(diagnostics, "INFO: longest allowed subtimestep changed from ", maxSubstep, " to ",
               longest, ". Must be integer fraction of time step in seconds.");
    maxSubstep = longest;
  }
  const double shortest = fraction(minSubstep);
  if (shortest != minSubstep) {
    writeEntry(diagnostics, "WARNING: shortest allowed subtimestep changed from ", minSubstep,
               " to ", shortest, ". Must be integer fraction of time step in seconds.");
    minSubstep = shortest;
  }
}

int surfaceroutingclass::landuseOf(int row, int col) const {
  for (int k = landuseLayerCount; k >= 1; --k) {
    const int code = static_cast<int>(landuseGrids[static_cast<std::size_t>(k)][row][col]);
    if (code != static_cast<int>(kNodata)) return code;
  }
  return -1;
}

void surfaceroutingclass::createOwnGrids() {
  const char* const full = "FATAL: no free grid anymore, allowed number of grids is ";
  auto reg = [&](const std::string& fileName, GridMatrix data, StackMatrix stack, int layers,
                 const std::string& internal, int writeCode) {
    const int index = requireFreeGridIndex(full, "!");
    registerGrid(index, fileName, data, stack, layers, internal, writeCode, 1, nrows);
    ownGridIndices.push_back(index);
  };
  auto makeStack = [&](OwnedStack& stack, OwnedGrid& grid, int validLevels) {
    stack = OwnedStack(diagnostics, nrows, ncols, kLevels);
    grid = filledGrid(diagnostics, nrows, ncols, nodata);
    for (int r = 1; r <= nrows; ++r) {
      for (int c = 1; c <= ncols; ++c) {
        const double v = isValidCell(r, c) ? 0.0 : nodata;
        for (int l = 0; l <= validLevels; ++l) stack[r][c][l] = v;
        grid[r][c] = v;
      }
    }
  };
  makeStack(velocityStack, velocityGrid, 9);
  if (readInitialStates == 1) readStoredVelocities();
  makeStack(fluxesStack, fluxesGrid, 9);
  makeStack(weightsStack, weightsGrid, 7);
  auto makeGrid = [&](OwnedGrid& g, double valid, double other) {
    g = filledGrid(diagnostics, nrows, ncols, other);
    for (int r = 1; r <= nrows; ++r)
      for (int c = 1; c <= ncols; ++c)
        if (isValidCell(r, c)) g[r][c] = valid;
  };
  makeGrid(headGrid, 0.0, nodata);
  makeGrid(headOldGrid, 0.0, nodata);
  makeGrid(headSweepGrid, 0.0, nodata);
  makeGrid(roughnessXGrid, kInitialConductance, 0.0);
  makeGrid(roughnessYGrid, kInitialConductance, 0.0);
  makeGrid(manningCoeffGrid, 0.0, 0.0);
  computeRoughness();
  reg(velocityFileName, velocityGrid.get(), velocityStack.get(), kLevels,
      "SurfaceRoutingVelocity", velocityWriteCode);
  reg(fluxesFileName, fluxesGrid.get(), fluxesStack.get(), kLevels, "SurfaceRoutingFluxes",
      fluxesWriteCode);
  reg("", weightsGrid.get(), weightsStack.get(), kLevels, "SurfaceRoutingWeights", 0);
  reg("", headGrid.get(), nullptr, 1, "SurfaceRoutingHead", 0);
  reg("", headOldGrid.get(), nullptr, 1, "SurfaceRoutingHeadOld", 0);
  reg("", roughnessXGrid.get(), nullptr, 1, "SurfaceRoutingRoughnessX", 0);
  reg("", roughnessYGrid.get(), nullptr, 1, "SurfaceRoutingRoughnessY", 0);
  reg("", manningCoeffGrid.get(), nullptr, 1, "SurfaceRoutingManningCoeff", 0);
  auto ownOrRegistered = [&](OwnedGrid& own, GridMatrix& target, const std::string& internal,
                             double valid) -> bool {
    const int index = isGridPresent(internal, false);
    if (index > 0) {
      target = (*gridRegistry)[index].data;
      return false;
    }
    makeGrid(own, valid, nodata);
    target = own.get();
    reg("", target, nullptr, 1, internal, 0);
    return true;
  };
  if (ownOrRegistered(ownPlanCurvature, planCurvatureGrid, "Plancurvature", 0.0)) {
    computePlanCurvature();
  }
  ownOrRegistered(ownQIn, qInGrid, "SurfaceRoutingQIn", 0.0);
  ownOrRegistered(ownQOut, qOutGrid, "SurfaceRoutingQOut", 0.0);
  ownOrRegistered(ownCriticalShearStress, criticalShearStressGrid, "CriticalShearStress",
                  kInitialCriticalShearStress);
}

void surfaceroutingclass::readStoredVelocities() {
  // A continued run starts every direction's velocity iteration where the
  // run it continues left it, as one run over both periods would.
  StackMatrix read = nullptr;
  const int top = readStack(velocityFileName, read, true);
  OwnedStack stored;
  stored.adopt(read, 1, nrows, top);
  if (top != kLevels) {
    throwFatal(diagnostics, kWrongLevelsError, "FATAL: wrong number of levels in stack ",
               velocityFileName, " (there are ", top, " levels, it must be ", kLevels, ")");
  }
  // The velocity towards each of the eight neighbours: water on a slope runs
  // slower than kFastestSurfaceVelocity; the diffusive method signs it by
  // the direction of the flow, the others keep its magnitude.
  std::string shown = velocityFileName;
  prefixDirectory(initialStateDirectory, shown);
  const double slowest = flowpathMethod == 6 ? -kFastestSurfaceVelocity : 0.0;
  const ValueRange velocities = range::between(slowest, kFastestSurfaceVelocity)
                                    .in("m/s (velocity of the water on the surface)");
  requireValue(diagnostics, kStartStateValueError, stored.get(),
               GridShape{nrows, ncols, nodata}, 1, 8,
               GridPlace::startState(shown, "SurfaceRoutingVelocity",
                                     [this](int r, int c) { return isValidCell(r, c); }),
               [&velocities](int, int, int) { return velocities; });
  for (int r = 1; r <= nrows; ++r) {
    for (int c = 1; c <= ncols; ++c) {
      if (!isValidCell(r, c)) continue;
      for (int k = 1; k <= 8; ++k) velocityStack[r][c][k] = stored[r][c][k];
    }
  }
}

void surfaceroutingclass::computeRoughness() {
  for (int r = 1; r <= nrows; ++r) {
    for (int c = 1; c <= ncols; ++c) {
      if (!isValidCell(r, c)) continue;
      const int lu = landuseOf(r, c);
      // A cell without land use keeps the default Strickler coefficient.
      manningCoeffGrid[r][c] =
          (lu >= 0 && landuseTable != nullptr) ? landuseTable[lu].SR_K_ST : kInitialConductance;
    }
  }
}

void surfaceroutingclass::createStatisticsTable(StatisticSetting& s, const std::string& heading,
                                                int precision, StatisticsRegistry* registry) {
  s.zones.assign(static_cast<std::size_t>(zoneCount) + 1, ZoneRecord{});
  for (int z = 0; z <= zoneCount; ++z) {
    s.zones[static_cast<std::size_t>(z)].code = zoneTable[z].code;
    s.zones[static_cast<std::size_t>(z)].areaFraction = zoneTable[z].areaFraction;
    s.zones[static_cast<std::size_t>(z)].areaWeight = zoneTable[z].areaWeight;
  }
  int tableError = 0;
  s.table = std::make_unique<zonalstatistic>(tableError, diagnostics, relCellArea, nrows, ncols,
                                             s.zones.data(), zoneCount, s.code, precision,
                                             s.fileName, defaultOutputDirectory, outputListCount,
                                             outputList);
  if (tableError != 0) throw tableError;
  s.table->writeHeader(heading, moduleName, registry, runFiles);
}

void surfaceroutingclass::createStatisticsTables(StatisticsRegistry* registry) {
  createStatisticsTable(qdsr, "Direct_Discharge_Surface_Routing", 5, registry);
  createStatisticsTable(qisr, "Interflow_Surface_Routing", 5, registry);
  createStatisticsTable(qbsr, "Baseflow_Surface_Routing", 5, registry);
  createStatisticsTable(qgsr, "Total_Runoff_Surface_Routing", 6, registry);
  createStatisticsTable(surfaceStorage, "Surface_Storage_in_SurfaceRouting_Module", 6, registry);
}

void surfaceroutingclass::linkStepGrids() {
  auto required = [&](const char* name) { return (*gridRegistry)[getGridIndex(name)].data; };
  // The surface storage of the silting-up model; without that model the
  // module keeps the storage in a grid of its own under the same name.
  const int silting = isGridPresent("SurfStorSiltingUp", false);
  if (silting > 0) {
    siltingUpStorageGrid = (*gridRegistry)[silting].data;
  } else {
    ownSurfaceStorage = filledGrid(diagnostics, nrows, ncols, nodata);
    for (int r = 1; r <= nrows; ++r)
      for (int c = 1; c <= ncols; ++c)
        if (isValidCell(r, c)) ownSurfaceStorage[r][c] = 0.0;
    siltingUpStorageGrid = ownSurfaceStorage.get();
    const int index = requireFreeGridIndex("FATAL: no free grid anymore, allowed number of grids is ", "!");
    registerGrid(index, "", siltingUpStorageGrid, nullptr, 1, "SurfStorSiltingUp", 0, 1, nrows);
    ownGridIndices.push_back(index);
  }
  directflowGrid = required("directflow");
  interflowGrid = required("interflow");
  riverDepthGrid = required("river_depth");
  riverWidthGrid = required("river_width");
  // A cell without depth or width is a land cell; a value outside its range
  // would route the cell's water as a river of that size.
  requireGridInRange("river_depth", riverGridRanges());
  requireGridInRange("river_width", riverGridRanges());
  riverLinksGrid = required("river_links");
  const int flowTimes = isGridPresent("flow_times", false);
  flowTimesGrid = flowTimes > 0 ? (*gridRegistry)[flowTimes].data : nullptr;
  if (isGridPresent("RelCellArea", false) > 0) {
    cellSizeXGrid = required("CellSizeX");
    cellSizeYGrid = required("CellSizeY");
  }
}

void surfaceroutingclass::setDumpOptions(bool dump, bool closeAfter, bool repairAfter,
                                         std::int64_t maxFiles) {
  dumpMode = dump;
  closeAfterDump = closeAfter;
  repairAfterDump = repairAfter;
  maxDumpFiles = maxFiles;
}

void surfaceroutingclass::linkQBb(double** baseflow) {
  if (flowControl != 0) linkedQBb = baseflow;
}
void surfaceroutingclass::linkKelsqd(double* constants) {
  if (flowControl != 0) linkedKelsqd = constants;
}
void surfaceroutingclass::linkKelsqi(double* constants) {
  if (flowControl != 0) linkedKelsqi = constants;
}

void surfaceroutingclass::flushStatistics() {
  if (flowControl == 0) return;
  FlushChain chain;
  for (StatisticSetting* s : {&qdsr, &qisr, &qbsr, &qgsr, &surfaceStorage}) {
    chain.flush(s->table.get());
  }
  for (std::size_t t = 1; t < tracerBlocks.size(); ++t) chain.flush(tracerBlocks[t].statistics.get());
  chain.finish();
}

void surfaceroutingclass::releaseGrids(bool append) {
  // A section that cannot be stored does not keep the grids from being
  // released; its code follows at the end.
  FlushChain chain;
  if (flowControl != 0) {
    if (statusWord != 0) chain.run([&] { writeStorageContent(append); });
    releaseTracerGrids();
    for (StatisticSetting* s : {&qdsr, &qisr, &qbsr, &qgsr, &surfaceStorage}) s->table.reset();
    for (int index : ownGridIndices) releaseGrid(index);
    ownGridIndices.clear();
  }
  modelobject::deleteModule();
  chain.finish();
}
