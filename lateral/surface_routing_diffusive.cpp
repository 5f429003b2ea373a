// The diffusive method: overland flow as two-dimensional diffusion of the
// water surface. Face conductances follow from the depths and Strickler
// coefficients of neighbouring cells; the implicit head equation of every
// land cell is solved by repeated sweeps. Every sweep reads the heads of the
// sweep before (a Jacobi sweep on a copy) and writes only its own cells, so
// the heads do not depend on the number of threads. River cells are sinks
// held at their elevation; what vanishes from the land surface of a
// subbasin is handed to its river cells as direct flow.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/diagnostics_stream.h"
#include "core/file_handle.h"
#include "core/parallel_rows.h"
#include "core/physical_constants.h"
#include "lateral/surface_routing_model.h"

namespace {

// Advances the surface water heads of one sub-step and turns them into fluxes, velocities and
// storages. runDiffusiveSubstep fixes the face conductances once, repeats the head sweep until the
// heads settle or the sweep limit is reached, then derives the fluxes from the final heads.
// headEquation serves both the sweep and the dump, so a dump shows the terms that were solved.
// finishCellDiffusive closes a cell afterwards and needs the river fluxes and the subbasin sums of
// vanished storage and river inflow to be ready.
constexpr double kOutsideValue = -9999.0;  // dump value of a neighbour outside the grid
// Counted in doubles. Slots 32, 37, 42, 53 and 54 are never assigned and stay 0.
constexpr int kDumpRecordLength = 55;

}  // namespace

// Each cell owns two faces: X holds the one to its east, Y the one to its south. The north and
// west faces are therefore read at r - 1 and c - 1, in the head equation and in the state update
// alike.
void surfaceroutingclass::runFlowpathSweep() {
  GridMatrix h = headGrid.get();
  GridMatrix k = manningCoeffGrid.get();
  const bool sameZoneOnly = flowControl == 3;
  forEachRow(firstRow, lastRow, [&](int r) {
    for (int c = 1; c <= ncols; ++c) {
      if (!isValidCell(r, c)) {
        roughnessXGrid[r][c] = roughnessYGrid[r][c] = 0.0;
        continue;
      }
      const double z = elevationGrid[r][c];
      // A river cell conducts with its coefficient alone: its head is held at its elevation, so a
      // depth factor would close the face.
      auto conveyance = [&](int rr, int cc) {
        return isRiverCell(rr, cc) ? k[rr][cc] : (h[rr][cc] - elevationGrid[rr][cc]) * k[rr][cc];
      };
      // A neighbour that is not present keeps conveyance 0, which closes the face; with
      // flowControl 3 this separates the zones from each other.
      auto present = [&](int rr, int cc) {
        return inGrid(rr, cc) && zoneGrid[rr][cc] != nodata &&
               !(sameZoneOnly && zoneGrid[rr][cc] != zoneGrid[r][c]);
      };
      double t = isRiverCell(r, c) ? k[r][c] : (h[r][c] - z) * k[r][c];
      const bool east = present(r, c + 1);
      const bool south = present(r + 1, c);
      double u = east ? conveyance(r, c + 1) : 0.0;
      double w = south ? conveyance(r + 1, c) : 0.0;
      // Upwind fill-in: a dry cell takes the conveyance of a higher wet neighbour.
      if (t <= 0.0) t = (u > 0.0 && h[r][c + 1] > h[r][c] && k[r][c] > 0.0) ? u : 0.0;
      // Only the higher side lends its conveyance, so water can enter a dry cell below it, while a
      // dry cell above keeps the face shut.
      if (u <= 0.0 && east) u = (t > 0.0 && h[r][c] > h[r][c + 1] && k[r][c + 1] > 0.0) ? t : 0.0;
      if (w <= 0.0 && south) w = (t > 0.0 && h[r][c] > h[r + 1][c] && k[r + 1][c] > 0.0) ? t : 0.0;
      // Harmonic mean, so the poorer side governs: 2 and 6 give 2 * 2 * 6 / 8 = 3, and 0 on either
      // side gives 0. The test avoids 0 / 0 when both are dry.
      roughnessXGrid[r][c] = t + u > 0.0 ? 2.0 * t * u / (t + u) : 0.0;
      roughnessYGrid[r][c] = t + w > 0.0 ? 2.0 * t * w / (t + w) : 0.0;
    }
  });
}

