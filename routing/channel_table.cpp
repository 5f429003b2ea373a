// Channels of a routing subbasin: parameters, the water level-discharge
// table after Manning-Strickler (Manning 1891, Strickler 1923) for a
// rectangular main channel and flood plain, the sub-channels and delays, the
// table files and the translation queues.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/diagnostics_stream.h"
#include "core/file_handle.h"
#include "core/physical_constants.h"
#include "routing/routing_constants.h"
#include "routing/routing_subbasin.h"

namespace {

// Zero and negative values give the fallback, and so does NaN, because its comparison is false.
double positiveOr(double value, double fallback) { return value > 0.0 ? value : fallback; }

// Longest travel time a channel's queues can hold [sub-intervals]; it keeps
// sub-channel counts, delays and queue lengths far inside the int range.
constexpr double kMaxTravelSubintervals = 1.0e7;

// Storage constant [h] shown for a recession factor f = exp(-1/k).
double storageConstantOf(double factor) {
  // The factor reaches 0 when a very small k makes exp(-1/k) underflow, and the logarithm has no
  // value there. A factor of exactly 1 is caught below because ln 1 = 0 would be the divisor. A
  // factor of 0.9048 gives back k = 10 h.
  if (factor <= 0.0) return -9999.0;
  if (factor == 1.0) return 0.0;
  return -1.0 / std::log(factor);
}

// Smallest number of sub-channels in series such that each one spans a
// travel-time range of at most one model step.
int subchannelCountFor(double slowest, double fastest, double stepHours) {
  // With n sub-channels each one takes 1/n of both travel times, so the range of one is (slowest -
  // fastest) / n. The quotient below gives the first guess and the two loops correct it by one
  // where rounding put it on the wrong side. For 5 h, 1.5 h and a step of 1 h the spread is 3.5 h
  // and n = 4; with 3 the test 1.667 <= 1.5 fails.
  if (slowest <= stepHours + fastest) return 1;
  const double spread = slowest - fastest;  // [h]
  int n = std::max(2, static_cast<int>(std::ceil(spread / stepHours)));
  while (n > 2 && slowest / (n - 1) <= fastest / (n - 1) + stepHours) --n;
  while (slowest / n > fastest / n + stepHours) ++n;
  return n;
}

}  // namespace

// The cast cuts off the fraction: 0.4 h at a step of 60 min with 4 sub-intervals is 1.6 and gives
// 1. The result must fit an int, which buildTable checks before it asks for the layout.
int translationDelay(double travelHours, double stepMinutes, int subintervals) {
  return static_cast<int>(travelHours / stepMinutes * kMinutesPerHour * subintervals);
}

int subchannelDelay(int total, int subchannels, int s) {
  const auto share = [&](int upTo) {
    return static_cast<int>(static_cast<std::int64_t>(total) * upTo / subchannels);
  };
  return share(s) - share(s - 1);
}

// Element 0 of `travelHours` is unused and the rows start at 1, so the vector needs at least two
// elements. The number of sub-channels comes from the first and the last row, while the queue
// length comes from the largest delay of all rows.
TranslationLayout translationLayout(const std::vector<double>& travelHours, double stepMinutes,
                                    int subintervals) {
  TranslationLayout layout;
  const std::size_t rows = travelHours.size() - 1;
  const double stepHours = stepMinutes / kMinutesPerHour;
  layout.subchannels = subchannelCountFor(travelHours[1], travelHours[rows], stepHours);
  layout.delay.assign(travelHours.size(), 0);
  int longest = 0;
  for (std::size_t i = 1; i <= rows; ++i) {
    // Rounded down once for the whole channel: rounding each sub-channel's
    // share down would lose up to a sub-interval per sub-channel.
    layout.delay[i] = translationDelay(travelHours[i], stepMinutes, subintervals);
    longest = std::max(longest, layout.delay[i]);
  }
  // Every sub-channel's queue segment holds the longest share of the table
  // (rows slower than the lowest one still fit): the longest delay over n
  // rounded up.
  const std::int64_t n = layout.subchannels;
  // The room for one step's sub-intervals is added to the longest share. With a longest delay of
  // 10, 3 sub-channels and 4 sub-intervals the share is (10 + 2) / 3 = 4, the segment has 8
  // elements and the channel 24. No share from subchannelDelay exceeds this rounded-up quotient.
  layout.segmentLength = subintervals + static_cast<int>((longest + n - 1) / n);
  layout.storageElements = layout.segmentLength * layout.subchannels;
  return layout;
}

