// The time step of surface routing: the surface water of the unsaturated
// zone is taken over, routed in adaptive sub-steps whose length follows the
// fastest flow (a Courant condition with the cell size), and what reaches
// the river cells is added, with the interflow, to the flow-time zones.

#include <algorithm>
#include <cmath>

#include "core/diagnostics_stream.h"
#include "core/parallel_rows.h"
#include "core/physical_constants.h"
#include "lateral/surface_routing_model.h"

namespace {

// A model step starts with beginTimeStep, which opens the statistics tables and shifts the
// flow-time zones; runTimeStep then fills those zones again. In between, water lives in headGrid
// as metres, while directflowGrid and siltingUpStorageGrid hold millimetres. Each sub-step first
// computes flows from the current heads and then finishes the cells, so the flow stacks must be
// complete before the finish loop reads them. Method 6 is diffusive and keeps heads above datum
// plus a mass balance per subbasin; the other methods are kinematic and use plain depths.
constexpr double kNoLimit = 1e36;           // [s] stable length when nothing flows
constexpr double kSmallestWeight = 1e-4;    // weights below carry no flow
constexpr double kSlowestVelocity = 1e-5;   // [m/s] slower flow sets no limit

}  // namespace

// Sets error to 0 and stops there when flowControl is 0, so nothing below is allocated for a
// switched-off model. The base class call comes first because tracerCount and zoneCount are read
// after it. In the grids built here, component 0 is the water and 1 to T are the tracers.
void surfaceroutingclass::createTracerGrids(int& error, int count, TracerDefinition* definitions,
                                            StatisticsRegistry* statisticsRegistry,
                                            int registrySize) {
  error = 0;
  if (flowControl == 0) return;
  teilmodellklasse::createTracerGrids(error, count, definitions, statisticsRegistry,
                                      registrySize);
  if (error != 0) return;
  storeFailure(error, [&] {
    buildFlowTimeZones();
    const int T = tracerCount;
    if (T > 0) linkTracerGrids();
    for (OwnedGrid* g : {&Qg, &directInflow, &directOutflow, &interflowInflow, &interflowOutflow}) {
      *g = OwnedGrid(diagnostics, 0, T, zoneCount, T);
      g->fill(0.0);
    }
  });
}

// The qualified call runs the base class version; an unqualified runTimeStep would start the
// routing of this class instead. It also runs when flowControl is 0.
void surfaceroutingclass::beginTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                                        std::int64_t year) {
  teilmodellklasse::runTimeStep(hour, day, month, year);
  if (flowControl == 0) return;
  for (StatisticSetting* s : {&qdsr, &qisr, &qbsr, &qgsr, &surfaceStorage}) {
    if (s->table) s->table->startStep();
  }
  // Starts at 1 because index 0 stands for the water, whose tables are started above.
  for (std::size_t t = 1; t < tracerBlocks.size(); ++t) {
    if (tracerBlocks[t].statistics) tracerBlocks[t].statistics->startStep();
  }
  shiftFlowTimeZones();
}

// Takes the minimum of cellsize / velocity over the valid cells and their eight directions, first
// per row and then across rows. At a cell size of 100 m, a flow of 0.5 m/s limits the sub-step to
// 200 s. With no flow the result is kNoLimit.
double surfaceroutingclass::maxStableSubstep() const {
  return accumulateInRowOrder(
      firstRow, lastRow, kNoLimit,
      [&](int row, double& best) {
        for (int col = 1; col <= ncols; ++col) {
          if (!isValidCell(row, col)) continue;
          const double* v = velocityStack[row][col];
          for (int k = 1; k <= 8; ++k) {
            // Velocities of the diffusive method carry a sign, hence the absolute value; only an
            // exact zero is left out, to avoid dividing by it.
            if (flowpathMethod == 6) {
              if (v[k] != 0.0) best = std::min(best, std::fabs(cellsize / v[k]));
            } else if (weightsStack[row][col][k] > kSmallestWeight && v[k] > kSlowestVelocity) {
              best = std::min(best, cellsize / v[k]);
            }
          }
        }
      },
      [](double& total, const double& row) { total = std::min(total, row); });
}

// Divides the step into whole parts shorter than the stable length, then clips to the configured
// range. For 3600 s and a stable length of 1000 s, 3.6 is cut to 3, plus 1 gives 4 parts of 900 s.
// After clipping, the parts need not fit the step evenly, and minSubstep wins over the stable
// length.
double surfaceroutingclass::chooseSubstep(double stepSeconds, double stable) const {
  // The cap of 1e9 keeps the quotient inside the int range when the stable length is tiny.
  double dt = stepSeconds / (static_cast<int>(std::min(stepSeconds / stable, 1e9)) + 1);
  if (dt < minSubstep) {
    dt = minSubstep;
  } else if (dt > maxSubstep) {
    dt = maxSubstep;
  }
  return dt;
}

