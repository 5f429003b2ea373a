// Start state of the unsaturated zone: the soil column of every cell, the
// grids derived from it once at set-up, the per-subbasin glacier records and
// the start lines of the model log.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/diagnostics_stream.h"
#include "core/irrigation_table.h"
#include "core/parallel_rows.h"
#include "core/physical_constants.h"
#include "soil/soil_column_start.h"
#include "soil/unsaturated_zone_model.h"
#include "tables/landuse_record.h"

namespace {

// Computes what the unsaturated zone holds before its first step and logs the water stored in the
// soil. The order of calls matters: soilOf indexes the soil table unchecked, so checkSoilTypes
// belongs before the users of soil records, and the geodetic heads must be filled before the soil
// state, heat transfer start and derived grids read them. The derived grids also need theta. The
// glacier fractions linked by fillGlacierRecords later split the logged water into two shares.
constexpr int kUnknownSoilType = 32;
// A drain this close below the surface lies in no layer [m].
constexpr double kDrainDepthOffset = 0.01;

}  // namespace

// The column is tested before the grid is indexed, but the row is not, so callers must pass a
// valid row. Without a region grid every cell with a zone is active; with one, only the cells of
// this rank are.
bool unsatzonmodellklasse::isActiveCell(int row, int col) const {
  if (col < 1 || zoneGrid[row][col] == nodata) return false;
  return mpiRegionGrid == nullptr || mpiRegionGrid[row][col] == mpiRank;
}

// The code is cut to an integer and used directly as the index, so 3.0 selects soilTable[3]. It
// must lie between 1 and the count held in entry 0.
const SoilTypeRecord& unsatzonmodellklasse::soilOf(int row, int col) const {
  return soilTable[static_cast<int>(linked.soilTypes[row][col])];
}

// Every active cell must name a soil type of the table; the set-up's code
// check makes sure of that for the grids it reads, this keeps the column
// computation safe for any grid.
void unsatzonmodellklasse::checkSoilTypes() const {
  // Entry 0 is no soil type: its code field carries the number of types that follow.
  const int count = soilTable[0].code;
  for (int r = 1; r <= nrows; ++r) {
    for (int c = 1; c <= ncols; ++c) {
      if (!isActiveCell(r, c)) continue;
      const double type = linked.soilTypes[r][c];
      // The negated test also catches NaN, for which both comparisons are false. With five types,
      // 0.9 and 5.5 are rejected too, although 5.5 would be cut to 5.
      if (!(type >= 1.0 && type <= count)) {
        throwFatal(diagnostics, kUnknownSoilType, "FATAL: the cell row ", r, " column ", c,
                   " of the model area has the soil type ", type, ", which the soil table (", count,
                   " soil types) does not hold, in ", moduleName);
      }
    }
  }
}

// Level 0 of a cell is read elsewhere as its surface height and level n as the bottom of the
// column. Inactive cells get nodata in levels 1 to n only.
void unsatzonmodellklasse::computeGeodeticHeads() {
  StackMatrix z = ownGrid("geodetic_heads")->levels();
  const int n = maxSoilLayers;
  forEachRow(1, nrows, [&](int r) {
    for (int c = 1; c <= ncols; ++c) {
      if (!isActiveCell(r, c)) {
        for (int l = 1; l <= n; ++l) z[r][c][l] = nodata;
        continue;
      }
      soil_start::geodeticHeads(soilOf(r, c), linked.elevation[r][c], n, z[r][c]);
    }
  });
}

// With distanceRead the groundwater layer follows from the distance already in the grid, cell by
// cell; otherwise one layer taken from ini_gw_level serves all cells.
void unsatzonmodellklasse::computeSoilStartState(bool distanceRead) {
  const int n = maxSoilLayers;
  StackMatrix z = ownGrid("geodetic_heads")->levels();
  StackMatrix theta = ownGrid("theta")->levels();
  StackMatrix heads = ownGrid("hydraulic_heads")->levels();
  GridMatrix distance = ownGrid("groundwater_distance")->data();
  GridMatrix level = ownGrid("groundwater_level")->data();
  GridMatrix thetaAtLevel = ownGrid("Theta_in_GWLEVEL")->data();
  const int divisorLayer = soil_start::groundwaterLayerFromDivisor(n, ini_gw_level);
  forEachRow(1, nrows, [&](int r) {
    for (int c = 1; c <= ncols; ++c) {
      if (!isActiveCell(r, c)) {
        // Only the two stacks are blanked here; the level, distance and theta-at-level grids keep
        // their content in inactive cells.
        for (int l = 1; l <= n; ++l) theta[r][c][l] = heads[r][c][l] = nodata;
        continue;
      }
      const SoilTypeRecord& soil = soilOf(r, c);
      const int g = distanceRead
                        ? soil_start::groundwaterLayerFromDistance(z[r][c], n, distance[r][c])
                        : divisorLayer;
      // The profile has to be filled before the scan, which looks for the groundwater in this
      // theta.
      soil_start::equilibriumProfile(soil, z[r][c], n, g, theta[r][c], heads[r][c]);
      const soil_start::GroundwaterStart start =
          soil_start::scanGroundwater(soil, z[r][c], theta[r][c], n);
      level[r][c] = start.level;
      thetaAtLevel[r][c] = start.thetaAtLevel;
      // A distance that was read is input and must not be overwritten by the one found in the
      // scan.
      if (!distanceRead) distance[r][c] = start.distance;
    }
  });
}

