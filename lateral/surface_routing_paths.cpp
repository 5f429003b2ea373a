// Flow paths of the kinematic methods: the steepest-descent gradient, the
// aspect and the class of a cell, the flow weights towards its eight
// neighbours, and the plan curvature that decides whether the water of a
// cell spreads to the neighbours of its main direction.

#include <algorithm>
#include <cmath>

#include "core/physical_constants.h"
#include "lateral/surface_routing_model.h"

namespace {

// The two roundings of the square root of two serve separate steps: this one the gradients in
// computeSlopeAspect, the longer one the weights in computeFlowWeights. Merging them would shift
// results slightly, and the test for equal gradients compares exact values.
constexpr double kDiagonalGradientFactor = 1.414;    // diagonal distance in the gradients
constexpr double kDiagonalWeightFactor = 1.4142135;  // diagonal distance in the weights
constexpr double kSmallestShare = 1e-4;              // split shares below are dropped
constexpr double kSmallestDrop = 1e-5;               // [m] smallest drop that carries flow
constexpr double kStableWeightChange = 0.01;         // weights that changed less are stable
constexpr double kNoGradient = -9999.0;
constexpr double kRadiansPerDegreeShort = 0.017453;  // factor of the split angles

// Neighbours are numbered clockwise from 1 = north, so the even ones (NE, SE, SW, NW) are the
// diagonals.
bool isDiagonal(int k) { return k % 2 == 0; }

}  // namespace

// Classes: 1 is a river cell, 2 a cell with all eight neighbours in positive zones, 3 any other.
// computeFlowWeights takes class, gradient and aspect from here: it skips class 1, splits by
// aspect for class 2 and compares the drops to the neighbours for class 3.
void surfaceroutingclass::computeSlopeAspect(int row, int col, double& gradient, double& aspect,
                                             int& cellClass) const {
  cellClass = 0;
  gradient = 0.0;
  aspect = 0.0;
  if (isRiverCell(row, col)) {
    cellClass = 1;
    return;
  }
  const bool useHeads = flowpathMethod >= 3;
  // headGrid starts as nodata outside the valid cells, so a neighbour's head is added only where
  // its zone is positive; otherwise nodata would enter the surface level.
  auto present = [&](int r, int c) { return inGrid(r, c) && zoneGrid[r][c] > 0.0; };
  auto surface = [&](int r, int c) {
    return elevationGrid[r][c] + (useHeads && present(r, c) ? headGrid[r][c] : 0.0);
  };
  const double s0 = elevationGrid[row][col] + (useHeads ? headGrid[row][col] : 0.0);
  // The row and column limits come first: they stop the evaluation before the zone test could
  // index a neighbour outside the grid.
  const bool interior = row >= 2 && row <= nrows - 1 && col >= 2 && col <= ncols - 1 && [&] {
    for (int k = 1; k <= 8; ++k)
      if (!(zoneGrid[row + kRowOffset[k]][col + kColOffset[k]] > 0.0)) return false;
    return true;
  }();
  cellClass = interior ? 2 : 3;
  double g[9];
  for (int k = 1; k <= 8; ++k) {
    const int r = row + kRowOffset[k];
    const int c = col + kColOffset[k];
    if (!interior && !present(r, c)) {
      // The marker lies far below real gradients, so a missing neighbour loses to a present one.
      // With no neighbour at all, all eight values tie, and the central differences below give
      // gradient 0 and aspect 0.
      g[k] = kNoGradient;
      continue;
    }
    const double length = isDiagonal(k) ? cellsize * kDiagonalGradientFactor : cellsize;
    g[k] = (s0 - surface(r, c)) / length;
  }
  int best = 1;
  // The strict comparison keeps the lowest-numbered direction among equals; that choice stands
  // only if the maximum is unique, as ties are resolved below.
  for (int k = 2; k <= 8; ++k)
    if (g[k] > g[best]) best = k;
  gradient = g[best];
  aspect = (best - 1) * 45.0;
  int ties = 0;
  for (int k = 1; k <= 8; ++k)
    if (g[k] == gradient) ++ties;
  if (ties < 2) return;
  // Ties: the aspect from central differences of the orthogonal neighbours.
  auto side = [&](int k, int opposite) {
    const int r = row + kRowOffset[k];
    const int c = col + kColOffset[k];
    if (interior || present(r, c)) return surface(r, c);
    const int ro = row + kRowOffset[opposite];
    const int co = col + kColOffset[opposite];
    if (present(ro, co)) return 2.0 * s0 - elevationGrid[ro][co];
    return s0;
  };
  const double zN = side(1, 5), zE = side(3, 7), zS = side(5, 1), zW = side(7, 3);
  const double dzdx = (zE - zW) / (2.0 * cellsize);
  const double dzdy = (zN - zS) / (2.0 * cellsize);
  if (!interior) {
    gradient = (dzdx == 0.0 && dzdy == 0.0)
                   ? 0.0
                   : std::atan(std::sqrt(dzdx * dzdx + dzdy * dzdy)) * kDegreesPerRadianRounded11;
  }
  if (dzdx != 0.0) {
    // Degrees clockwise from north, pointing downhill. A surface falling due east has dzdx < 0 and
    // dzdy = 0: 180 - 0 - 90 = 90.
    aspect = 180.0 - std::atan(dzdy / dzdx) * kDegreesPerRadianRounded11 +
             90.0 * dzdx / std::fabs(dzdx);
  } else {
    aspect = dzdy > 0.0 ? 180.0 : 0.0;
  }
}

