#pragma once
// Runoff of the soil model per subbasin: direct flow and interflow travel
// through flow-time zones (cells grouped by their travel time to the
// subbasin outlet; each step the zones move one step closer to the outlet)
// and then through one linear storage each; baseflow is the subbasin mean of
// the cells' baseflow. Their sum is the total runoff `Qg` that discharge
// routing routes through the channel network.
//
// Subbasins are numbered 1..subbasins (index 0 allocated, unused);
// components 0 (water, mm per step over the subbasin) and 1..tracers
// (concentrations). Flow-time zones are numbered 1..maxzeit of the subbasin;
// record 0 collects cells of zone number 0 and is never read.

#include <vector>

#include "core/flow_time_zone.h"

// [component][subbasin] doubles with row pointers for the double** users.
class RunoffArray {
 public:
  void allocate(int components, int subbasins);
  double** get() { return pointers_.empty() ? nullptr : pointers_.data(); }
  double* operator[](int component) { return rows_[static_cast<std::size_t>(component)].data(); }
  const double* operator[](int component) const {
    return rows_[static_cast<std::size_t>(component)].data();
  }

 private:
  std::vector<std::vector<double>> rows_;
  std::vector<double*> pointers_;
};

class SubbasinRunoff {
 public:
  using Zones = std::vector<std::vector<std::vector<FlowTimeZone>>>;  // [comp][subbasin][zone]

  // Zero-filled arrays; `maxzeit` (1..subbasins) the zone count of each
  // subbasin (at least 1).
  void allocate(int subbasins, int tracers, const std::vector<double>& zoneCounts);
  int subbasinCount() const { return subbasins_; }
  int zoneCount(int subbasin) const {
    return static_cast<int>(maxzeit[static_cast<std::size_t>(subbasin)]);
  }
  FlowTimeZone& directZone(int component, int subbasin, int zone) {
    return zoneFZT_QD[static_cast<std::size_t>(component)][static_cast<std::size_t>(subbasin)]
                     [static_cast<std::size_t>(zone)];
  }
  FlowTimeZone& interflowZone(int component, int subbasin, int zone) {
    return zoneFZT_QI[static_cast<std::size_t>(component)][static_cast<std::size_t>(subbasin)]
                     [static_cast<std::size_t>(zone)];
  }

  // Every zone moves one step closer to the outlet; the farthest is empty.
  void shiftZones();
  // A cell of `zone` (1..maxzeit; others are ignored) adds its direct flow
  // and interflow of the step [mm] with weight `area` (relative cell area),
  // of which the share `unglacierized` carries the flow.
  void addCell(int subbasin, int zone, double direct, double interflow, double area,
               double unglacierized);
  // A cell of `zone` adds what tracer `component` (1..tracers) carried out
  // of it in the step: `directLoad` and `interflowLoad` [conc x mm] with the
  // direct flow and interflow water [mm] that carried them. The tracer's
  // zones then hold flow-weighted concentrations.
  void addTracerCell(int component, int subbasin, int zone, double directLoad,
                     double directWater, double interflowLoad, double interflowWater,
                     double area, double unglacierized);
  // After `route`: the baseflow concentration of tracer `component` in the
  // subbasin, and the total runoff's concentration, mixed in proportion to
  // the routed direct flow, interflow and baseflow (0 without runoff).
  void mixTracer(int component, int subbasin, double baseflowConcentration);
  // Baseflow of a cell [mm] of one sub-step times its weight.
  void addBaseflow(int subbasin, double weightedBaseflow) {
    baseflowSum_[static_cast<std::size_t>(subbasin)] += weightedBaseflow;
  }
  // Total weight of the subbasin's cells (the divisor of the baseflow sum).
  void setCellWeight(int subbasin, double weight) {
    cellWeight_[static_cast<std::size_t>(subbasin)] = weight;
  }
  double cellWeight(int subbasin) const { return cellWeight_[static_cast<std::size_t>(subbasin)]; }

  // Zone 1 reaches the outlet: QD, QI, then the linear storages of constant
  // kelsqd / kelsqi [min] over a step of `stepMinutes`, the subbasin mean
  // baseflow QBb (never negative) and Qg = QDd + QIi + QBb (+ the glacier
  // runoff already in Qg where `hasGlacier`). Without retention (surface
  // routing retains) the storages pass their inflow through. Clears the
  // baseflow sums.
  void route(double stepMinutes, const std::vector<double>& kelsqd,
             const std::vector<double>& kelsqi, bool retention,
             const std::vector<unsigned char>& hasGlacier);

  // Water [mm] of the subbasin still held: the linear storages' content
  // (the sum of their future outflows without new inflow) and the flow in
  // zones 2..maxzeit that has not reached the outlet.
  double heldWater(int subbasin, double stepMinutes, const std::vector<double>& kelsqd,
                   const std::vector<double>& kelsqi, bool retention) const;

  std::vector<double> maxzeit;  // zones per subbasin 1..subbasins
  Zones zoneFZT_QD, zoneFZT_QI;
  RunoffArray QD, QDd, QI, QIi, QBb, Qg;

 private:
  int subbasins_ = 0;
  int tracers_ = 0;
  std::vector<double> baseflowSum_;  // [mm x weight] of the step
  std::vector<double> cellWeight_;
};
