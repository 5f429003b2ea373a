#include "core/river_grids.h"

std::span<const ParameterGridRange> riverGridRanges() {
  // A second's exchange through the bed never moves more than the head
  // difference. A river lies within its cell: wider, its bed would exchange
  // more water than the cell's area holds.
  static const ParameterGridRange ranges[] = {
      {"kolmation", false, range::between(0.0, 1.0).in("1/s"), true},
      {"river_depth", false, range::between(0.0, 1e4).in("m"), true},
      {"river_width", false, range::between(0.0, 1e5).in("m"), true, true},
  };
  return ranges;
}
