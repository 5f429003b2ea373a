// Checks of the soil column's start state when it is read back from the grid
// and stack files of an earlier run: every value of the model area must be
// one the column can start from, since the first step would otherwise carry
// an impossible water content, table or exchange into every result and into
// the next end state.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/diagnostics_stream.h"
#include "core/parallel_rows.h"
#include "core/physical_constants.h"
#include "core/start_state_change.h"
#include "core/value_checks.h"
#include "soil/unsaturated_zone_model.h"
#include "tables/layered_snow_properties.h"
#include "tables/soil_type_record.h"

namespace {

// Failure code of a start-state value outside its range.
constexpr int kStartStateError = 22;
// Failure code of a start-state file that cannot be opened.
constexpr int kStateFileMissing = 21;
// The column's balance leaves a water content a few round-offs beyond its
// residual or saturated value [m3/m3]; such a value, written at a run's end,
// must start the next run.
constexpr double kWaterContentRoundOff = 1.0e-9;
// The coldest and warmest soil temperature a run can hold [deg C]: beyond
// the extremes of the air on Earth (-89 and +57 deg C).
constexpr double kSoilTemperatureLimit = 100.0;
// The thickest layer of snow [m]: ten kilometres, deeper than any snow or
// firn on Earth; and the thickest layer a snow table can give [m], the most
// one elevation of the snow layers' geometry lies above the one below.
constexpr double kThickestSnowLayer = 1.0e4;
constexpr double kThickestTableLayer = 1.0e3;

double layerValue(const std::vector<double>& row, int layer) {
  if (row.empty()) return 0.0;
  return row[static_cast<std::size_t>(std::min<int>(layer, static_cast<int>(row.size()) - 1))];
}

}  // namespace

void unsatzonmodellklasse::checkReadStartState(bool columnRead) {
  const int n = maxSoilLayers;
  const StackMatrix z = ownGrid("geodetic_heads")->levels();
  const GridShape shape{nrows, ncols, nodata};
  auto state = [&](const SoilGrid& g) {
    return GridPlace::startState(g.output.fileName, g.internalName,
                                 [this](int r, int c) { return isActiveCell(r, c); });
  };
  auto thetaRange = [&](int r, int c, int first, int last) {
    const SoilTypeRecord& soil = soilOf(r, c);
    double lowest = layerValue(soil.theta_res, first);
    double highest = layerValue(soil.theta_sat, first);
    for (int l = first + 1; l <= last; ++l) {
      lowest = std::min(lowest, layerValue(soil.theta_res, l));
      highest = std::max(highest, layerValue(soil.theta_sat, l));
    }
    return range::between(lowest - kWaterContentRoundOff, highest + kWaterContentRoundOff)
        .in("m3/m3 (residual to saturated water content)");
  };

  // The table of an earlier run lies within the column: at the surface (0)
  // down to the bottom of the deepest layer, negative below the surface. A
  // measured table read alone may lie deeper: the column then starts with
  // it at its bottom (limitMeasuredTable).
  SoilGrid& distance = *ownGrid("groundwater_distance");
  requireValue(diagnostics, kStartStateError, distance.data(), shape, state(distance),
               [&](int r, int c) {
                 if (!columnRead) return range::atMost(0.0).in("m (at or below the surface)");
                 return range::between(z[r][c][n] - z[r][c][0], 0.0)
                     .in("m (from the bottom of the soil column to the surface)");
               });
  if (!columnRead) limitMeasuredTable(distance);
  if (const SoilGrid* pond = findOwnGrid("ponding_storage")) {
    // The water standing on a cell: not below 0, and at most a kilometre.
    // It is not bounded by the cell's max_ponding_storage: a lake's water
    // stands on its cells under one level, and the model's own end state
    // holds more than that on cells where water gathers.
    constexpr double kDeepestStandingWater = 1.0e6;  // [mm]
    requireValue(diagnostics, kStartStateError, pond->data(), shape, state(*pond), [&](int, int) {
      return range::between(0.0, kDeepestStandingWater).in("mm (water standing on the cell)");
    });
  }
  if (!columnRead) return;

  limitStoredWaterContent();
  const SoilGrid& theta = *ownGrid("theta");
  requireValue(diagnostics, kStartStateError, theta.levels(), shape, 0, n, state(theta),
               [&](int r, int c, int l) { return thetaRange(r, c, l, l); });
  // A hydraulic head is the layer's elevation minus its suction: between the
  // largest suction below the column's bottom and a saturated column's head
  // above its surface.
  const SoilGrid& heads = *ownGrid("hydraulic_heads");
  requireValue(
      diagnostics, kStartStateError, heads.levels(), shape, 0, n, state(heads),
      [&](int r, int c, int) {
        const double depth = z[r][c][0] - z[r][c][n];
        return range::between(z[r][c][n] - kLargestSuction, z[r][c][0] + depth)
            .in("m (the column's bottom less " + numberText(kLargestSuction) +
                " m of suction to its surface plus its depth)");
      });
  if (const SoilGrid* temperature = findOwnGrid("Soil_Temperature_Stack")) {
    // The soil follows the air above it and the ground below: no soil on
    // Earth is colder or warmer than its air's extremes with room to spare.
    requireValue(
        diagnostics, kStartStateError, temperature->levels(), shape, 0, n, state(*temperature),
        [&](int, int, int) {
          return range::between(-kSoilTemperatureLimit, kSoilTemperatureLimit).in("deg C");
        });
  }
  const SoilGrid& level = *ownGrid("groundwater_level");
  requireValue(diagnostics, kStartStateError, level.data(), shape, state(level), [&](int, int) {
    return range::between(0.0, n).whole().in("(a layer of the column)");
  });
  const SoilGrid& thetaAtTable = *ownGrid("Theta_in_GWLEVEL");
  requireValue(diagnostics, kStartStateError, thetaAtTable.data(), shape, state(thetaAtTable),
               [&](int r, int c) { return thetaRange(r, c, 0, n); });
}

