#pragma once
// The rules of irrigation as functions of plain values: how much a cell
// receives by its entry of the irrigation table, and how the subbasins'
// surface-water requests are shared between reservoirs and rivers.

#include <cstdint>
#include <vector>

#include "core/irrigation_exchange.h"
#include "core/irrigation_table.h"

// What the rules read of one cell.
struct IrrigationCellState {
  double previousAmount = 0.0;  // amount of the last step [mm per step]
  double rootZoneContent = 0.0;  // "SB_1_grid" [-]
  double startContent = 0.0;     // "SBLOW_grid": irrigation starts below it [-]
  double targetContent = 0.0;    // "SBHIGH_grid": irrigation fills up to it [-]
  double rootDepth = 0.0;        // [m]
  double etRatio = 0.0;          // ETR/ETP of the cell [-]
};

// The cell's amount of the step [mm per step] by `entry`'s method, with
// `stepMinutes` the time step and (month, day) the step's date. An
// irrigation started by methods 3 and 4 keeps its rate in sub-daily steps
// until the root zone reaches the target content.
double irrigationRuleAmount(const IrrigationTableEntry& entry, const IrrigationCellState& cell,
                            double stepMinutes, std::int64_t month, std::int64_t day);

// The most `entry` can give a cell in one step [mm per step]: a schedule's
// largest amount of a day over the step; a refill of the root zone (methods
// 3 and 4, which keep their rate in sub-daily steps) at most the water
// that fills roots of `deepestRoots` [m] from dry to `targetContent` [-].
double largestRuleAmount(const IrrigationTableEntry& entry, double targetContent,
                         double deepestRoots, double stepMinutes);

struct RiverFlowRecord;

// Irrigation water taken from the river of routing subbasin `subbasin` and
// the rivers below it in one step [mm over that subbasin].
struct RiverWithdrawal {
  int subbasin = 0;
  double depth = 0.0;
};

// How the surface-water requests of one step are served. Inputs per
// subbasin 1..n; `riverAvailable` is what routing left as available river
// water [mm over the subbasin] and becomes the supply ratio.
struct SurfaceWaterShares {
  std::vector<double> reservoirShare;  // [mm over the subbasin]
  std::vector<double> riverSupplyRatio;  // [-] 0..1
  std::vector<double> meanRequest;     // J, mean request [mm over the subbasin]
  std::vector<RiverWithdrawal> withdrawals;  // in the order they were taken
  bool shortage = false;               // some request cannot be served in full
};

// Shares the requests (`request`, records 0..n) between reservoirs and
// rivers: reservoirs first, then every routing subbasin's remaining request
// is taken from its river and from the rivers below it (`riverAvailable`
// lowered there), each routing subbasin once; then the supply ratios.
// `riverAvailable` and `reservoirAvailable` are arrays over 0..n.
SurfaceWaterShares shareSurfaceWater(const SurfaceWaterIrrigationRecord* request, int n,
                                     const RoutingTargetTable& targets, double* riverAvailable,
                                     const double* reservoirAvailable);

// Factor on a surface-water cell's amount when requests cannot be served in
// full: (S + M (J - S)) / J with the subbasin's mean request J, the
// reservoir share S and the river ratio M, so that the cells get on average
// what the reservoir and the river give (M without a request).
double surfaceWaterReduction(double riverRatio, double meanRequest, double reservoirShare);

// Lowers the river-flow records (`records`, null: nothing) by the
// withdrawals: the discharge of the routing subbasin and of every
// subbasin below it by the withdrawn volume per step, each record's routed
// water flow following its discharge; none goes below 0. Only records that
// routing writes (block number not 0) are lowered. `request` gives the area
// shares (record 0: the basin area [km²]); `stepMinutes` is the time step.
void lowerRiverFlowRecords(RiverFlowRecord* records, const SurfaceWaterIrrigationRecord* request,
                           const RoutingTargetTable& targets,
                           const std::vector<RiverWithdrawal>& withdrawals, double stepMinutes);
