// Groundwater flow: the balance of every cell after the solve, the upstream
// transport of tracers between cells and layers, and the tracer grids.

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "core/diagnostics_stream.h"
#include "core/grid_registry.h"
#include "core/parallel_rows.h"
#include "core/physical_constants.h"
#include "core/tracer_definition.h"
#include "lateral/groundwater_flow_model.h"

namespace {

// The water volumes of one cell in one sub-step, positive into the cell [m3],
// with the concentration each of them carries.
struct CellExchange {
  double net = 0.0;   // [m3] lateral and vertical exchange
  double mass = 0.0;  // volume times upstream concentration, summed
};

}  // namespace

// Runs for one layer after the solve and reads the rows above and below each cell, so flowHead,
// transmissivities, fluxes and leakage must be up to date there too. New concentrations go only
// into scratch, because neighbouring cells and the adjoining layers still read the old ones;
// takeOver puts them in place later.
void gwflowclass::balanceAndTransport(int k) {
  GroundwaterLayer& L = layers[static_cast<std::size_t>(k)];
  const GroundwaterLayer* above = k > 1 ? &layers[static_cast<std::size_t>(k - 1)] : nullptr;
  const GroundwaterLayer* below = k < layerCount ? &layers[static_cast<std::size_t>(k + 1)]
                                                 : nullptr;
  const double dt = timeStepSeconds();
  // Slot 0 of tracers is unused; the test keeps the unsigned subtraction from wrapping round on an
  // empty vector.
  const std::size_t tracerTotal = tracers.size() > 0 ? tracers.size() - 1 : 0;
  // [m3] water volume of each cell after the sub-step, for the zone sums.
  std::vector<double> newVolume;
  if (tracerTotal > 0) {
    newVolume.assign(static_cast<std::size_t>(nrows + 1) * static_cast<std::size_t>(ncols + 1),
                     0.0);
  }
  const auto cellIndex = [&](int r, int c) {
    return static_cast<std::size_t>(r) * static_cast<std::size_t>(ncols + 1) +
           static_cast<std::size_t>(c);
  };

  forEachRow(firstRow, lastRow, [&](int r) {
    for (int c = firstColumn(r); c <= lastColumn(r); ++c) {
      // Cells with nodata as their zone stay untouched, while codes below nodata and fully
      // glaciated cells get a balance of 0. Neither kind reaches the transport.
      if (!ownRegion(r, c) || zoneGrid[r][c] == nodata) continue;
      if (zoneGrid[r][c] < nodata || glacierFraction(r, c) >= 1.0) {
        L.balance[r][c] = 0.0;
        continue;
      }
      const double dx = dxAt(r, c);
      const double dy = dyAt(r, c);
      const double area = dx * dy;
      const double H = L.head[r][c];
      const double hOld = L.headOld[r][c];
      // The lateral flows as the solve moved the water.
      const GridMatrix F = L.flowHead.get();
      const double f = F[r][c];
      // Each face is stored once, with the cell to its west or north, so the west and north
      // exchanges use index c - 1 or r - 1. The range test must come before the call, since the
      // neighbour's zone is read here.
      const auto lateralOpen = [&](int rn, int cn, double flow) {
        return zoneGrid[rn][cn] != nodata && flow != nodata;
      };
      double qN = 0.0, qE = 0.0, qS = 0.0, qW = 0.0, qA = 0.0, qB = 0.0;  // [m3]
      if (r > 1 && lateralOpen(r - 1, c, L.flowY[r - 1][c])) {
        // With a neighbour 0.2 m higher, dx = dy = 100 m, a transmissivity of 0.01 m2/s and dt =
        // 3600 s, 7.2 m3 flow in.
        qN = (F[r - 1][c] - f) / dy * L.transmissivityY[r - 1][c] * dx * dt;
      }
      if (c < ncols && lateralOpen(r, c + 1, L.flowX[r][c])) {
        qE = (F[r][c + 1] - f) / dx * L.transmissivityX[r][c] * dy * dt;
      }
      if (r < nrows && lateralOpen(r + 1, c, L.flowY[r][c])) {
        qS = (F[r + 1][c] - f) / dy * L.transmissivityY[r][c] * dx * dt;
      }
      if (c > 1 && lateralOpen(r, c - 1, L.flowX[r][c - 1])) {
        qW = (F[r][c - 1] - f) / dx * L.transmissivityX[r][c - 1] * dy * dt;
      }
      // Leakage is kept with the upper layer of a pair and is positive upwards: what rises into
      // the layer above leaves this cell, hence the minus sign.
      if (above != nullptr) qA = -above->leakage[r][c] * area * dt;
      if (below != nullptr) qB = L.leakage[r][c] * area * dt;
      const double net = qN + qE + qS + qW + qA + qB;
      const double boundary = boundaryInflow(k, r, c) * area * dt;  // [m3]
      const double S = L.storageCoefficient[r][c];
      // The storage change less the inflows, 0 when the two agree. A head rise of 0.01 m at S =
      // 0.2 stores 0.002 m; an inflow of 0.5 m3 on 100 m2 brings 0.005 m, so the balance is -3 mm.
      L.balance[r][c] = kMmPerM * ((H - hOld) * S - (net + boundary) / area);

      for (std::size_t t = 1; t <= tracerTotal; ++t) {
        GroundwaterTracer& tracer = tracers[t];
        GridMatrix C = tracer.concentration[static_cast<std::size_t>(k)].get();
        const double own = C[r][c];
        const double top = L.aquiferTop[r][c];
        const double thickness = L.aquiferThickness[r][c];
        // Height of the old head above the layer's bottom, capped at the thickness: top 50 m,
        // thickness 20 m and head 42 m give 12 m, and a head below 30 m gives 0.
        double b = hOld >= top ? thickness : hOld - top + thickness;  // [m] saturated
        if (b < 0.0) b = 0.0;
        const double v0 = area * S * b;  // [m3]
        const double v1 = v0 + net;
        double mass = v0 * own;
        // Inflow carries the neighbour's concentration, outflow the cell's own; face fluxes are
        // positive to the south and east. The test for 0 also keeps closed faces from reading a
        // nodata concentration or an index beyond the grid. Example: 10 m3 at 2, with 5 m3
        // entering at 4 and 3 m3 leaving, hold 20 + 20 - 6 = 34 in 12 m3, about 2.83.
        if (qN != 0.0) mass += qN * (L.flowY[r - 1][c] > 0.0 ? C[r - 1][c] : own);
        if (qE != 0.0) mass += qE * (L.flowX[r][c] > 0.0 ? own : C[r][c + 1]);
        if (qS != 0.0) mass += qS * (L.flowY[r][c] > 0.0 ? own : C[r + 1][c]);
        if (qW != 0.0) mass += qW * (L.flowX[r][c - 1] > 0.0 ? C[r][c - 1] : own);
        if (above != nullptr && qA != 0.0) {
          const double up = tracer.concentration[static_cast<std::size_t>(k - 1)][r][c];
          // Negative leakage runs downwards and so brings the upper layer's concentration.
          mass += qA * (above->leakage[r][c] < 0.0 ? up : own);
        }
        if (below != nullptr && qB != 0.0) {
          const double down = tracer.concentration[static_cast<std::size_t>(k + 1)][r][c];
          mass += qB * (L.leakage[r][c] < 0.0 ? own : down);
        }
        tracer.scratch[r][c] = v1 > 0.0 ? mass / v1 : 0.0;
        // The volume is the same for every tracer, so the first one stores it for all.
        if (t == 1) newVolume[cellIndex(r, c)] = v1;
      }
    }
  });
  mpiExchangeGrid(L.registryIndex[8], L.balance.get());

  // Zone sums, cell by cell in row order.
  for (std::size_t t = 1; t <= tracerTotal; ++t) {
    // All rows add to one statistics object, so this stays outside the parallel loop.
    zonalstatistic* statistics = tracers[t].statistics[static_cast<std::size_t>(k)].get();
    if (statistics == nullptr || zoneIndexByCode == nullptr) continue;
    for (int r = firstRow; r <= lastRow; ++r) {
      for (int c = firstColumn(r); c <= lastColumn(r); ++c) {
        if (!isActive(r, c) || !(zoneGrid[r][c] > nodata) || glacierFraction(r, c) >= 1.0) {
          continue;
        }
        const int zone = zoneIndexByCode[static_cast<int>(zoneGrid[r][c])];
        statistics->addValue(r, c, zone, tracers[t].scratch[r][c], newVolume[cellIndex(r, c)]);
      }
    }
  }
}

