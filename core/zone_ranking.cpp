/*
 * Turns grids of integer codes into dense positions counted from 1 and sums cell areas, or mean
 * cell locations, per position. Each ranking goes through its grid twice: the first pass checks
 * and collects the codes in a CodeRanker, the second adds each cell to the record its code leads
 * to. Between the passes, finish sorts the codes and fixes the positions, so nothing may be summed
 * before it. The second pass does not check codes again and therefore has to derive them exactly
 * as the first did.
 */
#include "core/zone_ranking.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/submodel_settings.h"

namespace {

// Collects the distinct codes of a grid and gives them positions 1..count in
// ascending order of code.
class CodeRanker {
 public:
  // One entry for each code from 0 to 32767, with 0 meaning not seen. add indexes it directly, so
  // callers check the range of a code first.
  CodeRanker() : positionByCode_(kLargestZoneCode + 1, 0) {}

  // Records a code in 0..kLargestZoneCode; false when it is new and would
  // make more than maxCount codes.
  bool add(int code, int maxCount) {
    // A known code is accepted even when the limit is reached, since only distinct codes count
    // towards maxCount.
    if (positionByCode_[code] != 0) return true;
    if (static_cast<int>(codes_.size()) >= maxCount) return false;
    codes_.push_back(code);
    // This position is provisional and mainly marks the code as seen: codes arriving as 7, 3, 9
    // get 1, 2, 3 until finish renumbers them.
    positionByCode_[code] = static_cast<int>(codes_.size());
    largest_ = std::max(largest_, code);
    return true;
  }

  int count() const { return static_cast<int>(codes_.size()); }
  int largest() const { return largest_; }

  // Positions in ascending order of code (codes are unique, so no ties) and
  // the lookup cut to codes 0..largest.
  std::vector<int> finish() {
    // Codes 7, 3, 9 end up as 3 at position 1, 7 at 2 and 9 at 3, and the lookup has 10 entries
    // with 0 for absent codes. Without any code it holds a single 0.
    std::sort(codes_.begin(), codes_.end());
    for (std::size_t i = 0; i < codes_.size(); ++i) {
      positionByCode_[codes_[i]] = static_cast<int>(i) + 1;
    }
    return std::vector<int>(positionByCode_.begin(), positionByCode_.begin() + largest_ + 1);
  }

  // Ascending only once finish has run; before that the codes stand in order of first appearance.
  const std::vector<int>& sortedCodes() const { return codes_; }

 private:
  std::vector<int> positionByCode_;
  std::vector<int> codes_;
  int largest_ = 0;
};

// Code of a cell value truncated to an integer; false when it lies outside
// lowest..kLargestZoneCode (a NaN lies outside every range). Values between
// -2 and -1 would truncate to -1, so they are out of range for every variant.
bool truncatedCode(double value, int lowest, int& code) {
  // With lowest 0, 3.9 gives 3 and -0.5 gives 0. The range is tested on the double, because
  // casting a value that int cannot hold is undefined.
  const double truncated = std::trunc(value);
  if (!(truncated >= lowest && truncated <= kLargestZoneCode)) return false;
  code = static_cast<int>(truncated);
  return true;
}

// Code of a cell value rounded to the nearest integer (halves upward).
bool roundedCode(double value, int& code) {
  // 2.5 gives 3 and -0.5 gives 0, while -0.6 gives -1 and 32767.5 gives 32768, which are both
  // rejected.
  const double rounded = std::floor(value + 0.5);
  if (!(rounded >= 0.0 && rounded <= kLargestZoneCode)) return false;
  code = static_cast<int>(rounded);
  return true;
}

// Zone table of ranked codes with zeroed sums.
std::vector<ZoneRecord> emptyZoneTable(const std::vector<int>& sortedCodes) {
  // The extra record at 0 is the basin. Code 0 is an ordinary zone and, when present, takes
  // position 1.
  std::vector<ZoneRecord> zones(sortedCodes.size() + 1);
  for (std::size_t i = 0; i < sortedCodes.size(); ++i) {
    zones[i + 1].code = sortedCodes[i];
  }
  return zones;
}

double cellWeight(GridMatrix relCellArea, int row, int col) {
  return relCellArea != nullptr ? relCellArea[row][col] : 1.0;
}

void addCell(ZoneRecord& zone, double weight) {
  zone.cellCount += 1.0;
  zone.weight += weight;
  zone.areaWeight += weight;
}

// Area fractions of zones 1..n and the basin area in record 0.
void setAreaFractions(std::vector<ZoneRecord>& zones, double total, double cellsize) {
  // Divides by total, so callers rule out a zero total first.
  for (std::size_t i = 1; i < zones.size(); ++i) zones[i].areaFraction = zones[i].weight / total;
  // With a cell size of 100 m and a total weight of 250 this gives 100 * (100 * 250) / 1e6 = 2.5
  // km2.
  zones[0].areaFraction = cellsize * (cellsize * total) / kSquareMetresPerSquareKilometre;
}

}  // namespace

