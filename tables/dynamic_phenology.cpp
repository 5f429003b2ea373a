// Dynamic phenology: once a day every cell of a land use whose development
// follows the weather accumulates chilling units during dormancy, derives the
// forcing it needs, accumulates forcing units, starts its vegetation stage
// when the sum is reached, moves its own fixpoint days (forcing-driven
// fixpoints, leaf fall) and is reset once a year.

#include <cmath>

#include "core/parallel_rows.h"
#include "tables/soil_type_record.h"
#include "tables/vegetation_grids.h"

namespace {

// Forcing sigmoid of Sarvas (1972) in the form of Hänninen (1990):
// 28.4 / (1 + exp(-0.185 (T - Tb - 18.4))) forcing units per day.
constexpr double kSigmoidMaximum = 28.4;
constexpr double kSigmoidSlope = 0.185;     // [1/K]
constexpr double kSigmoidMidpoint = 18.4;   // [K] above the base temperature
constexpr int kColdDaysForLeafFall = 5;     // consecutive cold days that start leaf fall

struct CellState {
  const VegetationGrids& g;
  const VegetationLayer& layer;
  const LanduseRecord& e;
  int r;
  int c;
  int day;           // day of the year D
  double t;          // [degC] daily mean temperature
  double dryness;    // [-] 0..1

