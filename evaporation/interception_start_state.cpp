// The water and the crowns' snow of the canopy stores a run starts from
// when they are read back from an earlier run, measured against the canopy
// of this run: what its land uses can hold at all, and what each cell's
// canopy holds at the date the state was written.

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/diagnostics_stream.h"
#include "core/start_state_change.h"
#include "core/value_checks.h"
#include "evaporation/interception_model.h"
#include "snow/canopy_snow.h"
#include "tables/landuse_record.h"

namespace {

// A canopy holds its capacity, the land use's water per unit of leaf area
// times the leaf area. A calibration run that lowers a capacity, or a land
// use of smaller leaf area, reads a state holding more: that water leaves
// the canopy with the first step. Stored water beyond ten times the largest
// capacity any land use of the run can have is no canopy water (a unit
// error, another grid) whatever a calibration did, and stops the run.
constexpr double kUnexplainedCapacityFactor = 10.0;
// The capacity the factor applies to at least [mm]: about what a leafed
// canopy holds (0.2 mm per unit of leaf area at a leaf area of 5), so that a
// run whose canopies hold nothing still reads a state of an ordinary canopy.
constexpr double kOrdinaryCanopyCapacity = 1.0;
// The same for the snow the crowns hold [mm]: what a leafed canopy's crowns
// hold at a leaf area of 5.
constexpr double kOrdinaryCrownLeafArea = 5.0;

}  // namespace

double interzeptionsmodellklasse::capacityPerLeafArea(int entry) const {
  const double perLai = landuseTable != nullptr ? landuseTable[entry].IntercepCap : -1.0;
  return perLai >= 0.0 ? perLai : maxWaterLayerThickness;  // [mm per unit LAI]
}

double interzeptionsmodellklasse::largestCapacity() const {
  double largest = 0.0;  // [mm]
  // The land uses of the table at their largest leaf area of the year.
  const int entries = landuseTable != nullptr ? landuseTable[0].code : 0;
  for (int u = 1; u <= entries; ++u) {
    const std::vector<double>& lai = landuseTable[u].LAI;
    if (lai.empty()) continue;
    largest = std::max(largest, capacityPerLeafArea(u) * *std::max_element(lai.begin(), lai.end()));
  }
  // Leaf areas given as grids rather than by the table.
  for (int k = 1; k <= layerCount; ++k) {
    for (int r = firstRow; r <= lastRow; ++r) {
      for (int c = 1; c <= ncols; ++c) {
        if (!isDomainCell(r, c) || landuseGrids[static_cast<std::size_t>(k)][r][c] <= nodata) {
          continue;
        }
        largest = std::max(largest, capacity(k, r, c));
      }
    }
  }
  return largest;
}

ValueRange interzeptionsmodellklasse::storedWaterRange(int layer, double largest) const {
  const double most =
      kUnexplainedCapacityFactor * std::max(largest, kOrdinaryCanopyCapacity);  // [mm]
  // Layer 0 holds the sum of the layers.
  const int layers = layer == 0 ? layerCount : 1;
  // The capacity as the table gives it, without the round-off of its product.
  constexpr double kShownDigits = 1.0e6;
  const double shown = std::round(largest * kShownDigits) / kShownDigits;  // [mm]
  return range::between(0.0, layers * most)
      .in("mm (water held by the canopy" + std::string(layers > 1 ? "'s layers" : "") +
          ": at most " + numberText(kUnexplainedCapacityFactor) +
          " times the largest capacity a land use of this run can have, " +
          numberText(shown) + " mm, or times " + numberText(kOrdinaryCanopyCapacity) +
          " mm where that is less)");
}

double interzeptionsmodellklasse::capacityAtStateDate(int layer, int row, int col) const {
  if (landuseTable == nullptr) return capacity(layer, row, col);
  const double landuse = landuseGrids[static_cast<std::size_t>(layer)][row][col];
  if (landuse <= nodata) return 0.0;  // no vegetation: the layer passes its water on
  return capacityPerLeafArea(static_cast<int>(landuse)) *
         leafAreaAtStateDate(layer, row, col);  // [mm]
}

double interzeptionsmodellklasse::leafAreaAtStateDate(int layer, int row, int col) const {
  double lai = laiGrids[static_cast<std::size_t>(layer)][row][col];  // [-] of the run's first day
  const double landuse = landuseGrids[static_cast<std::size_t>(layer)][row][col];
  if (landuseTable == nullptr || landuse <= nodata) return lai;
  const LanduseRecord& e = landuseTable[static_cast<int>(landuse)];
  if ((e.internalParameterMask & kMaskLeafAreaIndex) != 0) {
    // The state was written at the end of the day before the run's first;
    // a leaf area that fell since then held more.
    const int y = static_cast<int>(startDate.year);
    const int first = e.getDayOfYear(static_cast<int>(startDate.day),
                                     static_cast<int>(startDate.month), y);
    const int before = first > 1 ? first - 1 : e.getDayOfYear(31, 12, y - 1);
    const double elevation = (*gridRegistry)[2].data[row][col];  // [m]
    lai = std::max(lai, e.getLAIForDay(diagnostics, before, layer, row, col, elevation));
  }
  return lai;
}

