// Irrigation water taken from the rivers and reservoirs: the target table of
// the network, the arrays of water available for irrigation, and the
// withdrawal of each subbasin's surface-water request from its river or its
// reservoir during the routing step.

#include <algorithm>
#include <cstddef>
#include <utility>

#include "core/irrigation_exchange.h"
#include "core/physical_constants.h"
#include "routing/reservoir.h"
#include "routing/routing_model.h"

namespace {
// Cubic metres in one millimetre over one square kilometre [m³/(mm·km²)].
constexpr double kM3PerMmKm2 = kMPerKm * kMPerKm / kMmPerM;

// Takes `amount` [mm per step] from each of the sub-intervals 1..count of the
// water flow at position p, but never more than a sub-interval carries, so
// that no flow goes below 0; returns the mean over the sub-intervals of what
// they lacked (exactly 0 when every one gave the amount).
double takeFromSubintervals(SubintervalArrays& flow, std::size_t p, int count, double amount) {
  if (!(amount > 0.0)) return 0.0;
  double lacking = 0.0;
  for (int i = 1; i <= count; ++i) {
    double& q = flow[0][static_cast<std::size_t>(i)][p];
    const double removed = std::min(std::max(q, 0.0), amount);
    q -= removed;
    lacking += amount - removed;
  }
  return lacking / count;
}
}  // namespace

void abflussmodellklasse::buildRoutingTarget() {
  const auto positions = static_cast<std::size_t>(zoneCount) + 1;
  routingTarget.tributaryList.assign(2 * static_cast<std::size_t>(zoneCount) + 1, 0);
  routingTarget.target.assign(positions, 0);
  routingTarget.block.assign(positions, 0);
  std::size_t next = 1;
  auto append = [&](int index, int routingSubbasin) {
    if (index < 1 || next >= routingTarget.tributaryList.size()) return;
    routingTarget.tributaryList[next++] = index;
    routingTarget.target[static_cast<std::size_t>(index)] = routingSubbasin;
  };
  for (std::size_t k = 1; k < routingBlocks.size(); ++k) {
    const routingclass& block = *routingBlocks[k];
    routingTarget.block[static_cast<std::size_t>(block.position)] = static_cast<int>(k);
    for (int j = 1; j <= block.setup.olCount + block.setup.sumtribCount; ++j) {
      const auto c = static_cast<std::size_t>(j);
      append(block.positionOfCode(block.channelCode[c]), block.position);
      if (block.isSumtribChannel(j)) {
        for (int code : block.joinedCodes[c]) append(block.positionOfCode(code), block.position);
      }
    }
  }
  drainedInto.assign(positions, false);
  for (std::size_t p = 1; p < positions; ++p) {
    const int target = routingTarget.target[p];
    if (target > 0) drainedInto[static_cast<std::size_t>(target)] = true;
  }
  const std::size_t components = static_cast<std::size_t>(tracerCount) + 1;
  maxirrig.assign(components, std::vector<double>(positions, 0.0));
  maxirrigFromReservoirs.assign(components, std::vector<double>(positions, 0.0));
  riverIrrigationDebt.assign(positions, 0.0);
  maxirrigRows.clear();
  maxirrigFromReservoirsRows.clear();
  for (std::size_t c = 0; c < components; ++c) {
    maxirrigRows.push_back(maxirrig[c].data());
    maxirrigFromReservoirsRows.push_back(maxirrigFromReservoirs[c].data());
  }
}

double** abflussmodellklasse::getMaxIrrig() const {
  return flowControl > 0 && !maxirrigRows.empty() ? const_cast<double**>(maxirrigRows.data())
                                                   : nullptr;
}

double** abflussmodellklasse::getMaxIrrigFromReservoirs() const {
  return flowControl > 0 && !maxirrigFromReservoirsRows.empty()
             ? const_cast<double**>(maxirrigFromReservoirsRows.data())
             : nullptr;
}

RoutingTargetTable* abflussmodellklasse::getRoutingTarget() const {
  return flowControl > 0 && !routingTarget.target.empty()
             ? const_cast<RoutingTargetTable*>(&routingTarget)
             : nullptr;
}

double* abflussmodellklasse::getAbfrel() const {
  return flowControl > 0 && !abfrel.relativeArea.empty()
             ? const_cast<double*>(abfrel.relativeArea.data())
             : nullptr;
}

void abflussmodellklasse::linkIrrigationRequest(SurfaceWaterIrrigationRecord* request,
                                                std::vector<double> largestClaims) {
  irrigationRequest = request;
  largestRiverClaims = std::move(largestClaims);
  for (std::size_t k = 1; k < routingBlocks.size(); ++k) {
    routingBlocks[k]->irrigationRequest = request;
    routingBlocks[k]->maxirrig = request != nullptr ? &maxirrig : nullptr;
    routingBlocks[k]->maxirrigFromReservoirs =
        request != nullptr ? &maxirrigFromReservoirs : nullptr;
    routingBlocks[k]->blockOfPosition = request != nullptr ? &routingTarget.block : nullptr;
    routingBlocks[k]->riverIrrigationDebt = request != nullptr ? &riverIrrigationDebt : nullptr;
  }
}

