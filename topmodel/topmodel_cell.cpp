// The TOPMODEL cell step and the closed forms shared by set-up and step.

#include "topmodel/topmodel_cell.h"

#include <algorithm>
#include <cmath>

#include "core/physical_constants.h"

namespace {

// Transmissivity factor of the baseflow at saturation: 6e7 per minute of the
// step times Tkorr (m/s over a step in mm).
constexpr double kTransmissivityPerMinute = 6.0e7;
// Conductivity m/s to mm per minute.
constexpr double kMmPerMinutePerMetrePerSecond = kSecondsPerMinute * kMmPerM;
// Local deficit [mm] at or below which the saturated zone fills the root zone.
constexpr double kSaturatedRootZoneDeficit = 0.1;
// Interflow capacity [mm] at or below which there is no return flow.
constexpr double kSmallestInterflowCapacity = 0.001;
// Density of water in the slope-stability formula [kg/m3].
constexpr double kStabilityWaterDensity = 999.7;

// Relative fill that `amount` [mm] gives a soil storage of capacity nFK [mm];
// a cell without soil storage takes none.
double relativeFill(double amount, double nFK) { return nFK > 0.0 ? amount / nFK : 0.0; }

// Return flow from the interflow storage into the free soil storage.
void returnFlow(const TopmodelSubbasinParameters& p, double nFK, TopmodelCellState& s) {
  if (p.SHmax <= kSmallestInterflowCapacity || nFK <= 0.0) return;
  const double freeStorage = (1.0 - s.SB) * nFK;  // [mm]
  double U = 0.0;
  if (s.SIF > freeStorage) {
    U = s.SIF > 0.0 ? (s.SIF / p.SHmax) * freeStorage * p.Rrueck : 0.0;
  } else {
    U = s.SIF * (s.SIF / p.SHmax) * p.Rrueck;
  }
  s.SIF -= U;
  s.SB += U / nFK;
}

// Exchange between the saturated zone, the root zone and the inactive
// storage. The inactive storage lies below the roots; the part of it that
// the water table reaches becomes saturated zone and brings its water
// along, which lowers the deficit: the water stays in the cell.
void saturatedZoneExchange(double rootZonePores, double nFK, TopmodelCellState& s) {
  if (rootZonePores > s.SD) {
    // The saturated zone reaches into the root zone.
    double U = 0.0;
    if (s.SD <= kSaturatedRootZoneDeficit) {
      U = (1.0 - s.SB) * nFK;
      s.SSP = 1.0;
    } else {
      const double X = 1.0 - s.SD / rootZonePores;  // new saturated share
      const double Y = s.SSP;                       // saturated share of the previous step
      if (Y >= X) {
        U = X * nFK * (s.SBold - s.SB);
      } else {
        U = Y * nFK * (s.SBold - s.SB);
        U += (X - Y) * ((1.0 - s.SB) * nFK - U) / (1.0 - Y);
      }
      s.SSP = X;
    }
    s.SD += U;
    s.SB += relativeFill(U, nFK);
    s.SD -= s.SBia * s.nFKia;
    s.nFKia = 0.0;
    s.SBia = 1.0;
  } else {
    const double X = rootZonePores > 0.0 ? 1.0 - s.SD / rootZonePores : 1.0;
    const double L = nFK > 0.0 ? 1.0 - s.nFKia / nFK : 1.0;
    if (X > L) {
      // The store keeps the room between the roots and the water table.
      const double below = s.nFKia + X * nFK;  // [mm] capacity below the table
      s.SD -= s.SBia * below;
      s.nFKia = -X * nFK;
    }
    s.SSP = X;
  }
}

// Water input into soil storage and SUZ; overflow of a full soil storage
// fills the inactive storage, then SUZ. A full inactive storage keeps its
// water (its room goes back to the roots when they shrink).
void waterIntoSoil(const TopmodelSubbasinParameters& p, double W, double nFK,
                   TopmodelCellState& s) {
  if (nFK <= 0.0) {
    s.SUZ += W;
    s.SBold = s.SB;
    return;
  }
  if (W > p.Pgrenz) {
    s.SB += p.Pgrenz / nFK;
    s.SUZ += W - p.Pgrenz;
  } else {
    s.SB += W / nFK;
  }
  if (s.SB > 1.0) {
    if (s.nFKia >= 1.0) {
      s.SBia += (s.SB - 1.0) * nFK / s.nFKia;
      s.SB = 1.0;
      if (s.SBia > 1.0) {
        s.SUZ += (s.SBia - 1.0) * s.nFKia;
        s.SBia = 1.0;
      }
    } else {
      s.SUZ += (s.SB - 1.0) * nFK;
      s.SB = 1.0;
    }
  }
  s.SBold = s.SB;
}

}  // namespace

