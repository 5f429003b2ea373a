// Volume balance and outflow of a reservoir in one model step.
//
// The outflow is computed in sub-steps of dTmin seconds: each sub-step adds
// the inflow, releases the outflow of the control table (or the flow of the
// hydraulic connection) and lets the abstractions that draw on the
// reservoir take their share. The volume never falls below 0: a release or
// an abstraction that would empty it further is cut to the water present,
// and the step's balance terms are what actually left the reservoir.
// Irrigation water the irrigated cells received beyond what the reservoir
// held is owed (`irrigationDebt`): the reservoir gives it from the step's
// inflow, or first thing in the next steps, and offers irrigation only what
// is left over the debt, so the cells get no more than the reservoir gives.
// The river below the reservoir is its outflow: what irrigation claimed
// from that river comes out of the outflow, then out of the volume, and
// what neither holds is owed alike.

#include <algorithm>
#include <cmath>
#include <numeric>

#include "core/diagnostics_stream.h"
#include "core/physical_constants.h"
#include "core/tracer_definition.h"
#include "routing/abstraction.h"
#include "routing/reservoir.h"

namespace {
// Mode-8 abstractions leave at least this fraction of the volume they were
// computed from in the reservoir within one sub-step [-].
constexpr double kAbstractionKeepsFraction = 0.9;
// Exponent of the hydraulic radius in Manning-Strickler's formula.
constexpr double kTwoThirds = 2.0 / 3.0;
// Margin above the lowest level of the lake table from which a lake above
// its control table passes at least its inflow [m].
constexpr double kLakeOverflowMargin = 0.5;

double secondsOf(double timeStepMinutes) { return kSecondsPerMinute * timeStepMinutes; }

// The step's abstraction [m³/s] of every abstraction drawing on the
// reservoir from the water it took in the sub-steps [m³].
void setReservoirAbstractions(const std::vector<AL_class*>& abstractions,
                              const std::vector<double>& taken, double stepSeconds) {
  for (std::size_t e = 0; e < abstractions.size(); ++e) {
    if (abstractions[e]->mode == AL_class::kFromReservoir) {
      abstractions[e]->abstractionFlow[0] = taken[e] / stepSeconds;
    }
  }
}
}  // namespace

double rectangularChannelFlow(double strickler, double b, double h, double s) {
  if (!(h > 0.0) || s == 0.0) return 0.0;
  const double A = b * h;
  const double R = A / (b + 2.0 * h);
  const double Q = strickler * A * std::pow(R, kTwoThirds) * std::sqrt(std::fabs(s));
  return s < 0.0 ? -Q : Q;
}

double SP_class::weightedMean(double a, double b, double c, double d) const {
  const double weight = std::fabs(c) + std::fabs(d);
  if (weight == 0.0) return 0.0;
  return (std::fabs(c) * a + std::fabs(d) * b) / weight;
}

void SP_class::balanceStep(double timeStep, double irrigationVolume, double abstractionVolume,
                           const TranslationQueues* queues, const std::vector<double>& tracerInflow,
                           double inflow, const std::vector<AL_class*>& abstractions,
                           std::int64_t year, std::int64_t month, std::int64_t day,
                           std::int64_t hour) {
  const double t = secondsOf(timeStep);
  stepSeconds = t;
  for (BalanceTerm& term : balance) term = BalanceTerm{};
  lakeArea = 0.0;
  balance[Qin].volume = t * inflow;
  previousState = reservoirState;
  // A lake starts from the water on its cells.
  takeLakeTerms();
  double& V = reservoirState[0];

  // Withdrawals handed in by the routing step come first, irrigation (with
  // what is still owed from earlier steps) before the abstractions, and the
  // reservoir gives what it holds. The irrigated cells received their water
  // before this step, claimed from the volume at the end of the step before;
  // a lake may have lost some of it to evaporation since. What the volume
  // cannot give is taken from the step's inflow below, and what even that
  // cannot give stays owed. Irrig counts what the reservoir gave, so the
  // balance closes; the abstractions' receivers get what is left.
  const double owed = std::max(irrigationVolume, 0.0) + irrigationDebt;  // [m³]
  double forIrrigation = std::clamp(owed, 0.0, std::max(V, 0.0));
  abstractionsGiven = std::clamp(abstractionVolume, 0.0, std::max(V - forIrrigation, 0.0));
  balance[Abstr].volume = abstractionsGiven;
  V -= forIrrigation + abstractionsGiven;
  stepYear = year;
  stepMonth = month;
  stepDay = day;
  stepHour = hour;

  double W = 0.0;
  if (year > 0) {
    for (int k = 1; k <= T; ++k) {
      const auto kk = static_cast<std::size_t>(k);
      if (tracerDefinitions[k].radioactive == 1)
        reservoirState[kk] *= tracerDefinitions[k].decayFactor;
      const double c = kk < tracerInflow.size() ? tracerInflow[kk] : 0.0;
      reservoirState[kk] = weightedMean(reservoirState[kk], c, V, balance[Qin].volume);
    }
    W = balance[Qin].volume;
  }

  outflow = computeOutflow(queues, abstractions, year, month, day, hour, inflow, timeStep);

  // Irrigation water still owed comes out of the step's inflow first.
  const double fromInflow = std::clamp(owed - forIrrigation, 0.0, std::max(V + W, 0.0));
  V -= fromInflow;
  forIrrigation += fromInflow;
  irrigationDebt = owed - forIrrigation;
  balance[Irrig].volume = forIrrigation;

  if (year > 0) {
    for (AL_class* a : abstractions) {
      if (a->mode != AL_class::kFromReservoir) continue;
      double D = t * a->abstractionFlow[0];
      // The abstractions drawing on the reservoir share the water of the
      // step, its inflow included, as in the sub-steps that computed them;
      // none takes more than is present, so the volume and the outflow
      // never turn negative.
      const double present = std::max(0.0, V + W);
      if (D > present) {
        D = present;
        a->abstractionFlow[0] = D / t;
      }
      V -= D;
      balance[Abstr].volume += D;
    }
  }
  V += W;
  const bool drained = V <= outflow * t;
  if (drained) outflow = V / t;
  if (year > 0) {
    V = drained ? 0.0 : V - t * outflow;
    distributeLevelToCells(V);
  }

  balance[Qout].volume = t * outflow;
  closeBalance();
}

