// The surface of each lake at the start of a soil step.

#include "soil/lake_surfaces.h"

#include <algorithm>

#include "core/physical_constants.h"

std::vector<std::pair<double, double>> lakeSurfaces(const LakeCellGrids& lakes,
                                                    const std::function<bool(int, int)>& active) {
  struct Surface {
    double code = 0.0;
    double level = 0.0;  // [m a.s.l.]
    bool wet = false;    // some cell of the lake holds water
  };
  std::vector<Surface> found;
  for (int r = lakes.firstRow; r <= lakes.lastRow; ++r) {
    for (int c = 1; c <= lakes.ncols; ++c) {
      const double code = lakes.codes[r][c];
      if (code == lakes.nodata || !active(r, c)) continue;
      const bool wet = lakes.ponding[r][c] > 0.0;
      // A wet cell's water surface; a dry one's ground.
      const double level =
          lakes.elevation[r][c] + (wet ? lakes.ponding[r][c] / kMmPerM : 0.0);  // [m]
      const auto lake = std::find_if(found.begin(), found.end(),
                                     [code](const Surface& each) { return each.code == code; });
      if (lake == found.end()) {
        found.push_back({code, level, wet});
      } else if (wet) {
        lake->level = lake->wet ? std::max(lake->level, level) : level;
        lake->wet = true;
      } else if (!lake->wet) {
        lake->level = std::min(lake->level, level);
      }
    }
  }
  std::vector<std::pair<double, double>> surfaces;
  for (const Surface& lake : found) surfaces.emplace_back(lake.code, lake.level);
  return surfaces;
}