// Moves the water rather than copying it: directflowGrid is zeroed once its depth is stored, so a
// second call in the same step would wipe the heads' water.
void surfaceroutingclass::takeOverSurfaceWater() {
  const bool diffusive = flowpathMethod == 6;
  forEachRow(firstRow, lastRow, [&](int row) {
    for (int col = 1; col <= ncols; ++col) {
      if (!isValidCell(row, col)) continue;
      const double depth = directflowGrid[row][col] / kMmPerM;
      if (diffusive) {
        headGrid[row][col] = depth + elevationGrid[row][col];
        headOldGrid[row][col] = headGrid[row][col];
      } else {
        headGrid[row][col] = depth;
      }
      siltingUpStorageGrid[row][col] = directflowGrid[row][col];
      takeOverTracers(row, col);
      directflowGrid[row][col] = 0.0;
    }
  });
}

// Adds to sums and riverInflow without resetting them, so the caller must clear them between
// sub-steps. Index 0 is unused by subbasins numbered from 1, hence the size zoneCount + 1.
void surfaceroutingclass::sumStorage(std::vector<SurfaceStepSum>& sums, bool clipNegative,
                                     bool withRiverInflow, double dt) {
  // Per subbasin: storage [m] and, on river cells, the inflow [mm] of dt.
  struct Sums {
    std::vector<SurfaceStepSum> storage, inflow;
  };
  const auto G = static_cast<std::size_t>(zoneCount) + 1;
  const Sums zero{std::vector<SurfaceStepSum>(G), std::vector<SurfaceStepSum>(G)};
  const bool diffusive = flowpathMethod == 6;
  const Sums total = accumulateInRowOrder(
      firstRow, lastRow, zero,
      [&](int row, Sums& acc) {
        for (int col = 1; col <= ncols; ++col) {
          if (!isValidCell(row, col)) continue;
          const auto s = static_cast<std::size_t>(subbasinOf(row, col));
          double depth = diffusive ? headGrid[row][col] - elevationGrid[row][col]
                                   : headGrid[row][col];
          // A head below the ground counts as empty here; a negative depth would otherwise enlarge
          // the computed loss.
          if (clipNegative) depth = std::max(0.0, depth);
          acc.storage[s].count += 1.0;
          acc.storage[s].sum += depth;
          if (withRiverInflow && isRiverCell(row, col)) {
            acc.inflow[s].count += 1.0;
            // Turns m3/s into mm over the cell: 0.2 m3/s during 60 s on 100 m by 100 m gives 1.2
            // mm.
            acc.inflow[s].sum += kMmPerM * fluxesStack[row][col][0] * dt /
                                 (cellSizeX(row, col) * cellSizeY(row, col));
          }
        }
      },
      [](Sums& into, const Sums& row) {
        for (std::size_t i = 0; i < into.storage.size(); ++i) {
          into.storage[i].count += row.storage[i].count;
          into.storage[i].sum += row.storage[i].sum;
          into.inflow[i].count += row.inflow[i].count;
          into.inflow[i].sum += row.inflow[i].sum;
        }
      });
  for (std::size_t i = 0; i < G; ++i) {
    sums[i].count += total.storage[i].count;
    sums[i].sum += total.storage[i].sum;
    if (withRiverInflow) {
      riverInflow[i].count += total.inflow[i].count;
      riverInflow[i].sum += total.inflow[i].sum;
    }
  }
}

void surfaceroutingclass::runKinematicSubstep(int counter, int refreshMark) {
  const bool keep = flowPathsFixed();
  // Evaluated before the vector is assigned, so the sub-step that creates it still computes and
  // stores the classes; later ones reuse them.
  const bool reuse = keep && !fixedCellClasses.empty();
  if (keep && !reuse) {
    fixedCellClasses.assign(
        static_cast<std::size_t>(nrows + 2) * static_cast<std::size_t>(ncols + 2), 0);
  }
  forEachRow(firstRow, lastRow, [&](int row) {
    for (int col = 1; col <= ncols; ++col) {
      if (!isValidCell(row, col)) continue;
      int cellClass = 0;
      if (reuse) {
        cellClass = fixedCellClass(row, col);
        if (cellClass == 1) continue;
        reuseFlowPath(row, col, counter);
      } else {
        double gradient = 0.0, aspect = 0.0;
        computeSlopeAspect(row, col, gradient, aspect, cellClass);
        computeFlowWeights(row, col, cellClass, counter, gradient, aspect);
        if (keep) fixedCellClass(row, col) = static_cast<signed char>(cellClass);
        if (cellClass == 1) continue;
      }
      computeCellOutflows(row, col, counter, refreshMark, cellClass);
    }
  });
  reportFloatingPointNotes(floatingPointNotes);
}