// Stores the values of channel j, replaces those that are not positive by defaults and then builds
// its table. The order matters, since buildTable reads S, the parameters, the discharge limits and
// `logStep`. The limits must be positive and `tableIntervals` must not be 0. Returns the queue
// elements of the channel, without the S extra ones allocateQueue adds.
int routingclass::setChannelParameters(int j, int code, const std::vector<int>* joined,
                                       int subIntervals, int observedInflow,
                                       const ChannelParameters& given, double qMin, double qMax,
                                       double tableIntervals, bool divideByAreaFactor) {
  const auto c = static_cast<std::size_t>(j);
  channelCode[c] = code;
  joinedCodes[c] = (joined != nullptr && isSumtribChannel(j)) ? *joined : std::vector<int>{};
  // These two belong to the whole subbasin and not to channel j, so each call overwrites them and
  // the value of the last channel stays.
  S = subIntervals;
  useObservedInflow = observedInflow;

  ChannelParameters& p = parameters[c];
  p.kh = positiveOr(given.kh, kDefaultStorageConstant);
  p.kv = positiveOr(given.kv, kDefaultStorageConstant);
  p.mainWidth = positiveOr(given.mainWidth, kDefaultWidth);
  p.floodWidth = positiveOr(given.floodWidth, kDefaultWidth);
  p.bankHeight = positiveOr(given.bankHeight, kDefaultDepth);
  p.mainManning = positiveOr(given.mainManning, kDefaultManning);
  p.floodManning = positiveOr(given.floodManning, kDefaultManning);
  // The root of the slope is kept, not the slope itself, because Manning-Strickler needs only the
  // root: 0.0004 is stored as 0.02. writeWqTables squares it again for the table file.
  p.slope = given.slope > 0.0 ? std::sqrt(given.slope) : kDefaultRootOfSlope;
  p.length = positiveOr(given.length, kDefaultLength);
  p.area = positiveOr(given.area, kDefaultArea);

  qmin[c] = qMin;
  qmax[c] = qMax;
  intervals[c] = tableIntervals;
  // The rows are spaced evenly in the logarithm, so neighbours differ by a constant ratio. Limits
  // of 1 and 1000 with 3 intervals give a step of ln 10 and the rows 1, 10, 100 and 1000.
  logStep[c] = std::log(qMax / qMin) / tableIntervals;

  const auto components = static_cast<std::size_t>(setup.tracerCount) + 1;
  const auto slots = static_cast<std::size_t>(S) + 1;
  // Only the first channel allocates these arrays, which all channels of the subbasin share. Slot
  // 0 is unused, as the sub-intervals count from 1.
  if (channelInflow.empty()) {
    channelInflow.assign(components, std::vector<double>(slots, 0.0));
    subbasinOutflow.assign(components, std::vector<double>(slots, 0.0));
  }
  buildTable(j, divideByAreaFactor);
  return tables[c].storageElements;
}