// Each half runs only if its own grid exists, so a null result of ownGrid switches that half off.
void unsatzonmodellklasse::computeHeatTransferStart() {
  const int n = maxSoilLayers;
  StackMatrix z = ownGrid("geodetic_heads")->levels();
  if (SoilGrid* boundary = ownGrid("T_Lower_Boundary_Condition")) {
    GridMatrix t = boundary->data();
    forEachRow(1, nrows, [&](int r) {
      for (int c = 1; c <= ncols; ++c) {
        // Linear in the surface height: a rate of -0.006 per metre and a base of 12 give 9 at 500
        // m. The rate is added, so cooling with height needs a negative value.
        if (isActiveCell(r, c)) t[r][c] = dTModLapseRate * z[r][c][0] + dTModLowBoundBase;
      }
    });
    linked.lowerBoundaryTemperature = t;
    char name[64];
    // The rank keeps the files of parallel processes apart; rank 2 gives the ending _002.
    std::snprintf(name, sizeof name, "%s_%.03d", "T_Lower_Boundary_Condition", mpiRank);
    writeGrid(name, t, writeAsciiGrids, writeDoubleGrids, writeNetcdfGrids);
  }
  if (readInitialStates != 1 && readInitialStates != 3) soilTemperatureToInitialise = true;
  if (SoilGrid* frozen = ownGrid("frozenSoilInGroundwater")) {
    GridMatrix depth = frozen->data();
    forEachRow(1, nrows, [&](int r) {
      for (int c = 1; c <= ncols; ++c) {
        // The start value is the full depth of the column: a surface at 500 m and a lowest level
        // at 480 m give 20 m.
        if (isActiveCell(r, c)) depth[r][c] = z[r][c][0] - z[r][c][n];
      }
    });
    // Both grids must be present, one alone links nothing, and links made earlier are left as they
    // are.
    if (linked.colmationFrozen == nullptr && isGridPresent("gw_1_colmation_frozen", false) > 0 &&
        isGridPresent("gw_1_colmation_unfrozen", false) > 0) {
      linked.colmationFrozen = linkRequired("gw_1_colmation_frozen");
      linked.colmationUnfrozen = linkRequired("gw_1_colmation_unfrozen");
      linked.colmation = linkIfPresent("gw_kolmation_1");
      // The leakage factor of every cell follows one of them each step.
      requireGridInRange("gw_1_colmation_frozen", soilGridRanges());
      requireGridInRange("gw_1_colmation_unfrozen", soilGridRanges());
    }
  }
}