void SP_class::closeBalance() {
  const double t = stepSeconds;
  balance[dV].volume = balance[QGW].volume + balance[Qin].volume + balance[PREC].volume -
                       balance[ETR].volume - balance[Irrig].volume - balance[Abstr].volume -
                       balance[Qout].volume - balance[Spill].volume;
  balance[Err].volume = reservoirState[0] - previousState[0] - balance[dV].volume;
  for (BalanceTerm& term : balance) {
    term.rate = term.volume / t;
    term.depth = lakeArea > 0.0 ? term.volume / lakeArea * kMmPerM : 0.0;
  }
}

void SP_class::giveOutletIrrigation(double volume) {
  if (!(volume > 0.0) || !(stepSeconds > 0.0)) return;
  const double t = stepSeconds;
  double& V = reservoirState[0];
  const double fromOutflow = std::min(volume, std::max(outflow, 0.0) * t);  // [m³]
  const double fromVolume = std::clamp(volume - fromOutflow, 0.0, std::max(V, 0.0));
  // A claim that takes the whole outflow leaves none, not a rounding below 0.
  outflow = fromOutflow < volume ? 0.0 : std::max(0.0, outflow - fromOutflow / t);
  V -= fromVolume;
  irrigationDebt += volume - fromOutflow - fromVolume;
  if (fromVolume > 0.0) distributeLevelToCells(V);
  balance[Qout].volume = t * outflow;
  balance[Irrig].volume += fromOutflow + fromVolume;
  closeBalance();
}

void SP_class::initializeOutflow(double timeStep) {
  if (!hydraulicConnection) {
    warnOfWindowsNeverApplying(diagnostics, table,
                               "[abstraction_rule_reservoir_" + std::to_string(reservoirNumber) +
                                   "]",
                               timeStep);
  }
  outflow = computeOutflow(nullptr, {}, 0, 0, 0, 0, 0.0, timeStep);
  if (outflow * secondsOf(timeStep) > reservoirState[0])
    outflow = reservoirState[0] / secondsOf(timeStep);
}

double SP_class::computeOutflow(const TranslationQueues* queues,
                                const std::vector<AL_class*>& abstractions, std::int64_t year,
                                std::int64_t month, std::int64_t day, std::int64_t hour,
                                double inflow, double timeStep) {
  if (hydraulicConnection) {
    return connectionOutflow(queues, abstractions, inflow, timeStep);
  }
  stepYear = year;
  stepMonth = month;
  stepDay = day;
  stepHour = hour;
  return tableOutflow(queues, abstractions, inflow, timeStep);
}

