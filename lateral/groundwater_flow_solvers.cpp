// Groundwater flow: one sub-step, the point iteration (method 1) and the
// row-wise tridiagonal solve (method 2).
//
// Both solvers give the same heads for any number of threads. The point
// iteration sweeps the cells in two colours like a chessboard: the cells of
// one colour have neighbours of the other colour only, so the cells of a
// colour can be updated in parallel and each update sees the newest heads of
// its neighbours, as a Gauss-Seidel sweep does. The order of the updates
// differs from a row-by-row sweep, so the iterates differ: the heads agree
// with those of a row-by-row sweep only as far as both have converged, that
// is within the convergence limit, and only when the iteration converges
// within the largest number of sweeps. A layer that ends a sub-step at that
// number of sweeps with a larger change is reported with a WARNING, since its
// heads then depend on the order of the sweep. The row solver reads only
// heads of the sub-step start across rows.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

#include "core/diagnostics_stream.h"
#include "core/model_date.h"
#include "core/parallel_rows.h"
#include "core/physical_constants.h"
#include "lateral/groundwater_flow_model.h"

namespace {

// Divisor of the head change of a confined cell in the stop criterion [-].
constexpr double kConfinedErrorDivisor = 5.0;
// Largest dynamic relaxation factor [-].
constexpr double kMaxRelaxation = 2.0;

// What one row of a point-iteration sweep found.
struct SweepTotals {
  double maxError = 0.0;        // [m]
  double relaxationSum = 0.0;   // [-]
  double relaxationCount = 0.0;
};

}  // namespace

void solveTridiagonal(const double* lower, double* diagonal, const double* upper, double* rhs,
                      double* x, int m) {
  if (m < 1) return;
  for (int i = 0; i + 1 < m; ++i) {
    const double f = lower[i + 1] / diagonal[i];
    diagonal[i + 1] -= f * upper[i];
    rhs[i + 1] -= f * rhs[i];
  }
  x[m - 1] = rhs[m - 1] / diagonal[m - 1];
  for (int i = m - 2; i >= 0; --i) x[i] = (rhs[i] - upper[i] * x[i + 1]) / diagonal[i];
}

void gwflowclass::runTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                              std::int64_t year) {
  if (flowControl == 0) return;
  for (std::size_t t = 1; t < tracers.size(); ++t) {
    for (int k = 1; k <= layerCount; ++k) {
      if (tracers[t].statistics[static_cast<std::size_t>(k)]) {
        tracers[t].statistics[static_cast<std::size_t>(k)]->startStep();
      }
    }
  }
  ++substepOfStep;
  // The leakage between the layers follows the heads of the sub-step start:
  // layer 1's is the soil's table. The head layer 1 ended the last sub-step
  // with is not: where the aquifer gave water to a saturated column, its small
  // storage coefficient raised that head by metres while the column sent the
  // water to the surface, and that head would turn the exchange round.
  for (int k = 1; k <= layerCount; ++k) prepareLayer(k);
  computeLeakage();
  computeConductances();
  for (int k = 1; k <= layerCount; ++k) solveLayer(k, hour, day, month, year);
  computeCellFlows();
  writeBaseflow();
  // Every layer exchanges tracers with its neighbours at the
  // concentrations of the sub-step start: layer k - 1 takes over its new
  // concentrations only once layer k has been transported.
  for (int k = 1; k <= layerCount; ++k) {
    balanceAndTransport(k);
    if (k > 1) takeOver(k - 1, true);
    if (k < layerCount) {
      keepPendingConcentrations();
    } else {
      takeOver(k, false);
    }
  }
  bufferControlRow();
}

void gwflowclass::prepareLayer(int k) {
  GroundwaterLayer& L = layers[static_cast<std::size_t>(k)];
  forEachRow(firstRow, lastRow, [&](int r) {
    for (int c = firstColumn(r); c <= lastColumn(r); ++c) {
      if (!isActive(r, c) || glacierFraction(r, c) >= 1.0) continue;
      L.headOldOld[r][c] = L.headOld[r][c];
      const double h = k == 1 ? layer1StartHead(r, c) : L.head[r][c];
      L.head[r][c] = h;
      L.headPrevIter[r][c] = h;
      L.headOld[r][c] = h;
      for (std::size_t t = 1; t < tracers.size(); ++t) {
        if (tracers[t].radioactive) {
          tracers[t].concentration[static_cast<std::size_t>(k)][r][c] *= tracers[t].decayFactor;
        }
      }
    }
  });
  for (int i = 0; i < 4; ++i) {
    mpiExchangeGrid(L.registryIndex[static_cast<std::size_t>(i)],
                    (*gridRegistry)[L.registryIndex[static_cast<std::size_t>(i)]].data);
  }
}

