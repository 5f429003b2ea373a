#pragma once
// The TOPMODEL soil model `bodenmodellklasse` of the second program: every
// subbasin has one mean saturation deficit, spread over its cells by the
// topographic index; each cell has a root-zone soil storage, a drainage
// storage and an interflow storage; each subbasin has linear storages for
// direct flow and an optional slow baseflow, and flow-travel-time zones that
// delay the direct flow. The control-file section is [soil_model]; the
// model's restart section of the same name goes into the storage content
// file.
//
// Implemented by concern:
//   topmodel_cell.{h,cpp}          the cell step and the model's closed forms
//   topmodel_soil_setup.cpp        the constructor: items, parameter table,
//                                  statistics tables, state grids
//   topmodel_soil_zones.cpp        flow-time zones, conductivity, deficit
//                                  offsets, initial subbasin state, glacier
//                                  flags, the slope-stability switch
//   topmodel_soil_step.cpp         the time step
//   topmodel_soil_storage.cpp      the [soil_model] restart section
//   topmodel_soil_links.cpp        lakes, water input, links, teardown
//
// Real evapotranspiration is taken out of the shared "soil_storage" grid by
// the evapotranspiration model after this model's step; this model reads
// the grid as it finds it.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/flow_time_zone.h"
#include "core/state_time.h"
#include "core/step_state.h"
#include "core/statistics_registry.h"
#include "core/storage_content.h"
#include "core/submodel.h"
#include "core/value_checks.h"
#include "topmodel/topmodel_cell.h"

// A per-subbasin sum: count, weighted sum and weight.
struct SubbasinSumRecord {
  double count = 0.0;
  double sum = 0.0;
  double code = 0.0;
  double share = 0.0;
  double weight = 0.0;
  double mean() const { return weight != 0.0 ? sum / weight : 0.0; }
};

// The root zone's stores that halvovcz reads back from standard grids as
// the state it starts from: the relative soil storage (a share of the
// available soil moisture) and the available soil moisture itself, which
// the root depth of each day rescales.
std::span<const StartStateGridRange> topmodelStartStateRanges();

class bodenmodellklasse : public teilmodellklasse {
 public:
  // Stores 0 or the failure code in `error` (1 m not above 0 or allocation,
  // 3/4/7 zone ranking, 5/6/61 flow-time zones, 10 parameter table, 11 close,
  // 12 registry full, 17 section or value, 28 open, 33 grid missing, 64/71
  // storage content file, 211 lake initialisation, 103 anything else).
  bodenmodellklasse(int& error, DiagnosticsStream* diagnostics,
                    StatisticsRegistry* statisticsRegistry, int statisticsRegistrySize,
                    const std::string& moduleName, const SubmodelSettings& settings);
  ~bodenmodellklasse() override;

