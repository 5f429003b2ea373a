#pragma once
// A model object over a 3 x 4 grid of cells of 1 m, with a zone grid (entry
// 1) that covers every cell, for the tests of grid outputs and their sums.

#include "core/grid_registry.h"
#include "core/model_object.h"

namespace halvo_test {

inline void setUpSmallGridObject(modelobject& object, GridRegistry& registry, OwnedGrid& zone) {
  object.nrows = 3;
  object.ncols = 4;
  object.firstRow = 1;
  object.lastRow = 3;
  object.cellsize = 1.0;
  object.gridRegistry = &registry;
  zone.fill(1.0);
  object.registerGrid(1, "zone.asc", zone.get(), nullptr, 1, "[zone_grid]", 0, 1, 3);
}

}  // namespace halvo_test
