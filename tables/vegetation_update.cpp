// Start values, daily parameters, daily and moving mean temperatures and the
// count of the vegetation period of the vegetation parameter grids.

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/diagnostics_stream.h"
#include "core/model_date.h"
#include "core/parallel_rows.h"
#include "core/physical_constants.h"
#include "tables/vegetation_grids.h"

namespace {

constexpr double kDaysInLongestYear = 366.0;       // [d]
constexpr double kMinimumRoughnessLength = 0.01;   // [m]
constexpr double kBaseAltitude = 400.0;            // [m] altitude without fixpoint shift

// Runs a row loop whose cells may fail an evaluation: the failure of the
// lowest failing row is reported after the loop and its code thrown.
template <class Body>
void forEachRowReported(DiagnosticsStream* diag, int first, int last, Body&& body) {
  try {
    forEachRow(first, last, body);
  } catch (const LanduseEvaluationError& error) {
    reportEvaluationError(diag, error);
    throw error.code;
  }
}

int firstColumn(const VegetationGrids& g, int row) {
  return g.validColumns != nullptr ? g.validColumns[row].first : 1;
}
int lastColumn(const VegetationGrids& g, int row) {
  return g.validColumns != nullptr ? g.validColumns[row].last : g.ncols;
}

bool flagSet(const LanduseRecord& e, int flag) { return (e.internalParameterMask & flag) != 0; }

void setLayerNodata(const VegetationLayer& layer, int r, int c, double nodata) {
  layer.rootDepth[r][c] = nodata;
  layer.leafAreaIndex[r][c] = nodata;
  layer.vegetationCoverage[r][c] = nodata;
  layer.canopyResistance[r][c] = nodata;
  layer.interceptionResistance[r][c] = nodata;
}

void setPhenologyNodata(const VegetationLayer& layer, int r, int c, double nodata) {
  if (layer.forcingSum != nullptr) layer.forcingSum[r][c] = nodata;
  if (layer.stageStart != nullptr) layer.stageStart[r][c] = nodata;
  if (layer.chillingSum != nullptr) layer.chillingSum[r][c] = nodata;
  if (layer.requiredForcing != nullptr) layer.requiredForcing[r][c] = nodata;
}

double atLeast(double value, double lower) { return value < lower ? lower : value; }

constexpr int kDaysOfCommonYear = 365;

// The day of the year of the day before `day`.`month`, February of 28 days
// (31 December: 365). The phenology of a leap year counts one day more from
// March on: the smaller count never takes a reset for passed that was not.
int dayOfYearBefore(int day, int month) {
  const int before = static_cast<int>(dayOfCommonYear(day, std::clamp(month, 1, 12))) - 1;
  return before >= 1 ? before : kDaysOfCommonYear;
}

// A stage start that the yearly reset of the cell's phenology (on
// JDReset_TStart, after the day's forcing) cleared before the day
// `dayBefore`, the last whose phenology the run's start state holds: the
// cell takes the state the reset leaves. The forcing the state sums may
// be that of the days after the reset, and is kept while it lies within
// what the leaf-out needs; a larger sum belongs to the leaf-out it started.
// Returns whether the cell was reset.
bool resetClearedStageStart(const VegetationGrids& g, const VegetationLayer& layer,
                            const LanduseRecord& e, int r, int c, int dayBefore) {
  const int reset = e.JDReset_TStart;
  double& start = layer.stageStart[r][c];
  if (reset < 1 || dayBefore < reset || start < 0 || start > reset) return false;
  start = -1.0;
  const bool firstRules = e.method == kLanduseDynamicPhenology1 || e.forcingActive;
  const double needed = firstRules ? e.FStar : layer.requiredForcing[r][c];
  if (layer.forcingSum[r][c] > needed) layer.forcingSum[r][c] = 0.0;
  if (g.leafFallStart != nullptr) g.leafFallStart[r][c] = 0.0;
  if (e.method == kLanduseDynamicPhenology4 && layer.fixpointDays != nullptr) {
    for (int i = 1; i <= e.fixpointCount; ++i) layer.fixpointDays[r][c][i] = e.julianDayAt(i);
  }
  return true;
}

}  // namespace