  double& forcingSum() const { return layer.forcingSum[r][c]; }
  double& stageStart() const { return layer.stageStart[r][c]; }
  double& chillingSum() const { return layer.chillingSum[r][c]; }
  double& requiredForcing() const { return layer.requiredForcing[r][c]; }
  double* fixpoints() const {
    return layer.fixpointDays != nullptr ? layer.fixpointDays[r][c] : nullptr;
  }
  // A forcing amount weighted by soil-moisture stress.
  double stressWeighted(double forcing) const {
    return e.StressFactorDynPhen > 0 ? forcing * (1.0 + dryness * e.StressFactorDynPhen)
                                     : forcing;
  }
};

// The cell's current fixpoint m: the first not yet reached (or, behind the
// entry's fixpoints, the one after the last). The search stays inside the
// cell's array of elements 0..capacity + 1.
int currentFixpoint(const double* q, double d, double nodata, int capacity) {
  if (d <= q[1] || q[1] <= 0) return 1;
  for (int j = 2; j <= capacity + 1; ++j) {
    if (q[j] <= nodata + 1) return j - 1;
    if (d <= q[j] || q[j] <= 0) return j;
  }
  return capacity + 1;
}

// The stage started on day D: the current fixpoint takes the day, the next
// one keeps its distance in days from the stage start.
void startCellFixpoints(const CellState& s) {
  double* q = s.fixpoints();
  if (q == nullptr) return;
  const int capacity = s.g.maxFixpointCount;
  const int m = currentFixpoint(q, s.day, s.g.nodata, capacity);
  q[m] = s.day;
  if (m <= capacity) q[m + 1] = s.day + s.e.julianDayAt(m + 1);
}

void dynamicPhenology1(const CellState& s) {
  const LanduseRecord& e = s.e;
  if (s.stageStart() < 0 && s.day >= e.DP1_t1_dorm) {
    s.forcingSum() += s.stressWeighted(sigmoidForcingRate(s.t, e.DP1_T_Bf));
    if (s.forcingSum() > e.FStar) {
      s.stageStart() = s.day;
      if (e.hasPerCellFixpoints()) startCellFixpoints(s);
    }
  }
  if (s.day == e.JDReset_TStart) {
    s.forcingSum() = 0.0;
    s.stageStart() = -1.0;
    if (s.g.leafFallStart != nullptr) s.g.leafFallStart[s.r][s.c] = 0.0;
    if (double* q = s.fixpoints()) {
      for (int i = 1; i <= e.fixpointCount; ++i) {
        const bool awaitsForcing = e.method == kLanduseDynamicPhenology3 &&
                                   e.forcingThresholdAt(i) >= 0 && e.julianDayAt(i) > s.day;
        q[i] = awaitsForcing ? -1.0 : e.julianDayAt(i);
      }
    }
  }
}

void dynamicPhenology2(const CellState& s) {
  const LanduseRecord& e = s.e;
  if (s.stageStart() < 0 && s.day >= e.DP2_t1_dorm) {
    s.forcingSum() += s.stressWeighted(sigmoidForcingRate(s.t, e.DP2_T_Bf));
    if (s.forcingSum() > s.requiredForcing()) s.stageStart() = s.day;
  }
  if (s.day >= e.DP2_t0_dorm || s.day < e.DP2_t1_dorm) {
    s.chillingSum() += chillingUnit(s.t, e.DP2_Offset_1, e.DP2_T_Bc, e.DP2_Offset_2);
  }
  if (s.day == e.JDReset_TStart) {
    s.forcingSum() = 0.0;
    s.stageStart() = -1.0;
  }
  if (s.day == e.DP2_t0_dorm - 1) s.chillingSum() = 0.0;
  if (s.day == e.DP2_t1_dorm - 1) {
    s.requiredForcing() = e.DP2_Par_a * std::exp(e.DP2_Par_b * s.chillingSum());
  }
}

void dynamicPhenology3(const CellState& s) {
  const LanduseRecord& e = s.e;
  double* q = s.fixpoints();
  if (q == nullptr) return;
  const int n = e.fixpointCount;
  const double d = s.day;
  const int m = currentFixpoint(q, d, s.g.nodata, s.g.maxFixpointCount);
  // A fixpoint whose forcing has not been reached by its day takes that day.
  if (m <= n && s.day >= e.julianDayAt(m) && e.forcingThresholdAt(m) > 0) {
    q[m] = e.julianDayAt(m);
    q[0] = e.forcingThresholdAt(m);
  }
  s.forcingSum() += s.stressWeighted(s.t > e.DP1_T_Bf ? s.t - e.DP1_T_Bf : 0.0);
  const double threshold = m <= n ? e.forcingThresholdAt(m) : -1.0;
  if (q[m] < 0 && s.forcingSum() >= threshold) {
    q[m] = d;
    q[0] = threshold;
  }
  if (s.day == 1) {
    s.forcingSum() = 0.0;
    q[0] = 0.0;
    for (int i = 1; i <= n; ++i) {
      q[i] = e.forcingThresholdAt(i) < 0 || e.julianDayAt(i) < 2 ? e.julianDayAt(i) : -1.0;
    }
  }
}

void dynamicPhenology4(const CellState& s, double& coldDays) {
  const LanduseRecord& e = s.e;
  double* q = s.fixpoints();
  const double d = s.day;
  if (s.stageStart() < 0 && s.day >= e.DP4_t1_dorm) {
    s.forcingSum() += s.stressWeighted(s.t >= e.DP4_T1 ? s.t - e.DP4_T1 : 0.0);
    if (s.forcingSum() > s.requiredForcing()) {
      s.stageStart() = s.day;
      startCellFixpoints(s);
    }
  }
  if (s.day >= e.DP4_t0_dorm || s.stageStart() < 0) {
    s.chillingSum() += s.t <= e.DP4_T0 ? 1.0 : 0.0;
  }
  if (s.day == e.JDReset_TStart) {
    s.forcingSum() = 0.0;
    s.stageStart() = -1.0;
    if (s.g.leafFallStart != nullptr) s.g.leafFallStart[s.r][s.c] = 0.0;
    if (q != nullptr) {
      for (int i = 1; i <= e.fixpointCount; ++i) q[i] = e.julianDayAt(i);
    }
  }
  if (s.day == e.DP4_t0_dorm - 1) s.chillingSum() = 0.0;
  if (s.day >= e.DP4_t1_dorm - 1 && s.stageStart() < 0) {
    s.requiredForcing() =
        s.chillingSum() > 0 ? e.DP4_Par_a + e.DP4_Par_b * std::log(s.chillingSum()) : e.DP4_Par_a;
  }

  // Leaf fall: after five cold days in a row (7-day mean below the
  // temperature at which xylem growth stops), on the day of fixpoint
  // DP4_SPSLF at the latest.
  double* leafFall = s.g.leafFallStart != nullptr ? &s.g.leafFallStart[s.r][s.c] : nullptr;
  if (leafFall == nullptr || s.day < e.DP4_t_xs1 || *leafFall > 0 || s.stageStart() <= 0) return;
  bool start = false;
  if (e.DP4_T_xylstop > s.g.movingMeanTemperature[s.r][s.c]) {
    coldDays += 1.0;
    start = coldDays >= kColdDaysForLeafFall;
  } else {
    coldDays = 0.0;
  }
  const int p = e.DP4_SPSLF;
  if (!start) start = s.day >= e.julianDayAt(p);
  if (!start) return;
  if (q != nullptr && p >= 0 && p <= e.fixpointCount) {
    q[p + 1] = d + q[p + 1] - q[p];
    q[p] = d;
    for (int i = 1; i < p; ++i) {
      if (q[i] > d || q[i] < 0 || q[i] < q[i - 1]) q[i] = s.day - 1;
    }
  }
  *leafFall = d;
}

}  // namespace

