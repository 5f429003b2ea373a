#pragma once
// The layered soil column of one cell as the column operations see it: the
// per-layer arrays the solver owns, the cell's scalars, and the read-only
// parameters of the run and of the cell's soil type.
//
// Layers: soil layers 1..nsoil from the surface down; with layered snow the
// snow layers 0, -1, ..., 1 - nsnow above them (layer 0 touches the soil).
// `top` is the index of the column's upper boundary: the layers present are
// top+1..nsoil (top = 0 without snow layers). Interface k lies between layers
// k and k+1; interface `top` is the upper boundary of the column.
//
// Nothing here is shared between cells: one SoilColumn per thread, reused
// from cell to cell, so a row loop can run the operations in parallel.

#include <cstddef>
#include <vector>

#include "tables/soil_type_record.h"

// Grid value of "no data".
inline constexpr double kColumnNodata = -9999.0;

// A layer counts as saturated above this share of its saturated water content.
inline constexpr double kSaturatedShare = 0.9995;
inline bool layerSaturated(double theta, double thetaSat) {
  return theta > kSaturatedShare * thetaSat;
}

// One double per layer (or interface) from `first` to `last`, zero-filled.
class LayerValues {
 public:
  LayerValues() = default;
  LayerValues(int first, int last)
      : first_(first), values_(static_cast<std::size_t>(last - first + 1), 0.0) {}
  double& operator[](int k) { return values_[static_cast<std::size_t>(k - first_)]; }
  double operator[](int k) const { return values_[static_cast<std::size_t>(k - first_)]; }
  int first() const { return first_; }
  int last() const { return first_ + static_cast<int>(values_.size()) - 1; }
  void fill(double value) { values_.assign(values_.size(), value); }
  // Element `first()` of the contiguous values.
  double* data() { return values_.data(); }
  const double* data() const { return values_.data(); }

 private:
  int first_ = 0;
  std::vector<double> values_;
};

// One table-interval hint per layer from `first` to `last` (see
// hydraulic_curve::intervalOf): where the next look-up on the layer starts,
// never what it finds.
class LayerHints {
 public:
  LayerHints() = default;
  LayerHints(int first, int last)
      : first_(first), values_(static_cast<std::size_t>(last - first + 1), 0) {}
  int& operator[](int k) { return values_[static_cast<std::size_t>(k - first_)]; }

 private:
  int first_ = 0;
  std::vector<int> values_;
};

// Read-only parameters of the run and of the cell's soil type.
struct ColumnParameters {
  const SoilTypeRecord* soil = nullptr;  // soil type of the cell (layers 1..nsoil)
  // Snow property record of the layered snow model (layer k at nsnow + k);
  // null without layered snow.
  const SoilTypeRecord* snow = nullptr;
  int nsoil = 0;  // soil layers of the column (largest layer count of all soil types)
  int nsnow = 0;  // snow layers (0 without layered snow)
  double dSEeffectiveness = 0.0;      // [-] weight of ice on the water content of snow layers
  double dSEeffectivenessSoil = 0.0;  // [-] the same for soil layers
  double dDrainageDensitiySnow = 0.0;  // [1/m] interflow drainage density of snow layers
  double kSatClay = 0.0;               // [m/s] saturated conductivity of a clay layer
  double reducedKsatPermafrost = 0.0;  // [m/s] conductivity of frozen ground under permafrost
  int surfaceWaterInteraction = 0;     // 0 none, 1 exfiltration only, >1 both ways
  bool groundwaterFlowCoupled = false;  // exchange with rivers through the groundwater model
  double cellsize = 0.0;               // [m] grid cell size

  // The table and the table index that hold layer k.
  const SoilTypeRecord& tableOf(int k) const { return k < 1 ? *snow : *soil; }
  int tableIndex(int k) const { return k < 1 ? nsnow + k : k; }

