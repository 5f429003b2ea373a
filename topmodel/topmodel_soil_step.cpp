// The time step of the TOPMODEL soil model: the cells in parallel rows, then
// the subbasin sums in row order, the subbasin storages, statistics and
// grid output.

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/parallel_rows.h"
#include "core/physical_constants.h"
#include "topmodel/topmodel_soil_model.h"

// Advances the soil water of each valid cell by one time step and condenses the cells into the
// flows and the mean deficit of each subbasin. Control runs from runTimeStep through cellLoop,
// sumCells and subbasinStep to the statistics and grids, and each stage reads what the one before
// it left in the member arrays, so the order is fixed. The loop closes through
// meanSaturationDeficit: subbasinStep writes it at the end of a step and cellLoop spreads it over
// the cells in the next. With flowControl at 0 the step does nothing.
void bodenmodellklasse::carryStepState(step_state::Carried& carried) {
  if (flowControl == 0 || SBold.data == nullptr || timeInterval >= kMinutesPerDay) return;
  carried.grid(
      "soil_storage_old", SBold.data, 1, nrows, ncols, nodata,
      [this](std::int64_t r, std::int64_t c) {
        return isValidCell(static_cast<int>(r), static_cast<int>(c));
      },
      range::between(0.0, 1.0).in("(fill of the root zone)"));
}

void bodenmodellklasse::runTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                                    std::int64_t year) {
  if (flowControl == 0) return;
  teilmodellklasse::runTimeStep(hour, day, month, year);
  // sumCells merges into these records with +=, so leftovers of the previous step would enter the
  // new means.
  for (auto* sums : {&percolationSums, &deficitSums, &interflowSums, &slowBaseflowSums}) {
    for (SubbasinSumRecord& record : *sums) record.count = record.sum = record.weight = 0.0;
  }
  // The direct flow in transit moves one zone closer to the outlet.
  for (int s = 1; s <= zoneCount; ++s) {
    auto& zones = flowTimeZones[static_cast<std::size_t>(s)];
    // Index 0 is not routed. Each subbasin needs at least the zone at index 1, which subbasinStep
    // reads as the outlet; an empty vector would make this subtraction wrap around.
    const std::size_t last = zones.size() - 1;
    // Ascending order copies each zone before it is overwritten. Direct flows of 5, 3, 2 in zones
    // 1 to 3 become 3, 2, 0; the 5 already left through subbasinStep in the previous step.
    for (std::size_t k = 2; k <= last; ++k) {
      zones[k - 1].n = zones[k].n;
      zones[k - 1].sx = zones[k].sx;
      zones[k - 1].RelCellSum = zones[k].RelCellSum;
    }
    zones[last].n = zones[last].sx = zones[last].RelCellSum = 0.0;
  }
  cellLoop();
  sumCells();
  subbasinStep();
  writeStatistics();
  for (StateGrid* grid : {&SUZ, &SIF, &SSP, &SD, &QDgrid, &QIgrid, &SBia, &nFKia}) {
    writeGridOutput(grid->index, 1, false);
  }
}

