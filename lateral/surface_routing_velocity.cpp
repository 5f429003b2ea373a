// Velocities and outflows of the kinematic methods: Manning-Strickler flow
// with a roughness that follows the land use (a fixed Strickler coefficient,
// the laminar/turbulent law of conserving tillage with residue cover, or
// soil friction plus the drag of crop stems after the wake-length method of
// Lindner (1982)), and the storage update of a cell after a sub-step.

#include <algorithm>
#include <cmath>

#include "core/physical_constants.h"
#include "lateral/surface_routing_model.h"
#include "tables/landuse_record.h"

namespace {

constexpr double kDiagonal = 1.4142135;          // diagonal flow length and width [-]
constexpr double kStartVelocity = 0.1;           // [m/s] first guess of a new direction
constexpr double kManningExponent = 0.66667;     // depth exponent of Manning-Strickler
constexpr double kShallowestFlow = 1e-4;         // [m] shallower flow does not move
constexpr double kSpecificWeight = 9815.0;       // [N/m3] weight of water in the shear stress
constexpr double kGravityRounded = 9.8159;       // [m/s2] as in the drag formulas
constexpr double kDefaultResidue = 0.5;          // [-] residue value without tillage data
constexpr double kCriticalShearExponent = 1.5;

}  // namespace

double surfaceroutingclass::effectiveStrickler(int row, int col, int landuse, int cultivation,
                                               double v, double y, double residue,
                                               double slopeFactor) const {
  const LanduseRecord& lu = landuseTable[landuse];
  const double kst = lu.SR_K_ST;
  if (cultivation == 1) {
    const double re = 4000000.0 * v * y;
    const std::vector<double>& coeff = re < 20000.0 ? lu.SR_rough_coeff1 : lu.SR_rough_coeff2;
    if (coeff.size() < 4) return kst;
    const double a = coeff[1], b = coeff[2], e = coeff[3];
    const double denominator = a * std::pow(100.0 * residue, b) / std::pow(re, e);
    return denominator != 0.0 ? 1.0 / denominator : kst;
  }
  if (cultivation != 2) return kst;
  const double dp = lu.getSRStemDiameterForDate(
      diagnostics, static_cast<int>(currentDate.day), static_cast<int>(currentDate.month),
      static_cast<int>(currentDate.year), landuseLayerCount, elevationGrid[row][col], row, col);
  double lambdaP = 0.0;
  if (dp >= 0.001 && y >= cropRoughnessMinDepth && v > 0.0) {
    const double rep = 1000000.0 * v * dp;
    const double cw = rep < 800.0 ? 3.07 * std::pow(rep, -0.168)
                      : rep < 8000.0  ? 1.0
                      : rep < 10000.0 ? 1.2
                                      : lu.SR_C_WR;
    double I = slopeFactor;
    if (cw * I / (v * v) > 0.04) I = v * v / cw / 25.0;
    double aNL = 50.0 * dp;
    if (aNL > aNlMaxError && aNlMaxIterations > 0) {
      // The wake length that meets the tolerance is kept, not its successor.
      for (int i = 0; i < aNlMaxIterations; ++i) {
        const double next =
            128.9 * cw * dp * std::pow(1.0 + kGravityRounded * aNL * I / (0.5 * v * v), -2.14);
        if (std::fabs(aNL - next) <= aNlMaxError) break;
        aNL = next;
      }
    }
    const double aNB = 0.24 * std::pow(aNL, 0.59) * std::pow(cw * dp, 0.41);
    const double A = std::pow(aNB / lu.SR_CropDistY, 1.1);
    const double B = std::pow(aNL / lu.SR_CropDistX, -0.48);
    const double ay = lu.SR_CropDistY <= 5.0 * dp ? 5.0 * dp : lu.SR_CropDistY;
    const double beta = ay / (ay - dp);
    double fr = v / std::sqrt(kGravityRounded * y);
    if (beta * beta * beta * fr > 0.666) fr = 2.0 / (3.0 * beta * beta * beta);
    double T = 0.0;
    if (fr < 0.05) {
      fr = 0.05;
      T = 799.9999999999999;
    } else {
      T = 2.0 / (fr * fr);
    }
    double D = 0.4;
    if (aNlMaxIterations >= 1) {
      double G = 0.6;
      double q = G;
      for (int pass = 1;; ++pass) {
        q = (G - beta) * 2.0 * fr / (G * G - 1.0);
        if (std::fabs(G - q) <= 1e-4 || pass >= aNlMaxIterations) break;
        G = q;
      }
      D = 1.0 - q;
    }
    lambdaP = 4.0 * y * dp / (lu.SR_CropDistX * ay) * (1.31 * cw * (1.15 * B + 0.5 * A) + T * D);
  }
  const double yRoot = std::pow(y, 0.3333);
  const double lambdaS = 78.5272 / (kst * kst * yRoot);
  const double u = 78.5272 / (yRoot * (lambdaS + lambdaP));
  return u > 0.0 ? std::sqrt(u) : 0.001;
}

