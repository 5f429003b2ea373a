#pragma once
// Blending weights of neighbouring regression regions.
//
// The regional superposition of the meteorological inputs blends the values
// of neighbouring regions near their common borders. For every model cell the
// weights below give its own region and up to two other regions found within
// the transition distance; the weights of a cell add up to 1, and a cell
// farther than the transition distance from any other region keeps its own
// region with weight 1.

#include "core/diagnostics_stream.h"
#include "core/memory_handling.h"
#include "core/model_object.h"

// The grids a weight computation reads and fills (rows 1..nrows, columns
// 1..ncols); not owned. `regions2`/`weights2` are needed when regionCount > 1,
// `regions3`/`weights3` when regionCount > 2.
struct RegionWeightGrids {
  GridMatrix zones = nullptr;     // zone grid: cells above nodata are model cells
  GridMatrix regions = nullptr;   // region code of each cell; cells outside the model become nodata
  GridMatrix weights1 = nullptr;  // weight of the cell's own region [-]
  GridMatrix regions2 = nullptr;  // code of the cell's second region, 0 when none
  GridMatrix weights2 = nullptr;  // weight of the second region [-]
  GridMatrix regions3 = nullptr;  // code of the cell's third region, 0 when none
  GridMatrix weights3 = nullptr;  // weight of the third region [-]
};

struct RegionWeightGeometry {
  int nrows = 0;
  int ncols = 0;
  double nodata = kNodata;
  double cellsize = 0.0;                            // [map units]
  const ColumnRange* validColumnRange = nullptr;    // rows 1..nrows
  int regionCount = 0;                              // distinct region codes
  double transitionDistance = 0.0;                  // [map units]
};

// Smallest transition distance [map units]; 0 or less is replaced by it.
inline constexpr double kMinRegionTransitionDistance = 0.01;

// Fills the weight and region grids. Model cells are visited within each
// row's valid column range; cells outside the model get nodata in every grid
// (the region grid included). Puts one "." per row on `diagnostics` as
// progress and ends the entry after the last row. Rows run in parallel; the
// result does not depend on the number of threads.
//
// The second and third regions of a cell are the first two other regions met
// while scanning the disc of radius transitionDistance around the cell (rows,
// then columns ascending); a region met later replaces the farther of them
// only when it is strictly nearer. Distances are counted in whole cells.
//   two regions:   own weight  = d / (2u) + 0.5 limited to 0.5..1, with d the
//                  distance to the nearest cell of the other region and u the
//                  transition distance in cells; the other region gets the rest;
//   three regions: inverse-distance weights of the own region (1 / (u - nearest
//                  distance)) and the two others (1 / (distance + u)), each
//                  lowered by a common offset that grows with the smallest of
//                  these distances, and normalised to a sum of 1.
// A transitionDistance of 0 or less is taken as 0.01.
void computeRegionWeightCells(DiagnosticsStream* diagnostics, const RegionWeightGeometry& geometry,
                              const RegionWeightGrids& grids);