  // Soil hydraulic functions of layer k (snow layers from the snow table).
  double suction(int k, double theta) const {  // [m]
    return tableOf(k).getSuctionForTheta(tableIndex(k), theta);
  }
  // The same, with the interval hint of SoilTypeRecord::getSuctionForTheta.
  double suction(int k, double theta, int& hint) const {  // [m]
    return tableOf(k).getSuctionForTheta(tableIndex(k), theta, hint);
  }
  double relativeConductivity(int k, double theta, double limit) const {  // [-]
    return tableOf(k).getRelativeConductivityForTheta(tableIndex(k), theta, limit);
  }
  // The same look-ups on the tables of layer k, taken once for many calls.
  SuctionCurve suctionCurve(int k) const { return tableOf(k).suctionCurve(tableIndex(k)); }
  ConductivityCurve conductivityCurve(int k) const {
    return tableOf(k).conductivityCurve(tableIndex(k));
  }
  double thetaForSuction(int k, double suctionHead) const {  // [m3/m3]
    return tableOf(k).getThetaForSuction(tableIndex(k), suctionHead);
  }
  double thetaForSuction(int k, double suctionHead, int& hint) const {  // [m3/m3]
    return tableOf(k).getThetaForSuction(tableIndex(k), suctionHead, hint);
  }
  // Water content at kFieldCapacitySuction.
  double fieldCapacity(int k) const {  // [m3/m3]
    return tableOf(k).getFieldCapacity(tableIndex(k));
  }
  double ksat(int k) const { return tableOf(k).ksat[static_cast<std::size_t>(tableIndex(k))]; }
  double tableThetaSat(int k) const {
    return tableOf(k).theta_sat[static_cast<std::size_t>(tableIndex(k))];
  }
};

// The grid values of the cell that the column operations read.
struct RiverCell;

struct ColumnCell {
  const RiverCell* river = nullptr;   // the river crossing the cell; none: no exchange
  int gwLayer = 1;                    // layer holding the groundwater table ("groundwater_level")
  double groundwaterDistance = 0.0;   // [m] table elevation relative to z[0], negative below
  double permafrostThawDepth = kColumnNodata;  // [m] no data: no permafrost rule
  bool drainageGrid = false;          // the grid "drainage_depth" exists
  int drainageLevel = 0;              // layer holding the drains ("drainage_level")
  double drainageDistance = 0.0;      // [m] distance between drains
  double tangensBeta = 0.0;           // [-] slope of the cell
  double channelDensity = 0.0;        // [1/m] channel density of the cell's subbasin
  int clayLayer = -9999;              // layer with a clay lens, -9999 without
  int minLowestLayer = 1;             // lower bound of the deepest computed layer
  // [m/s] the river's exfiltration in every water sub-step of the step,
  // computed once at its start over the whole step where the river drained
  // the column then (as the aquifer computed its exchange with the column);
  // negative: the river did not drain it at the step's start.
  double riverDrain = -1.0;
  // Where the river drains the column in the step (riverDrain 0 or more)
  // the water standing saturated above the column's table at the step's
  // start: its top [m] and the layer holding it (riverTableLayer 0: none).
  // The step's drain was taken from it; the layers share it out from it.
  int riverTableLayer = 0;
  double riverTableElevation = 0.0;
  // The layer holding the table the river drained at the step's start (0:
  // not known): where it lies at or below the river's layer, the water
  // reaching that layer within the step seeps to the river in the step.
  int riverStartLayer = 0;
  // [m] that table's elevation (where riverStartLayer is 1 or more).
  double riverStartElevation = 0.0;
  // [-] free pores of the table's layer (tableFreePoresLayer) above the table
  // at the step's start, through which the river drains the table in that
  // layer: a table that rose through a nearly saturated layer's few free
  // pores gives back what raised it, not the layer's water above field
  // capacity. 0 (or another layer): the layer's drainable pores.
  double tableFreePores = 0.0;
  int tableFreePoresLayer = 0;
};