void surfaceroutingclass::computeCellOutflows(int row, int col, int substepCounter,
                                              int refreshMark, int cellClass) {
  double* vel = velocityStack[row][col];
  double* flux = fluxesStack[row][col];
  const double* w = weightsStack[row][col];
  const bool skip = w[0] == 8.0 && substepCounter != 0 && substepCounter != refreshMark &&
                    flowpathMethod != 5;
  const double c = cellsize;
  const double d0 = headGrid[row][col];
  if (!skip) {
    const int lu = landuseOf(row, col);
    const int cultivation = lu >= 0 ? landuseTable[lu].SR_cultivation : 0;
    double residue = kDefaultResidue;
    if (cultivation == 1 || cultivation == 2) {
      residue = landuseTable[lu].getSRResidCovrgForDate(
          diagnostics, static_cast<int>(currentDate.day), static_cast<int>(currentDate.month),
          static_cast<int>(currentDate.year), landuseLayerCount, elevationGrid[row][col], row,
          col);
    }
    const double kst = lu >= 0 ? landuseTable[lu].SR_K_ST : manningCoeffGrid[row][col];
    auto strickler = [&](double v, double y, double r) {
      return lu >= 0 ? effectiveStrickler(row, col, lu, cultivation, v, y, residue, r) : kst;
    };
    const bool useHeads = flowpathMethod >= 3;
    const double H = useHeads ? d0 : 0.0;
    const double z0 = elevationGrid[row][col];
    auto surfaceOf = [&](int k) {
      const int r = row + kRowOffset[k];
      const int cc = col + kColOffset[k];
      if (!inGrid(r, cc)) return z0 + H;
      const double h = useHeads && zoneGrid[r][cc] > 0.0 ? headGrid[r][cc] : 0.0;
      return h + elevationGrid[r][cc];
    };
    flux[0] = 0.0;
    fluxesGrid[row][col] = 0.0;
    double lastHeadBound = 0.0;
    bool anyFlow = false;
    for (int k = 1; k <= 8; ++k) {
      if (!(w[k] > 0.0 && d0 > 0.0)) {
        vel[k] = 0.0;
        flux[k] = 0.0;
        noteFloatingPointError(row, col, k, w[k], 0.0, 0.0);
        continue;
      }
      const double L = k % 2 == 0 ? c * kDiagonal : c;
      double v = vel[k];
      if (v <= 0.0) {
        v = kStartVelocity;
        vel[k] = v;
      }
      const double sk = surfaceOf(k);
      const double X = (H + z0) - sk;
      double S = X / L;
      if (cellClass == 2 && z0 <= sk) S = (surfaceOf(kOpposite[k]) - sk) / (2.0 * L);
      const double r = S > 0.0 ? std::sqrt(S) : 0.0;
      // The head bound measures the drop from the cell's water surface, its
      // depth included, also where the slope above is the ground's alone
      // (methods 1 and 2): measured from the ground, it would let a deep
      // cell on a gentle slope pass on no more than a shallow one, and the
      // water of a storm would pile up in it metres above its neighbours.
      const double qHead = 2.0 * c * c * w[k] * (d0 + z0 - sk) / maxSubstep;
      const double qVol = c * c * w[k] * d0 / maxSubstep;
      const double qLim = std::min(qHead, qVol);
      lastHeadBound = qHead;
      anyFlow = true;
      double outflow = 0.0;
      if (flowpathMethod == 5) {
        v = std::min(L / (20.0 * minSubstep), 10.0 * std::pow(d0, kManningExponent) * r);
        // Never more than the cell holds over the longest sub-step: the
        // velocity alone can send several times the cell's water in one
        // sub-step, and the storage update would then create water.
        outflow = std::min(v * L * d0, qVol);
      } else {
        double y = 0.0;
        double vm = v;
        auto iterate = [&](double factor) {
          double va = v, vb = v;
          int passes = 0;
          while ((std::fabs(vb - va) > velocityMaxError || passes == 0) &&
                 passes < velocityMaxIterations) {
            vm = (va + vb) / 2.0;
            y = factor * qLim / vm / L;
            const double N = strickler(vm, y, r);
            vb = va;
            va = std::pow(y, kManningExponent) * N * r;
            ++passes;
          }
          v = va;
        };
        iterate(1.0);
        double fc = 1.0;
        const double tau = kSpecificWeight * y * r * r;
        const double N0 = strickler(v, y, r);
        if (concentrationFactor > 1.0 && kst > 0.0 &&
            tau * std::pow(N0 / kst, kCriticalShearExponent) >=
                criticalShearStressGrid[row][col]) {
          iterate(concentrationFactor);
          fc = concentrationFactor;
        }
        if (y / fc > d0) {
          y = fc * d0;
          v = std::pow(y, kManningExponent) * strickler(v, y, r) * r;
          double previous = v;
          int passes = 0;
          while ((std::fabs(v - previous) > velocityMaxError || passes == 0) &&
                 passes < velocityMaxIterations) {
            previous = v;
            v = std::pow(y, kManningExponent) * strickler(v, y, r) * r;
            ++passes;
          }
        }
        if (!(y >= kShallowestFlow) || !std::isfinite(v)) {
          v = 0.0;
          outflow = 0.0;
        } else {
          outflow = v * L * y / fc;
        }
      }
      vel[k] = v;
      flux[k] = outflow;
      flux[0] += outflow;
      noteFloatingPointError(row, col, k, w[k], v, outflow);
    }
    fluxesGrid[row][col] = flux[0];
    const double R = flux[0];
    if (flowpathMethod <= 4 && R > 0.0 && anyFlow) {
      const double f = std::min(lastHeadBound, c * c * d0 / maxSubstep) / R;
      if (f < 1.0) {
        double total = 0.0;
        for (int k = 1; k <= 8; ++k) {
          if (flux[k] > 0.0) flux[k] *= f;
          total += flux[k];
        }
        flux[0] = total;
      }
    }
  }
  if (skip) {
    // Outflows kept from an earlier sub-step never take more water than the
    // cell now holds, so the storage update cannot create water.
    double total = 0.0;
    for (int k = 1; k <= 8; ++k)
      if (flux[k] > 0.0) total += flux[k];
    const double bound = c * c * d0 / maxSubstep;
    if (total > bound && total > 0.0) {
      const double f = bound / total;
      for (int k = 1; k <= 8; ++k)
        if (flux[k] > 0.0) flux[k] *= f;
    }
  }
  const int mainDirection = static_cast<int>(vel[0]);
  const double mainFlux = mainDirection > 0 ? flux[mainDirection] : flux[0];
  flux[0] = mainFlux;
  fluxesGrid[row][col] = mainFlux;
}

