#pragma once
// Per-subbasin arrays that irrigation and discharge routing exchange every
// step. Irrigation owns the surface-water request; routing owns the target
// table and the arrays of available river and reservoir water.

#include <vector>

// The surface-water request of one subbasin (index 0..n). Irrigation fills
// count, requestSum and weightSum every step; routing reads requestSum /
// weightSum as the subbasin's mean request and then overwrites requestSum
// with that mean less the reservoir share.
struct SurfaceWaterIrrigationRecord {
  double count = 0.0;       // cells added in the step [-]
  double requestSum = 0.0;  // sum of cell amount [mm] x cell weight
  double code = 0.0;        // subbasin code
  double areaShare = 0.0;   // share of the basin area [-]; record 0: basin area [km²]
  double weightSum = 0.0;   // sum of the cells' weights [-]

  double meanRequest() const { return weightSum > 0.0 ? requestSum / weightSum : 0.0; }
};

// Where the channel of every subbasin flows, built from the routing
// descriptions. Indices are subbasin positions 1..n; 0 means none.
struct RoutingTargetTable {
  std::vector<int> tributaryList;  // 1..2n: tributaries in reading order, 0 after the last
  std::vector<int> target;         // 0..n: routing subbasin a tributary flows into
  std::vector<int> block;          // 0..n: block number of a routing subbasin
};
