/*
 * Builds small grids from flat value lists, ranks zone grids through rankZones and steps dates
 * forward by the calendar.
 */
#include "support/zone_grids.h"

namespace halvo_test {

OwnedGrid gridOfCells(int nrows, int ncols, const std::vector<double>& cells) {
  OwnedGrid grid(nullptr, nrows, ncols);
  for (int r = 1; r <= nrows; ++r) {
    for (int c = 1; c <= ncols; ++c) {
      // Grid indices start at 1, list indices at 0: with 3 columns, cell (2, 1) takes cells[3]. A
      // list that is too short throws here; surplus values are ignored.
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

std::vector<ModelDate> stepDates(ModelDate first, int count, int stepHours) {
  std::vector<ModelDate> dates;
  ModelDate d = first;
  for (int i = 0; i < count; ++i) {
    dates.push_back(d);
    d.hour += stepHours;
    // Hour 24 stays on its day; 24 plus a 48-hour step gives 72, which two passes bring back to
    // 24, two days later.
    while (d.hour > 24) {
      d.hour -= 24;
      if (++d.day > daysInMonth(d.month, d.year)) {
        d.day = 1;
        if (++d.month > 12) {
          d.month = 1;
          ++d.year;
        }
      }
    }
  }
  return dates;
}

}  // namespace halvo_test
