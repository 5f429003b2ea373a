// The smaller operations of the TOPMODEL soil model: lakes of [lake_model],
// the choice of the water input, the links handed to routing and snow, the
// statistics flush, tracer grids and the teardown that writes the end state.

#include "core/diagnostics_stream.h"
#include "core/physical_constants.h"
#include "core/zonal_statistic.h"
#include "topmodel/topmodel_soil_model.h"

// Reads the lake section in stages, and each stage can end the set-up: without a lake code grid,
// or with a flow control of 0, it returns before lakeCodes, pondingTop and maxPonding are looked
// up. The initialization method is checked before any grid is changed, so a rejected value leaves
// the elevations and ponding depths as they were.
void bodenmodellklasse::readLakeParameters(const std::string& token) {
  if (isGridPresent("lake_codes", false) <= 0) {
    writeEntry(diagnostics, "INFO: --> no LAKE-grid was found in ", moduleName, "\n",
               "Lake modelling is switched off for ", moduleName);
    return;
  }
  openControlFile();
  findSection(token, true);
  readValue(lakeFlowControl, "flow control parameter for " + token, range::between(0, 1));
  if (lakeFlowControl == 0) {
    // This exit drops the file without checking the close, whereas the path below reports a failed
    // close as code 11.
    controlFile.reset();
    return;
  }
  readValue(lakeInitMethod, "initialization method for " + token);
  if (!closeFile(controlFile)) {
    throwFatal(diagnostics, 11, "FATAL: error closing ", controlFilePath,
               "after reading initialization method for ", token);
  }
  lakeCodes = (*gridRegistry)[getGridIndex("lake_codes")].data;
  if (lakeInitMethod != 1 && lakeInitMethod != 2) {
    throwFatal(diagnostics, 211, "FATAL: \n\n=======================================\n",
               "!!!! ERROR !!!! \n\n ", "Error in initialization method for ", token, ".\n",
               "Allowed values are 1 (no change of grids) or 2 (adjust DEM, SLOPE, DRAIN).\n",
               "In either case, theta_soil will be set to saturation,\n",
               "if the cell is marked as lake and POND is > 0. Also, the groudwater level\n",
               "will be set to 0.", "\n\n=======================================\n");
  }
  pondingTop = (*gridRegistry)[getGridIndex("ponding_storage_top")].data;
  maxPonding = (*gridRegistry)[getGridIndex("max_ponding_storage")].data;
  // Metres to millimetres on the basin's cells (a subbasin of code 0
  // included); cells outside the basin and cells without a value keep the
  // no-data value.
  for (int r = 1; r <= nrows; ++r) {
    for (int c = validColumnRange[r].first; c <= validColumnRange[r].last; ++c) {
      // The conversion is done in place on the registered grid, so a depth of 0.5 becomes 500 for
      // whatever reads that grid afterwards, and a second pass would scale it again.
      if (isValidCell(r, c) && maxPonding[r][c] != nodata) maxPonding[r][c] *= kMmPerM;
    }
  }
  if (lakeInitMethod == 2) {
    GridMatrix elevation = (*gridRegistry)[2].data;
    for (int r = 1; r <= nrows; ++r) {
      for (int c = 1; c <= ncols; ++c) {
        if (isValidCell(r, c) && lakeCodes[r][c] >= 0.0 && maxPonding[r][c] != nodata) {
          // The depths are already in millimetres here, so they are divided back to metres: 1500
          // lowers the cell by 1.5. This loop therefore has to follow the conversion above.
          elevation[r][c] -= maxPonding[r][c] / kMmPerM;
        }
      }
    }
  }
}

void bodenmodellklasse::selectWaterInputGrid(bool interceptionFirst) {
  if (flowControl == 0) return;
  lookupWaterInputGrid(interceptionFirst);
}

void bodenmodellklasse::lookupWaterInputGrid(bool interceptionFirst) {
  interceptionBeforeSnow = interceptionFirst;
  // The first grid found is kept. A later call with the other order still changes
  // interceptionBeforeSnow but not the input grid.
  if (waterInputGrid != nullptr) return;
  // The storage that the water passes last is asked for first, with precipitation as the last
  // choice in both orders.
  const int index = interceptionFirst
                        ? findFirstGridOf3("snowcover_outflow", "throughfall0", "precipitation")
                        : findFirstGridOf3("throughfall0", "snowcover_outflow", "precipitation");
  waterInputGrid = takeMeteoInput(index, MeteoQuantity::precipitation);
}

// The pointer refers to a member, so it is valid only as long as this model exists; callers must
// expect null when the soil model is off.
const std::string* bodenmodellklasse::getStorageContentFileName() const {
  return flowControl != 0 ? &storageContentFileName : nullptr;
}

double** bodenmodellklasse::getSubbasinRunoff() {
  // Ownership stays with Qg. The test is for exactly 1, so other non-zero flow controls also give
  // null.
  return flowControl == 1 ? Qg.get() : nullptr;
}

void bodenmodellklasse::flushStatistics() {
  if (flowControl == 0) return;
  FlushChain chain;
  for (Statistic* s : {&qdTable, &qiTable, &qbTable, &qbbTable, &qgTable, &sbTable, &suzTable,
                       &sifTable, &sdTable}) {
    chain.flush(s->table.get());
  }
  chain.finish();
}

void bodenmodellklasse::createTracerGrids(int& error, int count, TracerDefinition* definitions,
                                          StatisticsRegistry* statisticsRegistry,
                                          int registrySize) {
  // Cleared first so that a code left from an earlier call is not taken for a failure of this one.
  error = 0;
  storeFailure(error, [&] {
    teilmodellklasse::createTracerGrids(error, count, definitions, statisticsRegistry,
                                        registrySize);
  });
}

void bodenmodellklasse::releaseTracerGrids() { teilmodellklasse::releaseTracerGrids(); }

void bodenmodellklasse::deleteModule() {
  // A section that cannot be stored does not keep the rest from being
  // released; its code follows at the end.
  FlushChain chain;
  if (flowControl > 0) {
    // The end state is written before the loops below release the grids it is taken from. Two
    // separate chain steps let the storage content be written even if the peak flow grid fails.
    if (statusWord != 0 && peakflow.index > 0) {
      chain.run([&] { writeGridOutput(peakflow.index, 1, false); });
      chain.run([&] { writeStorageContent(); });
    }
    for (Statistic* s : {&qdTable, &qiTable, &qbTable, &qgTable, &sbTable, &suzTable, &sifTable,
                         &sdTable, &qbbTable}) {
      s->table.reset();
      s->zones.clear();
    }
    for (StateGrid* g : {&peakflow, &QIgrid, &QDgrid, &SD, &SUZ, &SIF, &SBia, &nFKia, &SSP, &SBold}) {
      if (g->index > 0) releaseGrid(g->index);
      // With the index back at 0, a repeated teardown does not release the same registry slot
      // twice.
      g->index = 0;
      g->data = nullptr;
      g->owned.reset();
    }
    cellPercolation.reset();
    cellRecharge.reset();
  }
  // Runs for a switched-off model too, and before the chain reports a failure, which could
  // otherwise cut the teardown short.
  modelobject::deleteModule();
  chain.finish();
}
