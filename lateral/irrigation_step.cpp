// The irrigation step: cell amounts by the rules, the surface-water request
// and its sharing between reservoirs and rivers, the reduction when they
// cannot serve it in full, and the water added to precipitation.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "core/column_range.h"
#include "core/parallel_rows.h"
#include "core/physical_constants.h"
#include "core/tracer_definition.h"
#include "lateral/irrigation_model.h"
#include "tables/landuse_record.h"

// The order of the passes matters. Amounts must be final before the tables are filled, and tracers
// are mixed while precipitation still holds rain alone; adding the water first would count it
// twice in the mixture.
void irrigationclass::runTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                                  std::int64_t year) {
  teilmodellklasse::runTimeStep(hour, day, month, year);
  if (!isIrrigating()) return;
  computeCellAmounts(month, day);
  // Fills only the request records that the sharing needs. The tables wait, since reduction and
  // pumping can still change the amounts.
  accumulateRequests(false);
  SurfaceWaterShares shares;
  // Without all three links there is no sharing, and surface-water cells keep the full amount of
  // their rule.
  const bool routingLinked = linkedMaxirrig != nullptr &&
                             linkedMaxirrigFromReservoirs != nullptr &&
                             linkedRoutingTarget != nullptr;
  if (routingLinked) {
    // Afterwards the linked river array holds supply ratios from 0 to 1 instead of millimetres.
    shares = shareSurfaceWater(surfaceWaterRequest.data(), zoneCount, *linkedRoutingTarget,
                               linkedMaxirrig[0], linkedMaxirrigFromReservoirs[0]);
    lowerRiverFlowRecords(linkedRiverFlowRecords, surfaceWaterRequest.data(),
                          *linkedRoutingTarget, shares.withdrawals, timeInterval);
    if (shares.shortage) {
      reduceSurfaceWaterCells(shares);
      // Sums again so that the records routing reads carry the reduced request. The shares keep
      // the mean request from before the reduction.
      accumulateRequests(false);
    }
    // What routing then takes from the reservoirs.
    for (int k = 1; k <= zoneCount; ++k) {
      // The array changes its meaning here, from the water available to the water taken.
      linkedMaxirrigFromReservoirs[0][k] = shares.reservoirShare[static_cast<std::size_t>(k)];
    }
  }
  pumpGroundwater();
  if (tracerCount > 0) computeSurfaceWaterConcentrations(routingLinked ? &shares : nullptr);
  for (TracerBlock& block : tracerBlocks) {
    if (block.statistics) block.statistics->startStep();
  }
  groundwaterStatistics->startStep();
  surfaceWaterStatistics->startStep();
  // Runs after pumping, so tables and volumes count what the groundwater source really gave, not
  // what the rules asked for.
  accumulateRequests(true);
  mixTracers();
  addToPrecipitation();
  // The amounts grid belongs to the soil model, which hands it to the
  // output writer with its other grids at the end of its step.
  groundwaterStatistics->writeStep(year, month, day, hour);
  surfaceWaterStatistics->writeStep(year, month, day, hour);
  for (TracerBlock& block : tracerBlocks) {
    if (block.statistics) block.statistics->writeStep(year, month, day, hour);
  }
}

namespace {
// The entry of a cell, or none when its code has no rule.
const IrrigationTableEntry* ruleOf(const IrrigationTable* table, double code) {
  // Written as a negation so that NaN is rejected along with codes below 1. Codes are positions in
  // the table, and a fraction is cut off: 2.7 selects entry 2.
  if (table == nullptr || !(code >= 1.0)) return nullptr;
  const int e = static_cast<int>(code);
  if (e > table->count()) return nullptr;
  const IrrigationTableEntry& entry = (*table)[e];
  return entry.method >= 1 ? &entry : nullptr;
}
}  // namespace

