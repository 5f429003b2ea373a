// Tracers of surface routing: the substance dissolved in the surface water
// moves with it from cell to cell (methods 1 to 5; the diffusive method
// moves water only), leaves with the direct flow of the river cells, and its
// concentration in direct flow, interflow and total runoff passes the
// flow-time zones and subbasin storages with the water.
//
// Units: a stored concentration C is in the tracer's own unit; within a
// sub-step a cell's tracer mass is C * S with S the surface storage [mm].

#include <string>

#include "core/diagnostics_stream.h"
#include "core/parallel_rows.h"
#include "core/physical_constants.h"
#include "core/tracer_definition.h"
#include "lateral/surface_routing_model.h"

void surfaceroutingclass::linkTracerGrids() {
  const int T = tracerCount;
  const auto size = static_cast<std::size_t>(T) + 1;
  tracerConcQD.assign(size, nullptr);
  tracerConcQI.assign(size, nullptr);
  siltingUpTracerStorage.assign(size, nullptr);
  siltingUpTracerGridIndex.assign(size, 0);
  ownSiltingUpTracer.clear();
  ownSiltingUpTracer.resize(size);
  tracerSnapshot.clear();
  tracerSnapshot.resize(size);
  const std::string fullRegistry = "FATAL: no free grid anymore, allowed number of grids is ";
  requireFreeGridIndex(fullRegistry, "!");
  siltingUpTracerLinked = true;
  for (int t = 1; t <= T; ++t) {
    const auto st = static_cast<std::size_t>(t);
    const std::string number = std::to_string(t);
    tracerConcQD[st] = (*gridRegistry)[getGridIndex("_CONC_QD_" + number + "_")].data;
    tracerConcQI[st] = (*gridRegistry)[getGridIndex("_CONC_QI_" + number + "_")].data;
    const std::string storageName = "concstor_tracer_" + number + "_SiltingUpModel";
    const int registered = isGridPresent(storageName, false);
    if (registered > 0) {
      siltingUpTracerStorage[st] = (*gridRegistry)[registered].data;
      siltingUpTracerGridIndex[st] = -1;
    } else {
      siltingUpTracerLinked = false;
      OwnedGrid& own = ownSiltingUpTracer[st];
      own = OwnedGrid(diagnostics, 1, nrows, ncols, nrows);
      own.fill(nodata);
      for (int r = firstRow; r <= lastRow; ++r)
        for (int c = 1; c <= ncols; ++c)
          if (isValidCell(r, c)) own[r][c] = 0.0;
      siltingUpTracerStorage[st] = own.get();
      const int index = requireFreeGridIndex(fullRegistry, "!");
      registerGrid(index, tracerBlocks[st].gridFileName, own.get(), nullptr, 1, storageName,
                   tracerDefinitions[t].gridCode, 1, nrows);
      siltingUpTracerGridIndex[st] = index;
      ownGridIndices.push_back(index);
    }
    tracerSnapshot[st] = OwnedGrid(diagnostics, 1, nrows, ncols, nrows);
  }
}

void surfaceroutingclass::takeOverTracers(int row, int col) {
  for (int t = 1; t <= tracerCount; ++t) {
    const auto st = static_cast<std::size_t>(t);
    double concentration = tracerConcQD[st][row][col];
    const TracerDefinition& d = tracerDefinitions[t];
    if (!siltingUpTracerLinked && d.radioactive != 0) concentration *= d.decayFactor;
    tracerBlocks[st].storage[row][col] = concentration;
    siltingUpTracerStorage[st][row][col] = 0.0;
    tracerConcQD[st][row][col] = 0.0;
  }
}

void surfaceroutingclass::snapshotTracerConcentrations() {
  if (tracerCount < 1) return;
  forEachRow(firstRow, lastRow, [&](int row) {
    for (int t = 1; t <= tracerCount; ++t) {
      const auto st = static_cast<std::size_t>(t);
      for (int col = 1; col <= ncols; ++col)
        tracerSnapshot[st][row][col] = tracerBlocks[st].storage[row][col];
    }
  });
}

