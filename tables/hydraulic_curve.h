#pragma once
// One layer's retention or conductivity table as the look-ups read it: plain
// pointers into a soil type's rows. SoilTypeRecord's look-ups go through
// these views, and callers that look up the same layer many times in a row
// (the soil column's inner loops) take the view once and call it inline,
// which saves the search of the rows and the call per look-up.
//
// A view is valid while its record's tables are not rebuilt.

#include <algorithm>

namespace hydraulic_curve {

// Linear interpolation from `from` (t = 0) to `to` (t = 1) for 0 <= t <= 1.
// Written as from + t * (to - from) the result moves one way only as t grows,
// down to the last bit, and kept between the two end values it never leaves
// its interval; t = 1 gives `to` exactly.
inline double interpolate(double from, double to, double t) {
  if (t >= 1.0) return to;
  const double value = from + t * (to - from);
  return from <= to ? std::clamp(value, from, to) : std::clamp(value, to, from);
}

// Largest point k of 1..last-1 with values[k] > x for a table that falls
// from point 1 to point `last`, given values[1] > x >= values[last]; then
// values[k] > x >= values[k + 1].
inline int lastPointAbove(const double* values, int last, double x) {
  int above = 1;
  int atOrBelow = last;
  while (atOrBelow - above > 1) {
    const int middle = (above + atOrBelow) / 2;
    if (values[middle] > x) {
      above = middle;
    } else {
      atOrBelow = middle;
    }
  }
  return above;
}

// The interval k with thetas[k] > x >= thetas[k + 1], given thetas[1] > x >=
// thetas[last]. When `hintsHold`, the interval `hint` (0 for none) and its
// two neighbours are tried first; `hint` is then set to the interval found.
// In a table that never rises from point to point only one interval meets
// the test, the one the search returns, so a hint, stale or not, never
// changes the result.
inline int intervalOf(const double* thetas, int last, double x, bool hintsHold, int& hint) {
  const int k = hint;
  if (hintsHold && k >= 1 && k < last) {
    if (thetas[k] > x) {
      if (x >= thetas[k + 1]) return k;
      if (k + 1 < last && x >= thetas[k + 2]) return hint = k + 1;
    } else if (k > 1 && thetas[k - 1] > x) {
      return hint = k - 1;
    }
  }
  hint = lastPointAbove(thetas, last, x);
  return hint;
}

}  // namespace hydraulic_curve

// Suction [m] against water content [m3/m3], points 1..last.
struct SuctionCurve {
  const double* thetas = nullptr;    // [m3/m3] falling from point 1 to point `last`
  const double* suctions = nullptr;  // [m]
  int last = 0;
  // The water contents never rise and the suctions (0 and up) never fall
  // from point to point: interval hints hold, and the suction never rises as
  // the water content rises, down to the last bit.
  bool ordered = false;

  // Suction at `theta`: 0 from the first point's water content up, the last
  // point's suction at or below its water content (and for a water content
  // that is not a number). `hint` as in hydraulic_curve::intervalOf.
  double at(double theta, int& hint) const {
    if (!(theta > thetas[last])) return suctions[last];
    if (theta >= thetas[1]) return 0.0;
    const int k = hydraulic_curve::intervalOf(thetas, last, theta, ordered, hint);
    const double t = (theta - thetas[k + 1]) / (thetas[k] - thetas[k + 1]);
    return hydraulic_curve::interpolate(suctions[k + 1], suctions[k], t);
  }
};

// Relative conductivity [-] against water content [m3/m3], points 1..last.
struct ConductivityCurve {
  const double* thetas = nullptr;        // [m3/m3] falling from point 1 to point `last`
  const double* conductivities = nullptr;  // [-]
  int last = 0;
  bool hintsHold = false;  // the water contents never rise from point to point

  // Relative conductivity at the smaller of `theta` and `limit` (at `theta`
  // when either is not a number): 1 from the first point's water content up,
  // the last point's value below its water content. `hint` as in
  // hydraulic_curve::intervalOf.
  double at(double theta, double limit, int& hint) const {
    const double y = limit < theta ? limit : theta;
    if (!(y >= thetas[last])) return conductivities[last];
    if (y >= thetas[1]) return 1.0;
    const int k = hydraulic_curve::intervalOf(thetas, last, y, hintsHold, hint);
    const double t = (y - thetas[k + 1]) / (thetas[k] - thetas[k + 1]);
    return hydraulic_curve::interpolate(conductivities[k + 1], conductivities[k], t);
  }
};