std::string surfaceroutingclass::dumpFileName(int row, int col, int sweep) const {
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%lld%02lld%02lld%02lld",
                static_cast<long long>(currentDate.year), static_cast<long long>(currentDate.month),
                static_cast<long long>(currentDate.day), static_cast<long long>(currentDate.hour));
  return "surfrout_dump_row_" + std::to_string(row) + "_col_" + std::to_string(col) +
         "_iteration_" + std::to_string(sweep) + "_" + stamp + ".dmp";
}

// Balances the storage gain of one cell over dt (above 0) against the exchange over its four
// faces. Neighbour heads come from `before`, but the storage term from headOldGrid, so repeated
// sweeps refine one time step instead of advancing it.
surfaceroutingclass::HeadEquation surfaceroutingclass::headEquation(int r, int c, double dt,
                                                                   GridMatrix before) const {
  GridMatrix X = roughnessXGrid.get();
  GridMatrix Y = roughnessYGrid.get();
  HeadEquation q;
  const double z0 = elevationGrid[r][c];
  const double dx = cellSizeX(r, c), dy = cellSizeY(r, c);
  q.dx = dx;
  q.dy = dy;
  const bool hasN = r >= 2, hasS = r < nrows, hasW = c >= 2, hasE = c < ncols;
  // The first row and column take their outer link from the other side.
  q.c[0] = hasN ? dx / dy * Y[r - 1][c] : Y[r][c];
  q.c[1] = hasE ? dy / dx * X[r][c] : 0.0;
  q.c[2] = hasS ? dx / dy * Y[r][c] : 0.0;
  q.c[3] = hasW ? dy / dx * X[r][c - 1] : X[r][c];
  const double own = before[r][c];
  auto effective = [&](bool present, int rr, int cc) {
    // With its own head on the outer side, the conductance borrowed in the first row and column
    // only holds the new head near the previous sweep's and drops out once the heads settle.
    if (!present) return own;
    // The river is a sink at this cell's own ground, whatever its real elevation, so the gradient
    // towards it is the water depth here.
    if (isValidCell(rr, cc) && isRiverCell(rr, cc)) return z0;
    const double zk = elevationGrid[rr][cc];
    const double hk = before[rr][cc];
    // The neighbour's ground lies above this water surface: only its water depth drives the flow,
    // not the terrain step. With own 10.0, zk 12.0 and hk 12.1 the result is 10.1.
    if (zk > own) return own + (hk - zk);
    // A surface far below draws no more than the water standing here: with z0 10.0, own 10.2 and
    // hk 8.0 the head is 10.0 and the drop 0.2.
    return std::max(z0, hk);
  };
  q.e[0] = effective(hasN, r - 1, c);
  q.e[1] = effective(hasE, r, c + 1);
  q.e[2] = effective(hasS, r + 1, c);
  q.e[3] = effective(hasW, r, c - 1);
  q.D = dx * dy / dt + q.c[0] + q.c[1] + q.c[2] + q.c[3];
  // With dx = dy = 10, dt = 10, an old head of 1.0 and one open face of conductance 10 towards
  // 1.2, D is 20 and the new head (10 + 12) / 20 = 1.1.
  q.next = q.D == 0.0 ? z0
                      : (dx * dy * headOldGrid[r][c] / dt + q.c[0] * q.e[0] + q.c[1] * q.e[1] +
                         q.c[2] * q.e[2] + q.c[3] * q.e[3]) /
                            q.D;
  return q;
}

