// Set-up stage 14: the vegetation parameter grids of every land-use layer and
// the state grids of the dynamic phenology. A grid already registered under
// its name (a standard grid holding an initial state, say) is taken with its
// values; every other grid is made here, zero-filled, and registered under
// its name.

#include <algorithm>
#include <string>

#include "app/defaultini.h"
#include "app/model_grid_ranges.h"
#include "core/diagnostics_stream.h"
#include "core/parallel_rows.h"
#include "core/value_checks.h"

namespace {

constexpr int kWrittenAtRunEnd = 3;  // write code of the per-cell fixpoint stacks
constexpr int kStoredLeafOutError = 22;  // a start state's value out of range

std::string layerName(const char* name, int k) { return name + std::to_string(k); }

}  // namespace

std::span<const ParameterGridRange> vegetationGridRanges() {
  // Albedos are shares; a leaf area index [m2/m2] beyond 100 is no canopy.
  static const ParameterGridRange ranges[] = {
      {"albedo", false, range::fraction()},
      {"leaf_area_index", true, range::between(0.0, 100.0)},
  };
  return ranges;
}

void defaultini::generateMultiLayerParameterGrids(int layerCount) {
  if (layerCount < 1 || landuseLayerGrids.size() < static_cast<std::size_t>(layerCount) + 1) {
    return;
  }
  VegetationGrids& g = vegetation;
  g = VegetationGrids();
  g.firstRow = firstRow;
  g.lastRow = lastRow;
  g.ncols = ncols;
  g.nodata = nodata;
  g.validColumns = validColumnRange;
  g.zone = zoneGrid;
  g.elevation = elevationGrid;
  g.regions = mpiRegionsGrid;
  g.rank = mpiRank;
  g.table = landuseRecords.data();
  g.tableCount = static_cast<int>(landuseRecords.size()) - 1;

  const int count = g.tableCount;
  for (int i = 1; i <= count; ++i) {
    const LanduseRecord& e = landuseRecords[static_cast<std::size_t>(i)];
    g.maxFixpointCount = std::max(g.maxFixpointCount, e.fixpointCount);
    if (e.method >= kLanduseDynamicPhenology1) g.dynamicPhenology = true;
    if (e.hasPerCellFixpoints()) g.perCellFixpoints = true;
  }
  const int startDay = static_cast<int>(startDate.day);
  const int startMonth = static_cast<int>(startDate.month);
  const int startYear = static_cast<int>(startDate.year);
  for (int i = 1; i <= count; ++i) {
    landuseRecords[static_cast<std::size_t>(i)].prepareStageStart(startDay, startMonth, startYear);
  }

  const int albedoIndex = isGridPresent("albedo", false);
  if (albedoIndex == 0) {
    throwFatal(diagnostics, 12,
               "FATAL: Albedo Grid not found for use within Landuse-Table.\n This grid must be "
               "read in as standard or variable grid (there, it can be created automatically)");
  }
  g.albedo = (*gridRegistry)[albedoIndex].data;

  const RowRange band = bandRows();
  const auto getOrCreate = [&](const std::string& name) {
    const int index = isGridPresent(name, false);
    if (index > 0) return (*gridRegistry)[index].data;
    const int free = requireFreeGridIndex("FATAL: no free grid found in memory (at position ",
                                          ")\n");
    return registerMadeGrid(free, name, name, band);
  };

  // A standard grid read from its file (read code 1 or more).
  const auto readFromFile = [&](const std::string& name) {
    const int index = isGridPresent(name, false);
    return index >= 3 && index <= standardGridCount + 2 && (*gridRegistry)[index].readCode >= 1;
  };

  // Phenology state made here starts as "not set" (-1), so that the start
  // values below give it the entry's values: a zero stage start would count
  // as a stage started on day 0.
  const auto getOrCreateState = [&](const std::string& name) {
    const bool given = isGridPresent(name, false) > 0;
    GridMatrix grid = getOrCreate(name);
    if (!given) {
      for (int r = band.first; r <= band.last; ++r) {
        for (int c = 1; c <= ncols; ++c) grid[r][c] = -1.0;
      }
    }
    return grid;
  };

  g.evaporationResistance = getOrCreate("SurfaceEvaporationResistance");
  if (g.dynamicPhenology) {
    g.dailyMeanTemperature = getOrCreate("TemperatureAVG");
    dailyMeanTemperatureIndex = isGridPresent("TemperatureAVG", false);
    g.leafFallStart = getOrCreate("StartDayOfLeaveFall");
    movingMeanTemperatureIndex = isGridPresent("TemperatureMOVAVG7", false);
    const bool madeHere = movingMeanTemperatureIndex == 0;
    g.movingMeanTemperature = getOrCreate("TemperatureMOVAVG7");
    movingMeanTemperatureIndex = isGridPresent("TemperatureMOVAVG7", false);
    // The history of the daily means: [0] the count of cold days, [1..7]
    // the last daily means, newest first. Cells outside the model hold
    // nodata; the others start at 0.
    vegetationStacks.emplace_back(diagnostics, nrows, ncols, kMovingMeanDays);
    g.movingMeanHistory = vegetationStacks.back().get();
    for (int r = band.first; r <= band.last; ++r) {
      for (int c = 1; c <= ncols; ++c) {
        const bool inside = isModelCell(r, c);
        std::fill(g.movingMeanHistory[r][c], g.movingMeanHistory[r][c] + kMovingMeanDays + 1,
                  inside ? 0.0 : nodata);
        if (madeHere) g.movingMeanTemperature[r][c] = inside ? 0.0 : nodata;
      }
    }
    if (madeHere) {
      // Written as the daily mean is.
      const GridRegistryEntry& daily = (*gridRegistry)[dailyMeanTemperatureIndex];
      const int extremes = (daily.minWanted != 0 ? 1 : 0) + (daily.maxWanted != 0 ? 2 : 0);
      const int writeCode = daily.writeMode + 10 * daily.sumKind + 100 * extremes +
                            1000 * daily.vegetationKind;
      registerGrid(movingMeanTemperatureIndex, "TemperatureMOVAVG7", g.movingMeanTemperature,
                   g.movingMeanHistory, kMovingMeanDays + 1, "TemperatureMOVAVG7", writeCode,
                   band.first, band.last);
      (*gridRegistry)[movingMeanTemperatureIndex].dataGridSeparate = 1;
    }
  }

  g.layers.assign(static_cast<std::size_t>(layerCount) + 1, VegetationLayer());
  cellFixpointStacks.assign(static_cast<std::size_t>(layerCount) + 1, nullptr);
  stageStartGrids.assign(static_cast<std::size_t>(layerCount) + 1, nullptr);
  requiredForcingGrids.assign(static_cast<std::size_t>(layerCount) + 1, nullptr);
  forcingSumGrids.assign(static_cast<std::size_t>(layerCount) + 1, nullptr);
  int startDayOfYear = startDay;
  for (int m = 1; m < startMonth && m <= 12; ++m) startDayOfYear += daysPerMonth[m];

  for (int k = 1; k <= layerCount; ++k) {
    VegetationLayer& layer = g.layers[static_cast<std::size_t>(k)];
    layer.landuse = landuseLayerGrids[static_cast<std::size_t>(k)];
    layer.rootDepth = getOrCreate(layerName("root_depth", k));
    // The TOPMODEL build adapts its root-zone store to the change of the root
    // depth from one day to the next; a continued run reads the root depth
    // its first day starts from.
    layer.rootDepthStored =
        soilModelKind == kTopmodelSoilModel && readFromFile(layerName("root_depth", k));
    layer.vegetationCoverage = getOrCreate(layerName("vegetation_coverage_degree", k));
    layer.leafAreaIndex = getOrCreate(layerName("leaf_area_index", k));
    layer.canopyResistance = getOrCreate(layerName("SurfaceCanopyResistance", k));
    layer.interceptionResistance = getOrCreate(layerName("SurfaceIntercepResistance", k));
    layer.roughnessLength = getOrCreate(layerName("RoughnessLength", k));
    layer.vegetationStart = getOrCreate(layerName("VegetationStart", k));
    layer.vegetationStop = getOrCreate(layerName("VegetationStop", k));
    layer.vegetationDuration = getOrCreate(layerName("VegetationDuration", k));
    if (g.dynamicPhenology) {
      layer.forcingSum = getOrCreateState(layerName("SumOfForcingUnits", k));
      layer.stageStart = getOrCreateState(layerName("Pheno_start", k));
      layer.stageStartStored = readFromFile(layerName("Pheno_start", k));
      layer.chillingSum = getOrCreateState(layerName("SumOfChillingUnits", k));
      layer.requiredForcing = getOrCreateState(layerName("FStar_ForcingThreshold", k));
    }
    if (g.perCellFixpoints) {
      const std::string name = layerName("MultipleStartTimes", k);
      const int index = isGridPresent(name, true);
      if (index > 0 && (*gridRegistry)[index].stack != nullptr) {
        layer.fixpointDays = (*gridRegistry)[index].stack;
      } else {
        vegetationStacks.emplace_back(diagnostics, nrows, ncols, g.maxFixpointCount + 1);
        layer.fixpointDays = vegetationStacks.back().get();
        const int free = requireFreeGridIndex("FATAL: no free grid found in memory (at position ",
                                              ")\n");
        registerGrid(free, name, nullptr, layer.fixpointDays, g.maxFixpointCount + 1, name,
                     kWrittenAtRunEnd, 1, nrows);
        ++gridCount;
        fillCellFixpointDays(g, k, startDayOfYear);
      }
    }
    cellFixpointStacks[static_cast<std::size_t>(k)] = layer.fixpointDays;
    stageStartGrids[static_cast<std::size_t>(k)] = layer.stageStart;
    requiredForcingGrids[static_cast<std::size_t>(k)] = layer.requiredForcing;
    forcingSumGrids[static_cast<std::size_t>(k)] = layer.forcingSum;
  }

  // The dynamic-phenology entries read the per-cell state through these.
  for (int i = 1; i <= count; ++i) {
    LanduseRecord& e = landuseRecords[static_cast<std::size_t>(i)];
    if (e.method < kLanduseDynamicPhenology1) continue;
    e.setCellFixpointDays(g.perCellFixpoints ? cellFixpointStacks.data() : nullptr,
                          g.maxFixpointCount);
    e.setCellStageStart(stageStartGrids.data());
    e.setCellRequiredForcing(requiredForcingGrids.data());
    e.setCellForcingSum(forcingSumGrids.data());
  }

  requireEvaluableStoredLeafOut();
  // The parameters change at the end of each day: a first step that ends
  // within its day (an hourly run from 1 h; a step ending at 24 h or 0 h
  // ends the day) runs with those of the day before, as the steps of that
  // day do in a run that went through the day before.
  const bool firstStepEndsItsDay =
      (startDate.hour + static_cast<std::int64_t>(hoursToIntervalEnd)) % kWholeHoursPerDay == 0;
  const ModelDate parameterDay =
      firstStepEndsItsDay
          ? startDate
          : shiftedDate(ModelDate{kWholeHoursPerDay, startDate.day, startDate.month,
                                  startDate.year},
                        -kWholeHoursPerDay);
  const std::vector<ClearedLeafOuts> cleared =
      setStartValues(g, diagnostics, band.first, band.last, startDate, parameterDay);
  warnAboutClearedLeafOut(cleared);
  if (!firstStepEndsItsDay) {
    // Then as the update at the end of the day before leaves them: its
    // clamps, and in the TOPMODEL build every parameter, whatever the
    // entry's flags (without the root zone's adaptation: the soil starts
    // with the roots of that day).
    const int d = static_cast<int>(parameterDay.day);
    const int m = static_cast<int>(parameterDay.month);
    const int y = static_cast<int>(parameterDay.year);
    if (soilModelKind == kTopmodelSoilModel) {
      evaluateDailyParametersWithRootZone(g, diagnostics, d, m, y, nullptr);
    } else {
      evaluateDailyParameters(g, diagnostics, d, m, y);
    }
  }
  for (int k = 1; k <= layerCount; ++k) {
    const VegetationLayer& layer = g.layers[static_cast<std::size_t>(k)];
    for (GridMatrix grid : {layer.rootDepth, layer.vegetationCoverage, layer.leafAreaIndex,
                            layer.interceptionResistance, layer.canopyResistance,
                            layer.roughnessLength}) {
      mpiExchangeGrid(0, grid);
    }
    if (k == 1) mpiExchangeGrid(0, g.evaporationResistance);
  }
  vegetationGridsMade = true;
}