std::span<const StartStateGridRange> vegetationStartStateRanges() {
  // The phenology writes -1 for "not yet" (before the leaf-out, after the
  // reset); a leaf-out comes on a whole day of the year; the root depth is
  // clamped every day as at set-up.
  static const StartStateGridRange ranges[] = {
      {"SumOfForcingUnits", true,
       range::between(0.0, kLargestForcingSum)
           .orNotGiven(-1.0)
           .in("forcing units (summed since the reset)")},
      {"Pheno_start", true,
       range::between(1.0, kDaysInLongestYear)
           .whole()
           .orNotGiven(-1.0)
           .in("(day of the year of the leaf-out)")},
      {"root_depth", true, range::between(kMinimumRootDepth, kDeepestRootDepth).in("m"), true},
  };
  return ranges;
}

const LanduseRecord* VegetationGrids::entryAt(int k, int row, int col) const {
  const double value = layers[static_cast<std::size_t>(k)].landuse[row][col];
  if (value <= nodata) return nullptr;
  const int position = static_cast<int>(value);
  // The code check leaves only table positions in the layer grids.
  if (position < 1 || position > tableCount) return nullptr;
  return &table[position];
}

// --- set-up ---------------------------------------------------------------------------

void fillCellFixpointDays(VegetationGrids& g, int k, int startDayOfYear) {
  const VegetationLayer& layer = g.layers[static_cast<std::size_t>(k)];
  const int capacity = g.maxFixpointCount;
  forEachRow(g.firstRow, g.lastRow, [&](int r) {
    for (int c = 1; c <= g.ncols; ++c) {
      double* q = layer.fixpointDays[r][c];
      const LanduseRecord* e = g.ownsCell(r, c) ? g.entryAt(k, r, c) : nullptr;
      if (e == nullptr) {
        for (int i = 1; i <= capacity; ++i) q[i] = g.nodata;
        continue;
      }
      q[0] = 0.0;
      const double altitude = g.elevation[r][c];
      for (int i = 1; i <= capacity; ++i) {
        if (i > e->fixpointCount) {
          q[i] = g.nodata;
        } else if (e->method == kLanduseDynamicPhenology3 && e->forcingThresholdAt(i) >= 0 &&
                   e->julianDayAt(i) > startDayOfYear) {
          q[i] = -1.0;
        } else {
          q[i] = e->julianDayAt(i) +
                 std::trunc((altitude - kBaseAltitude) * e->altitudeShiftAt(i));
        }
      }
      if (e->method == kLanduseDynamicPhenology3) {
        for (int i = 1; i <= e->fixpointCount; ++i) {
          if (e->julianDayAt(i) <= startDayOfYear && e->forcingThresholdAt(i) > 0) {
            q[0] = e->forcingThresholdAt(i);
          }
        }
      }
    }
  });
}