double routingclass::manningVelocity(double discharge, double width, double& depth,
                                     double& hydraulicRadius, double& velocity, double manning,
                                     double rootOfSlope, double tolerance, int maxPasses,
                                     int* passes) const {
  double d = velocity;
  int pass = 0;
  for (;;) {
    ++pass;
    const double area = d > 0.0 ? discharge / d : 0.0;  // [m²]
    const double h = area / width;                      // [m]
    const double perimeter = 2.0 * h + width;           // [m]
    double radius = 0.0;
    double next = 0.0;
    if (perimeter > 0.0) {
      radius = area / perimeter;
      next =
          radius > 0.0 ? std::pow(radius, kHydraulicRadiusExponent) * manning * rootOfSlope : 0.0;
    }
    depth = h;
    hydraulicRadius = radius;
    velocity = next;
    // The outputs are stored before this test, so they are set even when the pass limit ends the
    // loop without convergence. Depth and radius then belong to the assumed velocity `d`, not to
    // `next`.
    if (pass >= maxPasses || std::fabs(d - next) <= tolerance) break;
    d = next;
  }
  if (passes != nullptr) *passes = pass;
  return velocity;
}

// Shares the discharge of a row between main channel and flood plain until the main channel is
// deeper by just the bank height. It expects the depth and velocity buildTable computed with the
// whole discharge in the main channel. Each pass moves some discharge across and solves both parts
// again, and Qm + Qf stays equal to Q.
void routingclass::splitFloodPlain(int j, int row, double Q) {
  const ChannelParameters& p = parameters[static_cast<std::size_t>(j)];
  wqtab& w = tables[static_cast<std::size_t>(j)];
  const auto i = static_cast<std::size_t>(row);
  const double h = p.bankHeight;
  double Qm = Q;
  double Qf = 0.0;
  w.df[i] = 0.0;
  // The flood plain starts with the velocity of the main channel. With 0 the first shift would be
  // 0 and manningVelocity could not leave 0.
  w.vf[i] = w.vm[i];
  for (int pass = 1; pass <= kMaxFloodPlainPasses; ++pass) {
    const double previous = w.dm[i];
    const double mainDepth = (w.df[i] + w.dm[i] + h) / 2.0;
    const double change = std::fabs(previous - mainDepth);
    // The target depth is the mean of the main depth and the flood depth plus bank height. With a
    // bank of 2 m, a main depth of 3 m and a dry flood plain it is 2.5 m, a change of 0.5 m.
    // Widths of 10 and 100 m at 2 m/s turn that into 10 and 100 m³/s, and the smaller one is
    // moved.
    const double shift =
        std::min(change * p.mainWidth * w.vm[i], change * p.floodWidth * w.vf[i]);  // [m³/s]
    if (mainDepth < previous) {
      Qm -= shift;
      Qf += shift;
    } else {
      Qm += shift;
      Qf -= shift;
    }
    manningVelocity(Qm, p.mainWidth, w.dm[i], w.rm[i], w.vm[i], p.mainManning, p.slope,
                    kVelocityTolerance, kMaxManningPasses);
    manningVelocity(Qf, p.floodWidth, w.df[i], w.rf[i], w.vf[i], p.floodManning, p.slope,
                    kVelocityTolerance, kMaxManningPasses);
    if (std::fabs(w.dm[i] - w.df[i] - h) <= kFloodPlainDepthTolerance) break;
  }
  // Mean velocity weighted by the discharges of main channel and flood plain.
  const double total = Qm + Qf;
  w.v[i] = total != 0.0 ? Qm / total * w.vm[i] + Qf / total * w.vf[i] : 0.0;
  w.floodShare[i] = total != 0.0 ? Qf / total : 0.0;
}

