// The routing step of one routing subbasin: the own runoff, the channels'
// inflows (joined tributaries mixed, internal inflows converted), the delay
// queues of the sub-channels, the main-channel and flood-plain linear stores
// and the sum at the outlet.
//
// Water is kept exactly: water that the queue drops when a shorter delay
// lets new water overtake queued water goes into the channel's translation
// balance, water added to fill a longer delay is taken from it, and each
// linear store keeps its own content when the flood-plain share changes.
// The tracers are kept alike in the queues: every queued parcel of water
// carries its own concentration out of the queue, and the balance keeps the
// tracer of the water it holds. The linear stores keep no tracer: what they
// release carries the concentration of the water entering them.

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "core/physical_constants.h"
#include "core/tracer_definition.h"
#include "routing/routing_constants.h"
#include "routing/routing_subbasin.h"

namespace {
// Row of the observed window that holds the current step.
constexpr std::size_t kCurrentObservedRow = 10;

}  // namespace

double linearStoreContent(double out, double factor) {
  return factor >= 1.0 ? 0.0 : out * factor / (1.0 - factor);
}


StoreOutflows linearStoresStep(double x, const StoreOutflows& before, double floodShare,
                               double mainFactor, double floodFactor) {
  StoreOutflows out;
  out.main = (1.0 - floodShare) * x * (1.0 - mainFactor) + before.main * mainFactor;
  out.flood = floodShare * x * (1.0 - floodFactor) + before.flood * floodFactor;
  return out;
}

double routingclass::observedInflow(int p) const {
  if (useObservedInflow != 1 || !observedRows || !observedColumn) return kNoObservedValue;
  if (p > setup.subbasinCount || static_cast<std::size_t>(p) >= observedColumn->size()) {
    return kNoObservedValue;
  }
  const int column = (*observedColumn)[static_cast<std::size_t>(p)];
  if (column <= 0 || observedRows->size() <= kCurrentObservedRow) return kNoObservedValue;
  const std::vector<double>& row = (*observedRows)[kCurrentObservedRow];
  if (static_cast<std::size_t>(column) >= row.size()) return kNoObservedValue;
  return row[static_cast<std::size_t>(column)];
}

double routingclass::outletFactor(int j) const {
  const auto c = static_cast<std::size_t>(j);
  const double F = setup.tgAreaFactor;
  if (isInflowChannel(j)) return parameters[c].area / setup.tgArea * F;
  if (isSumtribChannel(j)) {
    return F * channelWeight[c] / setup.shares->relativeArea[static_cast<std::size_t>(position)];
  }
  return channelShare[c] /
         setup.shares->areaFactor[static_cast<std::size_t>(positionOfCode(channelCode[c]))];
}

void routingclass::mixJoinedChannel(int j, int h) {
  const auto c = static_cast<std::size_t>(j);
  SubintervalArrays& flow = *subintervalFlow;
  const AreaShares& shares = *setup.shares;
  std::vector<int> codes = joinedCodes[c];
  codes.push_back(channelCode[c]);
  const auto components = static_cast<std::size_t>(setup.tracerCount) + 1;
  for (int i = 1; i <= S; ++i) {
    const auto si = static_cast<std::size_t>(i);
    double W = 0.0;
    double X = 0.0;
    std::vector<double> tracerSum(components, 0.0);
    for (int code : codes) {
      const auto p = static_cast<std::size_t>(positionOfCode(code));
      const double w = shares.relativeArea[p] / shares.areaFactor[p];
      const double observed = observedInflow(static_cast<int>(p));
      const double x = observed > kNoObservedValue ? observed : flow[0][si][p];
      W += w;
      X += w * x;
      for (std::size_t k = 1; k < components; ++k) tracerSum[k] += w * x * flow[k][si][p];
    }
    channelWeight[c] = W;
    const auto hp = static_cast<std::size_t>(h);
    flow[0][si][hp] = W > 0.0 ? X / W : 0.0;
    for (std::size_t k = 1; k < components; ++k) {
      flow[k][si][hp] = X != 0.0 ? tracerSum[k] / X : 0.0;
    }
  }
}