// Slope and drain layer are set in every active cell, the thresholds and root zone values only
// when an irrigation table exists.
void unsatzonmodellklasse::computeDerivedGrids() {
  const int n = maxSoilLayers;
  StackMatrix z = ownGrid("geodetic_heads")->levels();
  StackMatrix theta = ownGrid("theta")->levels();
  GridMatrix tangent = ownGrid("tangens_beta")->data();
  SoilGrid* drainLevel = ownGrid("drainage_level");
  GridMatrix etRatio = ownGrid("ETR2ETP") != nullptr ? ownGrid("ETR2ETP")->data() : nullptr;
  SoilGrid* low = ownGrid("SBLOW_grid");
  SoilGrid* high = ownGrid("SBHIGH_grid");
  GridMatrix rootZone = ownGrid("SB_1_grid")->data();
  GridMatrix rootZoneSuction = ownGrid("MeanThetaInRootZone")->data();
  // Entry 1 is the first one used, hence the test for a size above 1. Without root depths the code
  // below works with a depth of 0.
  GridMatrix rootDepth = linked.rootDepth.size() > 1 ? linked.rootDepth[1] : nullptr;
  GridMatrix landuse = linked.landuse.size() > 1 ? linked.landuse[1] : nullptr;
  // A column of a single layer has no layer 2, so its thresholds use layer 1.
  const int thresholdLayer = std::min(2, n);

  forEachRow(1, nrows, [&](int r) {
    for (int c = 1; c <= ncols; ++c) {
      if (!isActiveCell(r, c)) continue;
      // The slope in radians, kept under its historical name.
      tangent[r][c] = linked.slope[r][c] * kPiRounded9 / 180.0;
      if (drainLevel != nullptr) {
        const double drain = linked.drainageDepth[r][c] - kDrainDepthOffset;  // [m]
        double layer = 0.0;
        // The first level at or below the drain wins. With levels 0.5, 1.0 and 1.5 m deep, a drain
        // at 1.2 m gets layer 3; one at 4 m lies below them all and also gets the last layer, 3.
        // Layer 0 stands for no drain.
        if (drain > 0.0) {
          layer = n;
          for (int l = 1; l <= n; ++l) {
            if (z[r][c][0] - z[r][c][l] >= drain) {
              layer = l;
              break;
            }
          }
        }
        drainLevel->data()[r][c] = layer;
      }
      if (irrigation == nullptr) continue;
      if (etRatio != nullptr) etRatio[r][c] = 1.0;
      const SoilTypeRecord& soil = soilOf(r, c);
      const double code = linked.irrigationCodes[r][c];
      // The code is checked before it serves as an index; cells without a valid one get nodata for
      // both thresholds.
      if (code == nodata || code < 1.0 || code > irrigation->count()) {
        low->data()[r][c] = nodata;
        high->data()[r][c] = nodata;
      } else {
        const IrrigationTableEntry& entry = (*irrigation)[static_cast<int>(code)];
        double upper = entry.psi_wet;  // [m] suction up to which irrigation fills
        // This method takes its upper suction from the land use record; a cell without land use
        // falls back on psi_wet.
        if (entry.method == kIrrigationByEtRatio && landuse != nullptr && landuse[r][c] != nodata) {
          upper = landuseTable[static_cast<int>(landuse[r][c])].HReduDry;
        }
        // Suction grows as soil dries, so psi_dry yields the low water content. Both limits use
        // the same layer and are therefore comparable.
        low->data()[r][c] = soil.getThetaForSuction(thresholdLayer, entry.psi_dry);
        high->data()[r][c] = soil.getThetaForSuction(thresholdLayer, upper);
      }
      const double root = rootDepth != nullptr ? rootDepth[r][c] : 0.0;  // [m]
      rootZone[r][c] = soil_start::rootZoneMeanTheta(soil, theta[r][c], n, root);
      // Despite its name, the grid MeanThetaInRootZone receives a suction, converted with the
      // relation of layer 1 from the mean theta set just above.
      rootZoneSuction[r][c] = soil.getSuctionForTheta(1, rootZone[r][c]);
    }
  });
}

// The mass balance grids take precedence over ice_firn. If GlacierMassBalance exists without
// GlacierizedCells, ice_firn is used when present, and otherwise nothing is set.
void unsatzonmodellklasse::fillGlacierRecords() {
  const bool massBalance = isGridPresent("GlacierMassBalance", false) > 0;
  const bool iceFirn = isGridPresent("ice_firn", false) > 0;
  if (!massBalance && !iceFirn) return;
  if (massBalance && isGridPresent("GlacierizedCells", false) > 0) {
    linked.glacierFraction = linkRequired("GlacierizedCells");
    linked.glacierMassBalance = linkRequired("GlacierMassBalance");
    linked.glacierFractionOld = linkIfPresent("GlacierizedCellsOld");
  } else if (iceFirn) {
    linked.glacierFraction = linkRequired("ice_firn");
  } else {
    return;
  }
  // Zones count from 1, hence the extra entry. Assigning also clears old sums, so a second call
  // does not count cells twice.
  const auto size = static_cast<std::size_t>(zoneCount) + 1;
  subbasinHasGlacier.assign(size, 0);
  glacierizedFractionSum.assign(size, 0.0);
  unglacierizedFractionSum.assign(size, 0.0);
  // All ranks get arrays of the right size, but only rank 0 fills them; its loop tests the zone
  // alone and so covers the cells of every region.
  if (mpiRank != 0) return;
  for (int r = 1; r <= nrows; ++r) {
    for (int c = 1; c <= ncols; ++c) {
      if (zoneGrid[r][c] == nodata) continue;
      // Adding 0.5 rounds the code, so a stored 6.9999 still finds zone 7.
      const std::size_t z =
          static_cast<std::size_t>(zoneIndexByCode[static_cast<int>(zoneGrid[r][c] + 0.5)]);
      const double f = linked.glacierFraction[r][c];
      // The sums are in cells: a fraction of 0.3 adds 0.3 and 0.7. Zero or a negative value counts
      // as one whole unglacierized cell.
      if (f > 0.0) {
        subbasinHasGlacier[z] = 1;
        glacierizedFractionSum[z] += f;
        unglacierizedFractionSum[z] += 1.0 - f;
      } else {
        unglacierizedFractionSum[z] += 1.0;
      }
    }
  }
}