double SP_class::tableOutflow(const TranslationQueues* queues,
                              const std::vector<AL_class*>& abstractions, double inflow,
                              double timeStep) {
  double V = reservoirState[0];
  const ControlTable::Selection sel = table.select(ruleDayOfYear(stepMonth, stepDay));
  const int n = static_cast<int>(secondsOf(timeStep) / dTmin);
  const int M = std::max(1, static_cast<int>(UseRunningAvg * kMinutesPerHour / timeStep));
  volumeHistory.push_back(V);
  while (static_cast<int>(volumeHistory.size()) > M) volumeHistory.pop_front();
  const double average = volumeHistory.size() > 1
                             ? std::accumulate(volumeHistory.begin(), volumeHistory.end(), 0.0) /
                                   static_cast<double>(volumeHistory.size())
                             : V;
  const bool useAverage = UseRunningAvg > 1;
  // The rule column applies for the share of the step its hour window
  // covers: its release, capped, spread over the step.
  const double share =
      table.activeShare(sel.k, stepYear, stepMonth, stepDay, stepHour, timeStep / kMinutesPerHour);
  const RuleColumn& column = table.columns[static_cast<std::size_t>(sel.k)];
  const int N = table.N;
  const double lastPoint = table.F[static_cast<std::size_t>(N)];

  std::vector<double> sums(abstractions.size(), 0.0);
  double meanOutflow = 0.0;
  for (int i = 1; i <= n; ++i) {
    const double Vp = V + dTmin * inflow;
    const double x = useAverage ? average : Vp;
    double Q = 0.0;
    if (!table.flowIndex && Vp > lastPoint) {
      // Above the table: the last segment goes on; a reservoir passes its
      // inflow, a lake high above its table at least its inflow.
      Q = (Vp - lastPoint) * (N > 1 ? table.blended(table.slope, sel, N - 1) : 0.0) +
          table.blended(table.C, sel, N);
      if (!isLake()) {
        Q = inflow;
      } else if (levelFromVolume(Vp) > lakeTableLevel(N) + kLakeOverflowMargin && Q < inflow) {
        Q = inflow;
      }
    } else if (share > 0.0) {
      Q = std::max(table.lookup(sel, x), 0.0);
      if (column.targetCap > 0.0) Q = std::min(Q, column.targetCap);
      Q *= share;
    }
    // Beyond the last day-of-year column the blend of the two last columns
    // is extrapolated and may fall below 0; a release never adds water.
    Q = std::max(Q, 0.0);
    if (column.targetCap > 0.0) Q = std::min(Q, column.targetCap);
    V = Vp - Q * dTmin;
    if (V < 0.0) {
      Q += V / dTmin;
      V = 0.0;
    }
    meanOutflow += std::max(Q, 0.0) / n;

    for (std::size_t e = 0; e < abstractions.size(); ++e) {
      AL_class* a = abstractions[e];
      if (a->mode != AL_class::kFromReservoir) continue;
      const double y = useAverage ? average : V;
      // An extrapolated rule takes nothing rather than a negative amount.
      double amount =
          std::max(0.0, a->evaluateRule(y, queues, stepYear, stepMonth, stepDay, stepHour)) *
          dTmin;
      if (V - amount < kAbstractionKeepsFraction * y) {
        amount = std::max(0.0, V - kAbstractionKeepsFraction * y);
      }
      amount = std::min(amount, V);
      V -= amount;
      sums[e] = std::max(sums[e], 0.0) + amount;
    }
  }
  setReservoirAbstractions(abstractions, sums, secondsOf(timeStep));
  return meanOutflow;
}

double SP_class::connectionOutflow(const TranslationQueues* queues,
                                   const std::vector<AL_class*>& abstractions, double inflow,
                                   double timeStep) {
  double W = waterLevel;
  double V = reservoirState[0];
  const double zb = channelBottom;
  const int n = static_cast<int>(secondsOf(timeStep) / dTmin);
  const auto target =
      reservoirRegistry ? reservoirRegistry->find(targetReservoir) : ReservoirRegistry::iterator{};
  if (!reservoirRegistry || target == reservoirRegistry->end()) {
    throwFatal(diagnostics, 29, "FATAL: reservoir ", reservoirNumber, ": the TargetReservoir ",
               targetReservoir,
               " of its HydraulicConnection is no reservoir of the routing descriptions");
  }
  targetLevel = *target->second.waterLevel;
  const double Tl = targetLevel;

  std::vector<double> sums(abstractions.size(), 0.0);
  double meanOutflow = 0.0;
  for (int i = 1; i <= n; ++i) {
    const double dQ = dTmin * inflow;
    if (lakeArea > 0.0) W += dQ / lakeArea;
    double s = 0.0;
    double h = 0.0;
    if (W > zb && Tl > zb) {
      s = (W - Tl) / channelLength;
      h = s > 0.0 ? W - zb : Tl - zb;
    } else if (W > zb) {
      s = (W - zb) / channelLength;
      h = W - zb;
    } else if (Tl > zb) {
      s = (zb - Tl) / channelLength;
      h = Tl - zb;
    }
    double Q = rectangularChannelFlow(roughnessCoeff, channelWidth, h, s);
    if (lakeArea > 0.0) W -= Q * dTmin / lakeArea;
    if (W < zb && zb < waterLevel) {
      Q -= (zb - W) * lakeArea / dTmin;
      W = zb;
    }
    V += dQ - Q * dTmin;
    if (V < 0.0) {
      Q += V / dTmin;
      V = 0.0;
    }
    meanOutflow += Q / n;

    for (std::size_t e = 0; e < abstractions.size(); ++e) {
      AL_class* a = abstractions[e];
      if (a->mode != AL_class::kFromReservoir) continue;
      double amount = a->evaluateRule(V, queues, stepYear, stepMonth, stepDay, stepHour) * dTmin;
      amount = std::clamp(amount, 0.0, V);
      V -= amount;
      sums[e] = std::max(sums[e], 0.0) + amount;
    }
  }
  setReservoirAbstractions(abstractions, sums, secondsOf(timeStep));
  return meanOutflow;
}