// The layered snow's stacks as its run leaves them: levels 1..n of a cell
// are its layers from the top, each with ice (its solid water equivalent)
// and liquid water [mm]; a layer with ice has a thickness [m], a density
// [g/cm3, its water equivalent per volume] and a temperature [deg C], a
// layer without ice -9999 there. Level 0 of the ice and of the water holds
// the cell's sum. The water content [m3/m3] of a layer is its ice and
// water per volume. The elevations [m] of the layers' bottoms stand on the
// soil surface (level n) one above the other, the hydraulic heads [m]
// between the largest suction below the surface and the pack's top.
void unsatzonmodellklasse::checkReadSnowState() {
  const int n = maxSnowLayers;
  const SnowStacks s = snowStacks();
  const GridShape shape{nrows, ncols, nodata};
  const auto check = [&](const char* name, int first, int last,
                         const std::function<ValueRange(int, int, int)>& rangeAt) {
    const SoilGrid* grid = findOwnGrid(name);
    if (grid == nullptr) return;
    std::string shown = grid->output.fileName;
    prefixDirectory(initialStateDirectory, shown);
    requireValue(diagnostics, kStartStateError, grid->levels(), shape, first, last,
                 GridPlace::startState(shown, grid->internalName,
                                       [this](int r, int c) { return isActiveCell(r, c); }),
                 rangeAt);
  };
  // Snow is at most as dense as water, or as the densest fresh snow of the
  // snow table where that is denser [g/cm3].
  double densest = 1.0;
  for (std::size_t i = 1; i < snowProperties.types.size(); ++i) {
    const std::vector<double>& density = snowProperties.types[i].DryDensity;
    for (std::size_t k = 1; k < density.size(); ++k) {
      densest = std::max(densest, density[k] / kWaterDensity);
    }
  }
  const std::string densestText = numberText(densest) + " g/cm3";
  const auto withIce = [&](int r, int c, int l) { return l >= 1 && s.solid[r][c][l] > 0.0; };
  const auto sumOfLayers = [&](StackMatrix stack, int r, int c) {
    double sum = 0.0;  // [mm]
    for (int k = 1; k <= n; ++k) sum += stack[r][c][k];
    return sum;
  };
  const auto cellSum = [&](double sum) {
    return range::between(sum * (1.0 - kTwoSixDigitRoundings), sum * (1.0 + kTwoSixDigitRoundings))
        .in("mm (the sum of the cell's layers, " + numberText(sum) + " mm)");
  };

  check("SnowWaterEquivalentSolid", 1, n,
        [](int, int, int) { return range::snowWaterEquivalent(); });
  check("SnowWaterEquivalentSolid", 0, 0,
        [&](int r, int c, int) { return cellSum(sumOfLayers(s.solid, r, c)); });
  // Whatever its holding capacity (a share of its ice, at most 1), a layer
  // holds no more liquid water than its own ice; water above this run's
  // hold leaves with the first step (warnAboutSnowWaterAboveHold).
  check("SnowWaterEquivalentLiquid", 1, n, [&](int r, int c, int l) {
    const double solid = s.solid[r][c][l];  // [mm]
    return range::between(0.0, solid * (1.0 + kTwoSixDigitRoundings))
        .in("mm (at most the layer's solid water equivalent of " + numberText(solid) +
            " mm: no snow holds more liquid water, whatever its dWaterHoldingCapacity)");
  });
  check("SnowWaterEquivalentLiquid", 0, 0,
        [&](int r, int c, int) { return cellSum(sumOfLayers(s.liquid, r, c)); });
  // A layer with ice may lack its thickness, density or temperature (-9999):
  // the first step gives it those of fresh snow and of the layer below.
  check("SnowLayerThickness", 0, n, [&](int r, int c, int l) {
    if (!withIce(r, c, l)) {
      return range::between(0.0, 0.0).orNotGiven(nodata).in("m (a layer without ice has none)");
    }
    const double water = s.solid[r][c][l] + s.liquid[r][c][l];  // [mm]
    const double thinnest = water / (kMmPerM * densest) * (1.0 - kTwoSixDigitRoundings);  // [m]
    return range::between(thinnest, kThickestSnowLayer)
        .orNotGiven(nodata)
        .in("m (a layer with ice: at least its water equivalent at " + densestText + ", " +
            numberText(thinnest) + " m, and at most " + numberText(kThickestSnowLayer) + " m)");
  });
  check("SnowDensity", 0, n, [&](int, int, int) {
    return range::aboveUpTo(0.0, densest)
        .orNotGiven(nodata)
        .in("g/cm3 (water equivalent per volume of snow: above 0, at most " + densestText + ")");
  });
  check("Temperature_Stack_Snow", 0, n, [&](int, int, int) {
    return range::between(-kZeroCelsiusInKelvin, 0.0)
        .orNotGiven(nodata)
        .in("deg C (snow: from absolute zero to the melting point)");
  });
  check("theta_Snow", 0, n, [&](int, int, int) {
    return range::between(0.0, densest)
        .orNotGiven(nodata)
        .in("m3/m3 (ice and water per volume of the layer)");
  });
  // The geometry of the layers, from the soil surface up: each bottom is
  // checked before the one above stands on it.
  const StackMatrix soilHeights = ownGrid("geodetic_heads")->levels();
  for (int l = n; l >= 0; --l) {
    check("geodetic_height_Snow", l, l, [&](int r, int c, int) {
      if (l == n) {
        const double surface = soilHeights[r][c][0];                           // [m]
        const double rounding = std::abs(surface) * kTwoSixDigitRoundings;     // [m]
        return range::between(surface - rounding, surface + rounding)
            .in("m (the soil surface, " + numberText(surface) + " m)");
      }
      const double below = s.heights[r][c][l + 1];  // [m]
      return range::between(below, below + kThickestTableLayer)
          .in("m (at or above the bottom of the layer below, " + numberText(below) +
              " m, by at most " + numberText(kThickestTableLayer) + " m)");
    });
  }
  check("hydraulic_heads_Snow", 0, n, [&](int r, int c, int) {
    const double surface = s.heights[r][c][n];  // [m]
    const double top = s.heights[r][c][0];      // [m]
    return range::between(surface - kLargestSuction, top + (top - surface))
        .in("m (the soil surface less " + numberText(kLargestSuction) +
            " m of suction to the top of the snow layers plus their height)");
  });
}