std::string defaultini::storedLeafOutFile(int k, GridMatrix* values) const {
  const std::string name = layerName("Pheno_start", k);
  const int index = isGridPresent(name, false);
  if (index < 3 || index > standardGridCount + 2) return {};
  const GridRegistryEntry& entry = (*gridRegistry)[index];
  if (entry.readCode < 1 || entry.data == nullptr || !entry.fileName) return {};
  std::string file = *entry.fileName;
  prefixDirectory(initialStateDirectory, file);
  if (values != nullptr) *values = entry.data;
  return file;
}

void defaultini::requireEvaluableStoredLeafOut() {
  const VegetationGrids& g = vegetation;
  if (!g.dynamicPhenology) return;
  for (int k = 1; k <= g.layerCount(); ++k) {
    GridMatrix values = nullptr;
    const std::string file = storedLeafOutFile(k, &values);
    if (file.empty()) continue;
    // Only the cells whose land use starts its stage by the leaf-out.
    const auto stageDriven = [&](int r, int c) {
      const LanduseRecord* e = isModelCell(r, c) ? g.entryAt(k, r, c) : nullptr;
      return e != nullptr && e->isStageDriven();
    };
    requireValue(
        diagnostics, kStoredLeafOutError, values, GridShape{nrows, ncols, nodata},
        GridPlace::startState(file, layerName("Pheno_start", k), stageDriven),
        [&](int r, int c) {
          const LanduseRecord& e = *g.entryAt(k, r, c);
          return range::between(1.0, e.latestStageStart())
              .whole()
              .orNotGiven(-1.0)
              .in("(day of the year of the leaf-out; land use " + std::to_string(e.code) + " " +
                  e.name + " takes its next fixpoint " +
                  std::to_string(e.julianDayAt(e.stageFixpoint + 1)) +
                  " days after it, within the year)");
        });
  }
}