void surfaceroutingclass::runTimeStep(std::int64_t, std::int64_t, std::int64_t, std::int64_t) {
  if (flowControl == 0) return;
  const double L = driverSubstepSeconds();
  const auto G = static_cast<std::size_t>(zoneCount) + 1;
  auto clearSums = [&] {
    for (std::size_t i = 0; i < G; ++i) {
      storageAtStart[i] = storageAtEnd[i] = riverInflow[i] = SurfaceStepSum{};
    }
  };
  clearSums();
  takeOverSurfaceWater();
  currentSubstep = minSubstep;
  double inUse = minSubstep;
  double elapsed = 0.0;
  int counter = 0;
  int refreshMark = 0;
  int estimate = 1;
  // The storage sums of a sub-step serve the mass balance of the diffusive
  // method only.
  const bool diffusive = flowpathMethod == 6;
  // The margin of half a minSubstep keeps rounding in elapsed from triggering an extra sub-step.
  while (elapsed < L - 0.5 * minSubstep) {
    if (diffusive) sumStorage(storageAtStart, false, false, inUse);
    if (flowpathMethod == 6) {
      runDiffusiveSubstep(currentSubstep);
    } else {
      runKinematicSubstep(counter, refreshMark);
    }
    if (counter == 0) {
      // Needs the velocities of the first sub-step, so it can only follow the flow computation.
      currentSubstep = chooseSubstep(L, maxStableSubstep());
      estimate = static_cast<int>(L / currentSubstep) + 1;
    }
    if (counter == refreshMark) {
      // Spaces the refreshes by about the number of sub-steps in one maxSubstep. With L 3600 s,
      // sub-steps of 900 s and maxSubstep 1800 s, estimate is 5 and 5 / 2 puts the first mark at
      // 2.
      refreshMark = static_cast<int>(counter + estimate / (L / maxSubstep));
      // The mark must move ahead, because a mark at or behind counter would never be met again.
      if (refreshMark <= counter) refreshMark = counter + 1;
    }
    if (diffusive) {
      sumStorage(storageAtEnd, true, true, inUse);
      mpiReduceRecord(storageAtStart.data(), zoneCount, 2);
      mpiReduceRecords(storageAtEnd.data(), zoneCount, 2);
      for (std::size_t s = 1; s < G; ++s) {
        const double lost = kMmPerM * (storageAtStart[s].sum - storageAtEnd[s].sum);
        vanishedStorage[s] = lost > 0.0 ? lost : 0.0;
      }
    }
    const double finishLength = flowpathMethod == 6 ? inUse : currentSubstep;
    // Finishing a cell overwrites its concentration while neighbours still need the old one;
    // without the copy, results would depend on the order of the cells.
    if (flowpathMethod != 6) snapshotTracerConcentrations();
    forEachRow(firstRow, lastRow, [&](int row) {
      for (int col = 1; col <= ncols; ++col) {
        if (!isValidCell(row, col)) continue;
        if (flowpathMethod == 6) {
          finishCellDiffusive(row, col, finishLength);
        } else {
          finishCellKinematic(row, col, finishLength);
        }
      }
    });
    ++counter;
    inUse = currentSubstep;
    elapsed += currentSubstep;
    clearSums();
  }
  lastSubstepCount = counter;
  accumulateZones();
}

void surfaceroutingclass::accumulateZones() {
  const double S = substepCount > 0 ? substepCount : 1;
  // A plain loop, since cells of different rows add to the same zone records.
  for (int row = firstRow; row <= lastRow; ++row) {
    for (int col = 1; col <= ncols; ++col) {
      if (!isValidCell(row, col)) continue;
      const int s = subbasinOf(row, col);
      if (surfaceStorage.table) {
        surfaceStorage.table->addValue(row, col, s, siltingUpStorageGrid[row][col], 1.0);
      }
      const auto ss = static_cast<std::size_t>(s);
      int f = flowTimesGrid != nullptr ? static_cast<int>(flowTimesGrid[row][col]) : 1;
      // Longer flow times fall into the last zone: with a maximum of 12, a cell of 15 goes to 12.
      f = std::clamp(f, 0, static_cast<int>(maxFlowTime[ss]));
      const double r = cellWeight(row, col);
      FlowTimeZone& direct = directZones[0][ss][static_cast<std::size_t>(f)];
      direct.n += 1.0;
      direct.RelCellSum += r;
      // Only river cells deliver direct flow, yet every valid cell counts in n and RelCellSum. S
      // scales direct flow but not interflow, and it is substepCount, not the number of sub-steps
      // counted in runTimeStep.
      if (isRiverCell(row, col)) direct.sx += r * directflowGrid[row][col] * S;
      FlowTimeZone& inter = interflowZones[0][ss][static_cast<std::size_t>(f)];
      inter.n += 1.0;
      inter.RelCellSum += r;
      inter.sx += r * interflowGrid[row][col];
      accumulateTracers(row, col, s, f, r);
    }
  }
}