// Rows run in parallel, so a cell writes only its own grid entries and merely reads the subbasin
// values. Anything summed over cells belongs in sumCells.
void bodenmodellklasse::cellLoop() {
  const bool slowBaseflow = method == 2;
  forEachCell(1, nrows, validColumnRange, ncols, [&](int r, int c) {
    if (!isValidCell(r, c)) return;
    cellPercolation[r][c] = 0.0;
    cellRecharge[r][c] = 0.0;
    if (isSaturatedCell(r, c)) {
      // Glaciers and lakes: a saturated cell that forms no runoff of its own.
      if (infiltrationExcess != nullptr) infiltrationExcess[r][c] = 0.0;
      QDgrid.data[r][c] = peakflow.data[r][c] = QIgrid.data[r][c] = 0.0;
      // The cell still counts with its weight in sumCells, so these values pull the subbasin means
      // towards 0: beside one equally weighted cell with a deficit of 40, the mean becomes 20.
      soilStorage[r][c] = 1.0;
      SUZ.data[r][c] = SD.data[r][c] = SIF.data[r][c] = 0.0;
      nFKia.data[r][c] = SBia.data[r][c] = SBold.data[r][c] = SSP.data[r][c] = 1.0;
      if (stabilityEnabled) stabilityIndex[r][c] = 0.0;
      return;
    }
    const int s = subbasinOf(r, c);
    const TopmodelSubbasinParameters& p = parameters[static_cast<std::size_t>(s)];
    // The initialiser is positional: its order must match the members of TopmodelCellState, or
    // stores would be swapped without an error.
    TopmodelCellState state{SD.data[r][c],   soilStorage[r][c],          SUZ.data[r][c], SIF.data[r][c],
                            SBia.data[r][c], nFKia.data[r][c],  SSP.data[r][c], SBold.data[r][c]};
    TopmodelCellInput in;
    in.meanDeficit = meanSaturationDeficit[static_cast<std::size_t>(s)];
    in.deficitOffset = topographicFactor[r][c];
    in.rootZonePores = rootZonePores(r, c, s);
    in.nFK = availableSoilMoisture[r][c];
    in.K = conductivity[r][c];
    in.waterInput = waterInputGrid[r][c];
    // The -1.0 keeps "no snow grid" distinct from a cell that holds 0 solid snow.
    in.solidSnow = solidSnow != nullptr ? solidSnow[r][c] : -1.0;
    in.infiltrationExcess = infiltrationExcess != nullptr ? infiltrationExcess[r][c] : 0.0;
    in.slowBaseflow = slowBaseflow;
    const TopmodelCellFluxes f = topmodelCellStep(p, in, state);

    SD.data[r][c] = state.SD;
    soilStorage[r][c] = state.SB;
    SUZ.data[r][c] = state.SUZ;
    SIF.data[r][c] = state.SIF;
    SBia.data[r][c] = state.SBia;
    nFKia.data[r][c] = state.nFKia;
    SSP.data[r][c] = state.SSP;
    SBold.data[r][c] = state.SBold;
    // The grid is both input and output: after the loop it holds the water input as returned by
    // the cell step.
    waterInputGrid[r][c] = f.waterInput;
    QDgrid.data[r][c] = f.QD;
    peakflow.data[r][c] = std::max(peakflow.data[r][c], f.QD);
    QIgrid.data[r][c] = f.QI;
    cellPercolation[r][c] = f.percolation;
    cellRecharge[r][c] = f.recharge;
    if (stabilityEnabled) {
      // Uses the deficit just computed, not the one the step started from.
      stabilityIndex[r][c] =
          soilStabilityIndex(rootCohesion[r][c], soilCohesion[r][c], wetSoilDensity[r][c],
                             frictionAngle[r][c], soilDepth[r][c], slopeAngle[r][c],
                             drainablePorosity(r, c), state.SD);
    }
  });
}

namespace {

// Rows summed together before the blocks are added in order: a fixed
// partition, so the subbasin sums do not depend on the number of threads.
constexpr int kRowsPerSumBlock = 32;

// Sums of one block of rows: four records per subbasin, then sx, n and
// RelCellSum of every flow-time zone of every subbasin.
struct BlockSums {
  // Kinds are 0 deficit, 1 interflow, 2 percolation and 3 recharge; the merge in sumCells relies
  // on the same numbers.
  std::vector<SubbasinSumRecord> records;  // [4 * subbasin + kind]
  std::vector<double> zones;               // [3 * (zoneOffset[s] + t) + field]
};

// Values 10 and 2 with weights 1 and 3 give count 2, sum 16 and weight 4.
void addToRecord(SubbasinSumRecord& record, double w, double x) {
  record.count += 1.0;
  record.sum += w * x;
  record.weight += w;
}

void mergeRecord(SubbasinSumRecord& into, const SubbasinSumRecord& from) {
  into.count += from.count;
  into.sum += from.sum;
  into.weight += from.weight;
}

}  // namespace