// Solves each linked land cell once; land cells with all faces closed keep their head. Non-finite
// heads are only collected per row and merged in row order, so they are reported in a fixed order
// after the loop, where files are written and the run can be stopped.
double surfaceroutingclass::runVelocityIteration(int sweep, double dt) {
  GridMatrix X = roughnessXGrid.get();
  GridMatrix Y = roughnessYGrid.get();
  GridMatrix before = headSweepGrid.get();
  GridMatrix h = headGrid.get();
  // The sweep reads the heads of the sweep before.
  forEachRow(firstRow, lastRow, [&](int r) {
    for (int c = 1; c <= ncols; ++c) before[r][c] = h[r][c];
  });
  struct Found {
    int row, col;
    double value;
  };
  struct RowResult {
    double largest = 0.0;
    std::vector<Found> nonFinite;
  };
  const RowResult total = accumulateInRowOrder(
      firstRow, lastRow, RowResult{},
      [&](int r, RowResult& acc) {
        for (int c = 1; c <= ncols; ++c) {
          if (!isValidCell(r, c)) continue;
          if (isRiverCell(r, c)) {
            h[r][c] = headOldGrid[r][c] = elevationGrid[r][c];
            continue;
          }
          const bool hasN = r >= 2, hasS = r < nrows, hasW = c >= 2, hasE = c < ncols;
          const bool linked = (hasW && X[r][c - 1] > 0.0) || (hasE && X[r][c] > 0.0) ||
                              (hasN && Y[r - 1][c] > 0.0) || (hasS && Y[r][c] > 0.0);
          if (!linked) continue;
          const double next = headEquation(r, c, dt, before).next;
          h[r][c] = next;
          if (!std::isfinite(next)) acc.nonFinite.push_back({r, c, next});
          const double change = std::fabs(next - before[r][c]);
          // NaN is unequal to itself and stays out of the maximum; an infinite change counts and
          // keeps the sweeps going up to their limit.
          if (change == change) acc.largest = std::max(acc.largest, change);
        }
      },
      [](RowResult& into, const RowResult& row) {
        into.largest = std::max(into.largest, row.largest);
        into.nonFinite.insert(into.nonFinite.end(), row.nonFinite.begin(), row.nonFinite.end());
      });
  for (const Found& f : total.nonFinite) {
    // A limit of 0 means no limit. dumpCount grows for each non-finite head handled here, whether
    // or not a file was written for it.
    if (dumpMode && (dumpCount < maxDumpFiles || maxDumpFiles == 0)) {
      writeEntry(diagnostics, "NaN or Inf found for HEAD[", f.row, "][", f.col, "] (value: ",
                 f.value, ") in rank ", mpiRank, "\nwriting dump file...");
      std::vector<double> record(kDumpRecordLength, 0.0);
      record[0] = dt;
      const int r = f.row, c = f.col;
      // The cell itself, then north, east, south, west. Grid g and cell i land at 1 + 5 * g + i: Y
      // of the south neighbour (g 2, i 3) is at 14, and the block ends at 30.
      const int nr[5] = {r, r - 1, r, r + 1, r};
      const int nc[5] = {c, c, c + 1, c, c - 1};
      GridMatrix sources[6] = {elevationGrid, X, Y, riverDepthGrid, riverWidthGrid, before};
      for (int g = 0; g < 6; ++g) {
        for (int i = 0; i < 5; ++i) {
          record[static_cast<std::size_t>(1 + 5 * g + i)] =
              inGrid(nr[i], nc[i]) ? sources[g][nr[i]][nc[i]] : kOutsideValue;
        }
      }
      record[31] = f.value;
      // The terms of the cell's equation, each group after a slot left 0:
      // effective heads, conductances and their products (N, E, S, W).
      const HeadEquation q = headEquation(r, c, dt, before);
      double conductances = 0.0, products = 0.0;
      for (int k = 0; k < 4; ++k) {
        record[static_cast<std::size_t>(33 + k)] = q.e[k];
        record[static_cast<std::size_t>(38 + k)] = q.c[k];
        record[static_cast<std::size_t>(43 + k)] = q.c[k] * q.e[k];
        conductances += q.c[k];
        products += q.c[k] * q.e[k];
      }
      record[47] = q.dx;
      record[48] = q.dy;
      record[49] = before[r][c];
      record[50] = conductances;
      record[51] = products;
      record[52] = q.D;
      FileHandle file = openFile(dumpFileName(r, c, sweep), "wb");
      if (file) std::fwrite(record.data(), sizeof(double), record.size(), file.get());
    }
    ++dumpCount;
    if (dumpMode && closeAfterDump) {
      throwFatal(diagnostics, 199,
                 "FATAL: \n\n -------- command line option -closeAfterDump active! "
                 "---------------------------------------------\n\n",
                 " a dumpfile has been written and Halvo aborts now.\n",
                 "-------------------------------------------------------------\n\n");
    }
    if (!dumpMode) {
      // A non-finite head would spread over the grid and every later result.
      throwFatal(diagnostics, 199, "FATAL: non-finite surface water head (", f.value,
                 ") in row ", f.row, ", column ", f.col, " of ", moduleName, " in sweep ", sweep,
                 "; the run stops");
    }
  }
  return total.largest;
}