// Sets one layer's result aside, because scratch is a single grid per tracer that the next
// balanceAndTransport overwrites, while that call may still need this layer's old concentrations
// for the vertical exchange. There is one pending grid per tracer, created only with more than one
// layer, so it holds one layer at a time.
void gwflowclass::keepPendingConcentrations() {
  if (tracers.size() < 2) return;
  forEachRow(haloFirstRow(), haloLastRow(), [&](int r) {
    for (std::size_t t = 1; t < tracers.size(); ++t) {
      for (int c = 0; c <= ncols; ++c) tracers[t].pending[r][c] = tracers[t].scratch[r][c];
    }
  });
}

// Makes a result the valid concentration of layer k, from pending if it was set aside, else from
// scratch, which must still hold layer k. No balance may need the old values any more: taking over
// layer 1 before layer 2 is balanced would mix new concentrations into their exchange.
void gwflowclass::takeOver(int k, bool fromPending) {
  GroundwaterLayer& L = layers[static_cast<std::size_t>(k)];
  forEachRow(firstRow, lastRow, [&](int r) {
    for (int c = 1; c <= ncols; ++c) {
      if (!ownRegion(r, c)) continue;
      const bool inside = zoneGrid[r][c] > nodata;
      if (!inside) L.head[r][c] = nodata;
      for (std::size_t t = 1; t < tracers.size(); ++t) {
        const OwnedGrid& source = fromPending ? tracers[t].pending : tracers[t].scratch;
        tracers[t].concentration[static_cast<std::size_t>(k)][r][c] =
            inside ? source[r][c] : nodata;
      }
    }
  });
  mpiExchangeGrid(L.registryIndex[0], L.head.get());
}

