// Water exchange between the soil column and a river crossing the cell.

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/drained_column.h"
#include "soil/column_exchange.h"

namespace {

// Pond on a lake cell from which the lake gives the column its water [mm].
constexpr double kLakePondDepth = 1.0;
// Height [m] by which the top of the water standing saturated above the
// river layer must lie above the column's table to stand above it. Both
// follow from the same water by two routes (the standing height of a
// layer's water above field capacity, the table's height in its layer),
// which agree to a round-off of about 1e-13 m where the table stands in the
// layer above the saturated ones; a micrometre is no water a layer holds.
constexpr double kTableAgreement = 1e-6;
// Share of its saturated water content from which a layer holds up the water
// standing above it for the river: not at all at this share, wholly where it
// counts as saturated (kSaturatedShare), in proportion between the two. So
// the river's drain grows with the last per cent of a layer's water instead
// of leaping when the layer crosses the share that counts as saturated.
constexpr double kHoldingShare = 0.99;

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

// The layers' part `draw` [m/s] of the exfiltration, shared out over the
// layers from the groundwater layer ge down to the river layer r, which
// holds the river bottom zb: the table (at zt) falls from the top, each
// layer giving the water its saturated part releases down to field capacity
// (the table's layer through `tableStorage`, the free pores its table rose
// through) before the next gives any: the table's layer the part below the
// table, the river layer the part above the river bottom (the drainable pores of
// its saturated part below the bottom stay full). A layer never gives more
// than its liquid water above field capacity at the sub-step's start: the
// ice of a frozen layer stays in it, and a thawing layer gives what the
// thaw has made liquid. The water above field capacity in the table's
// layer above the table stays there. What the layers cannot give is taken
// off the total.
void shareExfiltration(const ColumnParameters& p, SoilColumn& c, int ge, int r, double zt,
                       double zb, double dt, double draw, double tableStorage) {
  const LayerValues& z = c.geodeticHead;
  double rest = std::max(0.0, draw);
  for (int k = ge; k <= r; ++k) {
    const double fc = p.fieldCapacity(k);
    const double top = k == ge ? std::min(zt, z[k - 1]) : z[k - 1];  // [m]
    const double bottom = k == r ? std::max(zb, z[k]) : z[k];         // [m]
    const double kept = k == r ? (c.thetaSat[k] - fc) * std::max(0.0, zb - z[k]) : 0.0;  // [m]
    const double pores = k == ge ? tableStorage : c.thetaSat[k] - fc;  // [m3/m3]
    const double released = pores * std::max(0.0, top - bottom);      // [m]
    const double above = (c.liquidWater(k, c.thetaStart[k]) - fc) * c.thickness[k] - kept;  // [m]
    const double share = std::min(rest, std::max(0.0, std::min(released, above) / dt));
    c.riverExfiltration[k] = share;
    rest -= share;
  }
  c.riverExfiltrationTotal -= rest;
}

// Free pores [-] of the table's layer ge that the table falls through: those
// its rise filled (cell.tableFreePores), never more than its drainable pores.
double tablePores(const ColumnParameters& p, const ColumnCell& cell, const SoilColumn& c, int ge) {
  const double drainable = tableStorageCoefficient(c.thetaSat[ge], p.fieldCapacity(ge));
  const bool known = cell.tableFreePores > 0.0 && cell.tableFreePoresLayer == ge;
  return known ? std::min(drainable, cell.tableFreePores) : drainable;
}

// Storage coefficient [-] of the column between the table at zt and the
// river bottom zb [m]: the free pores of the table's part of its layer ge and
// the drainable pores of the layers below it, weighted by their heights.
double riverTableStorage(const ColumnParameters& p, const ColumnCell& cell, const SoilColumn& c,
                         int ge, double zt, double zb) {
  const LayerValues& z = c.geodeticHead;
  const double height = zt - zb;  // [m]
  if (height <= 0.0) return tablePores(p, cell, c, ge);
  double water = tablePores(p, cell, c, ge) * std::max(0.0, zt - std::max(z[ge], zb));  // [m]
  for (int k = ge + 1; k <= p.nsoil && z[k - 1] > zb; ++k) {
    water += tableStorageCoefficient(c.thetaSat[k], p.fieldCapacity(k)) *
             (std::min(zt, z[k - 1]) - std::max(z[k], zb));
  }
  return std::max(kMinTableStorage, water / height);
}

// Cr (h - zb) at the table's mean over dt [m/s]: the table in layer ge at zt
// [m] with the storage of the column down to the level zb it drains to
// (riverTableStorage), the aquifer's exchange within its head limit.
double drainAtMeanTable(const ColumnParameters& p, const ColumnCell& cell, const SoilColumn& c,
                        const RiverCell& river, int ge, double zt, double zb, double dt) {
  DrainedColumn drained;
  drained.drain = riverDrainCoefficient(p, river);
  drained.drainLevel = zb;
  drained.storage = riverTableStorage(p, cell, c, ge, zt, zb);
  drained.leakage = river.aquiferLeakage;
  drained.aquiferHead = river.aquiferHead;
  drained.aquiferStorage = river.aquiferStorage;
  drained.headLimit = kExchangeHeadLimit;
  return drained.drain * std::max(0.0, meanDrainedHeads(drained, zt, dt).table - zb);
}

// The river can exchange water with the column. A lake's water on the cell
// does not switch the exchange off: it sets the level the river drains the
// column to (riverDrainLevel), so that the column gives its river water
// as soon as, and as far as, its table stands above the lake.
bool exchangesWithRiver(const ColumnParameters& p, const RiverCell& river) {
  if (p.surfaceWaterInteraction < 1) return false;
  if (river.lakeFlag != 0 && river.lakeFlag != 1) return false;
  return river.depth > 0.0 && river.width > 0.0;
}

// A lake cell holding a pond of 1 mm or more takes the lake's water through
// its surface, not from the river under the lake.
bool underLakeWater(const RiverCell& river) {
  return river.lakeFlag == 1 && river.lakeCell && river.pondingStorage >= kLakePondDepth;
}

struct RiverTable {
  int layer = 1;
  double elevation = 0.0;  // [m]
};

// Height [m] above its bottom at which a table in layer k stands with the
// layer's liquid water above field capacity in its drainable pores (water
// content `theta` [m3/m3]): at the bottom at field capacity, at the top
// saturated.
double standingHeight(const ColumnParameters& p, const SoilColumn& c, int k, double theta) {
  const double fc = p.fieldCapacity(k);
  return std::clamp((c.liquidWater(k, theta) - fc) / tableStorageCoefficient(c.thetaSat[k], fc),
                    0.0, 1.0) *
         c.thickness[k];
}

// Share [0, 1] of the water standing above layer k that the layer holds up
// (water content `theta` [m3/m3], its liquid part counting): all of it where
// the layer counts as saturated, none up to kHoldingShare of its saturated
// water content, in proportion between the two.
double heldShare(const SoilColumn& c, int k, double theta) {
  const double liquid = c.liquidWater(k, theta);
  if (layerSaturated(liquid, c.thetaSat[k])) return 1.0;
  return std::clamp((liquid / c.thetaSat[k] - kHoldingShare) / (kSaturatedShare - kHoldingShare),
                    0.0, 1.0);
}

// Top [m] of the water that layers 1..last hold standing from the bottom of
// layer `last` up (content(k): the water content of layer k [m3/m3]): each
// layer's water stands in it as a table would (standingHeight), and the
// water standing above it counts as far as the layer holds it up
// (heldShare): through saturated layers up to the top of the saturated ones
// and the water the layer above them holds, through a layer short of
// saturation by the share it holds. The ground for a column saturated to
// it, and for last < 1.
template <class Content>
double heldTop(const ColumnParameters& p, const SoilColumn& c, int last, Content content) {
  const LayerValues& z = c.geodeticHead;
  double top = z[0];  // [m]
  for (int k = 1; k <= last; ++k) {
    const double theta = content(k);
    const double own = z[k] + standingHeight(p, c, k, theta);  // [m]
    top = own + heldShare(c, k, theta) * (top - own);
  }
  return top;
}

// The layer holding the elevation `elevation` [m]: the first soil layer
// whose lower boundary lies below it (nsoil at most).
int layerHolding(const ColumnParameters& p, const SoilColumn& c, double elevation) {
  int k = 1;
  while (k < p.nsoil && c.geodeticHead[k] >= elevation) ++k;
  return k;
}

// The table `table` as high as the liquid water holds it above the level
// `drainLevel` [m] the river drains the column to: the liquid water above
// field capacity of the saturated layers between the two, filling their
// drainable pores from that level up. Ice holds its place in the pores and
// never drains: each layer's part below the table stands lower by the
// height its ice would fill of its drainable pores (the whole part where
// the ice leaves no liquid water above field capacity), so a frozen bank
// gives its river nothing of the water its ice holds, however high ice and
// water together fill the column, and a thawing one gives what the thaw
// has made liquid. Without ice the table stands where it is.
RiverTable belowTheIce(const ColumnParameters& p, const SoilColumn& c, const LayerValues& theta,
                       RiverTable table, double drainLevel) {
  if (c.SE == nullptr) return table;
  const LayerValues& z = c.geodeticHead;
  double lowered = 0.0;  // [m]
  for (int k = table.layer; k <= p.nsoil && z[k - 1] > drainLevel; ++k) {
    const double part = std::min(table.elevation, z[k - 1]) - std::max(z[k], drainLevel);  // [m]
    const double ice = theta[k] - c.liquidWater(k, theta[k]);  // [m3/m3]
    if (!(part > 0.0) || !(ice > 0.0)) continue;
    const double pores = tableStorageCoefficient(c.thetaSat[k], p.fieldCapacity(k));  // [-]
    lowered += part * std::min(1.0, ice / pores);
  }
  if (!(lowered > 0.0)) return table;
  table.elevation -= lowered;
  while (table.layer < p.nsoil && table.elevation <= z[table.layer]) ++table.layer;
  return table;
}

// The table the river drains [m] and the layer holding it: the column's
// table, or, where the water stands saturated from the river layer r up
// above that table, the top of that water: the upper boundary of its
// highest saturated layer, and within the layer above, which holds water
// above field capacity, as high as a table in that layer stands with that
// water (a layer a hair short of saturation holds its table near its top,
// not at its bottom). A layer short of saturation by less than
// kHoldingShare holds up part of the water above it (heldTop): where it is
// the river layer, the river's table rises from the column's towards the
// top of the water above by the share it holds, so that a river layer just
// short of saturation gives its river nearly the day a saturated one gives,
// not a third of it. A table rises in a sub-step only within its own
// layer, and a lake's pond soaks a cell's column from above while the table
// below stays in a layer not yet full: the river drains the water that
// stands above its bottom, wherever the table was last put. Only liquid
// water counts: a layer full of ice and water is no saturated layer, and
// the column's table stands as high as the liquid water holds it above the
// drain level `drainLevel` [m] (belowTheIce), unless `liquidTable` is
// false: then the column's table stands where ice and water fill the
// column, as the aquifer sees it. `theta` are the contents of the
// (sub-)step's start.
RiverTable riverTable(const ColumnParameters& p, const ColumnCell& cell, const SoilColumn& c,
                      const LayerValues& theta, int r, double drainLevel, bool liquidTable = true) {
  const RiverTable column{std::clamp(cell.gwLayer, 1, p.nsoil), c.tableElevation(cell)};
  RiverTable table = liquidTable ? belowTheIce(p, c, theta, column, drainLevel) : column;
  if (r < 1 || r > p.nsoil) return table;
  const double held = heldShare(c, r, theta[r]);
  if (!(held > 0.0)) return table;
  const double above = heldTop(p, c, r - 1, [&](int k) { return theta[k]; });  // [m]
  const double top = table.elevation + held * (above - table.elevation);      // [m]
  if (top > table.elevation) table = {layerHolding(p, c, top), top};
  return table;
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

// Exfiltration [m/s] over a step of dt from the water the river layer r
// holds above field capacity above the river bottom (above the river's water
// surface where the river can infiltrate), where the table stands
// in that layer or below it (ge >= r). The water stands in the layer as a
// table would (at the layer's bottom at field capacity, at its top at
// saturation), and it reaches the river as far as the layer below holds it
// up: from none with that layer at field capacity to all of it with that
// layer full, as the table's height within its layer (linear in its water)
// rises to the layer's top. It seeps through the bed at the bed's rate
// coefficient times the layer's relative conductivity and drains as a
// linear store of the layer's drainable pores over the step. Water contents
// are the means of the sub-step's start and the iteration's latest values,
// so that water reaching the layer within the step leaves in that step;
// only their liquid part stands in the pores, the ice stays.
//
// So the exchange grows and falls with the water as it comes, from the
// aquifer below or from the rain above: without it, nothing left the river
// layer until the layer below had filled whole and the table leapt through
// the wet river layer, which the river then emptied in a day. The water
// standing above the river layer counts as far as the layer holds it up
// (heldTop), and drains with the drainable pores it stands in: a storm that
// fills the column above the river bottom within the step reaches the river
// within it, where the river drained a table at or below its layer at the
// step's start (ge, the layer of that table), not all of it on the next
// day. `top` receives the top [m] of the water.
double drainAboveLowTable(const ColumnParameters& p, const SoilColumn& c, const RiverCell& river,
                          int ge, int r, double dt, double& top) {
  top = 0.0;
  if (ge < r || r < 1 || r >= p.nsoil) return 0.0;
  const LayerValues& z = c.geodeticHead;
  // [m] the river bottom, or the river's water surface where the river can
  // give the column water: below it the river infiltrates instead.
  double level = z[0] - river.depth;
  if (river.subbasin > 0 && p.surfaceWaterInteraction >= 2 && river.velocity != 0.0) {
    level += river.discharge / river.velocity / river.width;
  }
  level = std::max(level, riverDrainLevel(c, river));
  const auto mean = [&](int k) { return 0.5 * (c.thetaStart[k] + c.thetaIterate[k]); };
  const auto filled = [&](int k) {  // [-] share of the drainable pores holding liquid water
    const double fc = p.fieldCapacity(k);
    return std::clamp((c.liquidWater(k, mean(k)) - fc) / tableStorageCoefficient(c.thetaSat[k], fc),
                      0.0, 1.0);
  };
  const double pores = tableStorageCoefficient(c.thetaSat[r], p.fieldCapacity(r));  // [-]
  const double bottom = std::max(level, z[r]);                                       // [m]
  top = z[r] + filled(r) * c.thickness[r];                                           // [m]
  const double held = heldShare(c, r, mean(r));
  if (held > 0.0) top += held * (heldTop(p, c, r - 1, mean) - top);
  const double height = std::max(0.0, top - bottom);  // [m]
  const double head = filled(r + 1) * height;         // [m]
  // The drainable pores between the bottom and the top of the water.
  double storage = pores;  // [-]
  if (top > z[r - 1] && height > 0.0) {
    double water = pores * std::max(0.0, z[r - 1] - bottom);  // [m]
    for (int k = r - 1; k >= 1 && z[k] < top; --k) {
      water += tableStorageCoefficient(c.thetaSat[k], p.fieldCapacity(k)) *
               (std::min(top, z[k - 1]) - z[k]);
    }
    storage = std::max(kMinTableStorage, water / height);
  }
  const double relative =
      p.conductivityCurve(r).at(mean(r), c.iceFactor(p, r), c.conductivityHint[r]);  // [-]
  const double drain = relative * riverDrainCoefficient(p, river);                   // [1/s]
  if (!(head > 0.0) || !(drain > 0.0)) return 0.0;
  DrainedColumn store;
  store.drain = drain;
  store.storage = storage;
  return drain * meanDrainedHeads(store, head, dt).table;
}

// The step's drain [m/s] of the table the river drains at the step's start
// (riverTable of the column's contents), negative below the drain level.
double drainOfStepFrom(const ColumnParameters& p, const ColumnCell& cell, const SoilColumn& c,
                       const RiverCell& river, const RiverTable& table, double stepSeconds) {
  const double zb = riverDrainLevel(c, river);  // [m] drain level
  // A table at the drain level (where the river left it) drains as far as
  // the aquifer lifts it within the step.
  if (table.elevation < zb) return -1.0;
  return drainAtMeanTable(p, cell, c, river, table.layer, table.elevation, zb, stepSeconds);
}

// The table the river drains over the step. Over an aquifer, which
// computes its exchange of the step from the same mean heads, it is the
// column's table where ice and water fill it, the table the aquifer
// exchanges with, so that the water the aquifer gives the column for its
// river reaches the river (c.riverTransit). The layers still give only
// their liquid water (shareExfiltration), and a saturated layer counts by
// its liquid water. Drained from the table its liquid water held, lower in
// a frozen bank, the river took less than the aquifer gave for it; the
// rest filled the few pores the ice left, the column stood full to the
// ground, the aquifer gave less the next step and the river drained it
// again: a frozen bank over a full aquifer swung between the two from step
// to step. Without an aquifer the table is the one the liquid water holds.
RiverTable riverTableAtStart(const ColumnParameters& p, const ColumnCell& cell,
                             const SoilColumn& c, const RiverCell& river) {
  const bool overAnAquifer = river.aquiferLeakage > 0.0;
  return riverTable(p, cell, c, c.theta, layerAtDepth(c, p.nsoil, river.depth),
                    riverDrainLevel(c, river), !overAnAquifer);
}

}  // namespace

double riverDrainLevel(const SoilColumn& c, const RiverCell& river) {
  const double bottom = c.geodeticHead[0] - river.depth;  // [m]
  // The river inside a lake stands at the lake's surface: a column the lake
  // has just left drains down to the lake as the lake falls, not in one go
  // down to the river bottom below the lake's water.
  if (river.lakeCell && river.lakeLevelKnown && river.lakeLevel > bottom) return river.lakeLevel;
  return bottom;
}

double riverDrainCoefficient(const ColumnParameters& p, const RiverCell& river) {
  if (!exchangesWithRiver(p, river) || river.kolmation <= 0.0) return 0.0;
  return river.width * river.kolmation / p.cellsize;
}

double riverDrainTime(const ColumnParameters& p, const SoilColumn& c, const RiverCell& river) {
  const double drain = riverDrainCoefficient(p, river);  // [1/s]
  if (!(drain > 0.0)) return std::numeric_limits<double>::infinity();
  const int r = layerAtDepth(c, p.nsoil, river.depth);
  return tableStorageCoefficient(c.thetaSat[r], p.fieldCapacity(r)) / drain;
}

void startRiverStep(const ColumnParameters& p, ColumnCell& cell, const SoilColumn& c,
                    const RiverCell& river, double stepSeconds) {
  cell.riverDrain = -1.0;
  cell.riverTableLayer = 0;
  cell.riverStartLayer = 0;
  if (!exchangesWithRiver(p, river)) return;
  const RiverTable table = riverTableAtStart(p, cell, c, river);
  cell.riverStartLayer = table.layer;
  cell.riverStartElevation = table.elevation;
  cell.riverDrain = drainOfStepFrom(p, cell, c, river, table, stepSeconds);
  if (cell.riverDrain < 0.0) return;
  if (table.elevation > c.tableElevation(cell) + kTableAgreement) {
    cell.riverTableLayer = table.layer;
    cell.riverTableElevation = table.elevation;
  }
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
  if (!exchangesWithRiver(p, river)) return;
  const double d = river.depth;  // [m]
  const double w = river.width;  // [m]
  const double leakage = river.kolmation;

  const int r = layerAtDepth(c, p.nsoil, d);
  const RiverTable now = riverTable(p, cell, c, c.thetaStart, r, riverDrainLevel(c, river));
  RiverTable table = now;
  // Where the river drains the step from saturated water above the table,
  // the layers give it from the top of that water, though the roots and
  // the aquifer have since drawn on it.
  if (cell.riverDrain >= 0.0 && cell.riverTableLayer >= 1 &&
      cell.riverTableElevation > table.elevation) {
    table = {cell.riverTableLayer, cell.riverTableElevation};
  }
  // Where water enters the column from above in a sub-step of a step the
  // river drains from the table of its start, the rise of the table that
  // water has raised above that table drains on top of the step's rate, as
  // much more as the risen table drains faster than that table over the
  // sub-step: a storm over a table above the river layer reaches the river
  // on its day. The step's rate alone held the rain of the step back for
  // the next day, which the river then took whole. Where the table stood
  // in the river layer or below it, the river layer's seepage takes the
  // step's water as it comes (drainAboveLowTable).
  double rising = -1.0;  // [m/s]
  const double level = riverDrainLevel(c, river);  // [m]
  if (cell.riverDrain >= 0.0 && cell.riverStartLayer >= 1 && cell.riverStartLayer < r &&
      c.waterInput > 0.0 && now.elevation > cell.riverStartElevation) {
    const double risen = drainAtMeanTable(p, cell, c, river, now.layer, now.elevation, level, dt);
    const double start = drainAtMeanTable(p, cell, c, river, cell.riverStartLayer,
                                          std::max(cell.riverStartElevation, level), level, dt);
    if (risen > start) {
      rising = cell.riverDrain + (risen - start);
      if (now.elevation > table.elevation) table = now;
    }
  }
  const int ge = table.layer;
  const double zb = c.geodeticHead[0] - d;  // [m] river bottom
  const double zt = table.elevation;        // [m] groundwater table
  // The level the river drains the column down to and the layer holding it:
  // the river bottom, or the lake's surface where the lake stands above it.
  // A table between the two stands below the lake: it gives nothing.
  const double zd = riverDrainLevel(c, river);  // [m]
  const int rd = zd > zb ? layerAtDepth(c, p.nsoil, c.geodeticHead[0] - zd) : r;
  const bool drained = cell.riverDrain > 0.0 || zd < zt;
  double fromTable = 0.0;  // [m/s]
  if (drained) {
    fromTable = cell.riverDrain >= 0.0 ? cell.riverDrain
                                       : drainAtMeanTable(p, cell, c, river, ge, zt, zd, dt);
    fromTable = std::max(fromTable, rising);
  }
  // The river takes the greater of the drain of the table and the seepage
  // of the river layer's water, so that the exchange passes from one to the
  // other without a step where the table crosses the river bottom.
  // The water reaching the river layer within the step seeps to the river
  // where the step's drain was taken from a table at or below that layer.
  const int startLayer = cell.riverStartLayer >= 1 ? cell.riverStartLayer : ge;
  double top = 0.0;  // [m] of the water standing above the river bottom
  const double seepage = drainAboveLowTable(p, c, river, startLayer, r, dt, top);  // [m/s]
  if (fromTable > 0.0 && fromTable >= seepage) {
    // Where the river drained the column at the step's start it takes the
    // rate of the whole step in every sub-step, as the aquifer gives the
    // column its exchange of the step in every one: both follow the mean
    // heads of the step, so that the column fills or drains by the
    // difference of the two, and the aquifer's water that passes on to the
    // river (c.riverTransit) never fills layers for the river to empty.
    c.riverExfiltrationTotal = fromTable;
    c.riverTransitLayer = r;
    shareExfiltration(p, c, std::min(ge, rd), rd, zt, zd, dt,
                      c.riverExfiltrationTotal - c.riverTransit,
                      tablePores(p, cell, c, ge));
    return;
  }
  if (seepage > 0.0) {
    // The aquifer's water in transit is part of it; the river layer and the
    // water standing above it give the rest, from its top down.
    c.riverExfiltrationTotal = seepage;
    c.riverTransitLayer = r;
    const LayerValues& z = c.geodeticHead;
    const int t = top > z[r - 1] ? layerHolding(p, c, top) : r;
    shareExfiltration(p, c, t, r, std::max(top, z[r - 1]), zd, dt, seepage - c.riverTransit,
                      tableStorageCoefficient(c.thetaSat[t], p.fieldCapacity(t)));
    return;
  }
  if (drained) return;
  if (river.subbasin <= 0 || p.surfaceWaterInteraction == 1 || underLakeWater(river)) return;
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