void surfaceroutingclass::runStateUpdate() {
  GridMatrix X = roughnessXGrid.get();
  GridMatrix Y = roughnessYGrid.get();
  GridMatrix h = headGrid.get();
  const bool sameZoneOnly = flowControl == 3;
  forEachRow(firstRow, lastRow, [&](int r) {
    for (int c = 1; c <= ncols; ++c) {
      // A cell whose river grids hold 0 is a land cell here as in the sweeps.
      if (!isValidCell(r, c) || isRiverCell(r, c)) continue;
      double* F = fluxesStack[r][c];
      double* V = velocityStack[r][c];
      const double dx = cellSizeX(r, c), dy = cellSizeY(r, c);
      const bool hasN = r >= 2, hasS = r < nrows, hasW = c >= 2, hasE = c < ncols;
      const bool linked = (hasW && X[r][c - 1] > 0.0) || (hasE && X[r][c] > 0.0) ||
                          (hasN && Y[r - 1][c] > 0.0) || (hasS && Y[r][c] > 0.0);
      if (!linked) {
        // Without this reset a river cell beside this one would take over fluxes of an earlier
        // sub-step in the second loop.
        for (int l = 0; l <= 8; ++l) F[l] = V[l] = 0.0;
        fluxesGrid[r][c] = velocityGrid[r][c] = 0.0;
        continue;
      }
      const double z0 = elevationGrid[r][c];
      const double own = h[r][c];
      const double W0 = own - z0;
      // Applies the head rules of headEquation to the final heads and also gives the water depth
      // of that side, which the face velocity averages with the cell's own.
      auto side = [&](bool present, int rr, int cc, double& d, double& e) {
        if (!present) {
          d = W0;
          e = own;
          return;
        }
        if (isValidCell(rr, cc) && isRiverCell(rr, cc)) {
          d = 0.0;
          e = z0;
          return;
        }
        d = h[rr][cc] - elevationGrid[rr][cc];
        if (own < elevationGrid[rr][cc]) {
          e = own + d;
        } else if (z0 > h[rr][cc]) {
          d = 0.0;
          e = z0;
        } else {
          e = h[rr][cc];
        }
      };
      double dN, eN, dE, eE, dS, eS, dW, eW;
      side(hasN, r - 1, c, dN, eN);
      side(hasE, r, c + 1, dE, eE);
      side(hasS, r + 1, c, dS, eS);
      side(hasW, r, c - 1, dW, eW);
      const double cN = hasN ? dx / dy * Y[r - 1][c] : Y[r][c];
      const double cE = hasE ? dy / dx * X[r][c] : 0.0;
      const double cS = hasS ? dx / dy * Y[r][c] : 0.0;
      const double cW = hasW ? dy / dx * X[r][c - 1] : X[r][c];
      for (int l = 0; l <= 8; ++l) F[l] = V[l] = 0.0;
      // Signs follow the axes, not the cell: north and south faces count positive southward, east
      // and west faces positive eastward. Two land cells thus see the same direction at their
      // common face. Sides outside the grid have e equal to own and give 0.
      F[1] = cN * dx * (eN - own) / dy;
      F[3] = cE * dy * (own - eE) / dx;
      F[5] = cS * dx * (own - eS) / dy;
      F[7] = cW * dy * (eW - own) / dx;
      auto velocity = [](double flux, double cond, bool present, double width, double meanDepth) {
        // Flux through the wetted face: 0.2 over a width of 10 with depths 0.03 and 0.01 gives 0.2
        // / (10 * 0.02) = 1. The tests keep dry faces from dividing by 0.
        return (cond == 0.0 || !present || meanDepth == 0.0) ? 0.0 : flux / (width * meanDepth);
      };
      V[1] = velocity(F[1], cN, hasN, dx, (W0 + dN) / 2.0);
      V[3] = velocity(F[3], cE, hasE, dy, (W0 + dE) / 2.0);
      V[5] = velocity(F[5], cS, hasS, dx, (W0 + dS) / 2.0);
      V[7] = velocity(F[7], cW, hasW, dy, (W0 + dW) / 2.0);
      // Water passes through a land cell, so opposite faces are averaged: 2 and 4 on one axis and
      // 4 and 4 on the other give 3 and 4, hence 5.
      auto magnitude = [](const double* L) {
        const double a = (std::fabs(L[1]) + std::fabs(L[5])) / 2.0;
        const double b = (std::fabs(L[3]) + std::fabs(L[7])) / 2.0;
        const double s = a * a + b * b;
        return s == 0.0 ? 0.0 : std::sqrt(s);
      };
      F[0] = fluxesGrid[r][c] = magnitude(F);
      V[0] = velocityGrid[r][c] = magnitude(V);
    }
  });
  // River cells take their inflow faces from the land cells around them,
  // whose values the loop above has fixed.
  forEachRow(firstRow, lastRow, [&](int r) {
    for (int c = 1; c <= ncols; ++c) {
      if (!isValidCell(r, c) || !isRiverCell(r, c)) continue;
      double* F = fluxesStack[r][c];
      double* V = velocityStack[r][c];
      for (int l = 0; l <= 8; ++l) F[l] = V[l] = 0.0;
      // Copies the face from the land side, where it has the opposite direction: level 1 here is
      // level 5 of the northern neighbour.
      auto take = [&](int level, int rr, int cc, int from) {
        if (!inGrid(rr, cc) || zoneGrid[rr][cc] == nodata ||
            (sameZoneOnly && zoneGrid[rr][cc] != zoneGrid[r][c]))
          return;
        if (isRiverCell(rr, cc)) return;  // a river neighbour's faces are rewritten in this loop
        const double f = fluxesStack[rr][cc][from];
        F[level] = f == nodata ? 0.0 : f;
        V[level] = velocityStack[rr][cc][from];
      };
      take(1, r - 1, c, 5);
      take(3, r, c + 1, 7);
      take(5, r + 1, c, 1);
      take(7, r, c - 1, 3);
      // Opposite faces are added, not averaged as on land, because both bring water into the river
      // cell.
      auto magnitude = [](const double* L) {
        const double a = std::fabs(L[1]) + std::fabs(L[5]);
        const double b = std::fabs(L[3]) + std::fabs(L[7]);
        return std::sqrt(a * a + b * b);
      };
      F[0] = fluxesGrid[r][c] = magnitude(F);
      V[0] = velocityGrid[r][c] = magnitude(V);
    }
  });
}