// Writes the shares of the outflow to levels 1 to 8 of the weights stack, normalised to a sum of
// 1, or all zero if no neighbour is low enough. cellClass goes in and out: a class 2 cell whose
// aspect leads only uphill returns as class 3.
void surfaceroutingclass::computeFlowWeights(int row, int col, int& cellClass,
                                             int substepCounter, double gradient, double aspect) {
  if (cellClass == 1) return;
  double* w = weightsStack[row][col];
  // The previous weights are copied before they are cleared, because the stability count at the
  // end compares against them.
  double old[9];
  for (int k = 1; k <= 8; ++k) {
    old[k] = w[k];
    w[k] = 0.0;
  }
  const bool useHeads = flowpathMethod >= 3;
  const double z0 = elevationGrid[row][col];
  const double s0 = z0 + (useHeads ? headGrid[row][col] : 0.0);
  auto neighbourHead = [&](int r, int c) {
    return useHeads && inGrid(r, c) && zoneGrid[r][c] > 0.0 ? headGrid[r][c] : 0.0;
  };
  // Methods 1 and 3 can split the water over several neighbours; the others send it all in one
  // direction.
  const bool spread = flowpathMethod == 1 || flowpathMethod == 3;
  int mainDirection = 0;
  bool useGradientRule = true;
  if (cellClass == 2 && !(gradient == 0.0)) {
    double a = aspect;
    // Aspects just west of north become negative so that they round to north: 350 becomes -10,
    // which gives d = 0, k = 1 and delta = -10.
    if (a > 337.5) a -= 360.0;
    const int d = static_cast<int>(std::floor((a + 22.5) / 45.0));
    const int k = d + 1;
    w[k] = 1.0;
    if (spread) {
      // delta is the deviation of the aspect from the main direction, beta what remains of the 45
      // degrees to the next one. With delta = 0 the raw shares are 1, 0.707 and 0.707, normalised
      // to about 0.414, 0.293 and 0.293.
      const double delta = a - 45.0 * d;
      const double beta = delta >= 0.0 ? 45.0 - delta : delta + 45.0;
      const double cd = std::cos(delta * kRadiansPerDegreeShort);
      const double cb = std::cos(beta * kRadiansPerDegreeShort);
      const double sb = std::sin(beta * kRadiansPerDegreeShort);
      double m = cd;
      double ccw = delta > 0.0 ? std::fabs(cd * cb) : std::fabs(cd * sb);
      double cw = delta > 0.0 ? std::fabs(cd * sb) : std::fabs(cd * cb);
      for (double* p : {&m, &ccw, &cw})
        if (*p < kSmallestShare) *p = 0.0;
      const double sum = m + ccw + cw;
      if (sum > 0.0) {
        m /= sum;
        ccw /= sum;
        cw /= sum;
      }
      w[k] = m;
      // Positive curvature means converging flow: the side shares are dropped, and the
      // normalisation below raises the main share back to 1. The side neighbours wrap around
      // between 8 and 1.
      if (planCurvatureGrid[row][col] <= 0.0) {
        w[k == 1 ? 8 : k - 1] = ccw;
        w[k == 8 ? 1 : k + 1] = cw;
      }
    }
    // No water runs uphill.
    double sum = 0.0;
    for (int j = 1; j <= 8; ++j) {
      if (w[j] <= 0.0) continue;
      const int r = row + kRowOffset[j];
      const int c = col + kColOffset[j];
      if (s0 - elevationGrid[r][c] - neighbourHead(r, c) < 0.0) w[j] = 0.0;
      sum += w[j];
    }
    if (sum > 0.0) {
      for (int j = 1; j <= 8; ++j) w[j] /= sum;
      mainDirection = k;
      useGradientRule = false;
    } else {
      // At this point the eight weights are zero again, so the gradient rule below starts from a
      // clean set.
      cellClass = 3;
    }
  }
  if (useGradientRule) {
    double largest = 0.0;
    for (int j = 1; j <= 8; ++j) {
      const int r = row + kRowOffset[j];
      const int c = col + kColOffset[j];
      if (!inGrid(r, c) || zoneGrid[r][c] == nodata) continue;
      const double diff = s0 - elevationGrid[r][c] - neighbourHead(r, c);
      // The cell size cancels out in the normalisation, so only the diagonal factor matters. Drops
      // of 0.2 m east and 0.1 m south-east give 0.2 and 0.0707, hence shares of about 0.74 and
      // 0.26.
      if (diff > kSmallestDrop) w[j] = isDiagonal(j) ? diff / kDiagonalWeightFactor : diff;
      if (w[j] > largest) {
        largest = w[j];
        mainDirection = j;
      }
    }
    // Without a sufficient drop mainDirection is still 0, so no index matches and all weights stay
    // zero: the cell passes nothing on.
    if (!spread) {
      for (int j = 1; j <= 8; ++j) w[j] = j == mainDirection ? 1.0 : 0.0;
    } else {
      double sum = 0.0;
      for (int j = 1; j <= 8; ++j) sum += w[j];
      if (sum > 0.0)
        for (int j = 1; j <= 8; ++j) w[j] /= sum;
    }
  }
  velocityStack[row][col][0] = mainDirection;
  velocityGrid[row][col] = mainDirection;
  // Level 9 holds the water level: the storage converted from mm to m, on top of the elevation.
  velocityStack[row][col][9] = siltingUpStorageGrid[row][col] / kMmPerM + z0;
  int stable = 0;
  // In sub-step 0 the old weights are not compared, so the count stays 0.
  if (substepCounter >= 1) {
    for (int j = 1; j <= 8; ++j)
      if (std::fabs(old[j] - w[j]) <= kStableWeightChange) ++stable;
  }
  // Level 0 of the weights carries the number of stable directions, 0 to 8, not a share of the
  // flow.
  w[0] = stable;
}