// A state of a run with a larger dWaterHoldingCapacity (a calibration run
// lowers it) holds more liquid water in its layers than they hold now: the
// first step's balance of the pack lets it leave into the soil, as it lets
// melt water beyond the hold leave (snowLayerBalance), as far as the layers
// do not refreeze it. One WARNING says in how many cells and how much water
// over the basin.
void unsatzonmodellklasse::warnAboutSnowWaterAboveHold() {
  const int n = maxSnowLayers;
  const SnowStacks s = snowStacks();
  const StartStateChange above = sumInRowOrder<StartStateChange>(firstRow, lastRow, [&](int r) {
    StartStateChange row;
    for (int c = 1; c <= ncols; ++c) {
      if (!isActiveCell(r, c)) continue;
      const double weight = cellAreaWeight(r, c);
      row.weight += weight;
      double water = 0.0;  // [mm] above the hold in the cell's layers
      for (int k = 1; k <= n; ++k) {
        const double held = dWaterHoldingCapacity * s.solid[r][c][k];  // [mm]
        const double liquid = s.liquid[r][c][k];                       // [mm]
        if (liquid > held * (1.0 + kTwoSixDigitRoundings)) water += liquid - held;
      }
      if (!(water > 0.0)) continue;
      ++row.cells;
      row.water += water * weight;
    }
    return row;
  });
  if (above.cells == 0) return;
  const SoilGrid& grid = *ownGrid("SnowWaterEquivalentLiquid");
  std::string shown = grid.output.fileName;
  prefixDirectory(initialStateDirectory, shown);
  writeEntry(diagnostics, "WARNING: start state ", shown, " (", grid.internalName,
             "): the liquid water of ", above.cells,
             " cells of the model area lies above what the layers of their snow hold with "
             "dWaterHoldingCapacity ",
             numberText(dWaterHoldingCapacity),
             " (dWaterHoldingCapacity times each layer's solid water equivalent): ",
             numberText(above.basinMean()),
             " mm of water over the basin, which the first step lets leave the pack into the "
             "soil as far as it does not refreeze it");
}

