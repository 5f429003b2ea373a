// Heads, interface conductivities, Darcy fluxes, interflow and the limits of
// single interface fluxes of the soil column.

#include "soil/layer_fluxes.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

namespace {

// Heads closer than this count as equal when the order of two heads is checked [m].
constexpr double kHeadTolerance = 0.001;
// Largest number of halvings when a flux is cut back to keep the head order.
constexpr int kMaxBisections = 51;
// The factor after kMaxBisections halvings downward: 0.5^51, exact.
constexpr double kSmallestFactor = 1.0 / static_cast<double>(1ULL << kMaxBisections);

// Mean of the start and iterate water content of layer j.
double meanTheta(const SoilColumn& c, int j) { return 0.5 * (c.thetaStart[j] + c.thetaIterate[j]); }

bool finite(std::initializer_list<double> values) {
  for (double v : values) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

// A product 0.5^trial x `value` of the bisection is exact (no underflow).
bool scalesExactly(double value) {
  return value == 0.0 || std::fabs(value) * kSmallestFactor >= std::numeric_limits<double>::min();
}

// The values of one flux limitation of interface k (see limitInterfaceFlux).
struct LimitedInterface {
  double flux;     // [m/s] through the interface, positive upward
  double lateral;  // [m/s] lateral outflow of layer k
  double above;    // [m/s] flux through interface k - 1
  double below;    // [m/s] flux through interface k + 1 less the lateral outflow of layer k + 1
  double startK, startK1;  // [m3/m3] start water contents of layers k and k + 1
  double fk, fk1;          // [-] ice factors
  double dzk, dzk1;        // [m] thicknesses
  double dt;               // [s]
};

// True when both predicted heads move one way each, to the last bit, as the
// bisection's factor runs through 0.5^trial, and the two ways never bring the
// heads closer from one side and apart from the other. Then the head order
// is reversed at every 0.5^trial between two factors where it is reversed:
// the water contents are start + (0.5^trial (q - lateral) - above) dt / dz
// (the product exact), rounding keeps the order of its arguments, and the
// suction tables are ordered. This holds unless the lateral outflow exceeds an
// upward flux.
bool headsMonotoneInFactor(const LimitedInterface& v, const SuctionCurve& k,
                           const SuctionCurve& k1) {
  if (!k.ordered || !k1.ordered) return false;
  if (!finite({v.flux, v.lateral, v.above, v.below, v.startK, v.startK1, v.fk, v.fk1, v.dzk,
               v.dzk1, v.dt})) {
    return false;
  }
  if (v.fk < 0.0 || v.fk1 < 0.0 || v.dzk <= 0.0 || v.dzk1 <= 0.0 || v.dt <= 0.0) return false;
  const double net = v.flux - v.lateral;  // what 0.5^trial scales in layer k's balance
  if (!scalesExactly(v.flux) || !scalesExactly(v.lateral) || !scalesExactly(net)) return false;
  return !(v.flux > 0.0 && net < 0.0) && !(v.flux < 0.0 && net > 0.0);
}

}  // namespace

SoilColumn::SoilColumn(int nsoil, int nsnow)
    : top(-nsnow),
      thetaStart(top, nsoil + 1),
      thetaIterate(top, nsoil + 1),
      theta(top, nsoil + 1),
      suctionStart(top, nsoil + 1),
      hydraulicHead(top, nsoil + 1),
      geodeticHead(top, nsoil + 1),
      thickness(top, nsoil + 1),
      thetaSat(top, nsoil + 1),
      thetaRes(top, nsoil + 1),
      flux(top, nsoil + 1),
      lateralFlux(top, nsoil + 1),
      riverInfiltration(top, nsoil + 1),
      riverExfiltration(top, nsoil + 1),
      ksat(top, nsoil + 1),
      suctionHint(top, nsoil + 1),
      conductivityHint(top, nsoil + 1) {}

int lowestActiveLayer(const ColumnParameters& p, const ColumnCell& cell, const SoilColumn& c,
                      int below) {
  const int m = std::max(cell.gwLayer + below, cell.minLowestLayer);
  // Every layer that exchanges water with the river takes part, also below
  // layers that exchange none (a frozen layer keeps its ice from the river
  // while the thawed ones below it give their water).
  const int deepest = std::min({p.nsoil, c.riverInfiltration.last(), c.riverExfiltration.last()});
  for (int k = deepest; k > m; --k) {
    if (c.riverInfiltration[k] > 0.0 || c.riverExfiltration[k] > 0.0) return k;
  }
  return m;
}

double darcyFlux(double k, double h1, double h2, double dz1, double dz2,
                 double* headDifference) {
  const double difference = h1 - h2;  // [m]
  if (headDifference != nullptr) *headDifference = difference;
  return k * difference / (-(dz1 + dz2) / 2.0);
}

void updateHydraulicHeads(const ColumnParameters& p, const ColumnCell& cell, SoilColumn& c,
                          int iteration) {
  const int n = std::min(p.nsoil, lowestActiveLayer(p, cell, c, 0) + 2);
  const int last = std::min(n, p.nsoil - 1);
  const int gw = cell.gwLayer;
  const double tableElevation = c.tableElevation(cell);  // [m]
  double meanSuction = c.meanSuction;                     // [m]
  for (int k = c.top + 1; k <= last; ++k) {
    const double f = c.iceFactor(p, k);
    const SuctionCurve curve = p.suctionCurve(k);
    int& hint = c.suctionHint[k];
    if (iteration == 0) c.suctionStart[k] = curve.at(f * c.thetaStart[k], hint);
    const double psi = (curve.at(f * c.thetaIterate[k], hint) + c.suctionStart[k]) / 2.0;  // [m]
    meanSuction = psi;
    const double zUpper = c.geodeticHead[k - 1];
    const double zLower = c.geodeticHead[k];
    const double centre = (zUpper + zLower) / 2.0;  // [m]
    double head = centre - psi;
    if (k == gw) {
      if (zLower <= tableElevation && tableElevation <= zUpper) head = tableElevation;
    } else if (k > gw && gw >= c.top && c.hydraulicHead[gw] > centre) {
      head = c.hydraulicHead[gw];
    }
    c.hydraulicHead[k] = head;
  }
  c.meanSuction = meanSuction;
}

void prepareSaturatedConductivity(const ColumnParameters& p, const ColumnCell& cell,
                                  SoilColumn& c) {
  for (int k = c.top + 1; k <= p.nsoil; ++k) c.ksat[k] = p.ksat(k);
  if (!(cell.permafrostThawDepth > kColumnNodata)) return;
  double depth = 0.0;  // [m] lower boundary of layer k below the surface
  for (int k = 1; k <= p.nsoil; ++k) {
    depth += c.thickness[k];
    if (depth <= cell.permafrostThawDepth) continue;
    c.ksat[k] = p.reducedKsatPermafrost;
    if (k == 1 && std::fabs(c.waterInput) > p.reducedKsatPermafrost) {
      c.waterInput = std::copysign(p.reducedKsatPermafrost, c.waterInput);
    }
  }
}

double interfaceConductivity(const ColumnParameters& p, const ColumnCell& cell,
                             const SoilColumn& c, int k) {
  LayerConductivity unused;
  return interfaceConductivity(p, cell, c, k, unused);
}

double interfaceConductivity(const ColumnParameters& p, const ColumnCell& cell,
                             const SoilColumn& c, int k, LayerConductivity& lower) {
  const double fk = c.iceFactor(p, k);
  if (k == cell.clayLayer || k + 1 == cell.clayLayer) {
    return p.relativeConductivity(k, meanTheta(c, cell.clayLayer), fk) * p.kSatClay;
  }
  // Layer k's value is the lower layer's of interface k - 1 when that one
  // looked it up.
  double r1 = lower.layer == k ? lower.value
                               : p.conductivityCurve(k).at(meanTheta(c, k), fk,
                                                           c.conductivityHint[k]);
  if (cell.gwLayer < k) return c.ksat[k];
  double r2 = p.conductivityCurve(k + 1).at(meanTheta(c, k + 1), c.iceFactor(p, k + 1),
                                            c.conductivityHint[k + 1]);
  lower = {k + 1, r2};
  // Largest ratio of the relative conductivities of neighbouring layers.
  double ratio = p.soil->maxratio;
  if (k < 0) {
    ratio = p.snow->maxratio;
  } else if (k == 0 && p.snow != nullptr) {
    ratio = std::max(p.snow->maxratio, p.soil->maxratio);
  }
  if (r1 > ratio * r2) {
    r2 = r1 / ratio;
  } else if (r2 > ratio * r1) {
    r1 = r2 / ratio;
  }
  if (r1 == 0.0) {
    r1 = r2;
  } else if (r2 == 0.0) {
    r2 = r1;
  }
  const double k1 = r1 * c.ksat[k];
  const double k2 = r2 * c.ksat[k + 1];
  if (k < cell.gwLayer - 1) return std::max(k1, k2);
  if (k1 == 0.0 && k2 == 0.0) return 0.0;
  const double dz1 = c.thickness[k];
  const double dz2 = c.thickness[k + 1];
  // Thickness-weighted harmonic mean.
  return k1 * k2 * (dz1 + dz2) / (k2 * dz1 + k1 * dz2);
}

double lateralOutflow(const ColumnParameters& p, const ColumnCell& cell, SoilColumn& c, int k,
                      double dt) {
  if (k >= cell.gwLayer || c.geodeticHead[k] - c.hydraulicHead[k] >= kFieldCapacitySuction) {
    return 0.0;
  }
  const double dz = c.thickness[k];
  const double fieldCapacity = c.fieldCapacity != nullptr && k >= 1
                                   ? (*c.fieldCapacity)[k]
                                   : p.fieldCapacity(k);
  const double available = std::max(0.0, (c.thetaIterate[k] - fieldCapacity) * dz / dt);
  const double kr =
      p.conductivityCurve(k).at(c.thetaIterate[k], c.iceFactor(p, k), c.conductivityHint[k]);
  double interflow = 0.0;  // [m/s]
  if (c.ksat[k] > c.ksat[k + 1]) {
    const double density =
        k < 1 ? p.dDrainageDensitiySnow : cell.channelDensity * std::min(1.0, cell.tangensBeta);
    interflow = kr * c.ksat[k] * dz * density;
  }
  double drain = 0.0;  // [m/s]
  if (cell.drainageGrid && k == cell.drainageLevel && cell.drainageDistance > 0.0) {
    const double spacing = cell.drainageDistance;  // [m]
    drain = std::min(available, 2.0 * kr * c.ksat[k] * dz / spacing * p.cellsize / spacing);
    c.drainageFlow = drain;
    c.drainageShare = drain > 0.0 ? drain / (interflow + drain) : 0.0;
  }
  return std::min(interflow + drain, available);
}

void computeLayerFluxes(const ColumnParameters& p, const ColumnCell& cell, SoilColumn& c,
                        double dt, const RiverCell* river,
                        std::vector<double>* riverTracers) {
  const int n = std::min(lowestActiveLayer(p, cell, c, 1), p.nsoil - 1);
  c.drainageFlow = 0.0;
  c.drainageShare = 0.0;
  prepareSaturatedConductivity(p, cell, c);
  c.flux[c.top] = -c.waterInput;
  if (p.groundwaterFlowCoupled && river != nullptr) {
    computeRiverExchange(p, cell, c, *river, dt, riverTracers);
  }
  LayerConductivity lower;
  for (int k = c.top + 1; k <= n; ++k) {
    const double conductivity = interfaceConductivity(p, cell, c, k, lower);
    c.flux[k] = darcyFlux(conductivity, c.hydraulicHead[k], c.hydraulicHead[k + 1],
                          c.thickness[k], c.thickness[k + 1]);
    // Nothing rises from the soil into the snow pack or to the surface.
    if (k == 0 && c.flux[k] > 0.0) c.flux[k] = 0.0;
    c.lateralFlux[k] = lateralOutflow(p, cell, c, k, dt);
  }
  for (int k = c.top + 1; k <= n; ++k) {
    if (k != 0) c.flux[k] = limitInterfaceFlux(p, c, k, dt);
  }
}

double limitInterfaceFlux(const ColumnParameters& p, SoilColumn& c, int k, double dt) {
  const LayerValues& z = c.geodeticHead;
  const double dzk = z[k - 1] - z[k];
  const double dzk1 = z[k] - z[k + 1];
  const double above = c.flux[k - 1];
  const double below = c.flux[k + 1] - c.lateralFlux[k + 1];
  const double startK = c.thetaStart[k];
  const double startK1 = c.thetaStart[k + 1];
  double flux = c.flux[k];
  double lateral = c.lateralFlux[k];
  auto thetaK = [&](double q, double lat) { return startK + (q - lat - above) * dt / dzk; };
  auto thetaK1 = [&](double q) { return startK1 + (below - q) * dt / dzk1; };

  const double thetaSat = p.tableThetaSat(k);
  if (thetaK(flux, lateral) > thetaSat && flux > 0.0) {
    const double share = std::fabs(dzk * (thetaSat - startK) / dt) / flux;
    flux = share < 1.0 ? share * flux : 0.0;
  }
  const double fk = c.iceFactor(p, k);
  const double fk1 = c.iceFactor(p, k + 1);
  const double centreK = (z[k - 1] + z[k]) / 2.0;
  const double centreK1 = (z[k] + z[k + 1]) / 2.0;
  // The tables of both layers are taken once for all trials. The bisection's
  // water contents converge, so the table interval of the last look-up
  // usually holds for the next one; the first trials start from the
  // intervals of the heads.
  const SuctionCurve curveK = p.suctionCurve(k);
  const SuctionCurve curveK1 = p.suctionCurve(k + 1);
  int hintK = c.suctionHint[k];
  int hintK1 = c.suctionHint[k + 1];
  auto headK = [&](double q, double lat) { return centreK - curveK.at(fk * thetaK(q, lat), hintK); };
  auto headK1 = [&](double q) { return centreK1 - curveK1.at(fk1 * thetaK1(q), hintK1); };
  // True when predicted heads hk, hk1 reverse the present order of the heads
  // of the two layers.
  const double h = c.hydraulicHead[k];
  const double h1 = c.hydraulicHead[k + 1];
  auto reverses = [h, h1](double hk, double hk1) {
    return (h > h1 && hk1 > hk + kHeadTolerance) || (h < h1 && hk1 < hk - kHeadTolerance);
  };
  if (!reverses(headK(flux, lateral), headK1(flux))) return flux;

  // Bisection on a factor of the flux and the lateral outflow of layer k.
  // Where the order stays reversed at every trial, the factors are 0.5^trial
  // and the bisection ends at the smallest; when the heads move monotonically
  // with the factor, the first and the last trial settle that the trials
  // between are reversed as well, and they are skipped.
  const bool monotone = headsMonotoneInFactor(
      {flux, lateral, above, below, startK, startK1, fk, fk1, dzk, dzk1, dt}, curveK, curveK1);
  double factor = 1.0;
  double step = 1.0;
  bool down = true;
  for (int trial = 1; trial <= kMaxBisections; ++trial) {
    step *= 0.5;  // 0.5^trial
    factor += down ? -step : step;
    const double hk = headK(factor * flux, factor * lateral);
    const double hk1 = headK1(factor * flux);
    if (reverses(hk, hk1)) {
      down = true;
      if (trial == 1 && monotone &&
          reverses(headK(kSmallestFactor * flux, kSmallestFactor * lateral),
                   headK1(kSmallestFactor * flux))) {
        factor = kSmallestFactor;
        break;
      }
    } else if (std::fabs(hk1 - hk) > kHeadTolerance) {
      down = false;
    } else {
      break;
    }
  }
  c.lateralFlux[k] = factor * lateral;
  return factor * flux;
}