void gwflowclass::solveLayer(int k, std::int64_t hour, std::int64_t day, std::int64_t month,
                             std::int64_t year) {
  GroundwaterLayer& L = layers[static_cast<std::size_t>(k)];
  if (solverMethod == 1) preparePointIteration(k);
  iterationCount = 0;
  relaxationSum = 0.0;
  relaxationCount = 0.0;
  const std::int64_t interval = progressInterval < 1 ? 1 : progressInterval;
  const std::int64_t hourAtStepEnd =
      currentDate.hour + static_cast<std::int64_t>(minToIntEnd / kMinutesPerHour);
  const bool progressDue = hourAtStepEnd % interval == 0;
  for (;;) {
    ++iterationCount;
    if (solverMethod == 1) {
      lastError = sweepGaussSeidel(k);
    } else if (solverMethod == 2) {
      lastError = sweepRowTridiagonal(k);
    }
    if (iterationCount >= maxIterations || lastError <= maxErrorAllowed || solverMethod != 1) {
      break;
    }
  }
  closeLayerBalance(k);
  oscillationCount =
      static_cast<int>(countOscillations(L.head.get(), L.headOld.get(), L.headOldOld.get()));
  if (solverMethod == 1 && !(lastError <= maxErrorAllowed)) {
    writeEntry(diagnostics, "WARNING: in modul ", moduleName, ": the heads of layer ", k,
               " did not converge in the step of ",
               dateWithHourText(ModelDate{hour, day, month, year}), ", sub-step ", substepOfStep,
               ": largest change ", lastError, " m after ", iterationCount, " sweeps (limit ",
               maxErrorAllowed, " m); raise the largest number of sweeps or the relaxation factor");
  }
  if (!progressDue) return;
  if (solverMethod == 1) {
    const double s = dynamicRelaxation != 0
                         ? (relaxationCount > 0.0 ? relaxationSum / relaxationCount : 0.0)
                         : sorParameter;
    const double average = oscillationCount > 0 ? oscillationSum / oscillationCount : 0.0;
    writeEntry(diagnostics, "GWlevel ", k, ", MPI-rank ", mpiRank, ", Steps ", iterationCount,
               " err ", lastError, ", SOR ", s, ", osc. at ", oscillationCount, " points (av: ",
               average, ", max ", oscillationMax, ")");
  } else {
    writeEntry(diagnostics, "GWlevel ", k, ", MPI-rank ", mpiRank, ", Steps ");
  }
}

void gwflowclass::preparePointIteration(int k) {
  GroundwaterLayer& L = layers[static_cast<std::size_t>(k)];
  const double dt = timeStepSeconds();
  if (lastRow < firstRow) return;
  const auto rows = static_cast<std::size_t>(lastRow - firstRow + 1);
  if (pointStart.size() != 2 * rows) {
    // Each row and colour gets room for every other column of the row.
    pointStart.assign(2 * rows, 0);
    pointCount.assign(2 * rows, 0);
    std::size_t next = 0;
    for (int r = firstRow; r <= lastRow; ++r) {
      const auto width = static_cast<std::size_t>(std::max(0, lastColumn(r) - firstColumn(r) + 1));
      for (std::size_t colour = 0; colour < 2; ++colour) {
        pointStart[2 * static_cast<std::size_t>(r - firstRow) + colour] = next;
        next += (width + 1) / 2;
      }
    }
    pointCells.assign(next, PointCell{});
  }
  forEachRow(firstRow, lastRow, [&](int r) {
    const int first = firstColumn(r);
    for (int colour = 0; colour < 2; ++colour) {
      const std::size_t slice = 2 * static_cast<std::size_t>(r - firstRow) +
                                static_cast<std::size_t>(colour);
      PointCell* cell = pointCells.data() + pointStart[slice];
      std::size_t n = 0;
      for (int c = first + ((r + first + colour) % 2); c <= lastColumn(r); c += 2) {
        if (!isActive(r, c) || glacierFraction(r, c) >= 1.0) continue;
        PointCell& p = cell[n++];
        p = PointCell{};
        p.col = c;
        const double fixed = L.fixedHead[r][c];
        if (fixed != nodata) {
          p.fixed = true;
          p.fixedHead = fixed;
          continue;
        }
        const double dx = dxAt(r, c);
        const double dy = dyAt(r, c);
        const double area = dx * dy;
        const double hOld = L.headOld[r][c];
        p.cN = r > 1 ? dx / dy * L.transmissivityY[r - 1][c] : 0.0;
        p.cS = r < nrows ? dx / dy * L.transmissivityY[r][c] : 0.0;
        p.cE = c < ncols ? dy / dx * L.transmissivityX[r][c] : 0.0;
        p.cW = c > 1 ? dy / dx * L.transmissivityX[r][c - 1] : 0.0;
        const double sumC = p.cN + p.cS + p.cE + p.cW;
        p.confined = hOld >= L.aquiferTop[r][c];
        // Specific yield of an unconfined layer and storage coefficient of
        // a confined one share the layer's own grid.
        const double S = L.storageCoefficient[r][c];
        const double q = boundaryInflow(k, r, c) + S * hOld / dt + leakageInflow(k, r, c);
        p.oldHeadTerm = (1.0 - alpha) * sumC * hOld;
        p.sourceTerm = area * q;
        p.storageTerm = S * area / dt;
        p.denominator = alpha * sumC + p.storageTerm;
      }
      pointCount[slice] = n;
    }
  });
}