// A state spun up with other saturated or residual water contents than the
// soil table now gives (a calibration run that lowers the one or raises the
// other) holds water contents beyond the new ones: each starts at the new
// limit, the water content at the table within the column's largest
// saturated and smallest residual one. One WARNING each says in how many
// cells and how much water that removed or added [mm over the basin]. Only a
// water content a soil can hold is moved: one above 1 m3/m3 or below 0 is no
// water content (a unit error, a sign) and stops at the check.
void unsatzonmodellklasse::limitStoredWaterContent() {
  const int n = maxSoilLayers;
  const StackMatrix theta = ownGrid("theta")->levels();
  const GridMatrix thetaAtTable = ownGrid("Theta_in_GWLEVEL")->data();
  // Moves `value` into lowest..highest; the change [m3/m3], positive when
  // water is added.
  const auto limited = [](double& value, double lowest, double highest) {
    if (value > highest + kWaterContentRoundOff && value <= 1.0) {
      const double change = highest - value;
      value = highest;
      return change;
    }
    if (value < lowest - kWaterContentRoundOff && value >= 0.0) {
      const double change = lowest - value;
      value = lowest;
      return change;
    }
    return 0.0;
  };
  struct Changes {
    StartStateChange removed;  // above the saturated water content
    StartStateChange added;    // below the residual water content
    Changes& operator+=(const Changes& other) {
      removed += other.removed;
      added += other.added;
      return *this;
    }
  };
  const Changes changes = sumInRowOrder<Changes>(firstRow, lastRow, [&](int r) {
    Changes row;
    for (int c = 1; c <= ncols; ++c) {
      if (!isActiveCell(r, c)) continue;
      const SoilTypeRecord& soil = soilOf(r, c);
      const double area = cellAreaWeight(r, c);
      row.removed.weight += area;
      row.added.weight += area;
      bool removed = false;
      bool added = false;
      double highest = 0.0;  // [m3/m3] the column's largest saturated water content
      double lowest = 1.0;   // [m3/m3] the column's smallest residual water content
      for (int l = 0; l <= n; ++l) {
        const double saturated = layerValue(soil.theta_sat, l);
        const double residual = layerValue(soil.theta_res, l);
        highest = std::max(highest, saturated);
        lowest = std::min(lowest, residual);
        const double change = limited(theta[r][c][l], residual, saturated);  // [m3/m3]
        if (change == 0.0) continue;
        // Layer 0 stands for the surface: it holds no water of the column.
        const double water = l >= 1 ? change * layerValue(soil.thickness, l) * kMmPerM * area : 0.0;
        if (change < 0.0) {
          removed = true;
          row.removed.water -= water;
        } else {
          added = true;
          row.added.water += water;
        }
      }
      const double change = limited(thetaAtTable[r][c], lowest, highest);
      removed = removed || change < 0.0;
      added = added || change > 0.0;
      if (removed) ++row.removed.cells;
      if (added) ++row.added.cells;
    }
    return row;
  });
  const SoilGrid& grid = *ownGrid("theta");
  const struct {
    const StartStateChange& change;
    const char* limit;
    const char* done;
  } warnings[] = {{changes.removed, "above the saturated", "removed"},
                  {changes.added, "below the residual", "added"}};
  for (const auto& w : warnings) {
    if (w.change.cells == 0) continue;
    writeEntry(diagnostics, "WARNING: start state ", grid.output.fileName, " (", grid.internalName,
               "): the water content of ", w.change.cells, " cells of the model area lies ",
               w.limit, " water content of the soil table; there it starts at it, which ", w.done,
               " ", numberText(w.change.basinMean()), " mm of water over the basin");
  }
}

