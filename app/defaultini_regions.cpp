// Distributed-run regions and river links. The model area is shared out among
// the instances of a run so that each instance computes the cells of its own
// region and every river link stays whole with one instance. The partition is
// published as three registry grids:
//   "MPIRegions"  the instance that computes each model cell;
//   "MPIHelper"   per row a run-length list of "MPIRegions": value 0 the
//                 leading cells without a region, then for the k-th run of
//                 equal values value 2k-1 the value and value 2k its length;
//   "MPIHalo"     cells of other instances next to this instance's cells.
// This program always runs as one instance, which takes every cell; the
// sub-models read the grids and lists all the same.

#include <algorithm>
#include <cmath>

#include "app/defaultini.h"
#include "core/diagnostics_stream.h"

namespace {

// Share of the model cells computed by instance k: equal shares. Only a run
// over several instances uses it, and only for all instances but the last.
double instanceShare(int /*instance*/, int instanceCount) {
  return 1.0 / static_cast<double>(instanceCount);
}

}  // namespace

void defaultini::buildMpiRegions(std::vector<std::int64_t>& cellCounts, std::vector<int>& listA,
                                 std::vector<int>& listB, int& first, int& last) {
  GridRegistry& registry = *gridRegistry;
  first = 1;
  last = nrows;
  const RowRange rows{1, nrows};

  // The three grids. "MPIHelper" needs 2 * ncols + 1 values in a row whose
  // cells alternate between two regions, one run per cell.
  mpiRegionsIndex = requireFreeGridIndex(
      "FATAL: when trying to create MPI-Regions: no free grid found in memory (at position ", ")");
  mpiHelperIndex = mpiRegionsIndex + 1;
  mpiHaloIndex = mpiRegionsIndex + 2;
  mpiRegionsGrid = registerMadeGrid(mpiRegionsIndex, "", "MPIRegions", rows);
  OwnedGrid helper(diagnostics, 1, nrows, 2 * static_cast<std::int64_t>(ncols), nrows);
  registerGrid(mpiHelperIndex, "", nullptr, nullptr, 0, "MPIHelper", 0, 1, nrows);
  GridMatrix helperGrid = keepGrid(std::move(helper));
  registry[mpiHelperIndex].data = helperGrid;
  ++gridCount;
  mpiHaloGrid = registerMadeGrid(mpiHaloIndex, "", "MPIHalo", rows);
  for (int r = 1; r <= nrows; ++r) {
    std::fill(mpiRegionsGrid[r], mpiRegionsGrid[r] + ncols + 1, nodata);
    std::fill(mpiHaloGrid[r], mpiHaloGrid[r] + ncols + 1, nodata);
  }

  // River cells (river-link value above 0) and regular cells of the model area.
  const int riverLinksIndex = isGridPresent("river_links", false);
  GridMatrix linkGrid = riverLinksIndex > 0 ? registry[riverLinksIndex].data : nullptr;
  std::vector<RiverLinkCell> riverCells;
  std::int64_t regularCount = 0;
  for (int r = 1; r <= nrows; ++r) {
    for (int c = 1; c <= ncols; ++c) {
      if (!isModelCell(r, c)) continue;
      if (linkGrid != nullptr && linkGrid[r][c] > 0.0) {
        RiverLinkCell cell;
        cell.row = r;
        cell.col = c;
        cell.linkId = static_cast<int>(linkGrid[r][c]);
        cell.elevation = elevationGrid[r][c];
        riverCells.push_back(cell);
      } else {
        ++regularCount;
      }
    }
  }
  const auto riverCount = static_cast<std::int64_t>(riverCells.size());

  // Links in ascending link number, each from its highest cell down; then the
  // largest link first (links of equal size keep their order).
  std::stable_sort(riverCells.begin(), riverCells.end(),
                   [](const RiverLinkCell& a, const RiverLinkCell& b) {
                     if (a.linkId != b.linkId) return a.linkId < b.linkId;
                     return a.elevation > b.elevation;
                   });
  riverLinks.clear();
  for (const RiverLinkCell& cell : riverCells) {
    if (riverLinks.empty() || riverLinks.back().linkId != cell.linkId) {
      riverLinks.emplace_back(cell.linkId);
    }
    riverLinks.back().appendCell(cell);
  }
  std::stable_sort(riverLinks.begin(), riverLinks.end(),
                   [](const RiverLink& a, const RiverLink& b) { return a.cellCount > b.cellCount; });

  writeEntry(diagnostics, "MPI regular cells: ", static_cast<long long>(regularCount),
             "\nMPI river cells: ", static_cast<long long>(riverCount));

  // Share the cells out: each instance takes whole links, largest first,
  // while its share leaves room for them; the rest of its share are regular cells.
  const std::int64_t total = regularCount + riverCount;
  std::vector<std::int64_t> regularShare(static_cast<std::size_t>(mpiProcessCount), 0);
  std::int64_t handedOut = 0;
  std::size_t nextLink = 0;
  for (int k = 0; k < mpiProcessCount; ++k) {
    std::int64_t n = k < mpiProcessCount - 1
                         ? static_cast<std::int64_t>(std::floor(
                               static_cast<double>(total) * instanceShare(k, mpiProcessCount) +
                               0.4999))
                         : total - handedOut;
    std::int64_t linkCells = 0;
    const std::size_t firstTaken = nextLink;
    if (nextLink < riverLinks.size()) {
      do {
        RiverLink& link = riverLinks[nextLink++];
        n -= link.cellCount;
        linkCells += link.cellCount;
        link.instance = k;
        for (RiverLinkCell& cell : link.getCells()) cell.linkInstance = k;
        if (n <= 0) n = 1;
      } while (nextLink < riverLinks.size() && n - riverLinks[nextLink].cellCount > 0);
    }
    handedOut += n + linkCells;
    regularShare[static_cast<std::size_t>(k)] = n;

    writeEntry(diagnostics, "MPI num cells: ", static_cast<long long>(n), " for instance: ", k);
    for (std::size_t i = firstTaken; i < nextLink; ++i) {
      writeEntry(diagnostics, " + link cells: ", riverLinks[i].cellCount, " for river link ",
                 riverLinks[i].linkId);
    }
    if (linkCells > 0) {
      writeEntry(diagnostics, "        total: ", static_cast<long long>(n + linkCells),
                 " for instance ", k);
    }
  }

  // Regions: the last instance takes the first cells, down to instance 0,
  // which takes whatever is left. River cells do not count against a share.
  int instance = mpiProcessCount - 1;
  for (int r = 1; r <= nrows; ++r) {
    for (int c = 1; c <= ncols; ++c) {
      if (!isModelCell(r, c)) continue;
      mpiRegionsGrid[r][c] = instance;
      if (linkGrid == nullptr || linkGrid[r][c] == nodata) {
        --regularShare[static_cast<std::size_t>(instance)];
        if (regularShare[static_cast<std::size_t>(instance)] <= 0 && instance > 0) --instance;
      }
    }
  }
  for (RiverLink& link : riverLinks) {
    int position = 0;
    for (RiverLinkCell& cell : link.getCells()) {
      cell.region = static_cast<int>(mpiRegionsGrid[cell.row][cell.col]);
      cell.positionInLink = position++;
    }
  }

  // Exchange lists of this instance.
  ownRegionLinkCells.clear();
  ownLinkCellsByRegion.assign(static_cast<std::size_t>(mpiProcessCount), {});
  for (const RiverLink& link : riverLinks) {
    for (const RiverLinkCell& cell : link.getCells()) {
      if (cell.region == mpiRank) {
        if (ownRegionLinkCells.size() <= static_cast<std::size_t>(link.instance)) {
          ownRegionLinkCells.resize(static_cast<std::size_t>(link.instance) + 1);
        }
        ownRegionLinkCells[static_cast<std::size_t>(link.instance)].push_back(cell);
      }
      if (cell.linkInstance == mpiRank && cell.region >= 0 && cell.region < mpiProcessCount) {
        ownLinkCellsByRegion[static_cast<std::size_t>(cell.region)].push_back(cell);
      }
    }
  }

  // Run lengths of every row.
  for (int r = 1; r <= nrows; ++r) {
    double* values = helperGrid[r];
    std::fill(values, values + 2 * ncols + 1, 0.0);
    double previous = nodata;
    int runs = 0;
    for (int c = 1; c <= ncols; ++c) {
      const double value = mpiRegionsGrid[r][c];
      if (value == previous) {
        values[runs == 0 ? 0 : 2 * runs] += 1.0;
      } else {
        ++runs;
        values[2 * runs - 1] = value;
        values[2 * runs] = 1.0;
        previous = value;
      }
    }
  }

  // Halo: cells of other instances among the 8 neighbours of this instance's cells.
  const int dr[8] = {-1, -1, -1, 0, 1, 1, 1, 0};
  const int dc[8] = {-1, 0, 1, 1, 1, 0, -1, -1};
  for (int r = 1; r <= nrows; ++r) {
    for (int c = 1; c <= ncols; ++c) {
      if (mpiRegionsGrid[r][c] != mpiRank) continue;
      for (int i = 0; i < 8; ++i) {
        const int nr = r + dr[i];
        const int nc = c + dc[i];
        if (nr < 1 || nr > nrows || nc < 1 || nc > ncols) continue;
        const double value = mpiRegionsGrid[nr][nc];
        if (value != mpiRank && value != nodata) mpiHaloGrid[nr][nc] = value;
      }
    }
  }

  cellCounts.assign(static_cast<std::size_t>(mpiProcessCount) + 1, 0);
  for (int r = 1; r <= nrows; ++r) {
    for (int c = 1; c <= ncols; ++c) {
      if (isModelCell(r, c) && mpiRegionsGrid[r][c] > nodata) {
        ++cellCounts[static_cast<std::size_t>(mpiRegionsGrid[r][c])];
      }
    }
  }
  listA.clear();
  listB.clear();
}