std::vector<ClearedLeafOuts> setStartValues(VegetationGrids& g, DiagnosticsStream* diag,
                                            int bandFirstRow, int bandLastRow,
                                            const ModelDate& start, const ModelDate& parameterDay) {
  const int startDay = static_cast<int>(start.day);
  const int startMonth = static_cast<int>(start.month);
  // The date the parameters are evaluated for.
  const int pDay = static_cast<int>(parameterDay.day);
  const int pMonth = static_cast<int>(parameterDay.month);
  const int pYear = static_cast<int>(parameterDay.year);
  const double nodata = g.nodata;
  const int layerCount = g.layerCount();
  std::vector<ClearedLeafOuts> cleared(static_cast<std::size_t>(layerCount) + 1);

  // Phenology state first (the evaluations read the stage start). A chilling
  // sum already standing in a cell makes its entry follow its own dormancy
  // rules from the start; this pass runs on one thread because it changes
  // the shared entries.
  if (g.dynamicPhenology) {
    for (int r = bandFirstRow; r <= bandLastRow; ++r) {
      for (int c = 1; c <= g.ncols; ++c) {
        if (!g.ownsCell(r, c)) continue;
        for (int k = 1; k <= layerCount; ++k) {
          const VegetationLayer& layer = g.layers[static_cast<std::size_t>(k)];
          const LanduseRecord* found = g.entryAt(k, r, c);
          if (found == nullptr || !found->isStageDriven()) continue;
          LanduseRecord& e = g.table[found - g.table];
          if (layer.forcingSum[r][c] < 0) layer.forcingSum[r][c] = 0.0;
          if (layer.stageStart[r][c] < 0 && !layer.stageStartStored) {
            layer.stageStart[r][c] = e.TStart;
          }
          if (layer.chillingSum[r][c] < 0) {
            layer.chillingSum[r][c] = 0.0;
          } else {
            e.forcingActive = false;
          }
          if (layer.requiredForcing[r][c] < 0) layer.requiredForcing[r][c] = e.FStar;
        }
      }
    }
    // After the pass above, which settles each entry's rules.
    const int dayBefore = dayOfYearBefore(startDay, startMonth);
    for (int r = bandFirstRow; r <= bandLastRow; ++r) {
      for (int c = 1; c <= g.ncols; ++c) {
        if (!g.ownsCell(r, c)) continue;
        for (int k = 1; k <= layerCount; ++k) {
          const VegetationLayer& layer = g.layers[static_cast<std::size_t>(k)];
          const LanduseRecord* e = g.entryAt(k, r, c);
          if (e == nullptr || !e->isStageDriven()) continue;
          const double day = layer.stageStart[r][c];
          if (!resetClearedStageStart(g, layer, *e, r, c, dayBefore)) continue;
          if (!layer.stageStartStored) continue;  // the entry's own start day, not a state
          ClearedLeafOuts& found = cleared[static_cast<std::size_t>(k)];
          if (found.cells == 0) found = {0, r, c, static_cast<int>(day), e};
          ++found.cells;
        }
      }
    }
  }
  forEachRowReported(diag, bandFirstRow, bandLastRow, [&](int r) {
    for (int c = 1; c <= g.ncols; ++c) {
      for (int k = 1; k <= layerCount; ++k) {
        VegetationLayer& layer = g.layers[static_cast<std::size_t>(k)];
        const bool owned = g.ownsCell(r, c);
        const LanduseRecord* e = owned ? g.entryAt(k, r, c) : nullptr;
        if (e == nullptr) {
          setLayerNodata(layer, r, c, nodata);
          if (k == 1) {
            g.evaporationResistance[r][c] = nodata;
            if (owned) g.albedo[r][c] = nodata;
          }
          layer.roughnessLength[r][c] = nodata;
          layer.vegetationStart[r][c] = nodata;
          layer.vegetationStop[r][c] = nodata;
          layer.vegetationDuration[r][c] = nodata;
          if (g.dynamicPhenology) setPhenologyNodata(layer, r, c, nodata);
          continue;
        }
        const LanduseRecord::Cell cell{k, r, c};
        const double altitude = g.elevation[r][c];
        const int day = e->getDayOfYear(pDay, pMonth, pYear);
        if (flagSet(*e, kMaskRootDepth) && !layer.rootDepthStored) {
          layer.rootDepth[r][c] = e->evaluateRootDepthForDay(day, cell, altitude);
        }
        if (flagSet(*e, kMaskLeafAreaIndex)) {
          layer.leafAreaIndex[r][c] = e->evaluateForDay(VegetationRow::leafAreaIndex, day, cell,
                                                        altitude);
        }
        if (flagSet(*e, kMaskVegetationCoverage)) {
          layer.vegetationCoverage[r][c] =
              e->evaluateForDay(VegetationRow::vegetationCoverage, day, cell, altitude);
        }
        if (flagSet(*e, kMaskCanopyResistance)) {
          layer.canopyResistance[r][c] = e->evaluateForDate(
              VegetationRow::canopyResistance, pDay, pMonth, pYear, cell, altitude);
        }
        if (flagSet(*e, kMaskInterceptionResistance)) {
          layer.interceptionResistance[r][c] =
              e->evaluateForDate(VegetationRow::interceptionResistance, pDay, pMonth, pYear, cell,
                                 altitude);
        }
        if (flagSet(*e, kMaskRoughnessLength)) {
          layer.roughnessLength[r][c] =
              e->evaluateForDay(VegetationRow::roughnessLength, day, cell, altitude);
        }
        if (k == 1) {
          const LanduseRecord::Cell first{1, r, c};
          if (flagSet(*e, kMaskEvaporationResistance)) {
            g.evaporationResistance[r][c] =
                e->evaluateForDate(VegetationRow::evaporationResistance, pDay, pMonth, pYear,
                                   first, altitude);
          }
          if (flagSet(*e, kMaskAlbedo)) {
            g.albedo[r][c] =
                e->evaluateForDate(VegetationRow::albedo, pDay, pMonth, pYear, first, altitude);
          }
          g.evaporationResistance[r][c] = atLeast(g.evaporationResistance[r][c], 0.0);
        }
        if (layer.vegetationStart[r][c] <= 0) {
          layer.vegetationStart[r][c] = e->evaluateVegetationPeriod(day, cell, altitude);
        }
        layer.vegetationDuration[r][c] = 0.0;
        layer.vegetationStop[r][c] = -1.0;

        layer.rootDepth[r][c] = atLeast(layer.rootDepth[r][c], kMinimumRootDepth);
        layer.vegetationCoverage[r][c] = std::clamp(layer.vegetationCoverage[r][c], 0.0, 1.0);
        layer.leafAreaIndex[r][c] = atLeast(layer.leafAreaIndex[r][c], 0.0);
        layer.canopyResistance[r][c] = atLeast(layer.canopyResistance[r][c], 0.0);
        layer.interceptionResistance[r][c] = atLeast(layer.interceptionResistance[r][c], 0.0);
        layer.roughnessLength[r][c] = atLeast(layer.roughnessLength[r][c], kMinimumRoughnessLength);
      }
    }
  });
  return cleared;
}

