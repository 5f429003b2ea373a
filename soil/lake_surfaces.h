#pragma once
// The surface of each lake at the start of a soil step: the river cells
// inside a lake drain their columns down to it.

#include <functional>
#include <utility>
#include <vector>

#include "core/memory_handling.h"

// The lakes' cells: their codes ("lake_codes", `nodata` outside a lake), the
// water on them [mm] ("ponding_storage") and the elevation of their ground
// [m a.s.l.], rows firstRow..lastRow and columns 1..ncols.
struct LakeCellGrids {
  GridMatrix codes = nullptr;
  GridMatrix ponding = nullptr;
  GridMatrix elevation = nullptr;
  double nodata = -9999.0;
  int firstRow = 1;
  int lastRow = 0;
  int ncols = 0;
};

// Each lake's surface [m a.s.l.] by lake code, in the order of the lakes'
// first cells, over the cells for which `active` holds: the elevation plus
// the ponding of the cells that hold its water (routing spreads one level
// over them; the highest counts); for a lake none of whose cells holds
// water, its lowest cell's ground, where its level-volume table holds
// nothing.
std::vector<std::pair<double, double>> lakeSurfaces(const LakeCellGrids& lakes,
                                                    const std::function<bool(int, int)>& active);