ZoneTables rankZones(DiagnosticsStream* diagnostics, const ZoneGridInput& input) {
  writeEntry(diagnostics, "ranking zones from ", input.fileName, " for ", input.moduleName);
  GridMatrix grid = input.zoneGrid;
  ZoneTables result;
  result.validColumnRange.assign(static_cast<std::size_t>(input.nrows) + 1, ColumnRange{});

  CodeRanker ranker;
  for (int row = 1; row <= input.nrows; ++row) {
    ColumnRange& range = result.validColumnRange[row];
    for (int col = 1; col <= input.ncols; ++col) {
      const double value = grid[row][col];
      if (value == input.nodata) continue;
      // Columns start at 1, so 0 can stand for "no valid cell yet". A row of nodata, 5, nodata, 8
      // gets the range 2 to 4.
      if (range.first == 0) range.first = col;
      range.last = col;
      int code = 0;
      if (!truncatedCode(value, 0, code)) {
        throwFatal(diagnostics, 3, "FATAL: invalid zone code in ", input.fileName,
                   "!\n (codes has to be between 0 and ", kLargestZoneCode, ")!");
      }
      if (!ranker.add(code, kMaxZoneCount)) {
        throwFatal(diagnostics, 4, "FATAL: too much zones in ", input.fileName, ", (max. ",
                   kMaxZoneCount, ")!");
      }
    }
  }
  // finish has to precede sortedCodes: the zone table takes its order from the sorted list, and
  // the lookup must agree with it.
  result.zoneIndexByCode = ranker.finish();
  result.zones = emptyZoneTable(ranker.sortedCodes());
  result.zoneCount = ranker.count();
  result.largestZoneCode = ranker.largest();

  for (int row = 1; row <= input.nrows; ++row) {
    const ColumnRange& range = result.validColumnRange[row];
    for (int col = range.first; col <= range.last; ++col) {
      const double value = grid[row][col];
      // Still needed within the range, which spans from the first to the last valid cell and can
      // enclose nodata cells.
      if (value == input.nodata) continue;
      int code = 0;
      // The result can be ignored because the first pass threw for any cell whose code was out of
      // range.
      truncatedCode(value, 0, code);
      addCell(result.zones[result.zoneIndexByCode[code]],
              cellWeight(input.relCellArea, row, col));
    }
  }

  double total = 0.0;
  for (int i = 1; i <= result.zoneCount; ++i) total += result.zones[i].weight;
  // A total of zero also arises when zones exist but all their cells have a relative area of zero;
  // the fractions could not be formed then.
  if (result.zoneCount <= 0 || total == 0.0) {
    throwFatal(diagnostics, 7, "FATAL: all cells in the zone grid ", input.fileName,
               " are NODATA!");
  }
  setAreaFractions(result.zones, total, input.cellsize);
  return result;
}

// Reads only the columns the caller's ranges give. The result's own validColumnRange stays empty,
// which makes attachTo leave the target's ranges alone.
ZoneTables rankSubmodelZones(DiagnosticsStream* diagnostics, const ZoneGridInput& input,
                             const ColumnRange* validColumnRange) {
  writeEntry(diagnostics, "ranking zones from ", input.fileName, " for ", input.moduleName);
  GridMatrix grid = input.zoneGrid;
  ZoneTables result;

  CodeRanker ranker;
  for (int row = 1; row <= input.nrows; ++row) {
    for (int col = validColumnRange[row].first; col <= validColumnRange[row].last; ++col) {
      const double value = grid[row][col];
      if (value == input.nodata) continue;
      int code = 0;
      // Rounding can pick another zone than rankZones would: 2.6 is zone 3 here but zone 2 there.
      if (!roundedCode(value, code)) {
        throwFatal(diagnostics, 3, "FATAL: wrong zone index in ", input.fileName,
                   "!\n Zones have to range from 0 to ", kLargestZoneCode, "!");
      }
      if (!ranker.add(code, kMaxZoneCount)) {
        throwFatal(diagnostics, 4, "FATAL: too much zones in ", input.fileName, ", (max. ",
                   kMaxZoneCount, "!)");
      }
    }
  }
  result.zoneIndexByCode = ranker.finish();
  result.zones = emptyZoneTable(ranker.sortedCodes());
  result.zoneCount = ranker.count();
  result.largestZoneCode = ranker.largest();

  // The sums use the same rounded code as the ranking, so a cell always adds
  // to the zone it was ranked into.
  for (int row = 1; row <= input.nrows; ++row) {
    for (int col = validColumnRange[row].first; col <= validColumnRange[row].last; ++col) {
      const double value = grid[row][col];
      if (value == input.nodata) continue;
      int code = 0;
      roundedCode(value, code);
      addCell(result.zones[result.zoneIndexByCode[code]],
              cellWeight(input.relCellArea, row, col));
    }
  }

  // The basin total of this variant is a whole number: the running total
  // drops its fraction after each zone.
  constexpr double kLargestUnsigned32 = 4294967295.0;
  double total = 0.0;
  for (int i = 1; i <= result.zoneCount; ++i) {
    // Because the total is whole before each addition, a zone adds only the whole part of its
    // weight: two zones of 2.6 give 2, then trunc(4.6) = 4.
    total = std::clamp(std::trunc(total + result.zones[i].weight), 0.0, kLargestUnsigned32);
  }
  if (result.zoneCount <= 0 || total == 0.0) {
    throwFatal(diagnostics, 7, "FATAL: all cells in ", input.fileName, " are NODATA!");
  }
  setAreaFractions(result.zones, total, input.cellsize);
  // Tighter than the ranker's limit: 12000 zones pass the first scan and are stopped here. As the
  // zero total is tested earlier, such a grid without area reports 7 instead of 4.
  if (result.zoneCount > kMaxSubbasinCount) {
    throwFatal(diagnostics, 4, "FATAL: too much subbasins (", result.zoneCount, ") in ",
               input.moduleName, " (max. ", kMaxSubbasinCount, ")");
  }
  return result;
}