// --- every step and every day ------------------------------------------------------------

void accumulateDailyTemperature(VegetationGrids& g, int stepMinutes) {
  const double share = stepMinutes / kMinutesPerDay;  // [-] part of the day
  forEachRow(g.firstRow, g.lastRow, [&](int r) {
    for (int c = firstColumn(g, r); c <= lastColumn(g, r); ++c) {
      if (!g.ownsCell(r, c)) continue;
      g.dailyMeanTemperature[r][c] += share * g.temperature[r][c];
    }
  });
}

void advanceMovingMeanTemperature(VegetationGrids& g) {
  g.movingMeanDayCount = std::min(g.movingMeanDayCount + 1, kMovingMeanDays);
  const int days = g.movingMeanDayCount;
  forEachRow(g.firstRow, g.lastRow, [&](int r) {
    for (int c = firstColumn(g, r); c <= lastColumn(g, r); ++c) {
      if (!g.ownsCell(r, c)) continue;
      double* history = g.movingMeanHistory[r][c];
      for (int i = kMovingMeanDays; i >= 2; --i) history[i] = history[i - 1];
      history[1] = g.dailyMeanTemperature[r][c];
      double sum = 0.0;
      for (int i = 1; i <= kMovingMeanDays; ++i) sum += history[i];
      g.movingMeanTemperature[r][c] = sum / days;
    }
  });
}

