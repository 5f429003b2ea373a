#pragma once
// Regional superposition: new grids formed as region-weighted sums of
// registered grids. Each entity multiplies every one of its input grids by a
// weight that depends on the region of the cell and adds the products into
// its own output grid:
//
//   out = Σ_g w_g(cell) · Σ_k input_k(cell) · weight_k(region_g(cell))
//
// over the (up to three) regression regions g of the cell with their cell
// weights w_g, as the set-up makes them ("regression_regions",
// "regression_regions2", "regression_regions3" with "regression_weights1" to
// "regression_weights3"; regions 2 and 3 count only where they hold a
// positive code).
//
// Section [RegionalSuperposition], after the flow control parameter and the
// time interval:
//   NumberOfEntities = <n>;
//   <entity name> {
//     entityinputgrid = <registered grid>; regions = <m codes, ascending>;
//     weights = <m weights>;            (repeated per input)
//     outputgrid = <file>; writecode = <code>;
//     outputtable = <file>; statcode = <code>;
//   }                                   (n blocks)
// Lists are separated by blanks, tabs, line feeds or commas.
//
// While the module is on, the run corrects precipitation on the grid after
// this step instead of at the stations.
//
// Failures are thrown codes (the creator keeps them): 133 no
// "NumberOfEntities", 134 region codes that do not match the region grid,
// 135 a wrong number of weights, 17 a block without its output keys or a
// section that ends early, 33 an input or region grid that is missing, 12 no
// free registry entry.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/submodel.h"
#include "core/zonal_statistic.h"
#include "core/zone_ranking.h"

class StatisticsRegistry;
class RegionalSuperposition;

// One input grid of an entity with its weight per region.
struct SuperpositionInput {
  std::string entityinputgrid;  // internal name of the input grid
  int gridIndex = 0;
  GridMatrix data = nullptr;    // not owned
  std::vector<int> regions;     // m region codes, ascending
  std::vector<double> weights;  // [-] m weights, in the order of `regions`
};

class cSuperposition {
 public:
  // Parses one block of the section (from its first line to the line with
  // "}"), which begins at `blockStart` in the owner's control file, and
  // registers the entity's output grid. Failures are thrown codes.
  cSuperposition(RegionalSuperposition& owner, const std::string& block, long blockStart,
                 StatisticsRegistry* statisticsRegistry);
  virtual ~cSuperposition() = default;
  cSuperposition(const cSuperposition&) = delete;
  cSuperposition& operator=(const cSuperposition&) = delete;

  virtual void writeOutput();
  virtual void flushStatistics();
  virtual void compute(std::int64_t hour, std::int64_t day, std::int64_t month, std::int64_t year);
  virtual void releaseOutput();

  // The output of one cell from the inputs and the region grids.
  double cellValue(int row, int col) const;

  std::string entityName;
  std::vector<SuperpositionInput> inputs;
  std::string outputgrid;
  int writecode = 0;
  std::string outputtable;
  int statcode = 0;
  int outputGridIndex = 0;
  OwnedGrid outputGrid;

 private:
  void parseInputs(const std::string& body, std::size_t& end);
  void parseOutputKeys(const std::string& rest);
  void createOutputGrid();
  void createStatistics(StatisticsRegistry* statisticsRegistry);
  void linkRegionGrids();
  bool isValidCell(int row, int col) const;
  int regionPositionOf(double code) const;
  // `place` (empty: none) is where the faulty value stands (regionPlace).
  [[noreturn]] void throwRegionError(const std::string& grid, const std::string& detail,
                                     const std::string& place = "") const;
  // Where the value at `offset` in the block's body stands in the user's
  // control file, for messages, naming `item`.
  std::string placeInBody(std::size_t offset, const std::string& item) const;

  long bodyStart_ = -1;  // position of the body (after "{") in the control file

  RegionalSuperposition& owner_;
  std::int64_t year_ = 0, month_ = 0, day_ = 0, hour_ = 0;
  GridMatrix regionGrids_[4] = {};        // 1..3
  GridMatrix regionWeightGrids_[4] = {};  // 1..3 [-]
  std::vector<ZoneRecord> statisticZones_;
  std::unique_ptr<zonalstatistic> statistics_;
};

class RegionalSuperposition : public teilmodellklasse {
 public:
  // Unlike the other sub-models it throws its failure codes itself.
  RegionalSuperposition(int& error, DiagnosticsStream* diagnostics,
                        StatisticsRegistry* statisticsRegistry, int statisticsRegistrySize,
                        const std::string& moduleName, const SubmodelSettings& settings);

  // Every entity in block order, right after the interpolation.
  void runTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                   std::int64_t year) override;
  // Every entity's grid output and statistics row, after the inputs' output.
  virtual void writeOutputs();
  virtual void flushStatistics();
  void deleteModule() override;

  int NumberOfEntities = 0;
  std::vector<std::unique_ptr<cSuperposition>> entities;
  // The set-up's regression regions are the base members regionCount (m),
  // regionIndexByCode (code -> position 1..m, 0 for a code without region;
  // none without regions) and largestRegionCode.

 private:
  void readEntities(StatisticsRegistry* statisticsRegistry);
};
