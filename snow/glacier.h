#pragma once
// Glacier records of the dynamic glacier model: one `Glacier` per glacier
// code with its area [km²], volume [10^6 m³], elevation range and elevation
// bands. Each band holds references to the cells of "GlacierizedCells" and
// "GlacierCodes" that may change in the annual update, so changing a band
// cell changes the grids directly. Volume and area follow the scaling
// relation V = c · A^γ.

#include <cstdint>
#include <vector>

// Code given to a cell that left its glacier (the grids' no-data value).
inline constexpr double kCellLeftGlacierCode = -9999.0;

// One elevation band of a glacier with its registered cells.
struct GlacierElevationBand {
  double lowerElevation = 0.0;  // [m]
  double upperElevation = 0.0;  // [m]
  double height = 0.0;          // [m]
  std::int64_t cellCount = 0;
  std::vector<double*> fractionRefs;  // each cell's "GlacierizedCells" value [-]
  std::vector<double*> codeRefs;      // each cell's "GlacierCodes" value
  std::vector<int> excluded;          // 1: the cell takes no change in this evaluation

  void addCell(double* fractionRef, double* codeRef);
  void clear();
  bool contains(double elevation) const {
    return lowerElevation <= elevation && elevation < upperElevation;
  }
  // Counts the cells that can take a change of the sign of `change` and
  // marks (excludes) the others; a change of 0 marks every cell.
  std::int64_t countChangeableCells(double change);
  // Adds `changePerCell` [cell fractions] to every unmarked cell, in up to
  // five passes that hand on what capped cells could not take. Returns the
  // part left unplaced; `fifthPasses` counts the call when it needed the
  // fifth pass.
  double redistributeAreaChange(double changePerCell, int& fifthPasses);
};

class Glacier {
 public:
  Glacier() = default;
  Glacier(int code, int numElevBands, int extraWeightFactorBand0, int subbasin, double VAscaling,
          double VAexponent, double volume, double area, double cellSize);

  // Counts a cell of `fraction` [-] at `elevation` [m] with `cellArea` [m²];
  // the first cell sets the elevation range, later ones widen it only with
  // `updateRange`.
  void addCell(bool updateRange, double fraction, double elevation, double cellArea);
  // Replaces the bands by numElevBands bands over the elevation range.
  void createElevationBands();
  // Registers a cell in the band of its elevation; returns false when it
  // fits no band.
  bool registerCell(double* fractionRef, double* codeRef, double elevation);
  void clearBands();
  void releaseBands() { bands.clear(); }
  void computeCellsToChange();

  // Volume-area scaling; each stores its result in the record.
  double volumeFromArea();
  void areaFromVolume();
  void areaFromOldVolume();
  // The lower bound of the area [km²] and volume [10^6 m³] after a balance.
  static constexpr double kSmallestArea = 0.0543;
  static constexpr double kSmallestStartArea = 0.01;
  double smallestVolume() const;

  std::int64_t countChangeableCells(double change);
  // The change per cell and distribution call that places `change` [cells]
  // when no cell reaches 0 or 1 (marks the cells that cannot change).
  double changePerCell(double change);
  double changePerCell() { return changePerCell(cellsToChange); }
  // One sweep over bands 0..lastBand; the unplaced parts go to `remainder`.
  void distributeOverBands(int lastBand, double changePerCellValue, int& fifthPasses);
  // Empties the counts before the cells are counted again.
  void resetCount();

  int code = 0;
  double cellSize = 100.0;  // [m]
  std::int64_t cellCount = 0;
  double area = 0.0;       // [km²]
  double volume = 0.0;     // [10^6 m³]
  double oldArea = 0.0;    // [km²] after the last evaluation
  double oldVolume = 0.0;  // [10^6 m³] after the last evaluation
  double VAscaling = 28.5;
  double VAexponent = 1.36;
  double minElevation = kNoElevation;   // [m]
  double maxElevation = -kNoElevation;  // [m]
  int numElevBands = 1;
  double cellsToChange = 0.0;  // [cells]
  double remainder = 0.0;      // [cells]
  std::int64_t registeredCells = 0;
  int extraWeightFactorBand0 = 0;
  int subbasin = 0;
  double lostMassBalance = 0.0;     // [mm · cell fractions]
  double oldFractionSum = 0.0;      // [cell fractions]
  double fractionSum = 0.0;         // [cell fractions]
  double massBalancePerCell = 0.0;  // [mm]
  std::vector<GlacierElevationBand> bands;  // lowest first

  // Lower end of an elevation range that holds no cell yet [m].
  static constexpr double kNoElevation = 10000.0;
  bool hasNoCells() const { return minElevation == kNoElevation; }
};
