#pragma once
// Ranking of the zone (subbasin) grid and of the region grid.
//
// A zone grid holds one integer code per cell; codes need not be consecutive.
// Ranking gives the zones positions 1..n in ascending order of code and builds
// the zone table (record 0 is the basin), the lookup from code to position and
// the zone areas. Every per-zone array of the model is indexed by these
// positions. The set-up object ranks the run's zone grid once; sub-models that
// need their own copy rank their zone grid with the sub-model variant; the
// regional superposition ranks its region grid.
//
// The functions return the tables by value and leave nothing behind when they
// fail: a failure is one FATAL entry and a thrown code.

#include <string>
#include <vector>

#include "core/diagnostics_stream.h"
#include "core/memory_handling.h"
#include "core/model_object.h"

struct SubmodelSettings;

// One zone (subbasin) of a ranked zone grid; record 0 is the whole basin.
// The statistics tables reuse weight, cellCount and areaWeight as their
// accumulators and read only code and areaFraction.
struct ZoneRecord {
  double weight = 0.0;        // sum of relative cell areas of the zone's cells [-]
  double cellCount = 0.0;     // number of cells of the zone [-]
  double code = 0.0;          // zone code of the zone grid
  double areaFraction = 0.0;  // zone: weight / basin total [-]; record 0: basin area [km2]
  double areaWeight = 0.0;    // same sum as weight [-]
};

// One region of the ranked region grid; record 0 stays zero.
struct RegionRecord {
  int meanRow = 0;                // truncated mean row of the region's cells
  int meanColumn = 0;             // truncated mean column
  double meanRowExact = 0.0;      // mean row
  double meanColumnExact = 0.0;   // mean column
  double cellCount = 0.0;         // number of cells [-]
};

inline constexpr int kLargestZoneCode = 32767;
inline constexpr int kMaxZoneCount = 16000;
inline constexpr int kMaxSubbasinCount = 10000;  // limit of the sub-model variant
inline constexpr int kMaxRegionCount = 30;
inline constexpr double kSquareMetresPerSquareKilometre = 1.0e6;

// The zone grid and model geometry a ranking reads.
struct ZoneGridInput {
  GridMatrix zoneGrid = nullptr;     // zone codes, rows 1..nrows, cols 1..ncols; not owned
  GridMatrix relCellArea = nullptr;  // relative cell area [-], or null (every cell weighs 1)
  int nrows = 0;
  int ncols = 0;
  double nodata = kNodata;
  double cellsize = 0.0;             // [m]
  std::string fileName;              // file of the zone grid, for messages
  std::string moduleName;            // the ranking object, for messages
};

// Result of a zone ranking.
struct ZoneTables {
  std::vector<ZoneRecord> zones;              // records 0..zoneCount
  std::vector<int> zoneIndexByCode;           // codes 0..largestZoneCode; 0 = code absent
  std::vector<ColumnRange> validColumnRange;  // rows 0..nrows; set-up ranking only
  int zoneCount = 0;
  int largestZoneCode = 0;

  // Points the object's zone members at these tables (which must outlive
  // their use through the object). The valid column ranges are set only when
  // this ranking built them.
  void attachTo(modelobject& object) {
    object.zoneTable = zones.data();
    object.zoneIndexByCode = zoneIndexByCode.data();
    object.zoneCount = zoneCount;
    object.largestZoneCode = largestZoneCode;
    if (!validColumnRange.empty()) object.validColumnRange = validColumnRange.data();
  }
  // The same for the settings a sub-model is created with.
  void attachTo(SubmodelSettings& settings);
};

// Result of a region ranking.
struct RegionTables {
  std::vector<RegionRecord> regions;    // records 0..regionCount
  std::vector<int> regionIndexByCode;   // codes 0..largestRegionCode; 0 = code absent
  int regionCount = 0;
  int largestRegionCode = 0;
  int maxRegionCount = kMaxRegionCount;

  void attachTo(modelobject& object) {
    object.regionTable = regions.data();
    object.regionIndexByCode = regionIndexByCode.data();
    object.regionCount = regionCount;
    object.largestRegionCode = largestRegionCode;
    object.maxRegionCount = maxRegionCount;
  }
};

// Ranks the run's zone grid (the set-up object's ranking): scans every cell of
// rows 1..nrows, columns 1..ncols that is not nodata, takes the truncated cell
// value as the code and builds the valid column range of every row.
// Codes outside 0..32767: 3; more than 16000 zones: 4; no zone cell or a zero
// total weight: 7.
ZoneTables rankZones(DiagnosticsStream* diagnostics, const ZoneGridInput& input);

// Ranks a sub-model's own zone grid: scans each row's valid column range
// (indexed by row 1..nrows), takes the cell value rounded to the nearest
// integer as the code, and sums the basin total as a whole number (the running
// total is truncated after each zone). Codes outside 0..32767: 3; more than
// 16000 zones or, once the areas are known, more than 10000 zones: 4; no zone
// cell or a zero total: 7.
ZoneTables rankSubmodelZones(DiagnosticsStream* diagnostics, const ZoneGridInput& input,
                             const ColumnRange* validColumnRange);

// Ranks the region grid over the cells where the zone grid is not nodata and
// computes every region's mean cell position. Codes outside 1..32767: 3; more
// than 30 regions: 4. `fileName` and `moduleName` are used in messages.
RegionTables rankRegions(DiagnosticsStream* diagnostics, GridMatrix regionGrid,
                         GridMatrix zoneGrid, int nrows, int ncols, double nodata,
                         const std::string& fileName, const std::string& moduleName);