// The sweeps stop once no head changes by more than the convergence limit,
// short of the heads that balance every cell: each cell keeps a small
// volume that no flow explains, mostly of one sign across the layer. At
// steps shorter than a day those volumes add up to a loss of water of the
// order of the storage coefficient times the limit in every step, the
// soil columns taking from the top layer a head change its flows do not
// give. So the sub-step's flows follow the last iterate, weighted in time
// as the sweeps weight it, and every free cell's head is its start head
// plus what those flows and its sources bring: water moves between cells
// only as a flow one cell gives and its neighbour takes, and the soil and
// the fixed heads take exactly what the layer books. Where the sweeps
// converged the heads stay as they are, up to rounding. The row solver
// solves its rows exactly; its flows follow its heads.
void gwflowclass::closeLayerBalance(int k) {
  GroundwaterLayer& L = layers[static_cast<std::size_t>(k)];
  GridMatrix head = L.head.get();
  GridMatrix headOld = L.headOld.get();
  GridMatrix flowHead = L.flowHead.get();
  const bool weighted = solverMethod == 1;
  forEachRow(firstRow, lastRow, [&](int r) {
    for (int c = 1; c <= ncols; ++c) {
      if (!ownRegion(r, c)) continue;
      const bool free = weighted && isActive(r, c) && glacierFraction(r, c) < 1.0;
      flowHead[r][c] = free ? (1.0 - alpha) * headOld[r][c] + alpha * head[r][c] : head[r][c];
    }
  });
  mpiExchangeGrid(L.registryIndex[11], flowHead);
  if (!weighted) return;
  forEachRow(firstRow, lastRow, [&](int r) {
    for (std::size_t colour = 0; colour < 2; ++colour) {
      const std::size_t slice = 2 * static_cast<std::size_t>(r - firstRow) + colour;
      const PointCell* cells = pointCells.data() + pointStart[slice];
      for (std::size_t i = 0; i < pointCount[slice]; ++i) {
        const PointCell& p = cells[i];
        if (p.fixed || !(p.storageTerm > 0.0)) continue;
        const int c = p.col;
        const double F = flowHead[r][c];
        const auto at = [&](int rn, int cn) {
          if (rn < 1 || rn > nrows || cn < 1 || cn > ncols) return F;
          return flowHead[rn][cn];
        };
        const double lateral = p.cN * (at(r - 1, c) - F) + p.cS * (at(r + 1, c) - F) +
                               p.cE * (at(r, c + 1) - F) + p.cW * (at(r, c - 1) - F);  // [m3/s]
        head[r][c] = (lateral + p.sourceTerm) / p.storageTerm;
      }
    }
  });
  mpiExchangeGrid(L.registryIndex[0], head);
}

