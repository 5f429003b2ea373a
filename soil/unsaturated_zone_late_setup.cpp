// The unsaturated zone's late set-up (once every sub-model exists), its
// control-cell tables and the end of its run.

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/column_range.h"
#include "core/diagnostics_stream.h"
#include "core/file_handle.h"
#include "core/interrupt_handling.h"
#include "core/parallel_rows.h"
#include "core/river_grids.h"
#include "core/zonal_statistic.h"
#include "soil/unsaturated_zone_model.h"

namespace {

constexpr int kPointTableNotOpened = 65;
constexpr std::int64_t kPointRowDateBytes = 32;  // four 64-bit date fields

}  // namespace

void unsatzonmodellklasse::createTracerGrids(int& error, int count, TracerDefinition* definitions,
                                             StatisticsRegistry* statisticsRegistry,
                                             int registrySize) {
  error = 0;
  if (!isActive()) return;
  // The common set-up would read a stored tracer as a plain grid; the soil
  // keeps its tracers in stacks and reads them itself (createSoilTracers).
  const int reading = readInitialStates;
  readInitialStates = 0;
  teilmodellklasse::createTracerGrids(error, count, definitions, statisticsRegistry,
                                      registrySize);
  readInitialStates = reading;
  if (error != 0) return;
  storeFailure(error, [&] {
    createSoilTracers();
    createTracerRunoff();
    createGroundwaterPump();
    // Zero-filled records of the subbasins' rivers, for routing, irrigation
    // and the soil's exchange with the rivers; none without groundwater flow.
    if (groundwaterFlowActive != 0) {
      linkRiverGrids();
      createRiverExchangeOutputs(statisticsRegistry);
      riverFlowRecords.assign(static_cast<std::size_t>(zoneCount) + 1, RiverFlowRecord{});
    }
    // The storage content file says whether its run had groundwater flow,
    // which decides what the baseflow grid read with the column holds.
    if (readInitialStates == 1) readStorageContent();
    if (readInitialStates == 1 || readInitialStates == 3) startReadBaseflow();
    computeInitialRunoff();
    computeInitialTracerRunoff();
  });
}

void unsatzonmodellklasse::linkRiverGrids() {
  if (surfaceWaterInteraction == 0) return;
  linked.riverDepth = linkRequired("river_depth");
  linked.riverWidth = linkRequired("river_width");
  linked.riverLinks = linkRequired("river_links");
  linked.riverKolmation = linkRequired("kolmation");
  // A cell without depth, width or bed leakage exchanges nothing with the
  // river; a value outside its range would enter the exchange as a number.
  for (const char* name : {"river_depth", "river_width", "kolmation"}) {
    requireGridInRange(name, riverGridRanges());
  }
  // The aquifer below the columns, whose exchange shares the table with the
  // rivers' (the model's own groundwater flow, two layers or more).
  linked.aquiferLeakage = linkIfPresent("gw_kolmation_1");
  // Its head at the start of its last step, from which it computed the
  // exchange the columns take in this one.
  linked.aquiferHead = linkIfPresent("gw_head_old_2");
  linked.aquiferStorage = linkIfPresent("gw_storage_coeff_2");
}

// Initial baseflow of every cell and from it the total runoff of every
// subbasin, so that discharge routing starts from a running river. Without
// groundwater flow a cell's baseflow follows from its groundwater table:
// Q0 · exp(distance / kelsqlat); with it the baseflow keeps its start value.
void unsatzonmodellklasse::computeInitialRunoff() {
  const SoilGrid* baseflowGrid = findOwnGrid("baseflow");
  const SoilGrid* distanceGrid = findOwnGrid("groundwater_distance");
  if (baseflowGrid == nullptr || distanceGrid == nullptr) return;
  const GridMatrix baseflow = baseflowGrid->data();
  const GridMatrix distance = distanceGrid->data();
  const bool fromTable = groundwaterFlowActive == 0;
  const auto size = static_cast<std::size_t>(zoneCount) + 1;
  std::vector<double> weightedSum(size, 0.0), weight(size, 0.0);
  forEachCellInRowOrder(firstRow, lastRow, validColumnRange, ncols, [&](int r, int c) {
    if (!isActiveCell(r, c)) return;
    const auto s = static_cast<std::size_t>(subbasinOf(r, c));
    if (fromTable) baseflow[r][c] = qbReduction[s] * std::exp(distance[r][c] * kelsqlatInverse[s]);
    const double area = cellAreaWeight(r, c);
    weightedSum[s] += baseflow[r][c] * area;
    weight[s] += area;
  });
  for (int s = 1; s <= zoneCount; ++s) {
    const auto at = static_cast<std::size_t>(s);
    // A subbasin whose cells all have a relative area of 0 starts dry.
    subbasinRunoff.Qg[0][s] = weight[at] > 0.0 ? weightedSum[at] / weight[at] : 0.0;
  }
}