// Needs an earlier computeFlowWeights for the same cell. It refreshes only what depends on the
// storage or the sub-step: the water level and the stability count.
void surfaceroutingclass::reuseFlowPath(int row, int col, int substepCounter) {
  // The weights and the main direction (level 0 of the velocity stack and
  // the velocity grid) stay as the first computation wrote them: no other
  // part of the step writes them.
  velocityStack[row][col][9] = siltingUpStorageGrid[row][col] / kMmPerM + elevationGrid[row][col];
  // The weights are those of the previous computation: all eight are stable.
  weightsStack[row][col][0] = substepCounter >= 1 ? 8.0 : 0.0;
}

// Works in place on the grid it reads, so a cell filled earlier counts as a neighbour of later
// ones. If all neighbours are missing, the cell keeps its value.
void surfaceroutingclass::fillFromNeighbourMean(int row, int col, GridMatrix grid) const {
  static constexpr int kOrder[8] = {2, 3, 4, 5, 6, 7, 8, 1};  // NE, E, ..., NW, N
  double sum = 0.0;
  int count = 0;
  for (int k : kOrder) {
    const int r = row + kRowOffset[k];
    const int c = col + kColOffset[k];
    if (!inGrid(r, c) || grid[r][c] == nodata) continue;
    sum += grid[r][c];
    ++count;
  }
  if (count > 0) grid[row][col] = sum / count;
}