// Each block fills its own arrays, so the parallel part needs no locks; the members are touched
// only in the serial merge afterwards.
void bodenmodellklasse::sumCells() {
  const auto G = static_cast<std::size_t>(zoneCount) + 1;
  // Running start of each subbasin's zones in the flat array. Sizes 4 and 3 for subbasins 1 and 2
  // give offsets 0, 4 and a total of 7.
  std::vector<std::size_t> zoneOffset(G + 1, 0);
  for (std::size_t s = 1; s < G; ++s) zoneOffset[s + 1] = zoneOffset[s] + flowTimeZones[s].size();
  // Rounds up so that a partial last block is kept: 70 rows give 3 blocks, the last with rows 65
  // to 70.
  const int blocks = (nrows + kRowsPerSumBlock - 1) / kRowsPerSumBlock;
  std::vector<BlockSums> sums(static_cast<std::size_t>(blocks));
  parallelFor(0, blocks - 1, [&](int b) {
    BlockSums& block = sums[static_cast<std::size_t>(b)];
    block.records.assign(4 * G, SubbasinSumRecord{});
    block.zones.assign(3 * zoneOffset[G], 0.0);
    const int lastRowOfBlock = std::min(nrows, (b + 1) * kRowsPerSumBlock);
    for (int r = b * kRowsPerSumBlock + 1; r <= lastRowOfBlock; ++r) {
      for (int c = validColumnRange[r].first; c <= validColumnRange[r].last; ++c) {
        if (!isValidCell(r, c)) continue;
        const auto s = static_cast<std::size_t>(subbasinOf(r, c));
        const double w = cellWeight(r, c);
        addToRecord(block.records[4 * s], w, SD.data[r][c]);
        addToRecord(block.records[4 * s + 1], w, QIgrid.data[r][c]);
        addToRecord(block.records[4 * s + 2], w, cellPercolation[r][c]);
        addToRecord(block.records[4 * s + 3], w, cellRecharge[r][c]);
        // Without a flow-time grid all direct flow enters the outlet zone in the step it forms.
        std::size_t t = 1;
        if (flowTimes != nullptr) {
          // The cast drops the fraction and the clamp keeps the index within the routed zones:
          // with 4 entries, 0.7 becomes 1, 2.9 becomes 2 and 9 becomes 3.
          t = static_cast<std::size_t>(std::clamp(static_cast<int>(flowTimes[r][c]), 1,
                                                  static_cast<int>(flowTimeZones[s].size()) - 1));
        }
        double* zone = &block.zones[3 * (zoneOffset[s] + t)];
        zone[0] += w * QDgrid.data[r][c];
        zone[1] += 1.0;
        zone[2] += w;
      }
    }
  });
  for (const BlockSums& block : sums) {
    for (std::size_t s = 1; s < G; ++s) {
      mergeRecord(deficitSums[s], block.records[4 * s]);
      mergeRecord(interflowSums[s], block.records[4 * s + 1]);
      mergeRecord(percolationSums[s], block.records[4 * s + 2]);
      mergeRecord(slowBaseflowSums[s], block.records[4 * s + 3]);
      auto& zones = flowTimeZones[s];
      for (std::size_t t = 1; t < zones.size(); ++t) {
        const double* zone = &block.zones[3 * (zoneOffset[s] + t)];
        // Added, not assigned: the zone may already hold flow from earlier steps, shifted here by
        // runTimeStep.
        zones[t].sx += zone[0];
        zones[t].n += zone[1];
        zones[t].RelCellSum += zone[2];
      }
    }
  }
}