namespace {

// The two daily forms: the layered-soil build evaluates a parameter only
// where the entry's flag is set and keeps its canopy resistance unclamped;
// the TOPMODEL build evaluates every parameter and clamps as at set-up.
struct DailyForm {
  bool topmodel = false;
};

// The store of plant-available water of the root zone keeps its capacity
// times the root depth of the deepest-rooted layer: roots growing from 0.5
// to 1.0 m halve the store. Capacity given up becomes inactive store with
// the water it held; capacity gained is taken back from the inactive store
// with that store's fill. Capacity beyond both stores was never filled and
// starts empty, so no step of the roots makes or loses water.
void adaptRootZone(const SoilStorageGrids& soil, int r, int c, double oldDepth,
                   double newDepth) {
  const double a = soil.availableSoilMoisture[r][c];  // [mm]
  if (oldDepth <= 0 || newDepth <= 0 || a <= 0) return;
  double& s = soil.soilStorage[r][c];
  double& g2 = soil.saturatedPartition[r][c];
  double& g3 = soil.inactiveFieldCapacity[r][c];  // [mm]
  double& g4 = soil.inactiveSoilMoisture[r][c];
  const double aNew = a * oldDepth / newDepth;  // [mm]
  if (aNew < a) {
    g4 = (g3 * g4 + (a - aNew) * s) / (a + g3 - aNew);
    g3 += a - aNew;
  } else if (aNew > a && g3 + a < aNew) {
    s = (a * s + g3 * g4) / aNew;
    g3 = 0.0;
    g4 = 1.0;
  } else if (aNew > a) {
    s = (a * s + (aNew - a) * g4) / aNew;
    g3 -= aNew - a;
  }
  g2 = (g2 - 1.0) * a / aNew + 1.0;
  soil.soilStorageOld[r][c] = s;
  soil.availableSoilMoisture[r][c] = aNew;
}

void evaluateDaily(VegetationGrids& g, DiagnosticsStream* diag, int day, int month, int year,
                   DailyForm form, const SoilStorageGrids* soil) {
  const double nodata = g.nodata;
  const int layerCount = g.layerCount();
  forEachRowReported(diag, g.firstRow, g.lastRow, [&](int r) {
    for (int c = firstColumn(g, r); c <= lastColumn(g, r); ++c) {
      if (!g.ownsCell(r, c)) continue;
      const double altitude = g.elevation[r][c];
      // The deepest root zone before today's update (first layer on ties).
      int deepest = 0;
      double oldDepth = 0.0;
      if (soil != nullptr) {
        deepest = 1;
        oldDepth = g.layers[1].rootDepth[r][c];
        for (int k = 2; k <= layerCount; ++k) {
          const double depth = g.layers[static_cast<std::size_t>(k)].rootDepth[r][c];
          if (g.entryAt(k, r, c) != nullptr && depth > oldDepth) {
            oldDepth = depth;
            deepest = k;
          }
        }
      }
      for (int k = 1; k <= layerCount; ++k) {
        VegetationLayer& layer = g.layers[static_cast<std::size_t>(k)];
        const LanduseRecord* e = g.entryAt(k, r, c);
        if (e == nullptr) {
          if (k == 1) {
            g.albedo[r][c] = nodata;
            g.evaporationResistance[r][c] = nodata;
          }
          setLayerNodata(layer, r, c, nodata);
          layer.roughnessLength[r][c] = nodata;
          layer.vegetationStart[r][c] = nodata;
          layer.vegetationStop[r][c] = nodata;
          continue;
        }
        const auto wanted = [&](int flag) { return form.topmodel || flagSet(*e, flag); };
        const LanduseRecord::Cell cell{k, r, c};
        const int d = e->getDayOfYear(day, month, year);
        // Where the day lies among the cell's fixpoints, found once for all
        // its rows (the old form's monthly resistances go by the date).
        std::optional<LanduseRecord::DayPosition> position;
        const auto valueOf = [&](VegetationRow row) {
          if (!position) position = e->locateDay(d, cell, altitude);
          return e->valueAt(*position, row);
        };
        const bool monthly = e->method < kLanduseVariableDayCount;
        const auto resistance = [&](VegetationRow row) {
          return monthly ? e->evaluateForDate(row, day, month, year, cell, altitude) : valueOf(row);
        };
        if (k == 1) {
          if (wanted(kMaskAlbedo)) g.albedo[r][c] = valueOf(VegetationRow::albedo);
          if (wanted(kMaskEvaporationResistance)) {
            g.evaporationResistance[r][c] = resistance(VegetationRow::evaporationResistance);
          }
        }
        if (wanted(kMaskRootDepth)) {
          try {
            layer.rootDepth[r][c] = valueOf(VegetationRow::rootDepth);
          } catch (LanduseEvaluationError& error) {
            error.cellReport = e->rootDepthCellReport(d, cell, altitude);
            throw;
          }
        }
        if (wanted(kMaskLeafAreaIndex)) {
          layer.leafAreaIndex[r][c] = valueOf(VegetationRow::leafAreaIndex);
        }
        if (wanted(kMaskVegetationCoverage)) {
          layer.vegetationCoverage[r][c] = valueOf(VegetationRow::vegetationCoverage);
        }
        if (wanted(kMaskCanopyResistance)) {
          layer.canopyResistance[r][c] = resistance(VegetationRow::canopyResistance);
        }
        if (wanted(kMaskInterceptionResistance)) {
          layer.interceptionResistance[r][c] = resistance(VegetationRow::interceptionResistance);
        }
        if (wanted(kMaskRoughnessLength)) {
          layer.roughnessLength[r][c] = valueOf(VegetationRow::roughnessLength);
        }

        if (d == e->JDVegetationResetForBalance) {
          layer.vegetationStart[r][c] = -1.0;
          layer.vegetationStop[r][c] = -1.0;
          layer.vegetationDuration[r][c] = 0.0;
        }
        const double start = layer.vegetationStart[r][c];
        if (form.topmodel ? start < 0 : start <= 0) {
          layer.vegetationStart[r][c] = e->evaluateVegetationPeriod(d, cell, altitude);
        }
        if (layer.vegetationStop[r][c] < 0) {
          layer.vegetationStop[r][c] = e->evaluateVegetationPeriodEnd(d, cell, altitude);
        }

        layer.rootDepth[r][c] = atLeast(layer.rootDepth[r][c], kMinimumRootDepth);
        layer.vegetationCoverage[r][c] = std::clamp(layer.vegetationCoverage[r][c], 0.0, 1.0);
        layer.leafAreaIndex[r][c] = atLeast(layer.leafAreaIndex[r][c], 0.0);
        layer.interceptionResistance[r][c] = atLeast(layer.interceptionResistance[r][c], 0.0);
        if (form.topmodel) {
          layer.canopyResistance[r][c] = atLeast(layer.canopyResistance[r][c], 0.0);
          layer.roughnessLength[r][c] =
              atLeast(layer.roughnessLength[r][c], kMinimumRoughnessLength);
        } else if (layer.roughnessLength[r][c] <= 0) {
          layer.roughnessLength[r][c] = kMinimumRoughnessLength;
        }
      }
      if (soil != nullptr) {
        adaptRootZone(*soil, r, c, oldDepth,
                      g.layers[static_cast<std::size_t>(deepest)].rootDepth[r][c]);
      }
    }
  });
}

}  // namespace