void routingclass::translate(int j, int h) {
  const auto c = static_cast<std::size_t>(j);
  wqtab& w = tables[c];
  const auto components = static_cast<std::size_t>(setup.tracerCount) + 1;
  const double dt = setup.timeInterval;
  // Storage constants are in hours: the factors act over the model step.
  const double stepHours = dt / kMinutesPerHour;
  const double mainFactor = std::pow(parameters[c].kh, stepHours);
  const double floodFactor = std::pow(parameters[c].kv, stepHours);
  const int a = w.segmentLength;
  const int n = static_cast<int>(w.subchannelCount);
  std::vector<double*> Q(components);
  for (std::size_t k = 0; k < components; ++k) Q[k] = (*translationQueue)[k][static_cast<std::size_t>(h)];

  for (int s = n; s >= 1; --s) {
    const auto sc = static_cast<std::size_t>(s);
    const int m = s - 1;
    const int r = wqTableIndex(j, peakOfSubintervals(channelInflow[0]));
    const int D = subchannelDelay(w.delta[static_cast<std::size_t>(r)], n, s);
    std::vector<double> decay(components, 1.0);
    for (std::size_t k = 1; k < components; ++k) {
      const double halfLife = setup.tracerDefinitions[k].halfTime;  // [d]
      if (halfLife > 0.0) {
        decay[k] = std::exp(-(D * dt / S / kMinutesPerDay) / (halfLife * kMeanLifePerHalfLife));
      }
    }
    const int Y = m * a + S + D + 1;
    const int e = w.queueEnd[sc];
    // Water moves between queue and balance with the tracer it carries.
    auto addToBalance = [&](int l, double water) {
      for (std::size_t k = 1; k < components; ++k) w.translationBalance[k][sc] += water * Q[k][l];
      w.translationBalance[0][sc] += water;
    };
    if (e + 1 < Y) {
      // The delay grew: the slots between are filled from the balance.
      const bool queued = Q[0][e] <= channelInflow[0][1];
      const double fill = queued ? Q[0][e] : channelInflow[0][1];
      for (std::size_t k = 0; k < components; ++k) {
        const double value = queued ? Q[k][e] : channelInflow[k][1];
        for (int l = e + 1; l < Y; ++l) Q[k][l] = value;
        w.translationBalance[k][sc] -= (Y - e - 1) * fill * (k == 0 ? 1.0 : value);
      }
    }
    // Queued water overtaken by the new water (the delay shrank) is kept in
    // the balance, also where it lies beyond the new water.
    for (int l = Y; l <= e; ++l) addToBalance(l, Q[0][l]);
    for (int l = Y; l <= Y + S - 1; ++l) {
      const auto i = static_cast<std::size_t>(l - Y + 1);
      for (std::size_t k = 0; k < components; ++k) Q[k][l] = channelInflow[k][i];
    }
    for (int l = m * a + 1; l <= m * a + a; ++l) {
      Q[0][l] = Q[0][l + S];
      for (std::size_t k = 1; k < components; ++k) Q[k][l] = Q[k][l + S] * decay[k];
    }
    w.queueEnd[sc] = Y - 1;

    // Linear stores of main channel and flood plain.
    double peak = 0.0;
    for (int i = 1; i <= S; ++i) peak = std::max(peak, Q[0][m * a + i]);
    const double sigma = w.floodShare[static_cast<std::size_t>(wqTableIndex(j, peak))];
    for (int i = 1; i <= S; ++i) {
      const auto si = static_cast<std::size_t>(i);
      const double x = Q[0][m * a + i];
      const StoreOutflows before{w.Qaus[sc][si] - w.QausFlood[sc][si], w.QausFlood[sc][si]};
      const StoreOutflows out = linearStoresStep(x, before, sigma, mainFactor, floodFactor);
      // The water leaving the queue carries the tracer it entered with.
      for (std::size_t k = 1; k < components; ++k) channelInflow[k][si] = Q[k][m * a + i];
      channelInflow[0][si] = out.main + out.flood;
      w.Qaus[sc][si] = out.main + out.flood;
      w.QausFlood[sc][si] = out.flood;
    }
    w.qvzuq[sc] = sigma;
  }
}