// The amounts grid is input and output at once: it still holds the last step's amounts, which the
// rules need to recognise a running irrigation. Each cell touches only its own values, so rows can
// run in parallel.
void irrigationclass::computeCellAmounts(std::int64_t month, std::int64_t day) {
  const double stepMinutes = timeInterval;
  forEachCell(1, nrows, validColumnRange, ncols, [&](int r, int c) {
    double& amount = irrigationAmountsGrid[r][c];
    if (!(zoneGrid[r][c] > nodata)) {
      amount = nodata;
      return;
    }
    const IrrigationTableEntry* entry = ruleOf(irrigationTable, irrigationCodesGrid[r][c]);
    if (entry == nullptr) {
      amount = 0.0;
      return;
    }
    IrrigationCellState cell;
    // Must be read before the amount is overwritten. It includes any cap, reduction or pumping
    // limit applied in the last step, so a running irrigation continues at that lowered rate.
    cell.previousAmount = amount;
    cell.rootZoneContent = rootZoneContentGrid[r][c];
    cell.startContent = irrigationStartContentGrid[r][c];
    cell.targetContent = irrigationTargetContentGrid[r][c];
    cell.rootDepth = rootDepthGrid[r][c];
    cell.etRatio = etRatioGrid[r][c];
    amount = irrigationRuleAmount(*entry, cell, stepMinutes, month, day);
    // A rule amount of 5 mm with a limit of 3 mm becomes 3 mm. fmin returns the other operand when
    // one is NaN, so a NaN limit leaves the amount as it is.
    if (entry->origin == kIrrigationFromGroundwater) amount = std::fmin(amount, maxPumpingGrid[r][c]);
  });
}

std::vector<double> irrigationclass::largestRiverClaims() const {
  std::vector<double> largest(static_cast<std::size_t>(zoneCount) + 1, 0.0);
  if (!isIrrigating()) return largest;
  // The roots a refill may fill: the deepest of the land-use table (the
  // vegetation's root depths come from it) and of the cells now [m].
  double deepestRoots = 0.0;
  // Record 0 of the land-use table carries the number of entries in its code; the entries
  // themselves start at 1.
  const int landuseCount = landuseTable != nullptr ? landuseTable[0].code : 0;
  for (int e = 1; e <= landuseCount; ++e) {
    for (double depth : landuseTable[e].RootDepth) deepestRoots = std::max(deepestRoots, depth);
  }
  // This needs its own pass over the grid, because the deepest roots must be known before the
  // first cell's bound is computed.
  for (int r = 1; r <= nrows; ++r) {
    for (int c = validColumnRange[r].first; c <= validColumnRange[r].last; ++c) {
      if (zoneGrid[r][c] > nodata) deepestRoots = std::max(deepestRoots, rootDepthGrid[r][c]);
    }
  }
  for (int r = 1; r <= nrows; ++r) {
    for (int c = validColumnRange[r].first; c <= validColumnRange[r].last; ++c) {
      const double code = zoneGrid[r][c];
      // The code indexes zoneIndexByCode, so values that are not positive have to be left out
      // first. A zone below 1 is skipped further down because subbasins count from 1.
      if (!(code > 0.0)) continue;
      const int zone = zoneIndexByCode[static_cast<int>(code)];
      const IrrigationTableEntry* entry = ruleOf(irrigationTable, irrigationCodesGrid[r][c]);
      if (zone < 1 || entry == nullptr || entry->origin != kIrrigationFromSurfaceWater) continue;
      double& most = largest[static_cast<std::size_t>(zone)];
      // Keeps the largest bound among the subbasin's cells: bounds of 2 and 6 mm give 6 mm.
      most = std::max(most, largestRuleAmount(*entry, irrigationTargetContentGrid[r][c],
                                              deepestRoots, timeInterval));
    }
  }
  return largest;
}