// The solver's arrays and scalars of one cell's column.
struct SoilColumn {
  SoilColumn() = default;
  // Arrays for layers (and interfaces) -nsnow..nsoil + 1, zero-filled; top
  // starts at -nsnow (all snow layers present).
  SoilColumn(int nsoil, int nsnow);

  int top = 0;  // upper boundary of the column (-nsnow with all snow layers, else 0)
  LayerValues thetaStart;         // [m3/m3] water content at the start of the sub-step
  LayerValues thetaIterate;       // [m3/m3] damped iterate of the water content
  LayerValues theta;              // [m3/m3] latest balance value
  LayerValues suctionStart;       // [m] suction of thetaStart
  LayerValues hydraulicHead;      // [m] H
  LayerValues geodeticHead;       // [m] z[k], lower boundary of layer k; z[0] the surface
  LayerValues thickness;          // [m] layer thickness dz
  LayerValues thetaSat;           // [m3/m3]
  LayerValues thetaRes;           // [m3/m3]
  LayerValues flux;               // [m/s] through interface k, positive upward
  LayerValues lateralFlux;        // [m/s] interflow and tile drainage leaving layer k
  LayerValues riverInfiltration;  // [m/s] entering layer k from a river
  LayerValues riverExfiltration;  // [m/s] leaving layer k into a river
  LayerValues ksat;               // [m/s] scratch: saturated conductivity of the joint column
  // [-] unfrozen share of the water per layer; null without heat transfer.
  const LayerValues* SE = nullptr;
  // [m3/m3] water content at field capacity of soil layers 1..nsoil, as
  // ColumnParameters::thetaForSuction gives it; null: looked up when needed.
  const LayerValues* fieldCapacity = nullptr;
  // Intervals of the latest suction and conductivity look-ups per layer.
  mutable LayerHints suctionHint;
  mutable LayerHints conductivityHint;

  double waterInput = 0.0;              // [m/s] at the surface, positive downward
  // [m] the mean of the start and iterate suctions that the latest head
  // update formed for its deepest layer; 0 before the cell's first update.
  double meanSuction = 0.0;
  double drainageFlow = 0.0;            // [m/s] tile drainage of the cell
  // [-] the drains' share of the lateral outflow of the layer that holds them,
  // so that the drainage reported is the part of that outflow which left
  double drainageShare = 0.0;
  double riverInfiltrationTotal = 0.0;  // [m/s]
  double riverExfiltrationTotal = 0.0;  // [m/s], riverTransit included
  // [m/s] aquifer water passing through the column to the river within the
  // sub-step: it enters at the bottom and leaves through the river layer
  // (riverTransitLayer) without changing any layer's water.
  double riverTransit = 0.0;
  int riverTransitLayer = 0;

  // Ice factor f_k = 1 - e (1 - SE[k]) of layer k (1 without SE).
  double iceFactor(const ColumnParameters& p, int k) const {
    if (SE == nullptr) return 1.0;
    const double e = k < 1 ? p.dSEeffectiveness : p.dSEeffectivenessSoil;
    return 1.0 - e * (1.0 - (*SE)[k]);
  }
  // The liquid part [m3/m3] of the water content `theta` of layer k: the
  // unfrozen share of it (all of it without heat transfer). Ice holds its
  // place in the pores; only the liquid water moves on.
  double liquidWater(int k, double theta) const {
    return SE == nullptr ? theta : theta * (*SE)[k];
  }
  // Elevation of the groundwater table [m].
  double tableElevation(const ColumnCell& cell) const {
    return geodeticHead[0] + cell.groundwaterDistance;
  }
};

// Deepest layer the operations reach: m = max(gwLayer + below, minLowestLayer),
// or the deepest layer exchanging water with a river where that lies lower.
int lowestActiveLayer(const ColumnParameters& p, const ColumnCell& cell, const SoilColumn& c,
                      int below);