// What a river can owe. A step claims from the river of position p its
// request and what it owed; each of the step's S sub-intervals gives at
// most what it carries, and the debt is what they lacked on average. The
// request is held within what the river offered, which is what it carried
// in the step before beyond its debt, and within the largest claim c of a
// step (largestRiverClaims, in the units of the position's flow). Under
// these two rules a debt D and an offer O never exceed D + min(c, O) <= S c
// after any step: a claim the first sub-interval carried in full leaves at
// most (S - 1)/S of it owed, and one it did not carry leaves no offer
// beyond what it carried. So no river owes more than S claims of a step;
// a river whose sub-intervals flow alike (a tributary's) owes at most one.
// A routing subbasin's own request is taken at its outlet, over the
// subbasin's share g of the basin and the position's accumulated share a
// with the block's area factor F; a block ending in a reservoir is served
// by the reservoir and its river owes nothing.
double abflussmodellklasse::largestRiverDebt(std::size_t p) const {
  if (p >= largestRiverClaims.size() || irrigationRequest == nullptr) return 0.0;
  double claim = largestRiverClaims[p];  // [mm per step over the subbasin]
  const int block = p < routingTarget.block.size() ? routingTarget.block[p] : 0;
  if (block > 0) {
    const routingclass& outlet = *routingBlocks[static_cast<std::size_t>(block)];
    const double g = irrigationRequest[p].areaShare;
    const double a = p < abfrel.relativeArea.size() ? abfrel.relativeArea[p] : 0.0;
    if (outlet.reservoirs.size() > 1 || !(g > 0.0) || !(a > 0.0)) return 0.0;
    claim *= g / a * outlet.setup.tgAreaFactor;
  }
  return timeIntervalSplitting * claim;
}

void abflussmodellklasse::prepareIrrigationRequests() {
  if (irrigationRequest == nullptr) return;
  for (auto& component : maxirrig) std::fill(component.begin(), component.end(), 0.0);
  for (int i = 1; i <= zoneCount; ++i) {
    SurfaceWaterIrrigationRecord& r = irrigationRequest[i];
    r.requestSum = std::max(0.0, r.meanRequest() - maxirrigFromReservoirs[0][static_cast<std::size_t>(i)]);
  }
}

void abflussmodellklasse::passRequestsDownstream() {
  if (irrigationRequest == nullptr) return;
  const auto& list = routingTarget.tributaryList;
  for (std::size_t j = 1; j < list.size() && list[j] > 0; ++j) {
    const int idx = list[j];
    // A tributary that is no routing subbasin passes nothing: its block took
    // its request from its own river before the channel, so the rivers below
    // already carry less, and irrigation's next step withdraws nothing for it
    // below. Adding its request would offer that water twice.
    if (routingTarget.block[static_cast<std::size_t>(idx)] <= 0) continue;
    // Irrigation's next step takes the withdrawal of a routing subbasin off
    // the rivers below it only where other subbasins drain into it (it walks
    // down from the targets). The request of one without tributaries left
    // its river before it flowed on, so the rivers below already carry less:
    // passing it on would offer them water they do not hold, which their
    // cells would receive and their rivers owe for as long as they run dry.
    if (!drainedInto[static_cast<std::size_t>(idx)]) continue;
    const double C = std::max(0.0, irrigationRequest[idx].requestSum);
    for (int d = routingTarget.target[static_cast<std::size_t>(idx)]; d > 0;
         d = routingTarget.target[static_cast<std::size_t>(d)]) {
      if (irrigationRequest[d].areaShare > 0.0) {
        maxirrig[0][static_cast<std::size_t>(d)] +=
            C * irrigationRequest[idx].areaShare / irrigationRequest[d].areaShare;
      }
    }
  }
}

bool routingclass::irrigationActive(std::int64_t month) const {
  return irrigationRequest != nullptr && maxirrig != nullptr && month >= 1;
}