// The exchange with the aquifer below the column, checked once it is known
// whether groundwater flow runs: with it the grid holds the rate at which
// the aquifer takes water from the column (positive) or gives it water
// [m/s]; without it the column's baseflow of the last step [mm per step].
// Whatever drives it (leakage from the layer below, water arriving
// laterally), one step of the column can take in or give off no more than
// the column's whole pore volume; a larger start value would make the first
// step create water that no store held (what the column cannot take runs
// off the surface).
void unsatzonmodellklasse::checkReadBaseflow() {
  const SoilGrid* baseflow = findOwnGrid("baseflow");
  if (baseflow == nullptr) return;
  const bool rate = groundwaterFlowActive != 0;
  const double stepSeconds = timeInterval * kSecondsPerMinute;
  const GridPlace state =
      GridPlace::startState(baseflow->output.fileName, baseflow->internalName,
                            [this](int r, int c) { return isActiveCell(r, c); });
  requireValue(
      diagnostics, kStartStateError, baseflow->data(), GridShape{nrows, ncols, nodata}, state,
      [&](int r, int c) {
        const SoilTypeRecord& soil = soilOf(r, c);
        double pores = 0.0;  // [m]
        for (int l = 1; l <= maxSoilLayers; ++l) {
          pores += layerValue(soil.thickness, l) * layerValue(soil.theta_sat, l);
        }
        if (rate) {
          const double most = pores / stepSeconds;  // [m/s]
          return range::between(-most, most).in(
              "m/s (with groundwater flow: the pore volume of the column in one step, either "
              "way)");
        }
        const double most = pores * kMmPerM;  // [mm per step]
        return range::between(-most, most).in(
            "mm per step (without groundwater flow: the pore volume of the column, either way)");
      });
}