// Fills the rows from the highest discharge down, so that each row can start its iteration from
// the velocity of the row above, then checks the travel times and sizes the sub-channels. Index 0
// of every column stays unused.
void routingclass::buildTable(int j, bool divideByAreaFactor) {
  const auto c = static_cast<std::size_t>(j);
  ChannelParameters& p = parameters[c];
  wqtab& w = tables[c];
  const double N = intervals[c];
  const int rows = static_cast<int>(N + 1.0);
  const auto size = static_cast<std::size_t>(rows) + 1;
  for (std::vector<double>* column :
       {&w.q, &w.qmm, &w.Q, &w.v, &w.vm, &w.vf, &w.t, &w.rm, &w.rf, &w.dm, &w.df, &w.floodShare}) {
    column->assign(size, 0.0);
  }
  w.delta.assign(size, 0);

  const double dt = setup.timeInterval;
  double velocity = kStartVelocity;  // [m/s] of the row computed before
  for (int row = rows; row >= 1; --row) {
    const auto i = static_cast<std::size_t>(row);
    // The top row gets qmax and row 1 gets qmin. For 10 l/s/km² the next two lines give 0.036 mm
    // in a step of 60 min and, with an area of 50 km², 0.5 m³/s.
    w.q[i] = std::exp(std::log(qmax[c]) - (N + 1.0 - row) * logStep[c]);
    w.qmm[i] = w.q[i] * kSpecificDischargeToMmPerHour * dt / kMinutesPerHour;
    w.Q[i] = w.q[i] / kLitresPerCubicMetre * p.area;
    if (divideByAreaFactor) w.Q[i] /= setup.tgAreaFactor;
    w.vm[i] = velocity;
    manningVelocity(w.Q[i], p.mainWidth, w.dm[i], w.rm[i], w.vm[i], p.mainManning, p.slope,
                    kVelocityTolerance, kMaxManningPasses);
    // Taken before splitFloodPlain changes `vm`, so the next row starts from the velocity of the
    // undivided flow.
    velocity = w.vm[i];
    w.v[i] = w.vm[i];
    if (w.dm[i] > p.bankHeight) splitFloodPlain(j, row, w.Q[i]);
    // A velocity of 0 makes this infinite, which the check below turns into a fatal error.
    w.t[i] = p.length / w.v[i] / kSecondsPerHour;
  }

  // The slowest row is not always the lowest one: past the banks a wide,
  // rough flood plain can slow the mean velocity down.
  double slowest = 0.0;  // [h]
  for (int row = 1; row <= rows; ++row) {
    const double t = w.t[static_cast<std::size_t>(row)];
    // Tested before the maximum is taken, because std::max would pass over a NaN and the row would
    // go unnoticed.
    if (!std::isfinite(t)) {
      throwFatal(diagnostics, 17, "FATAL: the water level-discharge table of channel ", j,
                 " of subbasin ", setup.code,
                 " has no finite travel time; check its parameters and the specific discharges");
    }
    slowest = std::max(slowest, t);
  }
  // The sub-channel counts and delays are whole numbers of steps and
  // sub-intervals, and the queues hold the slowest travel time of all rows
  // in sub-intervals: a table beyond that many cannot be routed.
  const double slowestSubintervals = slowest * kMinutesPerHour / dt * S;  // [sub-intervals]
  // Written as a negated comparison so that NaN stops the run too. It has to come before
  // translationLayout, whose casts to int rely on this limit. A travel time of 5 h at a step of 60
  // min with 4 sub-intervals counts as 20.
  if (!(slowestSubintervals <= kMaxTravelSubintervals)) {
    throwFatal(diagnostics, 17, "FATAL: the water level-discharge table of channel ", j,
               " of subbasin ", setup.code, " gives a travel time of ", slowest, " h, ",
               slowestSubintervals, " sub-intervals of ", dt / S, " min; at most ",
               kMaxTravelSubintervals, " sub-intervals can be routed");
  }
  const TranslationLayout layout = translationLayout(w.t, dt, S);
  const int n = layout.subchannels;
  w.subchannelCount = n;
  const auto subchannels = static_cast<std::size_t>(n) + 2;
  w.Qaus.assign(subchannels, std::vector<double>(static_cast<std::size_t>(S) + 2, 0.0));
  w.QausFlood.assign(subchannels, std::vector<double>(static_cast<std::size_t>(S) + 2, 0.0));
  w.queueEnd.assign(subchannels, 0);
  w.qvzuq.assign(subchannels, 0.0);
  w.translationBalance.assign(static_cast<std::size_t>(setup.tracerCount) + 1,
                              std::vector<double>(subchannels, 0.0));

  // From here on kh and kv hold recession factors per hour instead of storage constants: 10 h
  // becomes 0.905. A second buildTable without fresh parameters would convert them twice.
  p.kh = std::exp(-1.0 / p.kh);
  p.kv = std::exp(-1.0 / p.kv);
  // The delays are those of the whole channel; subchannelDelay divides them where they are used.
  w.delta = layout.delay;
  w.segmentLength = layout.segmentLength;
  w.storageElements = layout.storageElements;
}