void evaluateDailyParameters(VegetationGrids& g, DiagnosticsStream* diag, int day, int month,
                             int year) {
  evaluateDaily(g, diag, day, month, year, DailyForm{false}, nullptr);
}

void evaluateDailyParametersWithRootZone(VegetationGrids& g, DiagnosticsStream* diag, int day,
                                         int month, int year, const SoilStorageGrids* soil) {
  evaluateDaily(g, diag, day, month, year, DailyForm{true}, soil);
}

void resetDailyTemperature(VegetationGrids& g) {
  forEachRow(g.firstRow, g.lastRow, [&](int r) {
    for (int c = firstColumn(g, r); c <= lastColumn(g, r); ++c) {
      if (g.ownsCell(r, c)) g.dailyMeanTemperature[r][c] = 0.0;
    }
  });
}

void countVegetationDuration(VegetationGrids& g) {
  const int layerCount = g.layerCount();
  forEachRow(g.firstRow, g.lastRow, [&](int r) {
    for (int c = 1; c <= g.ncols; ++c) {
      if (g.regions != nullptr && g.regions[r][c] != g.rank) continue;
      const bool model = g.zone[r][c] > g.nodata;
      for (int k = 1; k <= layerCount; ++k) {
        const VegetationLayer& layer = g.layers[static_cast<std::size_t>(k)];
        if (!model) {
          layer.vegetationDuration[r][c] = g.nodata;
        } else if (layer.vegetationStart[r][c] >= 0 && layer.vegetationStop[r][c] <= 0) {
          layer.vegetationDuration[r][c] += 1.0;
        }
      }
    }
  });
}
