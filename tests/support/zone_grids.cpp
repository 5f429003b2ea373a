#include "support/zone_grids.h"

namespace halvo_test {

OwnedGrid gridOfCells(int nrows, int ncols, const std::vector<double>& cells) {
  OwnedGrid grid(nullptr, nrows, ncols);
  for (int r = 1; r <= nrows; ++r) {
    for (int c = 1; c <= ncols; ++c) {
      grid[r][c] = cells.at(static_cast<std::size_t>((r - 1) * ncols + (c - 1)));
    }
  }
  return grid;
}

ZoneTables rankedZones(GridMatrix zoneGrid, int nrows, int ncols, double cellsize) {
  ZoneGridInput in;
  in.zoneGrid = zoneGrid;
  in.nrows = nrows;
  in.ncols = ncols;
  in.cellsize = cellsize;
  in.fileName = "zones.asc";
  return rankZones(nullptr, in);
}

}  // namespace halvo_test