void routingclass::routeStep(std::int64_t year, std::int64_t month, std::int64_t day,
                             std::int64_t hour) {
  SubintervalArrays& flow = *subintervalFlow;
  ComponentArrays& routed = *routedFlow;
  const auto components = static_cast<std::size_t>(setup.tracerCount) + 1;
  const auto P = static_cast<std::size_t>(position);
  if (channelWeight.size() != static_cast<std::size_t>(channelCount()) + 1) {
    channelWeight.assign(static_cast<std::size_t>(channelCount()) + 1, 0.0);
  }

  irrigationWithdrawn = 0.0;
  irrigationOwed = 0.0;
  const bool irrigating = irrigationActive(month);
  if (irrigating) irrigateTributaries();

  // Own runoff.
  for (int i = 1; i <= S; ++i) {
    const auto si = static_cast<std::size_t>(i);
    subbasinOutflow[0][si] = channelShare[0] * flow[0][si][P];
    for (std::size_t k = 1; k < components; ++k) subbasinOutflow[k][si] = flow[k][si][P];
  }

  for (int j = 1; j <= channelCount(); ++j) {
    const auto c = static_cast<std::size_t>(j);
    const int h = isInflowChannel(j) ? positionOfInflow(channelCode[c]) : positionOfCode(channelCode[c]);
    const auto hp = static_cast<std::size_t>(h);
    if (month >= 1) takeRiverExchange(j);
    if (isSumtribChannel(j)) mixJoinedChannel(j, h);
    if (isInflowChannel(j) &&
        inflowMode[static_cast<std::size_t>(inflowOfChannel(j))] == kInflowIntern) {
      for (int i = 1; i <= S; ++i) {
        double& value = flow[0][static_cast<std::size_t>(i)][hp];
        value = cubicMetresToMillimetres(value, parameters[c].area, setup.timeInterval);
      }
      for (std::size_t k = 0; k < components; ++k) routed[k][hp] = flow[k][1][hp];
    }
    const double observed = isSumtribChannel(j) ? kNoObservedValue : observedInflow(h);
    for (int i = 1; i <= S; ++i) {
      const auto si = static_cast<std::size_t>(i);
      for (std::size_t k = 0; k < components; ++k) channelInflow[k][si] = flow[k][si][hp];
      if (observed > kNoObservedValue) channelInflow[0][si] = observed;
    }
    if (!isInflowChannel(j) && hydraulicallyConnected(channelCode[c])) {
      // A hydraulically connected reservoir passes its water untranslated.
      for (std::size_t k = 0; k < components; ++k) {
        double* queue = (*translationQueue)[k][hp];
        for (int i = 1; i <= S; ++i) queue[i] = flow[k][static_cast<std::size_t>(i)][hp];
      }
    } else {
      translate(j, h);
    }
    const double factor = outletFactor(j);
    for (int i = 1; i <= S; ++i) {
      const auto si = static_cast<std::size_t>(i);
      const double added = channelInflow[0][si] * factor;
      const double before = subbasinOutflow[0][si];
      for (std::size_t k = 1; k < components; ++k) {
        subbasinOutflow[k][si] =
            weightedMean(subbasinOutflow[k][si], channelInflow[k][si], before, added);
      }
      subbasinOutflow[0][si] += added;
    }
  }

  // Outlet.
  double total = 0.0;
  for (int i = 1; i <= S; ++i) {
    const auto si = static_cast<std::size_t>(i);
    for (std::size_t k = 0; k < components; ++k) flow[k][si][P] = subbasinOutflow[k][si];
    total += subbasinOutflow[0][si];
  }
  routed[0][P] = total / S;
  for (std::size_t k = 1; k < components; ++k) {
    double mean = 0.0;
    if (total > 0.0) {
      for (int i = 1; i <= S; ++i) {
        const auto si = static_cast<std::size_t>(i);
        mean += subbasinOutflow[0][si] / total * subbasinOutflow[k][si];
      }
    }
    routed[k][P] = mean;
  }
  routeElements(year, month, day, hour);
  if (irrigating) irrigateOutlet();
}

double routingclass::storedTracer(int k) const {
  const auto kc = static_cast<std::size_t>(k);
  double stored = 0.0;
  for (int j = 1; j <= channelCount(); ++j) {
    const auto c = static_cast<std::size_t>(j);
    const wqtab& w = tables[c];
    const int h = isInflowChannel(j) ? positionOfInflow(channelCode[c]) : positionOfCode(channelCode[c]);
    const double* water = (*translationQueue)[0][static_cast<std::size_t>(h)];
    const double* tracer = (*translationQueue)[kc][static_cast<std::size_t>(h)];
    const int a = w.segmentLength;
    double channel = 0.0;
    for (int s = 1; s <= static_cast<int>(w.subchannelCount); ++s) {
      const auto sc = static_cast<std::size_t>(s);
      const int m = s - 1;
      for (int l = m * a + S + 1; l <= w.queueEnd[sc]; ++l) channel += water[l] * tracer[l];
      channel += w.translationBalance[kc][sc];
    }
    stored += channel / S * outletFactor(j);
  }
  return stored;
}

double routingclass::storedWater() const {
  const double stepHours = setup.timeInterval / kMinutesPerHour;
  double stored = 0.0;
  for (int j = 1; j <= channelCount(); ++j) {
    const auto c = static_cast<std::size_t>(j);
    const wqtab& w = tables[c];
    const int h = isInflowChannel(j) ? positionOfInflow(channelCode[c]) : positionOfCode(channelCode[c]);
    const double* Q = (*translationQueue)[0][static_cast<std::size_t>(h)];
    const double mainFactor = std::pow(parameters[c].kh, stepHours);
    const double floodFactor = std::pow(parameters[c].kv, stepHours);
    const int a = w.segmentLength;
    double channel = 0.0;
    for (int s = 1; s <= static_cast<int>(w.subchannelCount); ++s) {
      const auto sc = static_cast<std::size_t>(s);
      const int m = s - 1;
      for (int l = m * a + S + 1; l <= w.queueEnd[sc]; ++l) channel += Q[l];
      channel += w.translationBalance[0][sc];
      for (int i = 1; i <= S; ++i) {
        const auto si = static_cast<std::size_t>(i);
        channel += linearStoreContent(w.Qaus[sc][si] - w.QausFlood[sc][si], mainFactor) +
                   linearStoreContent(w.QausFlood[sc][si], floodFactor);
      }
    }
    stored += channel / S * outletFactor(j);
  }
  return stored;
}
