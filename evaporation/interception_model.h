#pragma once
// Interception model `interzeptionsmodellklasse`: the canopy store of every
// cell and vegetation layer. Each step the water reaching the canopy fills
// the store of each layer by the layer's cover fraction up to its capacity
// (mm per unit of leaf area index times the LAI); what does not fit, and the
// uncovered share, falls through to the next layer. The store evaporates up
// to the layer's potential transpiration (ones digit 1 of the method) or
// potential interception evaporation (ones digit 2), and that evaporation is
// taken out of "pot_transpiration"k in place.
//
// Methods: 1, 2 run after the snow model on "snowcover_outflow" (else
// "precipitation"); 11, 12 before the snow model on "precipitation", which
// then takes "throughfall0" as its input.
//
// Grids per layer k = 0..n, layer 0 the cell (sums; throughfall of the
// lowest layer): "throughfall"k, "interception_evaporation"k [mm per step],
// "interception_storage"k [mm].
//
//   interception_model_setup.cpp  the section, links, own grids and tables, teardown
//   interception_model_step.cpp   the step and the cell balance

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/submodel.h"
#include "evaporation/zone_statistic_table.h"

class StatisticsRegistry;

class interzeptionsmodellklasse : public teilmodellklasse {
 public:
  interzeptionsmodellklasse(int& error, DiagnosticsStream* diagnostics,
                            StatisticsRegistry* statisticsRegistry, int statisticsRegistrySize,
                            const std::string& moduleName, const SubmodelSettings& settings);

  // One rule for every operation: the model is on for any non-zero switch.
  bool isActive() const { return flowControl != 0; }
  // The method code while the model is on, else 0.
  virtual int getMethod() const { return isActive() ? method : 0; }
  void runTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                   std::int64_t year) override;
  virtual void flushStatistics();
  void deleteModule() override;

  // One cell of the step (public for tests and benchmarks).
  void computeCell(int row, int col);

  // A grid of the model with its output settings.
  struct OwnGrid {
    std::string fileName;
    int index = 0;  // registry entry
    OwnedGrid grid;
    double* operator[](int row) const { return grid[row]; }
  };
  using OwnStatistic = ZoneStatisticTable;

  // --- parameters (read once) --------------------------------------------------------
  int readgrid = 0;                     // 1: storages are read from their files
  double maxWaterLayerThickness = 0.0;  // [mm per unit LAI] capacity without IntercepCap
  int throughfallWriteCode = 0, evaporationWriteCode = 0, storageWriteCode = 0;
  int layerCount = 1;  // vegetation layers n
  // Rain/snow partition; the run set-up copies the snow model's values here
  // when interception runs before snow.
  double transitionZone = 0.0;     // [K] half width of the rain/snow transition
  double rainSnowThreshold = 0.0;  // [deg C] rain/snow threshold temperature

  // --- inputs (registry grids, not owned) ---------------------------------------------
  // Per layer, index 1..n (element 0 unused).
  std::vector<GridMatrix> landuseGrids, laiGrids, coverGrids;
  // Per layer, index 0..n.
  std::vector<GridMatrix> potTranspirationGrids;        // [mm per step]; lowered in place
  std::vector<GridMatrix> potInterceptionEvapGrids;     // [mm per step]
  GridMatrix inputWaterGrid = nullptr;  // [mm per step] water reaching the canopy
  GridMatrix glacierGrid = nullptr;     // [-] glacier fraction; null without glaciers

  // --- own grids and tables, 0..n ---------------------------------------------------
  std::vector<OwnGrid> throughfall, evaporation, storage;
  std::vector<OwnStatistic> throughfallStatistics, evaporationStatistics, storageStatistics;

 private:
  void readSection();
  void linkInputGrids();
  void createOwnGrids(StatisticsRegistry* registry);
  void registerOwnGrid(OwnGrid& grid, const std::string& internalName, int writeCode,
                       bool readFromFile, int index);
  void createStatistic(OwnStatistic& statistic, const std::string& header,
                       StatisticsRegistry* registry);
  bool isDomainCell(int row, int col) const;
  double glacierFraction(int row, int col) const;
  double capacity(int layer, int row, int col) const;
  // Fills, spills and evaporates the store of one layer with input `in`;
  // returns the layer's throughfall.
  double layerBalance(int layer, int row, int col, double in);
  void addStatistics();
};