// Finds the row from the logarithmic spacing without a search. With rows at 1, 10, 100 and 1000
// l/s/km², a discharge of 50 gives 1.7, rounded up to row 2, the row of 10. The lower bound keeps
// a flow of 0 out of the logarithm, and results outside the table are held at its first or last
// row.
int routingclass::wqTableIndex(int j, double flowMm) const {
  const auto c = static_cast<std::size_t>(j);
  const double q = std::max(kSmallestSpecificDischarge,
                            flowMm * kMmToSpecificDischargeFactor / setup.timeInterval);
  int row = 1;
  if (logStep[c] > 0.0) {
    row = std::max(1, static_cast<int>(std::ceil(std::log(q / qmin[c]) / logStep[c])));
  }
  return std::min(row, static_cast<int>(intervals[c] + 1.0));
}

double routingclass::peakOfSubintervals(const std::vector<double>& values) const {
  // Starting from the first sub-interval instead of 0 keeps the peak right if all values are
  // negative; a vector without sub-intervals gives 0.
  double peak = values.size() > 1 ? values[1] : 0.0;
  for (int i = 2; i <= S && static_cast<std::size_t>(i) < values.size(); ++i) {
    peak = std::max(peak, values[static_cast<std::size_t>(i)]);
  }
  return peak;
}

// `m` is the largest count found so far, so the result of one subbasin can be passed on to the
// next.
double routingclass::maxStorageElements(double m) const {
  double largest = m;
  for (int j = 1; j <= channelCount(); ++j) {
    largest =
        std::max(largest, static_cast<double>(tables[static_cast<std::size_t>(j)].storageElements));
  }
  return largest;
}