StartStateChange interzeptionsmodellklasse::storedAboveCapacity(
    const OwnGrid& grid, const std::function<double(int, int)>& held,
    std::vector<double>* excess) const {
  StartStateChange above;
  for (int r = firstRow; r <= lastRow; ++r) {
    for (int c = 1; c <= ncols; ++c) {
      if (!isDomainCell(r, c)) continue;
      const double weight = relCellArea != nullptr ? relCellArea[r][c] : 1.0;
      above.weight += weight;
      const double most = held(r, c);    // [mm]
      const double stored = grid[r][c];  // [mm]
      if (!(stored > most * (1.0 + kTwoSixDigitRoundings))) continue;
      ++above.cells;
      above.water += (stored - most) * weight;
      if (excess == nullptr) continue;
      (*excess)[static_cast<std::size_t>(r * (ncols + 1) + c)] = stored - most;
    }
  }
  return above;
}

void interzeptionsmodellklasse::warnAboutStoredWaterAboveCapacity() {
  for (int k = 1; k <= layerCount; ++k) {
    const OwnGrid& grid = storage[static_cast<std::size_t>(k)];
    const StartStateChange above = storedAboveCapacity(
        grid, [&](int r, int c) { return capacityAtStateDate(k, r, c); }, nullptr);
    if (above.cells == 0) continue;
    std::string shown = grid.fileName;
    prefixDirectory(initialStateDirectory, shown);
    writeEntry(diagnostics, "WARNING: start state ", shown, " (interception_storage", k,
               "): the canopy water of ", above.cells,
               " cells of the model area lies above what their canopy holds at the state's date "
               "(the capacity per unit of leaf area times the leaf area): ",
               numberText(above.basinMean()),
               " mm of water over the basin, which leaves the canopy with the first step");
  }
}

ValueRange interzeptionsmodellklasse::storedCrownSnowRange() const {
  // The largest leaf area any land use of the run can have, in every layer.
  double leafArea = 0.0;  // [-]
  const int entries = landuseTable != nullptr ? landuseTable[0].code : 0;
  for (int u = 1; u <= entries; ++u) {
    const std::vector<double>& lai = landuseTable[u].LAI;
    if (!lai.empty()) leafArea = std::max(leafArea, *std::max_element(lai.begin(), lai.end()));
  }
  for (int k = 1; k <= layerCount; ++k) {
    for (int r = firstRow; r <= lastRow; ++r) {
      for (int c = 1; c <= ncols; ++c) {
        if (!isDomainCell(r, c)) continue;
        leafArea = std::max(leafArea, laiGrids[static_cast<std::size_t>(k)][r][c]);
      }
    }
  }
  const double largest =
      canopySnowCapacity(layerCount * leafArea * std::max(laiScalingSnowCanopy, 0.0));  // [mm]
  const double ordinary = canopySnowCapacity(kOrdinaryCrownLeafArea);                   // [mm]
  constexpr double kShownDigits = 1.0e6;
  const double shown = std::round(largest * kShownDigits) / kShownDigits;  // [mm]
  return range::between(0.0, kUnexplainedCapacityFactor * std::max(largest, ordinary))
      .in("mm (snow held by the crowns: at most " + numberText(kUnexplainedCapacityFactor) +
          " times the largest load the crowns of this run can hold, " + numberText(shown) +
          " mm, or times " + numberText(ordinary) + " mm where that is less)");
}

double interzeptionsmodellklasse::crownSnowCapacityAtStateDate(int row, int col) const {
  double leafArea = 0.0;   // [-] summed over the layers
  double roughness = 0.0;  // [m] the largest of the layers
  for (int k = 1; k <= layerCount; ++k) {
    leafArea += leafAreaAtStateDate(k, row, col);
    roughness = std::max(roughness, roughnessGrids[static_cast<std::size_t>(k)][row][col]);
  }
  const double crowns = leafArea * laiScalingSnowCanopy;
  // Below either minimum the crowns hold no snow (withoutCanopySnow).
  if (!(leafArea > minLaiSnowCanopy && roughness > minZ0SnowCanopy && crowns > 0.0)) return 0.0;
  return canopySnowCapacity(crowns);  // [mm]
}

void interzeptionsmodellklasse::warnAboutCrownSnowAboveCapacity() {
  const OwnGrid& grid = canopyGrids[kCanopyLoad];
  std::vector<double> unload(static_cast<std::size_t>(nrows + 1) * (ncols + 1), 0.0);  // [mm]
  const StartStateChange above = storedAboveCapacity(
      grid, [this](int r, int c) { return crownSnowCapacityAtStateDate(r, c); }, &unload);
  if (above.cells == 0) return;
  crownSnowToUnload = std::move(unload);
  std::string shown = grid.fileName;
  prefixDirectory(initialStateDirectory, shown);
  writeEntry(diagnostics, "WARNING: start state ", shown,
             " (Snow_canopy_load): the snow load of ", above.cells,
             " cells of the model area lies above what their crowns hold at the state's date (",
             numberText(canopySnowCapacity(1.0)),
             " mm per unit of leaf area times the summed leaf area and its factor for the snow in "
             "the crowns, none below their minima): ",
             numberText(above.basinMean()),
             " mm of snow over the basin, which falls to the ground with the first step");
}
