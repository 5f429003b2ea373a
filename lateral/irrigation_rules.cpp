/*
 * Works out irrigation amounts per cell and divides the subbasins' surface-water demand between
 * reservoirs and rivers, using only its arguments. irrigationRuleAmount turns a table entry and a
 * cell's state into an amount, and largestRuleAmount gives an upper estimate for schedules and
 * refills. Once the caller has summed the amounts into request records, shareSurfaceWater derives
 * reservoir shares, withdrawals and supply ratios, and overwrites the caller's river array with
 * the ratios. From its result, surfaceWaterReduction forms one factor per subbasin and
 * lowerRiverFlowRecords lowers the discharges.
 */
#include "lateral/irrigation_rules.h"

#include <algorithm>
#include <cstddef>

#include "core/physical_constants.h"
#include "core/river_flow_record.h"

namespace {
// 1 m³/s during 1 minute over 1 km² [mm]: 0.06.
constexpr double kMmPerCubicMetrePerSecondMinuteKm2 =
    kSecondsPerMinute * kMmPerM / kSquareMetresPerSquareKm;

// Remaining requests at or below this are served [mm].
constexpr double kRequestTolerance = 1e-8;

double refillDepth(const IrrigationCellState& cell, double dayFraction) {
  return (cell.targetContent - cell.rootZoneContent) * cell.rootDepth * kMmPerM *
         dayFraction;
}

// An irrigation that runs goes on in sub-daily steps until the target
// content is reached; a daily one stops after its step.
double continueOrStop(const IrrigationCellState& cell, double stepMinutes) {
  // A cell that was idle has a previous amount of 0, so this branch cannot start an irrigation.
  if (stepMinutes < kMinutesPerDay && cell.rootZoneContent < cell.targetContent) {
    return cell.previousAmount;
  }
  return 0.0;
}
}  // namespace

double irrigationRuleAmount(const IrrigationTableEntry& entry, const IrrigationCellState& cell,
                            double stepMinutes, std::int64_t month, std::int64_t day) {
  const double f = stepMinutes / kMinutesPerDay;
  const double A = cell.previousAmount;
  switch (entry.method) {
    case kIrrigationByEtRatio:
      // The rate is computed once, when the last amount was 0, and then kept. Recomputing it each
      // step would shrink it with the deficit and slow the filling down.
      if (entry.minEtrEtp > cell.etRatio) return A == 0.0 ? refillDepth(cell, f) : A;
      return continueOrStop(cell, stepMinutes);
    case kIrrigationBySuction:
      // Start and target content form a switching band. With 0.15 and 0.25, an idle cell at 0.20
      // stays at 0, while a running one in sub-daily steps keeps its rate until 0.25.
      if (cell.rootZoneContent < cell.startContent) return A == 0.0 ? refillDepth(cell, f) : A;
      return continueOrStop(cell, stepMinutes);
    case kIrrigationFixedSchedule:
    case kIrrigationRuleSchedule:
      for (int r = 1; r <= entry.tabcnt; ++r) {
        const auto i = static_cast<std::size_t>(r);
        // The first row with the date wins, and later rows of the same date are ignored. Amounts
        // are per day: 24 mm gives 1 mm in each hourly step.
        if (entry.month[i] == month && entry.day[i] == day) return entry.amount[i] * f;
      }
      return 0.0;
    default:
      return A;
  }
}

double largestRuleAmount(const IrrigationTableEntry& entry, double targetContent,
                         double deepestRoots, double stepMinutes) {
  const double f = stepMinutes / kMinutesPerDay;
  switch (entry.method) {
    case kIrrigationFixedSchedule:
    case kIrrigationRuleSchedule: {
      double largest = 0.0;  // [mm/day]
      for (int r = 1; r <= entry.tabcnt; ++r) {
        largest = std::max(largest, entry.amount[static_cast<std::size_t>(r)]);
      }
      return largest * f;
    }
    case kIrrigationBySuction:
    case kIrrigationByEtRatio: {
      // The root zone content keeps its default of 0, which makes the deficit as large as it can
      // be. The maximum with 0 covers a negative target content.
      IrrigationCellState dry;
      dry.targetContent = targetContent;
      dry.rootDepth = deepestRoots;
      return std::max(0.0, refillDepth(dry, f));
    }
    default:
      return 0.0;
  }
}