// Works on rows firstRow to lastRow but also reads the elevations one row beyond them. Border
// cells lack a full 3 x 3 window, so they are first set to nodata and then filled from their
// neighbours.
void surfaceroutingclass::computePlanCurvature() {
  // Plan curvature after Zevenbergen and Thorne (1987).
  GridMatrix p = planCurvatureGrid;
  GridMatrix z = elevationGrid;
  const double h = cellsize;
  if (firstRow == 1)
    for (int c = 0; c <= ncols; ++c) p[1][c] = nodata;
  if (lastRow == nrows)
    for (int c = 0; c <= ncols; ++c) p[nrows][c] = nodata;
  for (int r = std::max(firstRow, 2); r <= std::min(lastRow, nrows - 1); ++r) {
    p[r][1] = nodata;
    p[r][ncols] = nodata;
    for (int c = 2; c <= ncols - 1; ++c) {
      bool missing = false;
      for (int dr = -1; dr <= 1; ++dr)
        for (int dc = -1; dc <= 1; ++dc)
          if (z[r + dr][c + dc] == nodata) missing = true;
      if (missing) {
        p[r][c] = nodata;
        continue;
      }
      const double z0 = z[r][c];
      // G and H are the slopes towards east and north, D and E half the second differences along
      // the two axes, and F the mixed term from the corners.
      const double G = (z[r][c + 1] - z[r][c - 1]) / (2.0 * h);
      const double H = (z[r - 1][c] - z[r + 1][c]) / (2.0 * h);
      const double D = ((z[r][c - 1] + z[r][c + 1]) / 2.0 - z0) / (h * h);
      const double E = ((z[r - 1][c] + z[r + 1][c]) / 2.0 - z0) / (h * h);
      const double F = (z[r - 1][c + 1] + z[r + 1][c - 1] - z[r - 1][c - 1] - z[r + 1][c + 1]) /
                       (4.0 * h * h);
      // On a slope falling due south G is 0 and the result is 2 * D: positive in a hollow, where
      // the east and west cells are higher on average, negative on a ridge. A level cell gets 0,
      // which also avoids dividing by zero.
      p[r][c] = (G != 0.0 || H != 0.0)
                    ? 2.0 * (D * H * H + E * G * G - F * G * H) / (G * G + H * H)
                    : 0.0;
    }
  }
  // Gaps are filled from the curvature computed above, in row order.
  for (int r = firstRow; r <= lastRow; ++r) {
    for (int c = 1; c <= ncols; ++c) {
      // One pass only: a valid cell whose neighbours have no value when its turn comes stays
      // nodata.
      if (z[r][c] == nodata || !isValidCell(r, c) || p[r][c] != nodata) continue;
      fillFromNeighbourMean(r, c, p);
    }
  }
}