void bodenmodellklasse::subbasinStep() {
  for (int i = 1; i <= zoneCount; ++i) {
    const auto s = static_cast<std::size_t>(i);
    const TopmodelSubbasinParameters& p = parameters[s];
    const FlowTimeZone& outlet = flowTimeZones[s][1];
    // The cell weights travelled with the flow, so dividing by them gives a mean depth: 12 over 4
    // is 3. An outlet zone without weight yields 0.
    directFlowInput[s] = outlet.RelCellSum > 0.0 ? outlet.sx / outlet.RelCellSum : 0.0;
    const double f = std::exp(-timeInterval / p.kQD);
    // Linear store, with f the share of the old outflow that remains. With step and kQD both 60, f
    // is about 0.37, so an input of 3 and an old QD of 1 give about 2.26.
    QD[s] = directFlowInput[s] * (1.0 - f) + f * QD[s];
    QI[s] = interflowSums[s].mean();
    percolation[s] = percolationSums[s].mean();
    if (!glacierFlags.empty() && glacierFlags[s] != 0) {
      // The snow model writes the runoff of a glacierised subbasin.
      QB[s] = QBB[s] = slowBaseflowInput[s] = meanSaturationDeficit[s] = 0.0;
      // Leaves Qg[0][s] as it stands, while QD, QI and percolation are already updated.
      continue;
    }
    // Must precede the update of the mean deficit below: the baseflow follows from the deficit at
    // the start of the step.
    QB[s] = baseflowAtDeficit(baseflowAtSaturation[s], meanSaturationDeficit[s], p.m);
    if (method == 2) {
      slowBaseflowInput[s] = slowBaseflowSums[s].mean();
      const double g = std::exp(-timeInterval / p.kQBB);
      QBB[s] = slowBaseflowInput[s] * (1.0 - g) + g * QBB[s];
    } else {
      QBB[s] = slowBaseflowInput[s] = 0.0;
    }
    // Outflows raise the deficit and percolation lowers it: 50 + 2 - 5 + 1 = 48. The result is not
    // clamped, so strong percolation can leave it negative.
    meanSaturationDeficit[s] = deficitSums[s].mean() + QB[s] - percolation[s] + QBB[s];
    Qg[0][s] = QD[s] + QI[s] + QB[s] + QBB[s];
  }
}

void bodenmodellklasse::writeStatistics() {
  const ModelDate& d = currentDate;
  auto bySubbasin = [&](Statistic& statistic, auto&& value) {
    // A missing or disabled table returns before any value is computed.
    if (!statistic.table || statistic.table->isOff()) return;
    statistic.table->startStep();
    for (int i = 1; i <= zoneCount; ++i) {
      statistic.table->addValue(0, 0, i, value(static_cast<std::size_t>(i)), 1.0);
    }
    statistic.table->writeStep(d.year, d.month, d.day, d.hour);
  };
  auto byCell = [&](Statistic& statistic, auto&& value) {
    if (!statistic.table || statistic.table->isOff()) return;
    statistic.table->startStep();
    for (int r = 1; r <= nrows; ++r)
      for (int c = validColumnRange[r].first; c <= validColumnRange[r].last; ++c)
        if (isValidCell(r, c)) statistic.table->addValue(r, c, subbasinOf(r, c), value(r, c), 1.0);
    statistic.table->writeStep(d.year, d.month, d.day, d.hour);
  };
  // The tables overlap and must not be added up: QD 4, QI 3, QB 2 and QBB 1 are written as 4, 6, 3
  // and 1, with a total of 10 outside glacierised subbasins.
  bySubbasin(qdTable, [&](std::size_t s) { return QD[s]; });
  bySubbasin(qiTable, [&](std::size_t s) { return QI[s] + QB[s] + QBB[s]; });
  bySubbasin(qbTable, [&](std::size_t s) { return QB[s] + QBB[s]; });
  if (method == 2) bySubbasin(qbbTable, [&](std::size_t s) { return QBB[s]; });
  bySubbasin(qgTable, [&](std::size_t s) { return Qg[0][s]; });
  byCell(suzTable, [&](int r, int c) { return SUZ.data[r][c]; });
  byCell(sifTable, [&](int r, int c) { return SIF.data[r][c]; });
  // Already the deficit the next step starts from, since subbasinStep has run.
  bySubbasin(sdTable, [&](std::size_t s) { return meanSaturationDeficit[s]; });
  byCell(sbTable, [&](int r, int c) { return soilStorage[r][c]; });
}