void surfaceroutingclass::finishCellTracers(int row, int col, double dt, double storageBefore,
                                            double qOut, double storageAfter, bool riverCell) {
  const double area = cellsize * cellsize;  // [m2]
  for (int t = 1; t <= tracerCount; ++t) {
    const auto st = static_cast<std::size_t>(t);
    // Tracer inflow from the neighbours, at their concentrations from
    // before this finish loop [m3 * concentration * 1000].
    double inflow = 0.0;
    for (int k = 1; k <= 8; ++k) {
      const int r = row + kRowOffset[k];
      const int c = col + kColOffset[k];
      if (!inGrid(r, c) || zoneGrid[r][c] == nodata) continue;
      inflow += fluxesStack[r][c][kOpposite[k]] * tracerSnapshot[st][r][c];
    }
    inflow *= dt * kMmPerM;
    double& C = tracerBlocks[st].storage[row][col];
    const double mass = C * storageBefore + inflow / area - C * qOut;  // [mm * concentration]
    C = storageAfter > 0.0 ? mass / storageAfter : 0.0;
    if (riverCell) {
      tracerConcQD[st][row][col] += C * storageAfter;
      C = 0.0;
    } else {
      tracerConcQD[st][row][col] = 0.0;
    }
  }
}

void surfaceroutingclass::accumulateTracers(int row, int col, int s, int f, double r) {
  const auto ss = static_cast<std::size_t>(s);
  const auto sf = static_cast<std::size_t>(f);
  const double direct = directflowGrid[row][col];     // [mm]
  const double inter = interflowGrid[row][col];       // [mm]
  const double stored = siltingUpStorageGrid[row][col];  // [mm]
  const double S = substepCount > 0 ? substepCount : 1;
  const bool river = isRiverCell(row, col);
  for (int t = 1; t <= tracerCount; ++t) {
    const auto st = static_cast<std::size_t>(t);
    const TracerDefinition& d = tracerDefinitions[t];
    // The concentration of the water left on the surface goes to the
    // silting-up model's storage.
    siltingUpTracerStorage[st][row][col] = tracerBlocks[st].storage[row][col];
    tracerBlocks[st].storage[row][col] = 0.0;
    double& concQD = tracerConcQD[st][row][col];
    if (river) concQD = direct > 0.0 ? concQD / direct : 0.0;  // mass becomes concentration
    FlowTimeZone& dz = directZones[st][ss][sf];
    dz.n += direct;
    dz.RelCellSum += r * direct;
    if (river) dz.sx += r * S * concQD * (d.evaporating != 0 ? direct : 1.0);
    FlowTimeZone& iz = interflowZones[st][ss][sf];
    iz.n += inter;
    iz.RelCellSum += r * inter;
    iz.sx += r * tracerConcQI[st][row][col] * (d.evaporating != 0 ? inter : 1.0);
    // The tracer's table: storage-weighted concentration of the surface water.
    if (tracerBlocks[st].statistics) {
      tracerBlocks[st].statistics->addValue(row, col, s, siltingUpTracerStorage[st][row][col],
                                            stored);
    }
  }
}

void surfaceroutingclass::routeTracers() {
  const ModelDate& date = currentDate;
  for (int t = 1; t <= tracerCount; ++t) {
    const auto st = static_cast<std::size_t>(t);
    for (int k = 1; k <= zoneCount; ++k) {
      const double qb = linkedQBb != nullptr ? linkedQBb[0][k] : 0.0;
      const double qbt = linkedQBb != nullptr ? linkedQBb[t][k] : 0.0;
      const double V = qb + interflowOutflow[0][k] + directOutflow[0][k];
      Qg[t][k] = V > 0.0 ? (qb * qbt + interflowOutflow[0][k] * interflowOutflow[t][k] +
                            directOutflow[0][k] * directOutflow[t][k]) /
                               V
                         : 0.0;
      if (tracerBlocks[st].statistics) tracerBlocks[st].statistics->addValue(0, 0, k, Qg[t][k], 1.0);
    }
    if (tracerBlocks[st].statistics) {
      tracerBlocks[st].statistics->writeStep(date.year, date.month, date.day, date.hour);
    }
    if (siltingUpTracerGridIndex[st] > 0) writeGridOutput(siltingUpTracerGridIndex[st], 1, false);
  }
}