void gwflowclass::createTracerGrids(int& error, int count, TracerDefinition* definitions,
                                    StatisticsRegistry* statistics, int /*registrySize*/) {
  error = 0;
  if (flowControl == 0) return;
  storeFailure(error, [&] {
    // Drops what an earlier call registered, so that repeating the call leaves no old entries in
    // the registry.
    releaseTracerGrids();
    tracerCount = count;
    if (count < 1 || definitions == nullptr) return;
    tracerDefinitions = definitions;
    tracers.resize(static_cast<std::size_t>(count) + 1);
    const std::size_t n = static_cast<std::size_t>(layerCount) + 1;
    for (int t = 1; t <= count; ++t) {
      const TracerDefinition& d = definitions[t];
      GroundwaterTracer& tracer = tracers[static_cast<std::size_t>(t)];
      tracer.radioactive = d.radioactive != 0;
      if (tracer.radioactive) {
        // The factor of one sub-step is this module's own: the shared table
        // keeps the values of the modules that step once per time step.
        const double substepDays = timeInterval / substepCount / kMinutesPerDay;  // [d]
        // Amounts to 0.5 to the power substepDays / halfTime if kMeanLifePerHalfLife is 1 / ln 2:
        // four sub-steps a day and a half time of 1 day give about 0.84 each, 0.5 over the day.
        tracer.decayFactor = std::exp(-substepDays / (kMeanLifePerHalfLife * d.halfTime));
      }
      // Layers count from 1, so slot 0 stays empty. An index of 0 in concentrationIndex marks a
      // grid not registered yet, which lets releaseTracerGrids skip it after a failure halfway.
      tracer.zones.resize(n);
      tracer.statistics.resize(n);
      tracer.statisticsFileName.resize(n);
      tracer.concentration.resize(n);
      tracer.gridFileName.resize(n);
      tracer.concentrationIndex.assign(n, 0);
      for (int k = 1; k <= layerCount; ++k) {
        const std::size_t kk = static_cast<std::size_t>(k);
        const GroundwaterLayer& L = layers[kk];
        std::vector<ZoneRecord>& zones = tracer.zones[kk];
        // A separate copy for each tracer and layer keeps their sums apart.
        zones.assign(static_cast<std::size_t>(zoneCount) + 1, ZoneRecord{});
        for (int z = 0; z <= zoneCount && zoneTable != nullptr; ++z) {
          zones[static_cast<std::size_t>(z)].code = zoneTable[z].code;
          zones[static_cast<std::size_t>(z)].areaFraction = zoneTable[z].areaFraction;
        }
        const std::string name3 = d.name.substr(0, 3);
        const std::string module4 = moduleName.substr(0, 4);
        tracer.statisticsFileName[kk] =
            d.path + name3 + module4 + std::to_string(k) + "." + d.statExt;
        int statisticsError = 0;
        tracer.statistics[kk] = std::make_unique<zonalstatistic>(
            statisticsError, diagnostics, relCellArea, nrows, ncols, zones.data(), zoneCount,
            d.statCode, kSignificantDigitsPrecision, tracer.statisticsFileName[kk],
            defaultOutputDirectory, outputListCount, outputList);
        if (statisticsError != 0) throw statisticsError;
        tracer.statistics[kk]->writeHeader("tracer concentration for tracer " + std::to_string(t) +
                                               " in layer " + std::to_string(k) + " (" + d.name +
                                               ") ",
                                           moduleName, statistics, runFiles);

        const int index = requireFreeGridIndex("FATAL: no free grid left ", "");
        const std::string internalName = "concstor_tracer_" + std::to_string(t) + "_layer_" +
                                         std::to_string(k) + "_" + moduleName;
        tracer.gridFileName[kk] = d.path + name3 + std::to_string(k) + module4 + "." + d.gridExt;
        OwnedGrid& C = tracer.concentration[kk];
        if (readInitialStates == 1) {
          GridMatrix grid = nullptr;
          readGrid(tracer.gridFileName[kk], grid, {.allocate = true, .verbose = true});
          C.adopt(grid, 1, nrows, ncols);
        } else {
          C = newGrid(true, nodata);
          // Fills only this process's rows; the exchange after registration supplies the halo
          // rows. Inactive cells keep nodata.
          for (int r = firstRow; r <= lastRow; ++r) {
            for (int c = 1; c <= ncols; ++c) {
              if (!isActive(r, c)) continue;
              C[r][c] = d.evaporating != 0 ? d.gwIni
                                           : L.aquiferThickness[r][c] * L.storageCoefficient[r][c] *
                                                 kMmPerM * d.gwIni;
            }
          }
        }
        registerGrid(index, tracer.gridFileName[kk], C.get(), nullptr, 1, internalName, d.gridCode,
                     static_cast<int>(C.firstRow()), static_cast<int>(C.lastRow()));
        tracer.concentrationIndex[kk] = index;
        mpiExchangeGrid(index, C.get());
      }
      tracer.scratch = newGrid(true, 0.0);
      if (layerCount > 1) tracer.pending = newGrid(true, 0.0);
      tracer.scratchIndex = requireFreeGridIndex("FATAL: no free grid left ", "");
      const std::string scratchName = "concflux_tracer_" + std::to_string(t) + "_" + moduleName;
      registerGrid(tracer.scratchIndex, scratchName, tracer.scratch.get(), nullptr, 1, scratchName,
                   0, static_cast<int>(tracer.scratch.firstRow()),
                   static_cast<int>(tracer.scratch.lastRow()));
    }
  });
}

// Registry entries go before the vector is cleared, because they were given raw pointers to grids
// the tracers own.
void gwflowclass::releaseTracerGrids() {
  for (std::size_t t = 1; t < tracers.size(); ++t) {
    GroundwaterTracer& tracer = tracers[t];
    for (std::size_t k = 1; k < tracer.concentrationIndex.size(); ++k) {
      if (tracer.concentrationIndex[k] > 0) releaseGrid(tracer.concentrationIndex[k]);
    }
    if (tracer.scratchIndex > 0) releaseGrid(tracer.scratchIndex);
  }
  tracers.clear();
}
