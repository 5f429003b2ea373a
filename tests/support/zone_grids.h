#pragma once
// Small grids, zone tables and step dates for unit tests of the model's grid
// code.

#include <vector>

#include "core/memory_handling.h"
#include "core/model_date.h"
#include "core/zone_ranking.h"
#include "support/test_support.h"

namespace halvo_test {

static_assert(kGridNodata == kNodata, "the tests' nodata value is the model's");

// A grid of nrows x ncols cells holding `cells` row by row.
OwnedGrid gridOfCells(int nrows, int ncols, const std::vector<double>& cells);
// The zone tables of a zone grid of nrows x ncols cells of `cellsize` m
// named "zones.asc", as the set-up ranks its zone grid.
ZoneTables rankedZones(GridMatrix zoneGrid, int nrows, int ncols, double cellsize);
// `count` steps of `stepHours` hours from the step `first` on (hour 24 ends a
// day; a step may span several days).
std::vector<ModelDate> stepDates(ModelDate first, int count, int stepHours);

}  // namespace halvo_test
