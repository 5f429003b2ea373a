#pragma once
// Irrigation `irrigationclass`: adds irrigation water to the precipitation
// of the irrigated cells every step. The grid "irrigation_codes" gives each
// cell its entry of the irrigation table (method and origin of the water).
// Groundwater cells are limited by the unsaturated zone's "Max_Pumping" and
// pump their water from the soil columns;
// surface water comes from the rivers (and reservoirs) of discharge routing,
// which hands over what it can give and takes the request in its next step.
//
// [irrigation] after its flow control and time interval:
//   <file> <code>   table of the irrigation from groundwater [mm]
//   <file> <code>   table of the irrigation from surface water [mm]
//
// Implemented by concern:
//   irrigation_model.cpp   construction, links, flushing, teardown
//   irrigation_step.cpp    the time step
//   irrigation_tracers.cpp the tracers the irrigation water carries
//   irrigation_rules.{h,cpp}  the rules on plain values

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/groundwater_source.h"
#include "core/irrigation_exchange.h"
#include "core/submodel.h"
#include "lateral/irrigation_rules.h"

struct RiverFlowRecord;

class irrigationclass : public teilmodellklasse {
 public:
  // `settings` carries the unsaturated zone's zone data and the irrigation
  // table.
  irrigationclass(int& error, DiagnosticsStream* diagnostics, StatisticsRegistry* statisticsRegistry,
                  int statisticsRegistrySize, const std::string& moduleName,
                  const SubmodelSettings& settings);

  // The surface-water request records 0..n while the model is on, else none.
  virtual SurfaceWaterIrrigationRecord* getSurfaceWaterRequest();
  virtual void linkRiverFlowRecords(RiverFlowRecord* records);
  virtual void linkQg(double** totalRunoff);
  // The groundwater the cells of origin 1 pump from (the soil columns): it
  // gives the water and the tracer concentration it carries. Without it
  // (a run without soil columns) such cells receive nothing.
  virtual void linkGroundwaterSource(GroundwaterSource* source);
  // Routing's available river and reservoir water; irrigation that is on
  // needs both (code 60 without routing).
  virtual void linkMaxIrrigation(double** fromRivers, double** fromReservoirs);
  virtual void linkRoutingTarget(RoutingTargetTable* table);
  virtual void linkAbfrel(double* values);

  // While irrigating: the common tracer grids and tables and the input
  // concentration of each tracer ("concflux_tracer_<t>_input", code 33 when
  // absent); an idle module has none.
  void createTracerGrids(int& error, int count, TracerDefinition* definitions,
                         StatisticsRegistry* statisticsRegistry, int registrySize) override;
  void releaseTracerGrids() override;
  void runTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                   std::int64_t year) override;
  virtual void flushStatistics();
  void deleteModule() override;

  // The most a step's request can claim from the river of each subbasin
  // [mm per step over the subbasin, 0..n]: the largest amount one step of
  // its cells' surface-water rules can give a cell (none while off). The
  // request is a mean over the subbasin's cells, so it is never larger.
  std::vector<double> largestRiverClaims() const;

  // On, set up and not in spin-up.
  bool isIrrigating() const { return flowControl > 0 && spinUpSwitch != 1 && setUp; }

  // --- per-cell passes of the step (irrigation_step.cpp) --------------------
  // The cell amounts by the rules into "irrigation_amounts" (groundwater
  // cells capped by "Max_Pumping"); rows in parallel.
  void computeCellAmounts(std::int64_t month, std::int64_t day);
  // The request records from the cell amounts, in row order; with
  // `toTables` also both statistics tables and the volumes by origin.
  void accumulateRequests(bool toTables);
  // Surface-water cells' amounts times their subbasin's reduction factor.
  void reduceSurfaceWaterCells(const SurfaceWaterShares& shares);
  // Groundwater cells pump their amounts from the source; an amount becomes
  // what the source gave, and the tracers' flux grids hold the pumped
  // water's concentration until mixTracers mixes it in. Rows in parallel.
  void pumpGroundwater();
  // Precipitation grows by the amounts.
  void addToPrecipitation();

  // --- tracers (irrigation_tracers.cpp) -------------------------------------
  // Concentration of each subbasin's surface water [tracer][subbasin]: the
  // reservoir's and the river's water mixed in the shares the cells receive.
  void computeSurfaceWaterConcentrations(const SurfaceWaterShares* shares);
  // Each cell's concentration of its precipitation and irrigation water
  // together into the tracers' flux grids (rows in parallel), then the
  // tracer tables in row order. Runs before the amounts join precipitation.
  void mixTracers();

  // --- members ------------------------------------------------------------------
  bool setUp = false;
  GridMatrix precipitationGrid = nullptr;            // [mm per step]
  GridMatrix irrigationAmountsGrid = nullptr;        // [mm per step]
  GridMatrix rootZoneContentGrid = nullptr;          // "SB_1_grid" [-]
  GridMatrix irrigationStartContentGrid = nullptr;   // "SBLOW_grid" [-]
  GridMatrix irrigationTargetContentGrid = nullptr;  // "SBHIGH_grid" [-]
  GridMatrix maxPumpingGrid = nullptr;               // [mm per step]
  GridMatrix irrigationCodesGrid = nullptr;          // entry positions
  GridMatrix etRatioGrid = nullptr;                  // [-]
  GridMatrix rootDepthGrid = nullptr;                // layer 1 [m]
  GridMatrix zoneGrid = nullptr;
  int irrigationAmountsIndex = 0;
  int landuseLayerCount = 1;

  double** linkedQg = nullptr;                      // not owned, not read
  double** linkedMaxirrig = nullptr;                // not owned
  double** linkedMaxirrigFromReservoirs = nullptr;  // not owned
  RiverFlowRecord* linkedRiverFlowRecords = nullptr;  // not owned; discharge lowered by withdrawals
  RoutingTargetTable* linkedRoutingTarget = nullptr;  // not owned
  double* linkedAbfrel = nullptr;                     // not owned, not read

  std::string groundwaterStatisticsFile;
  int groundwaterStatisticsCode = 0;
  std::string surfaceWaterStatisticsFile;
  int surfaceWaterStatisticsCode = 0;
  std::vector<ZoneRecord> groundwaterZones;
  std::vector<ZoneRecord> surfaceWaterZones;
  std::unique_ptr<zonalstatistic> groundwaterStatistics;
  std::unique_ptr<zonalstatistic> surfaceWaterStatistics;
  // The request routing reads: filled every step whatever the tables' codes.
  std::vector<SurfaceWaterIrrigationRecord> surfaceWaterRequest;
  // Tracers 1..T (element 0 unused): input concentration of the
  // precipitation and the concentration of each subbasin's surface water of
  // the step.
  std::vector<GridMatrix> tracerInputs;
  std::vector<std::vector<double>> surfaceWaterConcentration;
  GroundwaterSource* groundwaterSource = nullptr;  // not owned
  // Water added to the cells in the last step [m³], by origin.
  double groundwaterVolume = 0.0;
  double surfaceWaterVolume = 0.0;

 private:
  GridMatrix registryGrid(const std::string& name) const;
  void createTable(std::unique_ptr<zonalstatistic>& table, std::vector<ZoneRecord>& zones,
                   const std::string& fileName, int code, const std::string& heading,
                   StatisticsRegistry* registry);
  [[noreturn]] void throwRoutingMissing(const char* head, const char* what) const;
};