void surfaceroutingclass::noteFloatingPointError(int row, int col, int direction, double weight,
                                                 double velocity, double outflow) {
  floatingPointNotes[static_cast<std::size_t>(row)].noteIfRaised(
      floatingPointError, row, col, 99, direction, weight, velocity, outflow, 0.0, 0.0);
}

void surfaceroutingclass::gatherCellExchange(int row, int col, double dt, double& qIn,
                                             double& qOut) const {
  qIn = 0.0;
  for (int k = 1; k <= 8; ++k) {
    const int r = row + kRowOffset[k];
    const int c = col + kColOffset[k];
    if (!inGrid(r, c) || zoneGrid[r][c] == nodata) continue;
    // The neighbour's outflow towards this cell.
    qIn += fluxesStack[r][c][kOpposite[k]];
  }
  double out = 0.0;
  for (int k = 1; k <= 8; ++k)
    if (fluxesStack[row][col][k] > 0.0) out += fluxesStack[row][col][k];
  qIn *= dt;
  qOut = dt * out;
}

void surfaceroutingclass::finishCellKinematic(int row, int col, double dt) {
  double qIn = 0.0, qOut = 0.0;
  gatherCellExchange(row, col, dt, qIn, qOut);
  const double area = cellsize * cellsize;
  qIn = kMmPerM * qIn / area;
  qOut = kMmPerM * qOut / area;
  const double before = siltingUpStorageGrid[row][col];
  double S = before + qIn - qOut;
  const double qOutPlanned = qOut;
  if (S < 0.0) {
    qOut += S;
    S = 0.0;
  }
  qInGrid[row][col] = qIn;
  qOutGrid[row][col] = qOut;
  const bool river = isRiverCell(row, col);
  finishCellTracers(row, col, dt, before, qOutPlanned, S, river);
  if (river) {
    directflowGrid[row][col] += S;
    S = 0.0;
    headGrid[row][col] = 0.0;
  } else {
    directflowGrid[row][col] = 0.0;
    headGrid[row][col] = S / kMmPerM;
  }
  siltingUpStorageGrid[row][col] = S;
}