SurfaceWaterShares shareSurfaceWater(const SurfaceWaterIrrigationRecord* request, int n,
                                     const RoutingTargetTable& targets, double* riverAvailable,
                                     const double* reservoirAvailable) {
  const auto size = static_cast<std::size_t>(n) + 1;
  SurfaceWaterShares out;
  out.reservoirShare.assign(size, 0.0);
  out.riverSupplyRatio.assign(size, 1.0);
  out.meanRequest.assign(size, 0.0);
  std::vector<double>& J = out.meanRequest;
  for (int k = 1; k <= n; ++k) {
    const auto i = static_cast<std::size_t>(k);
    J[i] = request[k].meanRequest();
    const double R = reservoirAvailable[k];
    // A request of 10 mm with 4 mm in the reservoir takes 4 mm here and leaves 6 mm to the river.
    out.reservoirShare[i] = R > 0.0 ? std::min(J[i], R) : 0.0;
  }
  // Every routing subbasin's remaining request is taken once from its river
  // and from the rivers below it, however many tributaries flow into it.
  std::vector<bool> served(size, false);
  auto targetOf = [&](int k) {
    // A subbasin outside the table counts as having no target, which ends the walk downstream.
    return static_cast<std::size_t>(k) < targets.target.size()
               ? targets.target[static_cast<std::size_t>(k)]
               : 0;
  };
  for (int j = 1; j <= n; ++j) {
    const int H = targetOf(j);
    if (H < 1 || served[static_cast<std::size_t>(H)]) continue;
    served[static_cast<std::size_t>(H)] = true;
    const auto h = static_cast<std::size_t>(H);
    const double I = std::max(0.0, std::min(riverAvailable[H], J[h] - out.reservoirShare[h]));
    out.withdrawals.push_back({H, I});
    for (int D = targetOf(H); D >= 1; D = targetOf(D)) {
      if (request[D].areaShare <= 0.0) break;
      // Depths refer to different areas, so they are converted: 2 mm over a share of 0.1 are 1 mm
      // over a share of 0.2. The target chain must end in a value below 1, or the loop would not
      // stop.
      riverAvailable[D] =
          std::max(0.0, riverAvailable[D] - I * request[H].areaShare / request[D].areaShare);
    }
  }
  for (int k = 1; k <= n; ++k) {
    const auto i = static_cast<std::size_t>(k);
    const double remaining = J[i] - out.reservoirShare[i];
    double ratio = 1.0;
    if (request[k].requestSum > 0.0 && remaining > kRequestTolerance) {
      // With 3 mm available for 6 mm remaining the ratio is 0.5. The tolerance above avoids
      // dividing by a remainder that is only rounding.
      ratio = riverAvailable[k] / remaining;
      if (ratio >= 1.0) {
        ratio = 1.0;
      } else {
        out.shortage = true;
      }
    }
    // Set whenever the reservoir alone does not cover the request. If the river supplies the rest,
    // the ratio is 1 and the reduction factor comes out as 1.
    if (J[i] > reservoirAvailable[k]) out.shortage = true;
    out.riverSupplyRatio[i] = ratio;
    riverAvailable[k] = ratio;
  }
  return out;
}

double surfaceWaterReduction(double riverRatio, double meanRequest, double reservoirShare) {
  const double J = meanRequest;
  const double M = riverRatio;
  // Avoids dividing by a zero request. Otherwise J = 10, S = 4 and M = 0.5 give (4 + 3) / 10 =
  // 0.7.
  if (!(J > 0.0)) return M;
  return (reservoirShare + M * (J - reservoirShare)) / J;
}

void lowerRiverFlowRecords(RiverFlowRecord* records, const SurfaceWaterIrrigationRecord* request,
                           const RoutingTargetTable& targets,
                           const std::vector<RiverWithdrawal>& withdrawals, double stepMinutes) {
  if (records == nullptr || !(stepMinutes > 0.0)) return;
  auto targetOf = [&](int k) {
    return static_cast<std::size_t>(k) < targets.target.size()
               ? targets.target[static_cast<std::size_t>(k)]
               : 0;
  };
  const double toMm = stepMinutes * kMmPerCubicMetrePerSecondMinuteKm2;  // [mm/(m³/s) km²]
  auto lower = [&](RiverFlowRecord& record, double discharge) {
    if (record.routingNumber == 0) return;
    record.flowm3s -= discharge;
    // Derived from the lowered discharge, so both values describe the same flow. In a daily step
    // toMm is 86.4, hence 1 m³/s over 86.4 km² is 1 mm.
    record.flow_mm[0] = record.area > 0.0 ? toMm * record.flowm3s / record.area : 0.0;
    if (record.flow_mm[0] < 0.0 || record.flowm3s < 0.0) {
      record.flow_mm[0] = 0.0;
      record.flowm3s = 0.0;
    }
  };
  for (const RiverWithdrawal& w : withdrawals) {
    const int H = w.subbasin;
    const double area = request[H].areaShare * request[0].areaShare;  // [km²]
    // Depth over the subbasin back to a discharge: 0.864 mm over 100 km² in a daily step is 1
    // m³/s.
    const double discharge = w.depth * area / toMm;                   // [m³/s]
    if (!(discharge > 0.0)) continue;
    lower(records[H], discharge);
    // A discharge needs no conversion by area, so the same value is subtracted all the way down.
    for (int D = targetOf(H); D >= 1; D = targetOf(D)) lower(records[D], discharge);
  }
}