void routingclass::irrigateTributaries() {
  SubintervalArrays& flow = *subintervalFlow;
  ComponentArrays& routed = *routedFlow;
  ComponentArrays& available = *maxirrig;
  for (int j = 1; j <= setup.olCount + setup.sumtribCount; ++j) {
    const auto c = static_cast<std::size_t>(j);
    std::vector<int> codes;
    if (isSumtribChannel(j)) codes = joinedCodes[c];
    codes.push_back(channelCode[c]);
    for (int code : codes) {
      const auto p = static_cast<std::size_t>(positionOfCode(code));
      // A routing subbasin was served at its own outlet, routed before.
      if (blockOfPosition != nullptr && p < blockOfPosition->size() && (*blockOfPosition)[p] > 0) {
        continue;
      }
      if (available[0][p] != 0.0) continue;  // served already in this step
      // The cells received the request in this step; with what is still
      // owed it is taken from the river before its channel, no sub-interval
      // giving more than it carries. The river's flow of the step loses what
      // it gave, and what it lacked is owed to the next steps.
      double& owed = (*riverIrrigationDebt)[p];
      const double claim = std::max(0.0, irrigationRequest[p].requestSum) + owed;
      const double carried = flow[0][1][p];
      owed = takeFromSubintervals(flow, p, S, claim);
      const double taken = claim - owed;
      routed[0][p] = std::max(0.0, routed[0][p] - taken);
      // What the river offers the next step beyond what it owes.
      available[0][p] = std::max(0.0, carried - owed);
      for (std::size_t k = 1; k < available.size(); ++k) available[k][p] = flow[k][1][p];
      irrigationWithdrawn += taken * irrigationRequest[p].areaShare;
      irrigationOwed += owed * irrigationRequest[p].areaShare;
    }
  }
}

void routingclass::irrigateOutlet() {
  ComponentArrays& available = *maxirrig;
  const auto P = static_cast<std::size_t>(position);
  if (available[0][P] != 0.0) return;
  SubintervalArrays& flow = *subintervalFlow;
  ComponentArrays& routed = *routedFlow;
  const double a = setup.shares->relativeArea[P];
  const double g = irrigationRequest[P].areaShare;
  const double F = setup.tgAreaFactor;
  if (g <= 0.0 || a <= 0.0) return;
  // A block ending in a reservoir: the reservoir gave the claim on its
  // outflow, which is offered as it was before the claim.
  const bool byReservoir = reservoirs.size() > 1;
  for (std::size_t k = 1; k < available.size(); ++k) available[k][P] = routed[k][P];
  if (byReservoir) {
    available[0][P] = a / g * outletFlowBeforeIrrigation / F;
    return;
  }
  // The cells received the claim in this step; with what is still owed it
  // is taken from the outlet's flow, no sub-interval giving more than it
  // carries, and what the river lacked is owed to the next steps.
  double& owed = (*riverIrrigationDebt)[P];
  const double carried = routed[0][P];
  const double claim = g / a * std::max(0.0, irrigationRequest[P].requestSum) * F + owed;
  owed = takeFromSubintervals(flow, P, S, claim);
  const double taken = claim - owed;
  routed[0][P] = std::max(0.0, routed[0][P] - taken);
  // What the river offers the next step beyond what it owes.
  available[0][P] = a / g * std::max(0.0, carried - owed) / F;
  irrigationWithdrawn += taken / F * a;
  irrigationOwed += owed / F * a;
}

// The reservoir water is offered and taken in millimetres over the routing
// subbasin's own area, the area irrigation spreads it over, so the reservoir
// loses exactly what the subbasin's cells receive.
double routingclass::ownSubbasinArea() const {
  if (irrigationRequest == nullptr) return 0.0;
  return irrigationRequest[position].areaShare * irrigationRequest[0].areaShare;
}

double routingclass::reservoirIrrigationVolumeOfStep(std::int64_t month) const {
  if (!irrigationActive(month) || maxirrigFromReservoirs == nullptr) return 0.0;
  const double share = (*maxirrigFromReservoirs)[0][static_cast<std::size_t>(position)];  // [mm]
  return std::max(0.0, share) * ownSubbasinArea() * kM3PerMmKm2;
}

double routingclass::outletIrrigationVolumeOfStep(std::int64_t month) const {
  if (!irrigationActive(month)) return 0.0;
  const double claim = irrigationRequest[position].requestSum;  // [mm over the subbasin]
  return std::max(0.0, claim) * ownSubbasinArea() * kM3PerMmKm2;
}

double routingclass::offerableIrrigation() const {
  if (reservoirs.size() <= 1) return 0.0;
  const double area = ownSubbasinArea();
  return area > 0.0 ? reservoirs.back()->volumeFreeForIrrigation() / (area * kM3PerMmKm2) : 0.0;
}

void routingclass::offerReservoirToIrrigation(const SP_class& last) {
  if (maxirrigFromReservoirs == nullptr || irrigationRequest == nullptr) return;
  ComponentArrays& offered = *maxirrigFromReservoirs;
  const auto P = static_cast<std::size_t>(position);
  offered[0][P] = offerableIrrigation();
  for (std::size_t k = 1; k < offered.size() && k < last.reservoirState.size(); ++k) {
    offered[k][P] = last.reservoirState[k];
  }
}