double gwflowclass::sweepGaussSeidel(int k) {
  GroundwaterLayer& L = layers[static_cast<std::size_t>(k)];
  GridMatrix head = L.head.get();
  GridMatrix headOld = L.headOld.get();
  // The two colours of a sweep share one team: each pass alone is often too
  // short for it. The totals of a colour are merged row by row in row order.
  const std::size_t rows =
      lastRow >= firstRow ? static_cast<std::size_t>(lastRow - firstRow + 1) : 0;
  std::array<std::vector<SweepTotals>, 2> rowTotals{std::vector<SweepTotals>(rows),
                                                    std::vector<SweepTotals>(rows)};
  forEachRowInPhases(2, firstRow, lastRow, [&](int colour, int r) {
    SweepTotals& row =
        rowTotals[static_cast<std::size_t>(colour)][static_cast<std::size_t>(r - firstRow)];
    const std::size_t slice = 2 * static_cast<std::size_t>(r - firstRow) +
                              static_cast<std::size_t>(colour);
    const PointCell* cells = pointCells.data() + pointStart[slice];
    const std::size_t count = pointCount[slice];
    for (std::size_t i = 0; i < count; ++i) {
      const PointCell& p = cells[i];
      const int c = p.col;
      if (p.fixed) {
        head[r][c] = p.fixedHead;
        headOld[r][c] = p.fixedHead;
        L.headOldOld[r][c] = p.fixedHead;
        continue;
      }
      const double H = head[r][c];
      const auto weighted = [&](int rn, int cn) {
        if (rn < 1 || rn > nrows || cn < 1 || cn > ncols) return H;
        return (1.0 - alpha) * headOld[rn][cn] + alpha * head[rn][cn];
      };
      const double sumInflow = p.cN * weighted(r - 1, c) + p.cS * weighted(r + 1, c) +
                               p.cE * weighted(r, c + 1) + p.cW * weighted(r, c - 1);
      const double hStar = (sumInflow - p.oldHeadTerm + p.sourceTerm) / p.denominator;
      const double d = hStar - H;
      const double e = p.confined ? std::fabs(d) / kConfinedErrorDivisor : std::fabs(d);
      row.maxError = std::max(row.maxError, e);
      if (dynamicRelaxation != 0) {
        const double prev = L.headPrevIter[r][c];
        double w = prev == H ? 1.0 : 1.0 + d / (H - prev);
        if (w <= 0.0) w = 1.0;
        w = std::min(w, kMaxRelaxation);
        head[r][c] = H + w * d;
        L.headPrevIter[r][c] = H;
        row.relaxationSum += w;
        row.relaxationCount += 1.0;
      } else {
        head[r][c] = sorParameter == 1.0 ? hStar : H + sorParameter * d;
      }
    }
  });
  SweepTotals totals;
  for (const std::vector<SweepTotals>& colour : rowTotals) {
    SweepTotals pass;
    for (const SweepTotals& row : colour) {
      pass.maxError = std::max(pass.maxError, row.maxError);
      pass.relaxationSum += row.relaxationSum;
      pass.relaxationCount += row.relaxationCount;
    }
    totals.maxError = std::max(totals.maxError, pass.maxError);
    totals.relaxationSum += pass.relaxationSum;
    totals.relaxationCount += pass.relaxationCount;
  }
  relaxationSum += totals.relaxationSum;
  relaxationCount += totals.relaxationCount;
  mpiExchangeGrid(L.registryIndex[0], L.head.get());
  return totals.maxError;
}

