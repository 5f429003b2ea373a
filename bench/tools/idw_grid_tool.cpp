// Helper of bench/idw_versus_gdal.sh: writes a station set, times the model's
// inverse-distance step on a grid and compares its result with a grid that
// another program computed on the same cells.
//
//   idw_grid_tool stations <csv> <count> <extent m> <seed>
//       writes <count> stations "x,y,value" spread over a square of <extent> m
//   idw_grid_tool run <csv> <ncols> <nrows> <cellsize m> <power> <threads> <repeats>
//                 [<float64 raster> <first row is north: 1|0>]
//       interpolates the stations onto the grid whose lower-left corner is
//       (0, 0), <repeats> times with <threads> threads, and prints the fastest
//       step in nanoseconds per cell; with a raster (ncols x nrows float64
//       values, rows in file order) it also prints the largest relative
//       difference over the cells whose centre lies farther than 1 m from
//       every station.
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/memory_handling.h"
#include "meteo/station_interpolation.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: idw_grid_tool stations <csv> <count> <extent> <seed>\n"
               "       idw_grid_tool run <csv> <ncols> <nrows> <cellsize> <power> <threads> "
               "<repeats> [<float64 raster> <north-first 1|0>]\n");
  return 2;
}

int writeStations(const std::string& path, int count, double extent, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> position(0.0, extent);
  std::uniform_real_distribution<double> value(-5.0, 25.0);
  std::ofstream out(path);
  out << "x,y,value\n";
  out.precision(17);
  for (int s = 0; s < count; ++s) {
    const double x = position(random);
    const double y = position(random);
    out << x << ',' << y << ',' << value(random) << '\n';
  }
  return out ? 0 : 1;
}

bool readStations(const std::string& path, StationTable& stations) {
  std::ifstream in(path);
  std::string line;
  if (!std::getline(in, line)) return false;
  stations.x.assign(1, 0.0);
  stations.y.assign(1, 0.0);
  stations.value.assign(1, 0.0);
  while (std::getline(in, line)) {
    std::replace(line.begin(), line.end(), ',', ' ');
    std::istringstream words(line);
    double x = 0.0, y = 0.0, v = 0.0;
    if (!(words >> x >> y >> v)) continue;
    stations.x.push_back(x);
    stations.y.push_back(y);
    stations.value.push_back(v);
  }
  stations.count = static_cast<int>(stations.x.size()) - 1;
  stations.altitude.assign(stations.x.size(), 0.0);
  return stations.count > 0;
}

int run(int argc, char** argv) {
  StationTable stations;
  if (!readStations(argv[2], stations)) return usage();
  const int ncols = std::atoi(argv[3]);
  const int nrows = std::atoi(argv[4]);
  const double cellsize = std::atof(argv[5]);
  const double power = std::atof(argv[6]);
  const int threads = std::atoi(argv[7]);
  const int repeats = std::max(1, std::atoi(argv[8]));
  if (ncols < 1 || nrows < 1 || cellsize <= 0.0 || threads < 1) return usage();

  OwnedGrid zone(nullptr, nrows, ncols), coordX(nullptr, nrows, ncols),
      coordY(nullptr, nrows, ncols), result(nullptr, nrows, ncols);
  for (int r = 1; r <= nrows; ++r) {
    for (int c = 1; c <= ncols; ++c) {
      zone[r][c] = 1.0;
      coordX[r][c] = (c - 0.5) * cellsize;           // cell centres [m]
      coordY[r][c] = (nrows - r + 0.5) * cellsize;
    }
  }
  InterpolationGrid grid;
  grid.nrows = nrows;
  grid.ncols = ncols;
  grid.firstRow = 1;
  grid.lastRow = nrows;
  grid.zoneGrid = zone.get();
  grid.coordX = coordX.get();
  grid.coordY = coordY.get();
  InterpolationStep step;
  step.method = kMethodIdw;
  step.stations = &stations;
  step.nodataValue = 9999.0;
  step.idw = {power, 1.0e30};  // no search radius
  step.adjustment.lowerLimit = -1.0e30;
  step.adjustment.lowerReplacement = -1.0e30;

  omp_set_num_threads(threads);
  double best = 1.0e300;
  for (int i = 0; i < repeats; ++i) {
    const auto start = std::chrono::steady_clock::now();
    interpolateRows(step, grid, result.get());
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    best = std::min(best, seconds.count());
  }
  std::printf("ns_per_cell %.2f\n", best * 1.0e9 / (static_cast<double>(nrows) * ncols));

  if (argc >= 11) {
    std::ifstream raster(argv[9], std::ios::binary);
    const bool northFirst = std::atoi(argv[10]) != 0;
    std::vector<double> other(static_cast<std::size_t>(nrows) * ncols);
    raster.read(reinterpret_cast<char*>(other.data()),
                static_cast<std::streamsize>(other.size() * sizeof(double)));
    if (!raster) {
      std::fprintf(stderr, "idw_grid_tool: cannot read %d x %d float64 values from %s\n", ncols,
                   nrows, argv[9]);
      return 1;
    }
    double largest = 0.0;
    double largestAbsolute = 0.0;
    long compared = 0;
    for (int r = 1; r <= nrows; ++r) {
      const int fileRow = northFirst ? r - 1 : nrows - r;
      for (int c = 1; c <= ncols; ++c) {
        bool onStation = false;
        for (int s = 1; s <= stations.count && !onStation; ++s) {
          const double dx = stations.x[s] - coordX[r][c];
          const double dy = stations.y[s] - coordY[r][c];
          onStation = dx * dx + dy * dy <= 1.0;
        }
        if (onStation) continue;
        const double a = result[r][c];
        const double b = other[static_cast<std::size_t>(fileRow) * ncols + (c - 1)];
        largest = std::max(largest, std::fabs(a - b) / std::max(std::fabs(b), 1.0e-300));
        largestAbsolute = std::max(largestAbsolute, std::fabs(a - b));
        ++compared;
      }
    }
    std::printf("max_relative_difference %.3e over %ld cells, max_absolute_difference %.3e\n",
                largest, compared, largestAbsolute);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string command = argv[1];
  if (command == "stations" && argc == 6) {
    return writeStations(argv[2], std::atoi(argv[3]), std::atof(argv[4]),
                         static_cast<unsigned>(std::atoi(argv[5])));
  }
  if (command == "run" && (argc == 9 || argc == 11)) return run(argc, argv);
  return usage();
}