// Run this after runStateUpdate, since level 0 of the flux stack sets the river cell's share.
void surfaceroutingclass::finishCellDiffusive(int row, int col, double dt) {
  const double z0 = elevationGrid[row][col];
  if (isRiverCell(row, col)) {
    const auto s = static_cast<std::size_t>(subbasinOf(row, col));
    // Scales the river fluxes to the water that vanished from the subbasin. With 6 mm vanished and
    // an inflow sum of 4 mm, q is 1.5; a flux of 0.002 over 50 s on 100 m2 is 1 mm and adds 1.5
    // mm. Without inflow nothing is added.
    const double q = riverInflow[s].sum > 0.0 ? vanishedStorage[s] / riverInflow[s].sum : 0.0;
    directflowGrid[row][col] += q * std::fabs(fluxesStack[row][col][0]) * kMmPerM * dt /
                                (cellSizeX(row, col) * cellSizeY(row, col));
  } else {
    directflowGrid[row][col] = 0.0;
  }
  // The clipping comes first, so that the storage and the old head of the next sub-step both start
  // from a head no lower than the ground.
  if (headGrid[row][col] < z0) headGrid[row][col] = z0;
  const double depth = kMmPerM * (headGrid[row][col] - z0);
  siltingUpStorageGrid[row][col] = depth > 0.0 ? depth : 0.0;
  headOldGrid[row][col] = headGrid[row][col];
}

// The conductances stay as computed from the starting heads while the sweeps run. At least one
// sweep is made, and reaching velocityMaxIterations ends the loop without a message, whatever
// change is left.
void surfaceroutingclass::runDiffusiveSubstep(double dt) {
  runFlowpathSweep();
  for (int sweep = 1;; ++sweep) {
    const double change = runVelocityIteration(sweep, dt);
    if (sweep >= velocityMaxIterations || change <= velocityMaxError) break;
  }
  runStateUpdate();
}
