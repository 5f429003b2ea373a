#pragma once
// Land-use entries built in a test without a control file.

#include <vector>

#include "tables/landuse_record.h"

namespace landuse_test {

// A row of fixpoint values 1..n with element 0 = element n.
inline std::vector<double> row(const std::vector<double>& values) {
  std::vector<double> r(values.size() + 1);
  for (std::size_t i = 0; i < values.size(); ++i) r[i + 1] = values[i];
  r[0] = r[values.size()];
  return r;
}

// An entry (code 7) of `method` on the given fixpoint days, every parameter
// row holding `values`, the same altitude shift [day/m] at every fixpoint,
// no n-factor and no vegetation period; a negative day before the last one
// is its stage fixpoint.
inline LanduseRecord entryOf(int method, const std::vector<int>& days,
                             const std::vector<double>& values, double altDep = 0.0) {
  LanduseRecord e;
  e.code = 7;
  e.method = method;
  e.fixpointCount = static_cast<int>(days.size());
  e.JulDays.assign(days.size() + 1, 0);
  for (std::size_t i = 0; i < days.size(); ++i) e.JulDays[i + 1] = days[i];
  e.JulDays[0] = e.JulDays[days.size()] - 366;
  e.shiftedDays = e.JulDays;
  std::vector<double> filled = values;
  filled.resize(days.size(), 0.0);
  for (auto* r : {&e.rsc, &e.rs_interception, &e.rs_evaporation, &e.Albedo, &e.LAI, &e.Z0,
                  &e.VCF, &e.RootDepth, &e.SR_StemDiameter, &e.SR_ResidCovrg}) {
    *r = row(filled);
  }
  e.AltDep = row(std::vector<double>(days.size(), altDep));
  e.nFactor = row(std::vector<double>(days.size(), kNotGivenNFactor));
  e.StopVegetationPeriodForBalance = 0;
  for (int i = 1; i < e.fixpointCount; ++i) {
    if (e.JulDays[static_cast<std::size_t>(i)] < 0) {
      e.stageFixpoint = i;
      break;
    }
  }
  return e;
}

}  // namespace landuse_test