// Writes one file per channel. The name is appended to `directory` as it stands, so that must end
// with its separator. A file that cannot be opened is reported and the loop goes on with the next
// channel.
void routingclass::writeWqTables(const std::string& directory) {
  for (int j = 1; j <= channelCount(); ++j) {
    const auto c = static_cast<std::size_t>(j);
    const int code = channelCode[c];
    char name[32];
    if (isInflowChannel(j)) {
      std::snprintf(name, sizeof name, "wq_tabZL.%.3d", code);
    } else {
      std::snprintf(name, sizeof name, "wq_table.%.3d", positionOfCode(code));
    }
    const std::string path = directory + name;
    FileHandle file = openFile(path, "wt");
    if (!file) {
      writeEntry(diagnostics, "FATAL: error opening file ", path,
                 " (check user rights or disk space)");
      continue;
    }
    std::FILE* f = file.get();
    const ChannelParameters& p = parameters[c];
    const wqtab& w = tables[c];
    if (isInflowChannel(j)) {
      std::fprintf(
          f,
          "waterlevel-discharge-table for the channel of inflow %d to the outlet of subbasin %d\n",
          code, setup.code);
    } else if (isSumtribChannel(j)) {
      const std::vector<int>& list = joinedCodes[c];
      std::fprintf(f, "waterlevel-discharge-table for the channel of subbasins %d", code);
      // The last code is set off by "and": code 3 with the list 5, 8 prints "3, 5 and 8".
      for (std::size_t k = 0; k + 1 < list.size(); ++k) std::fprintf(f, ", %d", list[k]);
      std::fprintf(f, " and %d to the outlet of subbasin %d\n", list.empty() ? code : list.back(),
                   setup.code);
    } else {
      std::fprintf(f,
                   "waterlevel-discharge-table for the channel of subbasin %d to the outlet of "
                   "subbasin %d\n",
                   code, setup.code);
    }
    std::fprintf(f, "input parameters from the control file:\n%s\n", std::string(42, '-').c_str());
    std::fprintf(f, "storage constant mean channel [h] : %7.2f\n", storageConstantOf(p.kh));
    std::fprintf(f, "storage constant flood plain [h]  : %7.2f\n", storageConstantOf(p.kv));
    std::fprintf(f, "width of the mean channel [m]     : %7.2f\n", p.mainWidth);
    std::fprintf(f, "width of flood plains  [m]        : %7.2f\n", p.floodWidth);
    std::fprintf(f, "depth of mean channel  [m]        : %7.2f\n", p.bankHeight);
    std::fprintf(f, "Manning-coef. mean chan[m^(1/3)/s]: %7.2f\n", p.mainManning);
    std::fprintf(f, "Manning-ceof. flood pl.[m^(1/3)/s]: %7.2f\n", p.floodManning);
    std::fprintf(f, "slope angle            [1/1]      : %7.4f\n", p.slope * p.slope);
    std::fprintf(f, "channel length         [m]        : %7.1f\n", p.length);
    std::fprintf(f, "catchment area         [km^2]     : %7.2f\n", p.area);
    std::fprintf(f, "min. spec. discharge   [l/s/km^2] : %7.1f\n", qmin[c]);
    std::fprintf(f, "max. spec. discharge   [l/s/km^2] : %7.1f\n", qmax[c]);
    std::fprintf(f, "intervals for w-q-table[-]        : %7.0f\n", intervals[c] + 1.0);
    std::fprintf(f, "sub-intervals (time)   [-]        : %7d  \n", S);
    // The count is held as a floating-point number, so it needs this format; %d would be undefined
    // behaviour.
    std::fprintf(f, "number of sub-channels            : %7.0f\n", w.subchannelCount);
    std::fprintf(f, "total number of storage elements  : %7d  \n", w.storageElements + S);
    const std::string rule(79, '-');
    std::fprintf(f, "%s\n", rule.c_str());
    std::fprintf(
        f, "  #    q      q       Q     dm    df     v      vm     vf     t   delta   Qm/Q \n");
    std::fprintf(
        f, "     [mm]  l/s/km2 [m^3/s]  [m]   [m]   [m/s]  [m/s]  [m/s]  [h]  [Int]   [1/1]\n");
    std::fprintf(f, "%s\n", rule.c_str());
    const int rows = static_cast<int>(intervals[c] + 1.0);
    for (int row = 1; row <= rows; ++row) {
      const auto i = static_cast<std::size_t>(row);
      std::fprintf(f,
                   "%3d  %5.3f %6.1f %7.2f  %5.2f %5.2f %5.2f  %5.2f  %5.2f  %5.2f  %3d   %5.3f\n",
                   row, w.qmm[i], w.q[i], w.Q[i], w.dm[i], w.df[i], w.v[i], w.vm[i], w.vf[i],
                   w.t[i], w.delta[i], w.floodShare[i]);
    }
    // Buffered text may reach the disk only on closing, so a full disk can show up here after all
    // prints went through.
    if (!closeFile(file)) {
      writeEntry(diagnostics, "FATAL: error opening file ", path,
                 " (check user rights or disk space)");
    }
  }
}

// Creates the queues of one routed position, one per component, filled with the present routed
// flow as if it had been steady. The flow must therefore be set before the call. Element 0 is
// unused.
void routingclass::allocateQueue(int queuePosition, int storageElements) {
  const auto components = static_cast<std::size_t>(setup.tracerCount) + 1;
  const auto slots = static_cast<std::size_t>(storageElements + S) + 1;
  std::vector<std::vector<double>> perComponent(components, std::vector<double>(slots, 0.0));
  const auto p = static_cast<std::size_t>(queuePosition);
  for (std::size_t k = 0; k < components; ++k) {
    std::fill(perComponent[k].begin() + 1, perComponent[k].end(), (*routedFlow)[k][p]);
  }
  // A subbasin routed by its observed discharge starts with the observation.
  const double observed = observedInflow(queuePosition);
  // Only component 0, the water, is replaced; the tracers keep their routed values.
  if (observed > kNoObservedValue) {
    std::fill(perComponent[0].begin() + 1, perComponent[0].end(), observed);
  }
  queues.emplace_back(queuePosition, std::move(perComponent));
  // The pointers are taken after the move, from the buffers `queues` now owns. They stay valid
  // only as long as those vectors are neither resized nor destroyed.
  for (std::size_t k = 0; k < components; ++k) {
    (*translationQueue)[k][p] = queues.back().second[k].data();
  }
}

