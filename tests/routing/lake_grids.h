#pragma once
// The grids of a lake on one row of cells of 10 m with one tracer, as the
// lake tests build them.

#include "routing/lake_table.h"

inline LakeGrids oneRowLakeGrids(int ncols, GridMatrix codes, GridMatrix maxPonding,
                                 GridMatrix ponding, GridMatrix zones, GridMatrix elevation,
                                 GridMatrix tracer, const int* zoneIndexByCode,
                                 int largestZoneCode) {
  LakeGrids grids;
  grids.lakeCodes = codes;
  grids.maxPonding = maxPonding;
  grids.ponding = ponding;
  grids.zones = zones;
  grids.elevation = elevation;
  grids.tracerConcentration = {nullptr, tracer};
  grids.nrows = 1;
  grids.ncols = ncols;
  grids.cellsize = 10.0;
  grids.zoneIndexByCode = zoneIndexByCode;
  grids.largestZoneCode = largestZoneCode;
  return grids;
}