  void runTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                   std::int64_t year) override;

  // --- restart section (topmodel_soil_storage.cpp) -------------------------
  [[noreturn]] virtual void reportStorageMismatch(const std::string& label, double held,
                                                  double inFile);
  virtual void writeStorageContent();
  // Reads the section back, each line matched by its label; a file of
  // another configuration, a line out of place or a stored value outside
  // what the run can start from stops with 71 naming the file and line.
  virtual void readStorageContent();
  // Whether the file holds the subbasin's QBB and SDmean lines.
  bool readStoredSubbasin(storage_content::SectionLines& in, int subbasin);
  // The lowest mean deficit subbasin `subbasin` can hold [mm]: from the
  // cells' deficits when they are read with the section.
  double lowestMeanDeficit(int subbasin) const;
  std::string storagePath() const;
  // Before the section is read: the time of the stored state (where the
  // file holds it) and its time step, which must be this run's; another
  // step stops the run with code 71 naming both, since every read control
  // but 0 reads the parts of the state kept in steps.
  void readStoredStateTime();
  std::optional<state_time::StateTime> storedStateTime;

  // --- links (topmodel_soil_links.cpp) -------------------------------------
  // The storage content file name while the model is on, else null.
  virtual const std::string* getStorageContentFileName() const;
  // `Qg` when the flow control parameter is exactly 1, else null.
  virtual double** getSubbasinRunoff();
  virtual void flushStatistics();
  virtual void readLakeParameters(const std::string& token);
  // Chooses the water input grid once (interception before snow: snow
  // outflow first, else throughfall of layer 0 first; precipitation last).
  virtual void selectWaterInputGrid(bool interceptionBeforeSnow);
  void lookupWaterInputGrid(bool interceptionBeforeSnow);
  void createTracerGrids(int& error, int count, TracerDefinition* definitions,
                         StatisticsRegistry* statisticsRegistry, int registrySize) override;
  void releaseTracerGrids() override;
  void deleteModule() override;
  // The root zone's fill after the last step's input, which the next step's
  // exchange with the saturated zone starts from (steps shorter than a day,
  // between the vegetation's daily updates, which set it), for a run that
  // goes on from this run's end state (core/step_state.h).
  void carryStepState(step_state::Carried& carried);

  // --- one of the model's grids ----------------------------------------------
  struct StateGrid {
    std::string fileName;
    int writeCode = 0;
    int index = 0;
    GridMatrix data = nullptr;
    OwnedGrid owned;
  };
  struct Statistic {
    std::string fileName;
    int code = 0;
    std::vector<ZoneRecord> zones;  // accumulators of the table, 0..zoneCount
    std::unique_ptr<zonalstatistic> table;
  };

  // --- control values --------------------------------------------------------
  int layerCount = 1;
  int storageReadControl = 0;
  std::string storageContentFileName;
  // The [soil_model] section is appended behind the section discharge
  // routing wrote before it at the end of the run (true); with routing off
  // it is the first section of the run and creates the file anew (false), so
  // that no section of an earlier run in the folder stays ahead of it. Set
  // by the application before the release.
  bool appendStorageSection = true;
  std::vector<TopmodelSubbasinParameters> parameters;  // 1..zoneCount
  std::vector<int> subbasinCodes;                      // 1..zoneCount

  // --- per-subbasin state (1..zoneCount) --------------------------------------
  std::vector<double> QD;                    // [mm per step] routed direct flow
  std::vector<double> QI;                    // [mm per step] interflow
  std::vector<double> QB;                    // [mm per step] fast baseflow
  std::vector<double> QBB;                   // [mm per step] slow baseflow
  std::vector<double> directFlowInput;       // [mm per step] into the direct-flow storage
  std::vector<double> slowBaseflowInput;     // [mm per step] into the slow-baseflow storage
  std::vector<double> percolation;           // [mm per step]
  std::vector<double> meanSaturationDeficit; // [mm]
  std::vector<double> baseflowAtSaturation;  // [mm per step]
  std::vector<double> meanTopographicFactor; // [-] mean topographic index
  std::vector<int> glacierFlags;             // empty without an ice_firn grid
  OwnedGrid Qg;  // rows 0..1, columns 0..zoneCount + 1: [0][i] total runoff [mm per step]
  std::vector<SubbasinSumRecord> percolationSums;
  std::vector<SubbasinSumRecord> deficitSums;
  std::vector<SubbasinSumRecord> interflowSums;
  std::vector<SubbasinSumRecord> slowBaseflowSums;
  std::vector<std::vector<FlowTimeZone>> flowTimeZones;  // [subbasin][0..maxzeit]
  std::vector<double> maxzeit;                            // zones of each subbasin

  // --- the model's zone ranking -------------------------------------------------
  ZoneTables subbasins;

  // --- input grids (not owned) -------------------------------------------------
  GridMatrix conductivity = nullptr;       // "hydraulic_conductivity": m/s, then mm per step
  GridMatrix topographicFactor = nullptr;  // "topographic_faktor": index, then offset [mm]
  GridMatrix soilStorage = nullptr;        // "soil_storage" [-]
  GridMatrix availableSoilMoisture = nullptr;  // "available_soil_moisture" [mm]
  GridMatrix soilTypes = nullptr;          // "soil_types"
  std::vector<GridMatrix> rootDepth;       // "root_depth<k>" [m], 1..layerCount
  // "landuse<k>": the land-use table position of each cell's layer k,
  // 1..layerCount (none without the grid).
  std::vector<GridMatrix> landuseLayers;
  GridMatrix solidSnow = nullptr;          // "snowstorage_solid" [mm] or none
  GridMatrix flowTimes = nullptr;          // "flow_times": s, then steps; or none
  std::string flowTimesFileName;
  GridMatrix iceFirn = nullptr;            // "ice_firn" or none
  GridMatrix lakeCodes = nullptr;          // "lake_codes" or none
  GridMatrix pondingTop = nullptr;         // "ponding_storage_top"
  GridMatrix maxPonding = nullptr;         // "max_ponding_storage" [m], then [mm]
  GridMatrix waterInputGrid = nullptr;     // [mm per step]
  GridMatrix infiltrationExcess = nullptr; // [mm per step] or none
  bool interceptionBeforeSnow = false;
  // Slope stability.
  bool stabilityEnabled = false;
  GridMatrix rootCohesion = nullptr;
  GridMatrix soilCohesion = nullptr;
  GridMatrix wetSoilDensity = nullptr;
  GridMatrix frictionAngle = nullptr;      // [deg]
  GridMatrix soilDepth = nullptr;          // [m]
  GridMatrix stabilityIndex = nullptr;
  GridMatrix slopeAngle = nullptr;         // [deg]
  int lakeFlowControl = 0;
  int lakeInitMethod = 0;

  // --- grids the model owns ---------------------------------------------------
  StateGrid SD, SUZ, SIF, SBia, nFKia, SSP, SBold, QDgrid, QIgrid, peakflow;
  // Per-cell scratch of the step: percolation and recharge [mm per step].
  OwnedGrid cellPercolation;
  OwnedGrid cellRecharge;

  // --- statistics tables -------------------------------------------------------
  Statistic qdTable, qiTable, qbTable, qbbTable, qgTable, sbTable, suzTable, sifTable, sdTable;

  // Subbasin position of a valid cell (0 outside the zone grid).
  int subbasinOf(int row, int col) const;
  bool isValidCell(int row, int col) const { return zoneGridOfSubbasins[row][col] != nodata; }
  // Cell weight: RelCellArea when present, else 1.
  double cellWeight(int row, int col) const {
    return relCellArea != nullptr ? relCellArea[row][col] : 1.0;
  }
  // Drainable porosity of the cell's soil type [-].
  double drainablePorosity(int row, int col) const;
  // Drainable pore volume of the root zone [mm].
  double rootZonePores(int row, int col, int subbasin) const;
  // Glacier or lake cell: treated as saturated.
  bool isSaturatedCell(int row, int col) const;
  // Depth of the cell's deepest roots now [m] (0 without roots).
  double deepestRootDepth(int row, int col) const;
  // The shallowest depth [m] the deepest roots of the cell's vegetation
  // reach over the year: the least RootDepth of the land-use entries of its
  // layers, never below the depth the vegetation keeps.
  double shallowestRootDepth(int row, int col) const;
  // The most the inactive store of a valid cell can hold [mm]; see
  // topmodel_soil_zones.cpp. (A glacier or lake cell holds 1 besides.)
  double largestInactiveCapacity(int row, int col) const;

  GridMatrix zoneGridOfSubbasins = nullptr;  // "zonegrid_soilmodel"; not owned

 protected:
  // Shared with the infiltration model built on this one. The table is
  // entered under `owner`, this model's name when empty.
  void createStatisticsTable(Statistic& statistic, const std::string& heading,
                             StatisticsRegistry* registry, const std::string& owner = "");
  void linkGlacierFlags();

 private:
  void readItems();
  void readParameterTable();
  void readCodeRow();
  // One row of the parameter table; `accepted` takes every value (as read,
  // before the conversion).
  void readParameterRow(const char* label, double TopmodelSubbasinParameters::*field,
                        double (*convert)(double, double), const ValueRange& accepted);
  void createStatisticsTables(StatisticsRegistry* registry);
  void createGrids();
  void registerStateGrid(StateGrid& grid, int index, const std::string& name);
  void linkInputGrids();
  void buildFlowTimeZones();
  void writeFlowTimeLog();
  void convertConductivity();
  void initialSubbasinState();
  void linkStabilityGrids();
  void cellLoop();
  void sumCells();
  void subbasinStep();
  void writeStatistics();
  std::string hint() const;
};