double baseflowAtSaturation(double stepMinutes, double Tkorr, double meanTopographicIndex) {
  return std::exp(std::log(kTransmissivityPerMinute * stepMinutes * Tkorr) - meanTopographicIndex);
}

double conductivityPerStep(double metresPerSecond, double stepMinutes) {
  return metresPerSecond * kMmPerMinutePerMetrePerSecond * stepMinutes;
}

int flowTimeSteps(double seconds, double stepMinutes) {
  return static_cast<int>(std::ceil(seconds / kSecondsPerMinute / stepMinutes));
}

double percolationCapacity(double K, double Kkorr, double SD, double m) {
  return SD >= 0.0 ? K * Kkorr * std::exp(-SD / m) : K * Kkorr;
}

TopmodelCellFluxes topmodelCellStep(const TopmodelSubbasinParameters& p,
                                    const TopmodelCellInput& in, TopmodelCellState& s) {
  TopmodelCellFluxes out;
  s.SD = in.meanDeficit - in.deficitOffset;
  returnFlow(p, in.nFK, s);
  saturatedZoneExchange(in.rootZonePores, in.nFK, s);

  // Snowmelt share: where snow lies, part of the outflow runs off directly.
  double W = in.waterInput;
  double snowShare = 0.0;
  if (in.solidSnow > 10.0 && W > 0.0) {
    snowShare = W * p.QDsnow;
    W -= snowShare;
  }
  out.waterInput = W;
  waterIntoSoil(p, W, in.nFK, s);

  // Interflow and saturation excess: SUZ holds at most SD - SHmax.
  double excess = 0.0;
  if (s.SUZ > s.SD - p.SHmax) {
    if (s.SD >= p.SHmax) {
      s.SIF += s.SUZ - (s.SD - p.SHmax);
      s.SUZ = s.SD - p.SHmax;
    } else {
      s.SIF += s.SUZ;
      s.SUZ = 0.0;
    }
  }
  if (s.SIF > p.SHmax) {
    excess = s.SIF - p.SHmax;
    s.SIF = p.SHmax;
  }
  out.QI = (1.0 - p.kQI) * s.SIF;
  s.SIF -= out.QI;
  out.QD = excess + snowShare + in.infiltrationExcess;

  out.percolation = std::min(percolationCapacity(in.K, p.Kkorr, s.SD, p.m), s.SUZ);
  s.SUZ -= out.percolation;
  if (in.slowBaseflow) out.recharge = s.SD >= 0.0 ? p.alpha * std::exp(-s.SD / p.m) : p.alpha;
  return out;
}

double soilStabilityIndex(double rootCohesion, double soilCohesion, double wetDensity,
                          double frictionAngleDegrees, double soilDepth, double slopeDegrees,
                          double drainablePorosity, double SD) {
  const double theta = slopeDegrees * kRadiansPerDegreeRounded11;     // [rad]
  const double phi = frictionAngleDegrees * kRadiansPerDegreeRounded11;  // [rad]
  if (!(soilDepth > 0.0 && wetDensity > 0.0 && theta > 0.0 && theta < kHalfPiRounded11)) {
    return -1.0;
  }
  // Saturated thickness above the slip surface [m].
  double h = 0.0;
  if (SD >= 0.0 && drainablePorosity > 0.0) {
    h = std::min(soilDepth, std::max(0.0, soilDepth - SD / kMmPerM / drainablePorosity));
  }
  const double cohesion = (rootCohesion + soilCohesion) / (wetDensity * kGravity * soilDepth);
  const double friction =
      (1.0 - (h / soilDepth) * kStabilityWaterDensity / wetDensity) * std::cos(theta) * std::tan(phi);
  return (cohesion + friction) / std::sin(theta);
}