void defaultini::warnAboutClearedLeafOut(const std::vector<ClearedLeafOuts>& cleared) {
  for (int k = 1; k < static_cast<int>(cleared.size()); ++k) {
    const ClearedLeafOuts& found = cleared[static_cast<std::size_t>(k)];
    if (found.cells == 0) continue;
    const LanduseRecord& e = *found.landuse;
    const ModelDate before = shiftedDate(
        ModelDate{kWholeHoursPerDay, startDate.day, startDate.month, startDate.year},
        -kWholeHoursPerDay);
    writeEntry(diagnostics, "WARNING: start state ", storedLeafOutFile(k, nullptr), " (",
               layerName("Pheno_start", k), "): the leaf-out day of ", found.cells,
               found.cells == 1 ? " cell" : " cells",
               " of the model area lies on or before the day on which the phenology of their "
               "land use is reset, and the day before the run's first (",
               before.day, ".", before.month, ".", before.year,
               ") lies on or after that day (first: day ", found.day, " in row ", found.row,
               ", col ", found.col, ", land use ", e.code, " ", e.name, ", reset on day ",
               e.JDReset_TStart, "): the reset has cleared that leaf-out, and they start as it "
               "leaves them, not leafed out (-1)");
  }
}

void defaultini::checkStoredLeafOut(const ModelDate& stateDate) {
  // The day of the year as the phenology counts it; February of 29 days
  // where either the state's year or this run's count has them, so that a
  // leaf-out on the state's own day is always accepted.
  const bool leap = isLeapYear(stateDate.year) || daysPerMonth[2] == 29;
  std::int64_t dayOfYear = stateDate.day;
  for (std::int64_t m = 1; m < stateDate.month && m <= 12; ++m) {
    dayOfYear += m == 2 && leap ? 29 : daysInMonth(m, stateDate.year);
  }
  const ValueRange days =
      range::between(1.0, static_cast<double>(dayOfYear))
          .whole()
          .orNotGiven(-1.0)
          .in("(day of the year of the leaf-out; the state's last step is " +
              dateWithHourText(stateDate) + ", day " + std::to_string(dayOfYear) + " of its year)");
  for (int k = 1; k <= std::max(1, landuseLayerCount); ++k) {
    const std::string name = layerName("Pheno_start", k);
    GridMatrix values = nullptr;
    const std::string file = storedLeafOutFile(k, &values);
    if (file.empty()) continue;
    // Below the first layer a cell without a land use holds no value.
    requireValue(diagnostics, kStoredLeafOutError, values, GridShape{nrows, ncols, nodata},
                 GridPlace::startState(file, name,
                                       [&](int r, int c) {
                                         return isModelCell(r, c) &&
                                                !(k > 1 && values[r][c] == nodata);
                                       }),
                 days);
  }
}