double gwflowclass::sweepRowTridiagonal(int k) {
  GroundwaterLayer& L = layers[static_cast<std::size_t>(k)];
  const double dt = timeStepSeconds();
  // Whether a neighbour takes part in the exchange with (r, c) at all.
  const auto linked = [&](int r, int c, int rn, int cn) {
    if (rn < 1 || rn > nrows || cn < 1 || cn > ncols) return false;
    if (!zoneValid(rn, cn) || glacierFraction(rn, cn) >= 1.0) return false;
    return flowControl != 3 || zoneGrid[rn][cn] == zoneGrid[r][c];
  };
  const auto isolated = [&](int r, int c) {
    return L.transmissivityX[r][c] <= 0.0 && L.transmissivityY[r][c] <= 0.0 &&
           (c == 1 || L.transmissivityX[r][c - 1] <= 0.0) &&
           (r == 1 || L.transmissivityY[r - 1][c] <= 0.0);
  };
  const auto isFree = [&](int r, int c) {
    return isActive(r, c) && glacierFraction(r, c) < 1.0 && L.fixedHead[r][c] == nodata;
  };
  // Head of a neighbour outside the system: fixed, or of another process.
  const auto knownHead = [&](int r, int c, double& value) {
    if (L.fixedHead[r][c] != nodata) {
      value = L.fixedHead[r][c];
      return true;
    }
    if (!ownRegion(r, c)) {
      value = L.head[r][c];
      return true;
    }
    return false;
  };
  const auto rowErrors = [&](int r) {
    double rowError = 0.0;
    const std::size_t n = static_cast<std::size_t>(ncols);
    std::vector<double> lower(n), diagonal(n), upper(n), rhs(n), x(n);
    const int first = firstColumn(r);
    const int last = lastColumn(r);
    int c = first;
    while (c <= last) {
      if (!isFree(r, c) || isolated(r, c)) {
        if (isActive(r, c) && glacierFraction(r, c) < 1.0) {
          if (L.fixedHead[r][c] != nodata) {
            L.head[r][c] = L.fixedHead[r][c];
          } else {
            const double q = boundaryInflow(k, r, c) + leakageInflow(k, r, c);
            L.head[r][c] += q * dt / L.storageCoefficient[r][c];
          }
        }
        ++c;
        continue;
      }
      // A run of connected free cells from column c.
      const int start = c;
      const double zone = zoneGrid[r][c];
      int m = 0;
      while (c <= last && isFree(r, c) && !isolated(r, c) &&
             (flowControl != 3 || zoneGrid[r][c] == zone)) {
        const std::size_t j = static_cast<std::size_t>(m);
        const double dx = dxAt(r, c);
        const double dy = dyAt(r, c);
        const double S = L.storageCoefficient[r][c];
        double aW = linked(r, c, r, c - 1) ? L.transmissivityX[r][c - 1] / dxAt(r, c - 1) : 0.0;
        double aE = linked(r, c, r, c + 1) ? L.transmissivityX[r][c] / dxAt(r, c + 1) : 0.0;
        const double yN = linked(r, c, r - 1, c)
                              ? L.transmissivityY[r - 1][c] / dy *
                                    (L.headOld[r][c] - L.headOld[r - 1][c]) / dyAt(r - 1, c)
                              : 0.0;
        const double yS = linked(r, c, r + 1, c)
                              ? L.transmissivityY[r][c] / dy *
                                    (L.headOld[r + 1][c] - L.headOld[r][c]) / dyAt(r + 1, c)
                              : 0.0;
        diagonal[j] = -dx * S / dt - aW - aE;
        rhs[j] = dx * (-S * L.head[r][c] / dt - yS + yN - boundaryInflow(k, r, c) -
                       leakageInflow(k, r, c));
        double known = 0.0;
        if (c > 1 && knownHead(r, c - 1, known)) {
          rhs[j] -= aW * known;
          aW = 0.0;
        }
        if (c < ncols && knownHead(r, c + 1, known)) {
          rhs[j] -= aE * known;
          aE = 0.0;
        }
        lower[j] = aW;
        upper[j] = aE;
        ++m;
        ++c;
      }
      solveTridiagonal(lower.data(), diagonal.data(), upper.data(), rhs.data(), x.data(), m);
      for (int i = 0; i < m; ++i) {
        double& h = L.head[r][start + i];
        rowError = std::max(rowError, std::fabs(x[static_cast<std::size_t>(i)] - h));
        h = x[static_cast<std::size_t>(i)];
      }
    }
    return rowError;
  };
  const double error = accumulateInRowOrder(
      firstRow, lastRow, 0.0, [&](int r, double& e) { e = rowErrors(r); },
      [](double& total, double e) { total = std::max(total, e); });
  mpiExchangeGrid(L.registryIndex[0], L.head.get());
  return error;
}

double gwflowclass::countOscillations(GridMatrix a, GridMatrix b, GridMatrix cGrid) {
  struct Oscillations {
    double count = 0.0;
    double sum = 0.0;
    double max = 0.0;
  };
  const double t = maxErrorAllowed;
  const Oscillations total = accumulateInRowOrder(
      firstRow, lastRow, Oscillations{},
      [&](int r, Oscillations& row) {
        for (int c = firstColumn(r); c <= lastColumn(r); ++c) {
          if (!isActive(r, c)) continue;
          const double d1 = b[r][c] - cGrid[r][c];
          const double d2 = a[r][c] - b[r][c];
          if ((d1 > t && d2 < -t) || (d1 < -t && d2 > t)) {
            row.count += 1.0;
            row.sum += std::fabs(d2);
            row.max = std::max(row.max, std::fabs(d2));
          }
        }
      },
      [](Oscillations& sum, const Oscillations& row) {
        sum.count += row.count;
        sum.sum += row.sum;
        sum.max = std::max(sum.max, row.max);
      });
  oscillationSum = total.sum;
  oscillationMax = total.max;
  return total.count;
}

void gwflowclass::writeBaseflow() {
  const GroundwaterLayer& top = layers[1];
  const double dt = timeStepSeconds();
  forEachRow(firstRow, lastRow, [&](int r) {
    for (int c = firstColumn(r); c <= lastColumn(r); ++c) {
      if (!isActive(r, c)) continue;
      baseflowGrid[r][c] = glacierFraction(r, c) < 1.0
                               ? (top.headOld[r][c] - top.head[r][c]) *
                                     top.storageCoefficient[r][c] / dt
                               : 0.0;
    }
  });
  mpiExchangeGrid(baseflowIndex, baseflowGrid);
}
