/*
 * Sets up in memory and in a temporary folder what an interpolator needs to run on the small
 * basin. The constructor fills five grids, enters them in the registry, ranks the zones and then
 * points the settings at the results. A test changes what it needs, writes its input files and the
 * control file, and calls build, which hands over those settings. Because the settings hold
 * addresses of the basin's own members, the basin has to outlive the interpolators built from it.
 */
#include "interpolator_basin.h"
#include "support/test_support.h"

#include <stdexcept>

namespace meteo_test {

namespace {

using halvo_test::N;

void putEntry(GridRegistry& registry, int index, const std::string& fileName,
              const std::string& internalName, GridMatrix data) {
  GridRegistryEntry& entry = registry[index];
  entry.fileName = fileName;
  entry.internalName = internalName;
  entry.data = data;
  entry.firstRow = 1;
  entry.lastRow = kBasinRows;
}

// Methods 9 to 12 give false: "4" is true, "10" is false. Text that std::stoi cannot convert
// counts as true, so a section with an invalid method still gets its regression line.
bool readsRegressionLine(const std::string& method) {
  try {
    const int m = std::stoi(method);
    return m < 9 || m > 12;
  } catch (const std::exception&) {
    return true;
  }
}

}  // namespace

std::string SectionSpec::text(const std::string& folder) const {
  std::string t = "[" + name + "]\n" + method + " interpolation method\n";
  for (const auto& line : inputLines) {
    // A plain name such as "stations.dat" gets the folder in front; a line that is empty or starts
    // with '/' or a space goes out unchanged.
    t += (line.empty() || line[0] == '/' || line[0] == ' ' ? line : folder + "/" + line) + "\n";
  }
  if (readsRegressionLine(method)) t += regressionLine + "\n";
  // Depends only on the text being set, not on the method number.
  if (!methodLine.empty()) t += methodLine + "\n";
  // An empty value still produces a blank line, so the values after it keep their position. The
  // scenario comes last because it may span several lines.
  for (const std::string* value :
       {&resultGrid, &writeCode, &scaling, &statistics, &nodataValue, &idwWeight, &idwFraction,
        &maxDistance, &anisotropySlope, &anisotropyRatio, &lowerLimit, &lowerReplacement,
        &upperLimit, &upperReplacement, &scenario}) {
    t += *value + "\n";
  }
  return t;
}

InterpolatorBasin::InterpolatorBasin()
    : outputDirectory_(folder_.path().string() + "/"),
      zone_(nullptr, kBasinRows, kBasinCols),
      elevation_(nullptr, kBasinRows, kBasinCols),
      coordX_(nullptr, kBasinRows, kBasinCols),
      coordY_(nullptr, kBasinRows, kBasinCols),
      relCellArea_(nullptr, kBasinRows, kBasinCols) {
  const double zones[kBasinRows][kBasinCols] = {{1, 1, 2, 2}, {1, 1, 2, 2}, {N, 1, 2, 2}};
  for (int r = 1; r <= kBasinRows; ++r) {
    for (int c = 1; c <= kBasinCols; ++c) {
      const double z = zones[r - 1][c - 1];
      zone_[r][c] = z;
      const bool inside = z != N;
      // Elevation rises by 100 m per row and column, from 700 m in cell (1, 1) to 1200 m in cell
      // (3, 4). The outside cell (3, 1) gets N in every grid.
      elevation_[r][c] = inside ? 500.0 + 100.0 * (r + c) : N;
      coordX_[r][c] = inside ? (c - 0.5) * kBasinCellSize : N;
      coordY_[r][c] = inside ? (kBasinRows - r + 0.5) * kBasinCellSize : N;
      relCellArea_[r][c] = inside ? 1.0 : N;
    }
  }
  putEntry(registry, 1, "zones.asc", "zone_grid", zone_.get());
  putEntry(registry, 2, "dem.asc", "elevation_model", elevation_.get());
  putEntry(registry, 3, "coordx", "CoordX", coordX_.get());
  putEntry(registry, 4, "coordy", "CoordY", coordY_.get());
  putEntry(registry, 5, "rca", "RelCellArea", relCellArea_.get());

  ZoneGridInput input;
  input.zoneGrid = zone_.get();
  input.relCellArea = relCellArea_.get();
  input.nrows = kBasinRows;
  input.ncols = kBasinCols;
  input.cellsize = kBasinCellSize;
  input.fileName = "zones.asc";
  input.moduleName = "test";
  zones_ = rankZones(nullptr, input);

  settings.controlFilePath = folder_.file("run.ctl");
  settings.progressInterval = 1;
  settings.minToIntEnd = 0.0;
  settings.xllcorner = 0.0;
  settings.yllcorner = 0.0;
  settings.cellsize = kBasinCellSize;
  settings.ncols = kBasinCols;
  settings.nrows = kBasinRows;
  settings.firstRow = 1;
  settings.lastRow = kBasinRows;
  settings.gridRegistry = &registry;
  // These pointers lead into the vectors of zones_, so zones_ must not be reassigned or resized
  // while the settings are in use.
  settings.zoneIndexByCode = zones_.zoneIndexByCode.data();
  settings.zoneTable = zones_.zones.data();
  settings.validColumnRange = zones_.validColumnRange.data();
  settings.zoneCount = zones_.zoneCount;
  settings.largestZoneCode = zones_.largestZoneCode;
  settings.startDate = dayEnd(2000, 1, 1);
  settings.endDate = dayEnd(2000, 1, 3);
  settings.defaultOutputDirectory = &outputDirectory_;
}

void InterpolatorBasin::writeControlFile(const std::vector<SectionSpec>& sections) {
  std::string text = "[model_time]\n";
  for (const auto& s : sections) text += s.text(folder_.path().string());
  halvo_test::writeTextFile(settings.controlFilePath, text);
}

void InterpolatorBasin::writeFile(const std::string& name, const std::string& content) const {
  halvo_test::writeTextFile(folder_.file(name), content);
}

std::string InterpolatorBasin::readFile(const std::string& name) const {
  return halvo_test::readTextFile(folder_.file(name));
}

std::unique_ptr<meteointerpol> InterpolatorBasin::build(const std::string& name, int& error,
                                                        int index) {
  return std::make_unique<meteointerpol>(error, diagnostics.get(), nullptr, 200, name, settings,
                                         index);
}

// Needs at least three rows of four values, since the indexing is unchecked. The internal name
// also serves as the file name.
int InterpolatorBasin::addGrid(const std::string& internalName,
                               const std::vector<std::vector<double>>& rows) {
  OwnedGrid grid(nullptr, kBasinRows, kBasinCols);
  for (int r = 1; r <= kBasinRows; ++r) {
    for (int c = 1; c <= kBasinCols; ++c) {
      grid[r][c] = rows[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)];
    }
  }
  // Starting at 20 keeps clear of the set-up grids at 1 to 5 and of build's default result entry
  // 10.
  int index = 20;
  while (registry[index].inUse()) ++index;
  putEntry(registry, index, internalName, internalName, grid.get());
  // Keeps the grid alive after the return; otherwise it would be destroyed here while still
  // registered.
  extraGrids_.push_back(std::move(grid));
  return index;
}

// Resets every matching entry from 1 on and does nothing if none matches. The basin's own grid and
// the zone tables made from it remain.
void InterpolatorBasin::removeGrid(const std::string& internalName) {
  for (int i = 1; i < MAX_GRIDS; ++i) {
    if (registry[i].internalName && *registry[i].internalName == internalName) {
      registry[i] = GridRegistryEntry{};
    }
  }
}

std::vector<std::vector<double>> InterpolatorBasin::values(GridMatrix grid) {
  std::vector<std::vector<double>> v;
  // Grid columns count from 1, so the range runs from grid[r] + 1 up to, but not including,
  // grid[r] + 5. Cell (1, 1) ends up in v[0][0].
  for (int r = 1; r <= kBasinRows; ++r) v.emplace_back(grid[r] + 1, grid[r] + kBasinCols + 1);
  return v;
}

}  // namespace meteo_test