void irrigationclass::accumulateRequests(bool toTables) {
  // Starts at 1 because record 0 describes the basin, and clears only the sums, leaving code and
  // area share alone. Each call therefore begins afresh and can be repeated within a step.
  for (int k = 1; k <= zoneCount; ++k) {
    SurfaceWaterIrrigationRecord& record = surfaceWaterRequest[static_cast<std::size_t>(k)];
    record.count = 0.0;
    record.requestSum = 0.0;
    record.weightSum = 0.0;
  }
  const double cellArea = cellsize * cellsize;  // [m²]
  double groundwater = 0.0;
  double surfaceWater = 0.0;
  // Runs in row order because cells of one subbasin add to the same record. Parallel rows would
  // collide there, and a changing order of additions could alter the rounding.
  forEachCellInRowOrder(1, nrows, validColumnRange, ncols, [&](int r, int c) {
    const double code = zoneGrid[r][c];
    if (!(code > 0.0)) return;
    const int zone = zoneIndexByCode[static_cast<int>(code)];
    if (zone < 1) return;
    // Without a cell-area grid, or where it has no data, the cell counts with full weight.
    const double w =
        relCellArea != nullptr && relCellArea[r][c] > kNodata ? relCellArea[r][c] : 1.0;
    const IrrigationTableEntry* entry = ruleOf(irrigationTable, irrigationCodesGrid[r][c]);
    const double A = irrigationAmountsGrid[r][c];
    double fromGroundwater = 0.0;
    double fromSurfaceWater = 0.0;
    if (entry != nullptr) {
      if (entry->origin == kIrrigationFromGroundwater) {
        fromGroundwater = A;
      } else if (entry->origin == kIrrigationFromSurfaceWater) {
        fromSurfaceWater = A;
      } else {
        return;  // an origin without a source: in neither account
      }
    }
    SurfaceWaterIrrigationRecord& record = surfaceWaterRequest[static_cast<std::size_t>(zone)];
    // Cells without a rule or with groundwater origin also count, with a request of 0. One cell
    // asking for 10 mm beside an unirrigated one, both of weight 1, gives a requestSum of 10 and a
    // weightSum of 2.
    record.count += 1.0;
    record.requestSum += fromSurfaceWater * w;
    record.weightSum += w;
    if (!toTables) return;
    groundwaterStatistics->addValue(r, c, zone, fromGroundwater, 1.0);
    surfaceWaterStatistics->addValue(r, c, zone, fromSurfaceWater, 1.0);
    groundwater += fromGroundwater * w;
    surfaceWater += fromSurfaceWater * w;
  });
  if (!toTables) return;
  // Millimetres summed over the cells become a volume: 50 mm in total on cells of 100 m by 100 m
  // are 0.05 m times 10000 m², or 500 m³.
  groundwaterVolume = groundwater / kMmPerM * cellArea;
  surfaceWaterVolume = surfaceWater / kMmPerM * cellArea;
}

void irrigationclass::reduceSurfaceWaterCells(const SurfaceWaterShares& shares) {
  forEachCell(1, nrows, validColumnRange, ncols, [&](int r, int c) {
    const double code = zoneGrid[r][c];
    if (!(code > 0.0)) return;
    const int zone = zoneIndexByCode[static_cast<int>(code)];
    const IrrigationTableEntry* entry = ruleOf(irrigationTable, irrigationCodesGrid[r][c]);
    if (zone < 1 || entry == nullptr || entry->origin != kIrrigationFromSurfaceWater) return;
    const auto k = static_cast<std::size_t>(zone);
    // All surface-water cells of a subbasin get the same factor, so its mean request scales with
    // it: a factor of 0.7 turns a mean of 10 mm into 7 mm.
    irrigationAmountsGrid[r][c] *=
        surfaceWaterReduction(shares.riverSupplyRatio[k], shares.meanRequest[k],
                              shares.reservoirShare[k]);
  });
}

void irrigationclass::pumpGroundwater() {
  // Element 0 of the blocks is not a tracer. Without blocks the result is -1 and the tracer loop
  // does not run.
  const int tracers = static_cast<int>(tracerBlocks.size()) - 1;
  // Tracer counts of a run never exceed kMaxTracerCount (the tracer set-up).
  const int carried = groundwaterSource != nullptr
                          ? std::min(groundwaterSource->tracerCount(), kMaxTracerCount)
                          : 0;
  forEachCell(1, nrows, validColumnRange, ncols, [&](int r, int c) {
    if (!(zoneGrid[r][c] > 0.0)) return;
    const IrrigationTableEntry* entry = ruleOf(irrigationTable, irrigationCodesGrid[r][c]);
    if (entry == nullptr || entry->origin != kIrrigationFromGroundwater) return;
    double& amount = irrigationAmountsGrid[r][c];
    // Concentrations of the pumped water; tracers the source does not
    // carry come at 0.
    std::array<double, kMaxTracerCount + 1> pumped{};
    if (amount > 0.0) {
      // The source may give less than asked, and the grid then holds what was given.
      amount = groundwaterSource != nullptr ? groundwaterSource->pump(r, c, amount, pumped.data())
                                            : 0.0;  // nothing to pump from
    }
    // Runs for cells with an amount of 0 too; otherwise the flux grid would keep an old value for
    // mixTracers() to read.
    for (int t = 1; t <= tracers; ++t) {
      const auto tt = static_cast<std::size_t>(t);
      tracerBlocks[tt].flux[r][c] = t <= carried ? pumped[tt] : 0.0;
    }
  });
}

void irrigationclass::addToPrecipitation() {
  forEachCell(1, nrows, validColumnRange, ncols, [&](int r, int c) {
    if (!(zoneGrid[r][c] > 0.0)) return;
    const double A = irrigationAmountsGrid[r][c];
    // The test also passes over amounts that are zero or negative. The amounts grid itself is left
    // unchanged, since the next step starts from it.
    if (A > 0.0) precipitationGrid[r][c] += A;
  });
}