void unsatzonmodellklasse::releaseTracerGrids() {
  teilmodellklasse::releaseTracerGrids();
  groundwaterPump.reset();
  tracerRunoff.clear();
  subbasinRunoff = SubbasinRunoff{};
  riverFlowRecords.clear();
  riverFlowRecords.shrink_to_fit();
}

void unsatzonmodellklasse::writePointTable(PointTableBuffer& table, int firstIndex,
                                           int lastIndex) {
  if (table.rowCount == 0) return;
  ignoreSigint();
  writeEntry(diagnostics, "write ", table.fileName);
  FileHandle file = openFile(table.fileName, "a+");
  if (!file) {
    throwFatal(diagnostics, kPointTableNotOpened, "FATAL: \nerror opening file ", table.fileName);
  }
  const int last = lastIndex > 0 ? lastIndex : maxSoilLayers;
  std::FILE* f = file.get();
  for (std::int64_t row = 0; row < table.rowCount; ++row) {
    const std::int64_t* date = &table.dates[static_cast<std::size_t>(row * 4)];
    std::fprintf(f, "%ld\t%ld\t%ld\t%ld", static_cast<long>(date[0]), static_cast<long>(date[1]),
                 static_cast<long>(date[2]), static_cast<long>(date[3]));
    const double* values = &table.rows[static_cast<std::size_t>(row * table.values)];
    for (int i = firstIndex; i <= last && i < table.values; ++i) std::fprintf(f, "\t%g", values[i]);
    std::fputc('\n', f);
  }
  if (!closeFile(file)) {
    throwFatal(diagnostics, kPointTableNotOpened, "FATAL: \nerror writing file ", table.fileName);
  }
  writeEntry(diagnostics, "(",
             (static_cast<std::int64_t>(maxSoilLayers) * kStatisticsValueBytes +
              kPointRowDateBytes) * table.rowCount,
             " of ", kStatisticsBufferBytes, " buffer-bytes)");
  table.rowCount = 0;
  table.dates.clear();
  table.rows.clear();
  rearmSigintHandler();
}

void unsatzonmodellklasse::flushPointTable(PointItem item) {
  if (pointTables.empty()) return;
  PointTableBuffer& table = pointTables[static_cast<std::size_t>(item)];
  // The evapotranspiration table starts with the evaporation of layer 0;
  // the other data have their own count of values.
  const int first = item == kPointEtr ? 0 : 1;
  const int last = item == kPointOther ? table.values - 1 : 0;
  writePointTable(table, first, last);
}

void unsatzonmodellklasse::writePointTables() {
  FlushChain chain;
  for (int item = kPointQbottom; item < kPointItemCount; ++item) {
    chain.run([&] { flushPointTable(static_cast<PointItem>(item)); });
  }
  chain.run([&] { writeTracerPointTables(); });
  chain.finish();
}

void unsatzonmodellklasse::writeStatistics() {
  if (!isActive()) return;
  FlushChain chain;
  chain.run([&] { writePointTables(); });
  for (StatisticsTable& t : statisticsTables) {
    if (t.table && !t.table->isOff()) chain.flush(t.table.get());
  }
  for (TracerBlock& block : tracerBlocks) chain.flush(block.statistics.get());
  chain.finish();
}

void unsatzonmodellklasse::finishRun(bool append) {
  // The state and the end lines only after a complete set-up: a run that
  // failed to start must not overwrite the state of an earlier one.
  const bool ready = isActive() && statusWord != 0;
  FlushChain chain;
  if (ready) {
    chain.run([&] { writeStorageContent(append); });
    writeSoilWaterLog(true);
    chain.run([&] { writePointTables(); });
  }
  releaseTracerGrids();
  pointTables.clear();
  statisticsTables.clear();
  releaseOwnGrids();
  modelobject::deleteModule();
  chain.finish();
}