// The zone grid decides which cells take part, and each of those needs a valid region code.
RegionTables rankRegions(DiagnosticsStream* diagnostics, GridMatrix regionGrid,
                         GridMatrix zoneGrid, int nrows, int ncols, double nodata,
                         const std::string& fileName, const std::string& moduleName) {
  writeEntry(diagnostics, "ranking regions from ", fileName, " for ", moduleName);
  RegionTables result;

  CodeRanker ranker;
  for (int row = 1; row <= nrows; ++row) {
    for (int col = 1; col <= ncols; ++col) {
      if (zoneGrid[row][col] == nodata) continue;
      int code = 0;
      // The lowest code is 1 here, so a region value of 0 or 0.9 inside the zone area fails with
      // 3.
      if (!truncatedCode(regionGrid[row][col], 1, code)) {
        throwFatal(diagnostics, 3, "FATAL: invalid region code in ", fileName,
                   "!\n (codes has to be between 1 and ", kLargestZoneCode, ")!\n");
      }
      if (!ranker.add(code, kMaxRegionCount)) {
        throwFatal(diagnostics, 4, "FATAL: too much zones in ", fileName, ", (max. ",
                   kMaxRegionCount, ")!\n");
      }
    }
  }
  result.regionIndexByCode = ranker.finish();
  result.regionCount = ranker.count();
  result.largestRegionCode = ranker.largest();
  result.regions.assign(static_cast<std::size_t>(result.regionCount) + 1, RegionRecord{});

  // Sums of row and column numbers per region, then their means.
  std::vector<long long> rowSum(result.regions.size(), 0);
  // Integer sums stay exact however many cells are added; rounding enters only with the division.
  std::vector<long long> colSum(result.regions.size(), 0);
  for (int row = 1; row <= nrows; ++row) {
    for (int col = 1; col <= ncols; ++col) {
      if (zoneGrid[row][col] == nodata || regionGrid[row][col] == nodata) continue;
      const int position =
          result.regionIndexByCode[static_cast<int>(std::trunc(regionGrid[row][col]))];
      rowSum[position] += row;
      colSum[position] += col;
      result.regions[position].cellCount += 1.0;
    }
  }
  for (int i = 1; i <= result.regionCount; ++i) {
    RegionRecord& region = result.regions[i];
    // Relies on each region having at least one counted cell. Cells in rows 2, 3 and 3 give 8 / 3
    // = 2.67 and a meanRow of 2; the mean cell need not belong to the region itself.
    region.meanRowExact = static_cast<double>(rowSum[i]) / region.cellCount;
    region.meanColumnExact = static_cast<double>(colSum[i]) / region.cellCount;
    region.meanRow = static_cast<int>(region.meanRowExact);
    region.meanColumn = static_cast<int>(region.meanColumnExact);
  }
  return result;
}

// Hands out pointers into the vectors' storage, so the tables must outlive the settings' use of
// them and must not be resized afterwards.
void ZoneTables::attachTo(SubmodelSettings& settings) {
  settings.zoneTable = zones.data();
  settings.zoneIndexByCode = zoneIndexByCode.data();
  settings.zoneCount = zoneCount;
  settings.largestZoneCode = largestZoneCode;
  if (!validColumnRange.empty()) settings.validColumnRange = validColumnRange.data();
}
