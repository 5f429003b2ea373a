// Water exchange between the soil column and a river crossing the cell.

#include <algorithm>
#include <cmath>

#include "core/drained_column.h"
#include "soil/column_exchange.h"

namespace {

// Smallest drainable pore share a table falls through [m3/m3].
constexpr double kMinDrainablePores = 0.01;

// First soil layer whose lower boundary lies at least `depth` below the
// surface (at most nsoil; layer 1 for a depth of 0 or less).
int layerAtDepth(const SoilColumn& c, int nsoil, double depth) {
  double bottom = 0.0;  // [m]
  for (int k = 1; k <= nsoil; ++k) {
    bottom += c.thickness[k];
    if (bottom >= depth) return k;
  }
  return nsoil;
}

// Exfiltration E [m/s] shared out over the layers from the groundwater
// layer ge down to the river layer r, which holds the river bottom zb: the
// table falls from the top, each layer giving at most its water above field
// capacity, the river layer only what lies above the bottom (the drainable
// pores of its saturated part below the bottom stay full).
void shareExfiltration(const ColumnParameters& p, SoilColumn& c, int ge, int r, double zb,
                       double dt) {
  const LayerValues& z = c.geodeticHead;
  double rest = c.riverExfiltrationTotal;
  const auto give = [&](int k, double kept) {
    const double theta = 0.5 * (c.thetaStart[k] + c.thetaIterate[k]);  // [m3/m3]
    const double drainable = (theta - p.fieldCapacity(k)) * c.thickness[k] - kept;  // [m]
    const double share = std::min(rest, std::max(0.0, drainable / dt));
    c.riverExfiltration[k] = share;
    rest -= share;
  };
  for (int j = ge; j < r; ++j) give(j, 0.0);
  give(r, (c.thetaSat[r] - p.fieldCapacity(r)) * std::max(0.0, zb - z[r]));
  c.riverExfiltrationTotal -= rest;
}

// Infiltration total [m/s] placed into the free pores of the layers near the
// river: below the water surface (layer s) down to the river layer r, and
// with the table at or below the river layer from r down to it first.
void shareInfiltration(const ColumnParameters& p, SoilColumn& c, int ge, int r, int s,
                       const RiverCell& river, double dt, std::vector<double>* riverTracers) {
  double rest = c.riverInfiltrationTotal;
  const auto fill = [&](int k) {
    if (rest <= 0.0) return;
    const double room = (c.thetaSat[k] - 0.5 * (c.thetaStart[k] + c.thetaIterate[k])) *
                        c.thickness[k] / dt;  // [m/s]
    const double share = std::max(0.0, std::min(rest, room));
    if (share <= 0.0) return;
    c.riverInfiltration[k] = share;
    rest -= share;
    if (riverTracers != nullptr) *riverTracers = river.tracerConcentrations;
  };
  if (ge >= r) {
    for (int k = r; k <= std::min(ge, p.nsoil); ++k) fill(k);
  }
  for (int k = r - 1; k >= s + 1; --k) fill(k);
  c.riverInfiltrationTotal -= rest;
}

}  // namespace

double riverDrainCoefficient(const ColumnParameters& p, const RiverCell& river) {
  if (p.surfaceWaterInteraction < 1) return 0.0;
  if (river.lakeFlag != 0 && river.lakeFlag != 1) return 0.0;
  if (river.lakeFlag == 1 && river.lakeCell && river.pondingStorage >= 1.0) return 0.0;
  if (river.depth <= 0.0 || river.width <= 0.0 || river.kolmation <= 0.0) return 0.0;
  return river.width * river.kolmation / p.cellsize;
}

void computeRiverExchange(const ColumnParameters& p, const ColumnCell& cell, SoilColumn& c,
                          const RiverCell& river, double dt, std::vector<double>* riverTracers) {
  if (p.surfaceWaterInteraction < 1) return;
  for (int k = 1; k <= p.nsoil; ++k) {
    c.riverInfiltration[k] = 0.0;
    c.riverExfiltration[k] = 0.0;
  }
  c.riverInfiltrationTotal = 0.0;
  c.riverExfiltrationTotal = 0.0;
  if (river.lakeFlag != 0 && river.lakeFlag != 1) return;
  if (river.lakeFlag == 1 && river.lakeCell && river.pondingStorage >= 1.0) return;
  const double d = river.depth;  // [m]
  const double w = river.width;  // [m]
  const double leakage = river.kolmation;
  if (d <= 0.0 || w <= 0.0) return;

  const int r = layerAtDepth(c, p.nsoil, d);
  const int ge = std::clamp(cell.gwLayer, 1, p.nsoil);
  const double zb = c.geodeticHead[0] - d;    // [m] river bottom
  const double zt = c.tableElevation(cell);   // [m] groundwater table
  if (zb < zt) {
    // The river takes Cr (table - bottom) at the table's mean over the step
    // as the river and the aquifer below move it together: the table never
    // falls below the river bottom within the step, and the aquifer's
    // exchange, computed from the same mean heads, does not refill what the
    // river did not take; a valley column recedes from step to step.
    DrainedColumn drained;
    drained.drain = riverDrainCoefficient(p, river);
    drained.drainLevel = zb;
    drained.storage = std::max(c.thetaSat[ge] - p.fieldCapacity(ge), kMinDrainablePores);
    drained.leakage = river.aquiferLeakage;
    drained.aquiferHead = river.aquiferHead;
    drained.aquiferStorage = river.aquiferStorage;
    c.riverExfiltrationTotal =
        drained.drain * std::max(0.0, meanDrainedHeads(drained, zt, dt).table - zb);
    shareExfiltration(p, c, std::min(ge, r), r, zb, dt);
    return;
  }
  if (river.subbasin <= 0 || p.surfaceWaterInteraction == 1) return;
  const double area = river.velocity != 0.0 ? river.discharge / river.velocity : 0.0;  // [m2]
  const double waterLevel = zb + area / w;                                   // [m]
  const double reference = ge < r ? zt : c.hydraulicHead[r];                 // [m]
  double inflow = leakage > 0.0 ? w * leakage * (waterLevel - reference) * p.cellsize : 0.0;
  inflow = std::max(0.0, inflow);  // [m3/s]
  const double allowance = river.discharge / river.substepCount - river.drawn;  // [m3/s]
  inflow = std::max(0.0, std::min(inflow, allowance));
  c.riverInfiltrationTotal = inflow / (p.cellsize * p.cellsize);  // [m/s]
  if (c.riverInfiltrationTotal <= 0.0) return;
  const int s = d - area / w <= 0.0 ? 1 : layerAtDepth(c, p.nsoil, d - area / w);
  shareInfiltration(p, c, ge, r, s, river, dt, riverTracers);
}
