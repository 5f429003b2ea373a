// River cells computed in the pseudo-row: a gather followed by a scatter
// leaves every grid and stack bitwise as it was (random values, NaN bit
// patterns included), the pseudo-row holds the listed cells in list order,
// and what the sub-step changes in the pseudo-row reaches the cells.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "core/memory_handling.h"
#include "soil/reinfiltration_cells.h"

namespace {

constexpr int kRows = 6;
constexpr int kCols = 5;
constexpr int kLevels = 4;  // values per cell of each stack

// Two links of one instance, as the set-up lists them: largest first, each
// from its highest cell down, not in row order.
struct Lists {
  std::vector<RiverLink> links;
  std::vector<std::vector<RiverLinkCell>> send, receive;
  RiverLinkLists view() const { return {&receive, &send, &links}; }
};

Lists riverLists() {
  Lists l;
  const int cells[][3] = {{2, 3, 1}, {3, 3, 1}, {4, 2, 1}, {5, 1, 1}, {1, 5, 2}, {2, 5, 2}};
  for (const auto& c : cells) {
    if (l.links.empty() || l.links.back().linkId != c[2]) l.links.emplace_back(c[2]);
    RiverLinkCell cell;
    cell.row = c[0];
    cell.col = c[1];
    cell.linkId = c[2];
    l.links.back().appendCell(cell);
  }
  l.send.assign(1, {});
  for (const RiverLink& link : l.links) {
    for (const RiverLinkCell& cell : link.getCells()) l.send[0].push_back(cell);
  }
  l.receive = l.send;
  return l;
}

double randomBits(std::mt19937_64& random) {
  const std::uint64_t bits = random();
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Three grids and two stacks over the model area filled with random bit
// patterns, with a bitwise copy of every row and the row pointers.
struct Area {
  std::vector<OwnedGrid> grids;
  std::vector<OwnedStack> stacks;
  explicit Area(std::uint64_t seed) {
    std::mt19937_64 random(seed);
    for (int i = 0; i < 3; ++i) {
      grids.emplace_back(nullptr, kRows, kCols);
      for (int r = 1; r <= kRows; ++r) {
        for (int c = 0; c <= kCols; ++c) grids.back()[r][c] = randomBits(random);
      }
    }
    for (int i = 0; i < 2; ++i) {
      stacks.emplace_back(nullptr, kRows, kCols, kLevels - 1);
      for (int r = 1; r <= kRows; ++r) {
        for (int c = 1; c <= kCols; ++c) {
          for (int k = 0; k < kLevels; ++k) stacks.back()[r][c][k] = randomBits(random);
        }
      }
    }
  }
  // Every value and row pointer, byte for byte.
  std::vector<unsigned char> image() const {
    std::vector<unsigned char> bytes;
    auto add = [&](const void* p, std::size_t n) {
      const auto* b = static_cast<const unsigned char*>(p);
      bytes.insert(bytes.end(), b, b + n);
    };
    for (const OwnedGrid& g : grids) {
      for (int r = 0; r <= kRows; ++r) {
        add(&g.get()[r], sizeof(double*));
        if (r >= 1) add(g[r], sizeof(double) * (kCols + 1));
      }
    }
    for (const OwnedStack& s : stacks) {
      for (int r = 0; r <= kRows; ++r) {
        add(&s.get()[r], sizeof(double**));
        if (r < 1) continue;
        for (int c = 1; c <= kCols; ++c) add(s[r][c], sizeof(double) * kLevels);
      }
    }
    return bytes;
  }
  void addTo(PseudoRowCells& cells) const {
    for (const OwnedGrid& g : grids) cells.addGrid(g.get());
    cells.addGrid(grids[1].get());  // given twice: travels once
    cells.addGrid(nullptr);         // absent in the run: skipped
    for (const OwnedStack& s : stacks) cells.addStack(s.get(), kLevels);
  }
};

// The pseudo-row stands above the model area (row 0) or, for an instance
// whose area starts lower, in a row of the grids that holds a listed cell.
TEST(ReinfiltrationCells, GatherThenScatterLeavesEveryGridAndStackBitwise) {
  const Lists lists = riverLists();
  for (const int pseudoRow : {0, 2}) {
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
      Area area(seed);
      const std::vector<unsigned char> before = area.image();
      PseudoRowCells cells;
      ASSERT_EQ(cells.setCells(lists.view(), 0, pseudoRow, kRows, kCols), 6);
      area.addTo(cells);
      EXPECT_EQ(cells.valuesPerCell(), 3 + 2 * kLevels);
      cells.gather();
      EXPECT_TRUE(cells.inPlace());
      cells.scatter();
      EXPECT_FALSE(cells.inPlace());
      EXPECT_TRUE(area.image() == before) << "pseudo-row " << pseudoRow << ", seed " << seed;
    }
  }
}

TEST(ReinfiltrationCells, PseudoRowHoldsTheCellsInListOrderAndGivesBackTheirResults) {
  const Lists lists = riverLists();
  Area area(7);
  const Area original(7);
  PseudoRowCells cells;
  cells.setCells(lists.view(), 0, 0, kRows, kCols);
  area.addTo(cells);
  cells.gather();
  int column = 0;
  for (const RiverLink& link : lists.links) {
    for (const RiverLinkCell& cell : link.getCells()) {
      ++column;
      EXPECT_EQ(cells.cellAt(column).row, cell.row);
      EXPECT_EQ(cells.cellAt(column).col, cell.col);
      EXPECT_TRUE(cells.isGathered(cell.row, cell.col));
      for (std::size_t g = 0; g < 3; ++g) {
        EXPECT_EQ(std::memcmp(&area.grids[g][0][column], &original.grids[g][cell.row][cell.col],
                              sizeof(double)),
                  0);
      }
      EXPECT_EQ(std::memcmp(area.stacks[1][0][column], original.stacks[1][cell.row][cell.col],
                            sizeof(double) * kLevels),
                0);
      // The sub-step's result of the cell.
      area.grids[2][0][column] = 1000.0 + column;
      area.stacks[0][0][column][kLevels - 1] = -column;
    }
  }
  EXPECT_FALSE(cells.isGathered(1, 1));
  EXPECT_FALSE(cells.isGathered(2, 4));
  cells.scatter();
  column = 0;
  for (const RiverLink& link : lists.links) {
    for (const RiverLinkCell& cell : link.getCells()) {
      ++column;
      EXPECT_EQ(area.grids[2][cell.row][cell.col], 1000.0 + column);
      EXPECT_EQ(area.stacks[0][cell.row][cell.col][kLevels - 1], -column);
    }
  }
  // Cells that are not listed keep their values.
  EXPECT_EQ(std::memcmp(area.grids[2][2] + 1, original.grids[2][2] + 1, sizeof(double) * 2), 0);
}

}  // namespace