// The baseflow grid of a state written with groundwater flow holds the
// aquifer's exchange rate [m/s], one written without it the column's
// baseflow [mm per step]: neither means anything to the other configuration
// (a sensitivity run switching groundwater flow), so the grid starts as a
// computed start would, 0 with groundwater flow and from the groundwater
// table without it (computeInitialRunoff), and a WARNING says so.
void unsatzonmodellklasse::startReadBaseflow() {
  const SoilGrid* baseflow = findOwnGrid("baseflow");
  if (baseflow == nullptr) return;
  const int running = groundwaterFlowActive != 0 ? 1 : 0;
  if (storedGroundwaterFlow < 0 || storedGroundwaterFlow == running) {
    checkReadBaseflow();
    return;
  }
  const GridMatrix grid = baseflow->data();
  for (int r = 1; r <= nrows; ++r) {
    for (int c = 1; c <= ncols; ++c) {
      if (isActiveCell(r, c)) grid[r][c] = 0.0;
    }
  }
  writeEntry(diagnostics, "WARNING: ", baseflow->output.fileName, " (", baseflow->internalName,
             ") was written ", running != 0 ? "without" : "with",
             " groundwater flow ([groundwater_flow]), as ", storageContentPath(true),
             " says; this run has it ", running != 0 ? "on" : "off", ": the ",
             running != 0 ? "exchange with the aquifer starts from 0"
                          : "baseflow starts from the groundwater table",
             " as at a computed start");
}

// A soil state read back from a run without a sub-model that keeps its
// state in stacks of the soil's start state (the layered snow, the soil
// temperatures of heat transfer) holds no such stacks. When its storage
// content file says so, the sub-model starts as at a computed start with a
// WARNING; when the first stack is missing otherwise, the run stops naming
// it and the flag that starts the soil and the sub-model afresh.
bool unsatzonmodellklasse::readsSwitchedState(const std::string& label,
                                              const std::string& firstFile,
                                              const char* section, const char* what,
                                              const char* computedStart) const {
  if (readInitialStates != 1 && readInitialStates != 3) return false;
  const int stored = readInitialStates == 1 ? storedSwitch(label) : -1;
  if (stored == 0) {
    writeEntry(diagnostics, "WARNING: ", storageContentPath(true), " was written by a run without ",
               section, ": this run starts its ", what, " from the computed start (",
               computedStart, "), not from ", firstFile, " and the other stacks of its state");
    return false;
  }
  std::string path = firstFile;
  prefixDirectory(initialStateDirectory, path);
  if (stored < 0 && !std::filesystem::exists(path)) {
    throwFatal(diagnostics, kStateFileMissing, "FATAL: error opening ", path,
               ": the soil's start state (read flag ", readInitialStates,
               " of [unsatzon_model]) holds no ", what, "; a state written without ", section,
               " belongs to another configuration: read flag 0 of [unsatzon_model] starts the "
               "soil and its ", what, " afresh");
  }
  return true;
}

// A measured table below the soil column (read flag 2) starts at the
// column's bottom, the deepest place the column has for it; its layer is
// then the deepest but one (soil_start::groundwaterLayerFromDistance). A
// WARNING names the file, the number of cells and the deepest of them.
void unsatzonmodellklasse::limitMeasuredTable(SoilGrid& distance) {
  const int n = maxSoilLayers;
  const StackMatrix z = ownGrid("geodetic_heads")->levels();
  const GridMatrix table = distance.data();
  long cells = 0;
  int deepestRow = 0;
  int deepestColumn = 0;
  double deepest = 0.0;  // [m] below the column's bottom
  for (int r = 1; r <= nrows; ++r) {
    for (int c = 1; c <= ncols; ++c) {
      if (!isActiveCell(r, c)) continue;
      const double bottom = z[r][c][n] - z[r][c][0];  // [m], negative
      if (table[r][c] >= bottom) continue;
      const double below = bottom - table[r][c];  // [m]
      const bool atBottom = range::atLeast(bottom).acceptsWrittenValue(table[r][c]);
      table[r][c] = bottom;
      if (atBottom) continue;  // written at the bottom with six digits
      ++cells;
      if (below > deepest) {
        deepest = below;
        deepestRow = r;
        deepestColumn = c;
      }
    }
  }
  if (cells == 0) return;
  writeEntry(diagnostics, "WARNING: ", distance.output.fileName, " (", distance.internalName,
             "): the measured groundwater table of ", cells,
             " cells of the model area lies below the bottom of the soil column (the deepest ",
             numberText(deepest), " m below it, in row ", deepestRow, ", col ", deepestColumn,
             "); there it starts at the column's bottom");
}
