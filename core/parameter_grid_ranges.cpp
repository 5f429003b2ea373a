#include "core/parameter_grid_ranges.h"

#include <algorithm>

namespace {

// Thicknesses, conductivities and storages are not negative, storage
// coefficients and albedos are shares; the upper limits lie beyond any
// aquifer or surface. Boundary values keep -9999 (no boundary).
struct GridRange {
  const char* identifierStart;
  bool wholeName;  // the identifier is the name itself, no layer number follows
  ValueRange range;
  bool withinCell = false;  // a width that is not above the cell size
};

}  // namespace

ValueRange parameterGridRange(const std::string& identifier, double cellSize) {
  static const GridRange ranges[] = {
      {"aquifer_thickness_", false, range::between(0.0, 1e4).in("m")},
      {"gw_k_x_", false, range::between(0.0, 1.0).in("m/s")},
      {"gw_k_y_", false, range::between(0.0, 1.0).in("m/s")},
      {"gw_storage_coeff_", false, range::fraction()},
      // Leakage factors between two aquifers and of a river bed [1/s]: a
      // second's exchange never moves more than the head difference.
      {"gw_kolmation_", false, range::between(0.0, 1.0).in("1/s")},
      {"gw_1_colmation_frozen", true, range::between(0.0, 1.0).in("1/s")},
      {"gw_1_colmation_unfrozen", true, range::between(0.0, 1.0).in("1/s")},
      {"kolmation", true, range::between(0.0, 1.0).in("1/s")},
      {"max_ponding_storage", true, range::between(0.0, 1e4).in("m")},
      {"albedo", true, range::fraction()},
      {"leaf_area_index", false, range::between(0.0, 100.0)},
      {"river_depth", true, range::between(0.0, 1e4).in("m")},
      // A river lies within its cell: wider, its bed would exchange more
      // water than the cell's area holds.
      {"river_width", true, range::between(0.0, 1e5).in("m"), true},
      // A fixed head within the elevations of the earth, a fixed inflow of at
      // most 1 m/s either way, each or -9999 (no boundary); water standing
      // on the surface up to 10 m.
      {"gw_boundary_fix_h_", false, range::elevation().orNotGiven(-9999.0)},
      {"gw_boundary_fix_q_", false, range::between(-1.0, 1.0).in("m/s").orNotGiven(-9999.0)},
      {"SurfStorSiltingUp", true, range::between(0.0, 1e4).in("mm")},
  };
  for (const GridRange& entry : ranges) {
    const bool matches = entry.wholeName ? identifier == entry.identifierStart
                                         : identifier.starts_with(entry.identifierStart);
    if (!matches) continue;
    if (!entry.withinCell || !(cellSize > 0.0)) return entry.range;
    ValueRange range = entry.range;
    range.highest = std::min(range.highest, cellSize);
    range.unit += " (not wider than the cell size)";
    return range;
  }
  return range::finite();
}
