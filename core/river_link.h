#pragma once
// River links of the "river_links" grid: each link is a chain of river cells
// sharing one link number. When the model area is shared out among several
// instances, every link stays whole with one instance; the links and their
// cells are what the routing exchanges between the instances.

#include <utility>
#include <vector>

// One river cell, copied by value into the link and exchange lists.
struct RiverLinkCell {
  int row = 0;
  int col = 0;
  int linkId = 0;        // link number of the "river_links" grid
  int region = 0;        // instance that computes the cell ("MPIRegions")
  int linkInstance = 0;  // instance to which the cell's link is assigned
  double elevation = 0.0;  // [m] elevation model at the cell
  int positionInLink = 0;  // 0-based position along the link, 0 = highest cell
};

class RiverLink {
 public:
  explicit RiverLink(int id) : linkId(id) {}

  // Replaces the cell list; cellCount keeps its value.
  void setCells(std::vector<RiverLinkCell> newCells) { cells = std::move(newCells); }
  std::vector<RiverLinkCell>& getCells() { return cells; }
  const std::vector<RiverLinkCell>& getCells() const { return cells; }
  // The last cell; the list must not be empty.
  RiverLinkCell& lastCell() { return cells.back(); }
  void appendCell(const RiverLinkCell& cell) {
    cells.push_back(cell);
    ++cellCount;
  }

  int linkId = 0;
  int instance = 0;   // instance the link is assigned to
  int cellCount = 0;  // cells appended with appendCell
  std::vector<RiverLinkCell> cells;  // in order of decreasing elevation
};

// The river-link lists of the set-up object that the soil model keeps for
// its re-infiltration cells (not owned; they live as long as the run).
struct RiverLinkLists {
  // Per link-owning instance: the river cells of those links in this
  // instance's region (what this instance receives).
  const std::vector<std::vector<RiverLinkCell>>* receiveLists = nullptr;
  // Per instance: the cells of this instance's links in that instance's
  // region (what this instance sends).
  const std::vector<std::vector<RiverLinkCell>>* sendLists = nullptr;
  // Every river link with its instance and cells, largest link first.
  const std::vector<RiverLink>* links = nullptr;
};