// Needs setChannelParameters to have run for every channel, since it reads S and the queue sizes.
// Both arguments are kept as pointers and must outlive this object's use of them.
void routingclass::allocateFlowArrays(ComponentArrays* flows,
                                      std::vector<std::vector<double*>>* queueTable) {
  routedFlow = flows;
  translationQueue = queueTable;
  if (subbasinOutflow.empty()) {
    const auto components = static_cast<std::size_t>(setup.tracerCount) + 1;
    subbasinOutflow.assign(components, std::vector<double>(static_cast<std::size_t>(S) + 2, 0.0));
    channelInflow = subbasinOutflow;
  }
  // The start values of the inflows are converted first, because allocateQueue below fills the
  // queues from `routedFlow`.
  for (int j = 1; j <= channelCount(); ++j) {
    if (!isInflowChannel(j)) continue;
    const int l = inflowOfChannel(j);
    const double start = inflowValues[0][static_cast<std::size_t>(l)];  // [m³/s]
    (*routedFlow)[0][static_cast<std::size_t>(
        positionOfInflow(channelCode[static_cast<std::size_t>(j)]))] =
        cubicMetresToMillimetres(start, parameters[static_cast<std::size_t>(j)].area,
                                 setup.timeInterval);
  }
  queues.reserve(static_cast<std::size_t>(channelCount() + setup.joinCount));
  for (int j = 1; j <= channelCount(); ++j) {
    const auto c = static_cast<std::size_t>(j);
    const int elements = tables[c].storageElements;
    if (isInflowChannel(j)) {
      allocateQueue(positionOfInflow(channelCode[c]), elements);
      continue;
    }
    // Each joined subbasin gets a queue of its own with the length of the shared channel. The list
    // is empty for other channels, which leaves just the queue of the channel's code.
    for (int joined : joinedCodes[c]) allocateQueue(positionOfCode(joined), elements);
    allocateQueue(positionOfCode(channelCode[c]), elements);
  }
}

// Sets the storages of each channel to a steady state at the present flow and places the queue
// ends of the sub-channels to match. The tables and the start flows must exist before.
void routingclass::fillChannelStorages() {
  for (int j = 1; j <= channelCount(); ++j) {
    const auto c = static_cast<std::size_t>(j);
    wqtab& w = tables[c];
    const int p =
        isInflowChannel(j) ? positionOfInflow(channelCode[c]) : positionOfCode(channelCode[c]);
    const double flow = (*routedFlow)[0][static_cast<std::size_t>(p)];
    const int row = wqTableIndex(j, flow);
    const int n = static_cast<int>(w.subchannelCount);
    for (int s = 1; s <= n; ++s) {
      const auto k = static_cast<std::size_t>(s);
      std::fill(w.Qaus[k].begin() + 1, w.Qaus[k].begin() + S + 1, flow);
      std::fill(w.QausFlood[k].begin(), w.QausFlood[k].end(), 0.0);
      w.qvzuq[k] = 0.0;
      const int delay = subchannelDelay(w.delta[static_cast<std::size_t>(row)], n, s);
      // Segments of the sub-channels follow one another in the queue. With S = 4, a segment length
      // of 8 and delays of 3, 3 and 4 the ends are 7, 15 and 24. As a delay is at most the segment
      // length less S, an end never passes its own segment.
      w.queueEnd[k] = S + w.segmentLength * (s - 1) + delay;
    }
    for (auto& component : w.translationBalance) std::fill(component.begin(), component.end(), 0.0);
  }
}