double phenologyDryness(double suction, double dryLimit) {
  if (suction < dryLimit) return 0.0;
  if (dryLimit >= kLargestSuction) return 1.0;
  const double g = (suction - dryLimit) / (kLargestSuction - dryLimit);
  return g > 1.0 ? 1.0 : g;
}

double sigmoidForcingRate(double t, double tb) {
  if (t <= tb) return 0.0;
  return kSigmoidMaximum / (1.0 + std::exp(-kSigmoidSlope * (t - tb - kSigmoidMidpoint)));
}

double chillingUnit(double t, double offset1, double tc, double offset2) {
  if (t <= offset1 || t >= offset2) return 0.0;
  if (t <= tc) return (t - offset1) / (tc - offset1);
  return (t - offset2) / (tc - offset2);
}

void updateDynamicPhenology(VegetationGrids& g, int day) {
  for (int i = 1; i <= g.tableCount; ++i) {
    LanduseRecord& e = g.table[i];
    if ((e.method == kLanduseDynamicPhenology2 && day == e.DP2_t0_dorm) ||
        (e.method == kLanduseDynamicPhenology4 && day == e.DP4_t0_dorm)) {
      e.forcingActive = false;
    }
  }

  const int layerCount = g.layerCount();
  forEachRow(g.firstRow, g.lastRow, [&](int r) {
    const int first = g.validColumns != nullptr ? g.validColumns[r].first : 1;
    const int last = g.validColumns != nullptr ? g.validColumns[r].last : g.ncols;
    for (int c = first; c <= last; ++c) {
      if (!g.ownsCell(r, c)) continue;
      // The count of cold days belongs to the cell, not to a layer.
      double& coldDays = g.movingMeanHistory[r][c][0];
      for (int k = 1; k <= layerCount; ++k) {
        const LanduseRecord* e = g.entryAt(k, r, c);
        if (e == nullptr || e->method < kLanduseDynamicPhenology1) continue;
        const double dryness =
            g.meanTheta != nullptr ? phenologyDryness(g.meanTheta[r][c], e->HReduDry) : 0.0;
        const CellState s{g, g.layers[static_cast<std::size_t>(k)], *e, r, c, day,
                          g.dailyMeanTemperature[r][c], dryness};
        if (e->method == kLanduseDynamicPhenology1 || e->forcingActive) {
          dynamicPhenology1(s);
        } else if (e->method == kLanduseDynamicPhenology2) {
          dynamicPhenology2(s);
        } else if (e->method == kLanduseDynamicPhenology3) {
          dynamicPhenology3(s);
        } else if (e->method == kLanduseDynamicPhenology4) {
          dynamicPhenology4(s, coldDays);
        }
      }
    }
  });
}