void unsatzonmodellklasse::writeStartLog() const { writeSoilWaterLog(false); }

// The soil water of the model area at the start or the end of the run in
// the model log: the control cell's column [mm] and the mean over all cells
// of the unglacierized and glacierized shares [m3/m2].
void unsatzonmodellklasse::writeSoilWaterLog(bool atEnd) const {
  const SoilGrid* thetaGrid = findOwnGrid("theta");
  if (thetaGrid == nullptr) return;
  StackMatrix theta = thetaGrid->levels();
  const int n = maxSoilLayers;
  const char* const when = atEnd ? "model-end" : "model-start";
  const std::string logName = "modell_" + std::to_string(mpiRank) + ".log";
  // Layer thickness times water content, summed: ten layers of 0.1 m at 0.3 hold 0.3 m. The
  // saturated variant replaces the current theta by theta_sat and serves the glacierized share.
  auto columnWater = [&](int r, int c, bool saturated) {  // [m]
    const SoilTypeRecord& soil = soilOf(r, c);
    double sum = 0.0;
    for (int l = 1; l <= n; ++l) {
      const auto at = static_cast<std::size_t>(l);
      sum += soil.thickness[at] * (saturated ? soil.theta_sat[at] : theta[r][c][l]);
    }
    return sum;
  };
  // With a region grid only the rank that owns the control cell passes this test.
  if (controlRow > 0 && controlColumn > 0 && isActiveCell(controlRow, controlColumn)) {
    const double water = columnWater(controlRow, controlColumn, false) * kMmPerM;  // [mm]
    FileHandle log = openFile(logName, "a+");
    if (log && atEnd) {
      std::fprintf(log.get(),
                   "(mpi_rank %d) soil water content (control point r=%d c=%d) at model-end: "
                   "%lf mm\n",
                   mpiRank, controlRow, controlColumn, water);
    } else if (log) {
      std::fprintf(log.get(),
                   "soil water content (for control point r=%d c=%d) at model-start: %lf mm\n",
                   controlRow, controlColumn, water);
    }
  }
  if (mpiRank != 0) return;

  // Sums in row order: U and G the water of the unglacierized and glacierized
  // shares, WU and WG their weights.
  struct Sums {
    double u = 0.0, g = 0.0, wu = 0.0, wg = 0.0;
  };
  // Floating-point sums depend on the order of addition, so joining the rows in a fixed order
  // keeps the logged means reproducible.
  const Sums total = accumulateInRowOrder(
      firstRow, lastRow, Sums{},
      [&](int r, Sums& s) {
        for (int c = 1; c <= ncols; ++c) {
          if (!isActiveCell(r, c) || !(zoneGrid[r][c] > 0.0)) continue;
          // Clamping keeps a negative or too large fraction from producing a negative share.
          const double f = linked.glacierFraction != nullptr
                               ? std::clamp(linked.glacierFraction[r][c], 0.0, 1.0)
                               : 0.0;
          const double a = relCellArea != nullptr ? relCellArea[r][c] : 1.0;
          s.u += (1.0 - f) * columnWater(r, c, false);
          s.g += f * columnWater(r, c, true);
          // At a relative area of 1 both weights equal 1, as they do without an area grid. Each
          // mean then refers to whole cells, which is why the two can be added for the total.
          s.wu += relCellArea != nullptr ? a * (1.0 - f) + f : 1.0;
          s.wg += relCellArea != nullptr ? a * f + (1.0 - f) : 1.0;
        }
      },
      [](Sums& total, const Sums& s) {
        total.u += s.u;
        total.g += s.g;
        total.wu += s.wu;
        total.wg += s.wg;
      });
  // A zero weight, as when no cell was counted, gives a mean of 0 instead of a division by zero.
  const double unglacierized = total.wu > 0.0 ? total.u / total.wu : 0.0;  // [m3/m2]
  const double glacierized = total.wg > 0.0 ? total.g / total.wg : 0.0;    // [m3/m2]
  FileHandle log = openFile(logName, "a+");
  if (!log) return;
  std::fprintf(log.get(), "mean soil water content for all cells at %s: %lf m^3/m^2\n", when,
               glacierized + unglacierized);
  std::fprintf(log.get(),
               "mean soil water content for unglacierized or only partly unglacierized cells at "
               "%s: %lf m^3/m^2\n",
               when, unglacierized);
  std::fprintf(log.get(),
               "mean soil water content for partly or completely glacierized cells at "
               "%s: %lf m^3/m^2\n",
               when, glacierized);
}
