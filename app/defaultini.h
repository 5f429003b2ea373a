#pragma once
// The set-up object of one model run ("defaults"). The run set-up creates it
// before any other model object and calls initStep until it reports done; each
// call runs one stage of the set-up:
//    0  control-file preprocessing and output settings
//    1  opens the preprocessed control file; standard grid definitions
//    2  model time
//    3  multilayer land-use and land-use tables
//    4  soil table
//    5  irrigation table, [radiation_correction]; closes the control file
//    6  grid geometry, zone grid, elevation model, river links, run regions
//    7  zone ranking
//    8  the other standard grids and the variable grids
//    9  relative cell area
//   10  cell sizes        11  cell coordinates      12  largest elevation
//   13  land-use code check and land-use layer grids
//   14  vegetation parameter grids
//   15  irrigation code check
//   16  soil code check
//   17  soil-derived grids (TOPMODEL build only)
//   18  slope and aspect  19  ice and firn grid     20  region weight grids
//   21  nothing           22  external-coupling parameters
//   23  closes the control file; done
// The run set-up then takes the run-wide settings with handOverSettings. The
// object lives for the whole run and is torn down last (deleteModule).
//
// Implemented by concern:
//   defaultini.cpp               construction, stages, hand-over, teardown
//   defaultini_symbols.cpp       control-file preprocessing
//   defaultini_settings.cpp      output settings, model time, sub-steps
//   defaultini_irrigation.cpp    irrigation table
//   defaultini_tables.cpp        land-use, soil and multilayer land-use tables
//   defaultini_grid_definitions.cpp  [zone_grid], [elevation_model],
//                                [standard_grids], [variable_grids] and loading
//   defaultini_grid_geometry.cpp the model grid's geometry, zone grid, ranking
//   defaultini_regions.cpp       distributed-run regions and river links
//   defaultini_code_checks.cpp   land-use, soil and irrigation code checks
//   defaultini_derived_grids.cpp cell sizes, coordinates, land-use layers
//   defaultini_topography.cpp    slope and aspect, soil-derived grids, ice grid
//   defaultini_vegetation_grids.cpp   vegetation parameter grids at set-up
//   defaultini_vegetation_update.cpp  their daily update and the phenology
//   defaultini_grid_statistics.cpp  per-grid statistics
//   defaultini_spin_up.cpp       spin-up settings and hydrologic response units
//   defaultini_coupling.cpp      external coupling ([ExternalCoupling])
//   defaultini_region_weights.cpp   region weight grids
//   defaultini_periodic_grids.cpp   periodic grids, per-step grid output

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/control_file_preprocessing.h"
#include "app/external_coupling.h"
#include "core/hru_record.h"
#include "core/irrigation_table.h"
#include "core/model_object.h"
#include "core/model_settings.h"
#include "core/river_link.h"
#include "core/value_checks.h"
#include "core/zonal_statistic.h"
#include "core/zone_ranking.h"
#include "tables/landuse_record.h"
#include "tables/multilayer_landuse_record.h"
#include "tables/soil_type_record.h"
#include "tables/vegetation_grids.h"

// Module name of the set-up object.
inline constexpr const char* kSetupModuleName = "defaults";
// Soil model kinds: the TOPMODEL build and the layered-soil build.
inline constexpr int kTopmodelSoilModel = 1;
inline constexpr int kLayeredSoilModel = 2;
// Longest meteorological input name.
inline constexpr std::size_t kMaxMeteoNameLength = 200;

namespace step_state {
class Carried;
}

class defaultini : public modelobject {
 public:
  // A failure is stored in `error` (a thrown code, or 103 for any other
  // exception); the creator throws it on.
  defaultini(int& error, DiagnosticsStream* diagnostics, const std::string& controlFileName,
             StatisticsRegistry* statisticsRegistry, int statisticsRegistrySize,
             int soilModelKind, GridRegistry* gridRegistry, RunFiles& runFiles);

  // Runs the stage that setupStage names and advances it; `done` becomes true
  // only in the call after the last stage. Failures are thrown codes.
  void initStep(bool& done);
  // Copies the run-wide settings out; called once after the staged set-up.
  void handOverSettings(ModelSettings& settings);
  void deleteModule() override;

  // The ranges that the sub-models give their parameter grids: a grid's
  // default value in the control file takes the range of its grid; a grid no
  // sub-model checks takes any finite value. Set by the creator before the
  // first stage.
  std::vector<ParameterGridRange> parameterGridRanges;
  ValueRange defaultValueRange(const std::string& identifier) const;
  // The states the sub-models read back from standard grids: such a grid
  // with a read code of 1 or more is read as a start state (exactly, in the
  // model's own geometry, every cell of the model area within the range).
  // Set by the creator before the first stage.
  std::vector<StartStateGridRange> startStateGridRanges;

  // --- control-file preprocessing (defaultini_symbols.cpp) ---------------------
  // Preprocesses `controlFileName` into "<controlFileName>.intern" and puts
  // that name into `internName`.
  virtual void compileSymbols(const std::string& controlFileName, std::string& internName);
  // One line through comment removal, symbol substitution and joins.
  virtual std::string substituteSymbols(const std::string& line, int lineNumber,
                                        const SymbolTable& symbols);

  // --- settings and model time (defaultini_settings.cpp) -----------------------
  // [output_interval], [output_list], [coordinates], [meteo_data_count] and
  // [meteo_names]; opens and closes the file itself.
  virtual void readOutputSettings(const std::string& controlFileName);
  // [model_time], from the control file that stage 1 opened.
  virtual void readModelTime();
  // [radiation_correction] must exist; the radiation correction reads it.
  virtual void readRadiationCorrectionMethod();
  // [soil_surface_groundwater_substeps] (optional, 1 without it); opens and
  // closes the file itself.
  int readGroundwaterSubsteps();

  // --- irrigation table (defaultini_irrigation.cpp) ----------------------------
  virtual void readIrrigationTableIfNeeded(int soilModel);
  virtual void readIrrigationTable();
  [[noreturn]] virtual void reportBadIrrigationRule(int entryPosition);

  // --- parameter tables (defaultini_tables.cpp) ---------------------------------
  virtual void readMultilayerLanduseTable(int soilModel);
  virtual void readLanduseTable(int soilModel);
  virtual void readSoilTable(int soilModel);

  // --- standard and variable grids (defaultini_grid_definitions.cpp) ----------
  // [zone_grid], [elevation_model] and [standard_grids] into registry entries
  // 1 to gridCount + 2, from the control file that stage 1 opened; loads nothing.
  virtual void readStandardGridDefinitions();
  // Stage 8: every standard grid not loaded yet, read or made from its
  // default value.
  virtual void loadOtherStandardGrids();
  // [variable_grids]: opens and closes the control file itself, registers and
  // loads every variable grid behind the grids registered so far.
  virtual void readVariableGridDefinitions();

  // --- geometry, zone grid, ranking (defaultini_grid_geometry.cpp) -------------
  // The geometry of the model grid from the header of the zone grid's file
  // (text, float32 or float64 binary); the name is resolved like every input.
  virtual void readGridGeometry(int& columns, int& rows, double& xll, double& yll,
                                double& cellSize, double& nodataValue);
  // Stage 6: the zone grid (entry 1), the elevation model (entry 2) and,
  // when defined, the standard grid "river_links".
  virtual void loadZoneGridAndElevationModel();
  // Stage 7: zone table, code lookup and valid column ranges of the run.
  virtual void rankZoneGrid();

  // --- distributed-run regions (defaultini_regions.cpp) ------------------------
  // Registers "MPIRegions", "MPIHelper" and "MPIHalo", shares the model cells
  // out among the instances (this program: one) keeping every river link
  // whole, and fills the river-link and exchange lists.
  virtual void buildMpiRegions(std::vector<std::int64_t>& cellCounts, std::vector<int>& listA,
                               std::vector<int>& listB, int& first, int& last);

  // --- code checks (defaultini_code_checks.cpp) ---------------------------------
  // Code grids as the tables know them.
  enum class CodeGrid { landuse, soilTypes, irrigationCodes };
  // Checks every model cell of the code grid at `registryIndex` against its
  // table and rewrites the grid to hold table positions 1..n. Index 0 does
  // nothing. A cell value that is not a whole number is no code of any table
  // and fails like an unknown code. This is the one renumbering of code
  // grids: set-up and every later re-read of a code grid call it.
  void renumberCodeGrid(CodeGrid kind, int registryIndex);
  // The code grid held at `registryIndex`, if the code checks found one there.
  std::optional<CodeGrid> codeGridAt(int registryIndex) const;
  // "landuse": renumbered against the land-use table, or against the
  // multilayer land-use table whose layer codes are then checked and
  // renumbered to land-use table positions.
  virtual void checkLanduseCodes(int registryIndex);
  virtual void check_SOIL_Codes(int registryIndex);
  virtual void check_irrig_Codes(int registryIndex);
  virtual void checkIrrigationCodesInGrid(int registryIndex);

  // --- derived grids (defaultini_derived_grids.cpp) ----------------------------
  virtual void makeCellSizeGrids();
  virtual void makeCoordinateGrids();
  // Largest value of a registry grid over the model cells; nodata when none.
  virtual double gridMaximum(int registryIndex);
  double getMaxElevation() const { return maxElevation; }
  // Stage 13 after the land-use code check: the land-use layer grids.
  void setUpLanduseLayers(int landuseIndex);
  virtual void makeLanduseLayerGrids();
  // Layer k of every model cell: the k-th layer code of the multilayer record
  // at the cell's land-use position (-9999 past the record's layers).
  void fillLanduseLayerGrids();

  // --- topography and soil grids (defaultini_topography.cpp) -------------------
  virtual void make_nFK_kWert_and_Na();
  // Sets the cell to the mean of its valid neighbours (if it has any).
  virtual void fillCellFromNeighbours(int row, int col, GridMatrix grid);
  virtual void make_Slope_and_Aspect();
  virtual void check_ice_firn_grid();

  // --- vegetation parameter grids (defaultini_vegetation_grids.cpp,
  //     defaultini_vegetation_update.cpp) ------------------------------------------
  // Stage 14: registers (or takes the registered) vegetation parameter grids
  // of every land-use layer, the phenology state grids when an entry uses
  // dynamic phenology, and gives them their start values for the run's start
  // date. Nothing without land-use layer grids. Failures: 12 ("albedo" not
  // registered, registry full) and the evaluation codes (150, 152).
  virtual void generateMultiLayerParameterGrids(int layerCount);
  // A leaf-out day read back from a state (the standard grids
  // "Pheno_start"k read from their files) later than the day of the year of
  // `stateDate`, the state's last step, cannot have happened: code 22
  // naming the file, the cell, the day and the days accepted. (A leaf-out
  // that the phenology's reset cleared before the run's start was reset at
  // set-up, see setStartValues.)
  void checkStoredLeafOut(const ModelDate& stateDate);
  // Every step of the layered-soil build, after the periodic grids: the
  // daily mean temperature grows by the step; at the end of a day the moving
  // mean, the dynamic phenology and every layer's parameters follow the
  // date; the vegetation period counts the step. Failures: 33 (no
  // "temperature" grid with dynamic phenology) and the evaluation codes.
  virtual void updateVegetationParameters(std::int64_t hour, std::int64_t day,
                                          std::int64_t month, std::int64_t year,
                                          int stepMinutes);
  // The TOPMODEL build's form: no dryness term, every parameter from the
  // table, and the soil model's storages adapted to the changed root depth
  // (the four grids of the soil model; without them no storage is adapted).
  virtual void updateVegetationParametersNoMoistureStress(
      std::int64_t hour, std::int64_t day, std::int64_t month, std::int64_t year, int stepMinutes,
      GridMatrix soilStorageOld, GridMatrix saturatedPartition, GridMatrix inactiveFieldCapacity,
      GridMatrix inactiveSoilMoisture);
  // The dynamic phenology for day of the year `dayOfYear` (February of 28
  // days) over `layerCount` layers.
  void updateDynamicPhenology(int dayOfYear, int layerCount);
  // The daily mean temperature of the dynamic phenology, summed over the
  // steps of the day under way (steps shorter than a day), for a run that
  // goes on from this run's end state (core/step_state.h).
  void carryStepState(step_state::Carried& carried, int stepMinutes);

  // Stage 20 (defaultini_region_weights.cpp).
  virtual void MakeRegionWeightGrids();
  // Per-grid statistics (defaultini_grid_statistics.cpp), built by the run
  // set-up after the stages.
  void createGridStatistics();

  // --- spin-up and hydrologic response units (defaultini_spin_up.cpp) -----------
  // Reads the optional section [SpinUp]:
  //   <switch>                   0: no spin-up (nothing else is read)
  //   <pre-run>                  other than 0: soil-temperature pre-run first
  //   <repetitions>              how often the model time frame is run
  //   <number of grids g>
  //   g lines <grid> <class width> <spacing>   ("sqrt" in the spacing word
  //                              classifies the square root of |value|)
  // With g not 0 the cells are classified into units by the classes of the
  // listed grids (grids "All_HydrologicResponseUnits" and
  // "Master_HydrologicResponseUnits"); with g = 0 the standard grid
  // "HydrologicResponseUnits" is renumbered into units (master grid
  // "MasterHydrologicResponseUnits"). Both grids are registered and written
  // once to the output folder. `hrus` starts with its empty record 0; the
  // settings are 0 when the section is absent or the switch is 0.
  // Failures: 28, 11 (open, close), 17 (unreadable values), 33 (unknown
  // grid), 12 (registry full), 1030 (no given HRU grid), 1031 (class above
  // 9999).
  void setUpSpinUp(int& spinUpSwitchOut, int& doTemperaturePreSpinUp, int& repeatCnt,
                   HruList& hrus);

  // --- per-grid statistics (defaultini_grid_statistics.cpp) --------------------
  // Every grid the set-up registered itself (entries 2..gridCount+2) that has a
  // statistics file gets a per-zone table of its mean (precision 5, written to
  // the default output directory). createGridStatistics builds them once after
  // the stages; every time step then calls startGridStatisticsStep,
  // accumulateGridStatistics and writeGridStatisticsStep; flushGridStatistics
  // writes what is buffered (every table is tried, the first failure's code is
  // thrown afterwards); releaseGridStatistics drops them.
  void startGridStatisticsStep();
  void accumulateGridStatistics();
  void writeGridStatisticsStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                               std::int64_t year);
  void flushGridStatistics();
  void releaseGridStatistics();

  // --- external coupling (defaultini_coupling.cpp) -------------------------------
  // Stage 22: [ExternalCoupling] (optional) from the preprocessed control file,
  // which stays open for the last stage. Failures: 14 (open), 17 (a value), 10
  // (the mode character or an incomplete grid or statistic entry).
  virtual void GetCouplingParameters();
  // Finds the registry grids and the statistics named in [ExternalCoupling];
  // called once at the end of the run set-up, after every sub-model has
  // registered its grids and statistics. Failures: 1003 (a grid to read),
  // 1004 (a grid to write), 1005 (a statistic).
  virtual void resolveCouplingEntities(StatisticsRegistry* registry, int registrySize);
  virtual bool isCouplingActive() const { return couplingSwitch == 1; }
  virtual std::string getSemaphoreFileName() const { return semaphoreFileName; }
  virtual std::string getInformSemaphoreFileName() const { return informSemaphoreFileName; }
  virtual std::string getInformSemaphoreContent() const { return informSemaphoreContent; }
  virtual std::int64_t getWaitInterval() const { return waitInterval; }
  virtual char getExternalGridCouplingMode() const { return externalGridCouplingMode; }
  virtual int getExternalModelTimestep() const { return externalModelTimestep; }
  // Some grid read from the external model is "GWTableExtern".
  virtual bool readsExternalGwTable() const;
  // Reads every external grid into its registry grid, moves the file that was
  // read (its name resolved as grid reading resolves it) to its dated name,
  // deletes it or keeps it, and deletes the semaphore file.
  // Returns 0 (the instance's rank). Failures: 1001 (a grid cannot be read,
  // the semaphore file cannot be deleted), 1002 (a grid file cannot be moved
  // or deleted) and the codes of grid reading.
  virtual int readExternalGrids(std::int64_t year, std::int64_t month, std::int64_t day,
                                std::int64_t hour);
  // One step inside a coupling period: adds the step to the sums.
  virtual void accumulateCouplingOutput();
  // The last step of a coupling period: writes the exchange grids and
  // statistics dated with the arguments and starts the next period. Write
  // failures are FATAL (the codes of grid writing; 26, 18, 27 for the
  // statistics files).
  virtual void writeCouplingOutput(int hour, int day, int month, int year, bool hourEnded,
                                   bool dayEnded, bool monthEnded, bool yearEnded);
  // Gives back what the coupling holds; part of the teardown.
  void releaseCoupling();

  // --- grid helpers of the set-up -------------------------------------------------
  struct RowRange {
    int first;
    int last;
  };
  // Rows a grid of this instance covers: the band (own rows widened by one
  // row each side within the grid; all rows on instance 0) and the own rows.
  RowRange bandRows() const;
  RowRange ownRows() const { return {firstRow, lastRow}; }
  // A cell belongs to the model when its zone grid value is above nodata.
  bool isModelCell(int row, int col) const { return zoneGrid[row][col] > nodata; }
  // The start-state range of the standard grid `identifier` in this build,
  // or null where the grid is no state the run starts from.
  const StartStateGridRange* startStateGridOf(const std::string& identifier) const;
  // Reads the standard grid `fileName` as a start state of `state` and keeps it.
  GridMatrix readStartStateGrid(const std::string& fileName, const std::string& internalName,
                                const StartStateGridRange& state);
  // Takes ownership of a grid the set-up made or read; returns its data.
  GridMatrix keepGrid(OwnedGrid grid);
  // A new zero-filled grid over `rows` (columns 0..ncols) registered at
  // `index` with write code 0; counts it in gridCount.
  GridMatrix registerMadeGrid(int index, const std::string& fileName,
                              const std::string& internalName, RowRange rows);
  // Writes a registry grid once, now, under its file name.
  void writeOnce(int index);

  // --- region weight grids (defaultini_region_weights.cpp) ----------------------
  // MakeRegionWeightGrids (stage 20) reads [region_transition_distance], makes
  // "regression_regions" when no grid of that name exists (one region over the
  // model), ranks it and registers and fills "regression_weights1" and, with
  // more regions, "regression_regions2"/"regression_weights2" and
  // "regression_regions3"/"regression_weights3"; each is written once, under a
  // name derived from the region grid's file name.
  virtual void computeRegionWeights();
  // Ranks `regionGrid`; the entry's file name appears in the messages.
  virtual void rankRegions(int regionGridIndex);

  // --- periodic grids and per-step output (defaultini_periodic_grids.cpp) ------
  // Every step, in the forcing phase: each standard grid with a periodicity
  // whose period is due is read again from "<file name>_YYYYMMDDHH", or a
  // non-persistent grid is put back as loaded at set-up; a code grid is then
  // renumbered against its table again and the land-use layers follow it.
  // The step length [min] is not used.
  virtual void updatePeriodicGrids(std::int64_t hour, std::int64_t day, std::int64_t month,
                                   std::int64_t year, int stepMinutes);
  // At the end of every step: store the date, then pass grids through the
  // scheduled output by their write codes. writeStandardGrids covers every
  // grid of the set-up from the elevation model on except the variable grids
  // (so also the grids registered after them); writeVariableGrids those.
  virtual void writeStandardGrids(std::int64_t hour, std::int64_t day, std::int64_t month,
                                  std::int64_t year);
  virtual void writeVariableGrids(std::int64_t hour, std::int64_t day, std::int64_t month,
                                  std::int64_t year);

  // --- members -------------------------------------------------------------------
  int setupStage = 0;  // next stage of the staged set-up
  int soilModelKind = 0;
  StatisticsRegistry* statisticsRegistry = nullptr;  // not owned
  int statisticsRegistrySize = 0;
  // The preprocessed control file, from stage 0 until the hand-over.
  std::string internControlFile;
  int setupComplete = 0;  // 1 after the last stage

  // Output settings.
  int outputProgressInterval = 0;  // [h] interval of the progress line, handed over
  int stationWarningSwitch = 0;  // 1: report cells without a station in the search radius
  int meteoCount = 0;
  std::vector<std::string> meteoNames;  // 1..meteoCount
  std::vector<int> outputListCodes;     // 1..outputListCount, element 0 the count
  std::optional<std::string> initialStateDirectoryText;
  std::optional<std::string> defaultOutputDirectoryText;

  // Geographic position of the basin.
  double latitude = 0.0;           // [deg]
  double longitude = 0.0;          // [deg]
  double referenceMeridian = 0.0;  // [deg] meridian of the time zone
  double localTimeShift = 0.0;     // [h] shift of the data time to local time

  int groundwaterSubsteps = 1;  // sub-steps of soil, surface and groundwater models

  // Parameter tables, reached through the base's table pointers.
  std::vector<LanduseRecord> landuseRecords;
  std::vector<SoilTypeRecord> soilRecords;
  std::vector<MultilayerLanduseRecord> multilayerLanduseRecords;  // empty without the section

  // Irrigation.
  int irrigationSwitch = 0;  // 0: no irrigation
  std::unique_ptr<IrrigationTable> ownedIrrigationTable;

  // Grids of the set-up. The object owns every grid it registers (ownedGrids);
  // the registry entries point at them.
  int gridCount = 0;            // grids registered after entries 1 and 2
  int standardGridCount = 0;    // grids of [standard_grids], entries 3..standardGridCount + 2
  std::vector<OwnedGrid> ownedGrids;
  GridMatrix zoneGrid = nullptr;       // data of registry entry 1
  GridMatrix elevationGrid = nullptr;  // [m] data of registry entry 2
  int variableGridCount = 0;
  int firstVariableGrid = 0;            // registry index; 0 without variable grids
  std::vector<int> variableReadCodes;   // 1..variableGridCount
  GridMatrix soilStorageGrid = nullptr;  // variable grid "soil_storage", if any
  ZoneTables zoneTables;                 // zone ranking of the run

  // Derived grids: registry index and data; "given" when the control file
  // supplies the grid.
  int cellSizeXIndex = 0;
  int cellSizeYIndex = 0;
  int relCellAreaIndex = 0;
  GridMatrix cellSizeXGrid = nullptr;  // [m] cell extent in x
  GridMatrix cellSizeYGrid = nullptr;  // [m] cell extent in y
  bool cellSizeXGiven = false;
  bool cellSizeYGiven = false;
  bool relCellAreaGiven = false;
  int coordXIndex = 0;
  int coordYIndex = 0;
  GridMatrix coordXGrid = nullptr;  // [m] x of each cell's lower left corner
  GridMatrix coordYGrid = nullptr;  // [m] y of each cell's lower left corner
  int slopeIndex = 0;
  int aspectIndex = 0;
  GridMatrix slopeGrid = nullptr;   // [deg] slope angle
  GridMatrix aspectGrid = nullptr;  // [deg] clockwise from north, 180 = facing south
  int availableSoilMoistureIndex = 0;
  int hydraulicConductivityIndex = 0;
  int fillablePorosityIndex = 0;
  double maxElevation = 0.0;  // [m] largest value of the elevation model

  // Code grids after their check: registry index (0 when absent) and data.
  int landuseIndex = 0;
  int soilTypesIndex = 0;
  int irrigationCodesIndex = 0;
  GridMatrix landuseGrid = nullptr;
  GridMatrix soilTypesGrid = nullptr;
  GridMatrix irrigationCodesGrid = nullptr;
  // Land-use layers: element 0 the "landuse" grid, element k layer k (land-use
  // table positions); empty without a "landuse" grid.
  std::vector<GridMatrix> landuseLayerGrids;
  int landuseLayerCount = 0;

  // Vegetation parameter grids and the phenology state: the grids, the
  // per-layer arrays the dynamic-phenology entries borrow, and what the
  // set-up owns besides the grids it registered.
  VegetationGrids vegetation;
  bool vegetationGridsMade = false;       // generateMultiLayerParameterGrids made them
  std::vector<StackMatrix> cellFixpointStacks;  // "MultipleStartTimes"k, 1..L
  std::vector<GridMatrix> stageStartGrids;      // "Pheno_start"k
  std::vector<GridMatrix> requiredForcingGrids;  // "FStar_ForcingThreshold"k
  std::vector<GridMatrix> forcingSumGrids;      // "SumOfForcingUnits"k
  std::vector<OwnedStack> vegetationStacks;     // stacks made here
  int movingMeanTemperatureIndex = 0;           // "TemperatureMOVAVG7"
  int dailyMeanTemperatureIndex = 0;            // "TemperatureAVG"

  // Distributed-run regions and river links.
  int mpiRegionsIndex = 0;
  int mpiHelperIndex = 0;
  int mpiHaloIndex = 0;
  GridMatrix mpiRegionsGrid = nullptr;
  GridMatrix mpiHaloGrid = nullptr;
  std::vector<RiverLink> riverLinks;  // largest link first
  // Per link-owning instance: river cells of those links in this instance's region.
  std::vector<std::vector<RiverLinkCell>> ownRegionLinkCells;
  // Per instance: cells of this instance's links that lie in that instance's region.
  std::vector<std::vector<RiverLinkCell>> ownLinkCellsByRegion;

  // Distributed-run data (one instance in this program).
  std::vector<std::int64_t> instanceCellCounts;
  std::vector<int> distributedListA;
  std::vector<int> distributedListB;

  // Per-grid statistics: the registry entry, its zone table copy and its table.
  // The entry's statZoneTable and statistics point at them.
  struct GridStatistic {
    int entry = 0;
    std::vector<ZoneRecord> zones;  // records 0..zoneCount
    std::unique_ptr<zonalstatistic> table;
  };
  std::vector<GridStatistic> gridStatistics;

  // Hydrologic response units: registry entries and the grids the set-up owns
  // (with a given HRU grid only the master grid is its own).
  int hruGridIndex = 0;
  int masterHruGridIndex = 0;
  OwnedGrid ownedHruGrid;
  OwnedGrid ownedMasterHruGrid;

  // Region weight grids.
  double transitionDistance = 0.0;  // [map units] width of the blending band at region borders
  int regionGridIndex = 0;          // "regression_regions"
  int weights1Index = 0;            // "regression_weights1"
  int regions2Index = 0;            // "regression_regions2"
  int weights2Index = 0;            // "regression_weights2"
  int regions3Index = 0;            // "regression_regions3"
  int weights3Index = 0;            // "regression_weights3"
  GridMatrix regionGrid = nullptr;    // region code of each cell
  GridMatrix weights1Grid = nullptr;  // [-] weight of the own region
  GridMatrix regions2Grid = nullptr;  // code of the second region, 0 when none
  GridMatrix weights2Grid = nullptr;  // [-]
  GridMatrix regions3Grid = nullptr;  // code of the third region, 0 when none
  GridMatrix weights3Grid = nullptr;  // [-]
  RegionTables regionTables;  // the base's region members point into it

  // External coupling ([ExternalCoupling]).
  int couplingSwitch = 0;             // 1: coupled with an external model
  std::string semaphoreFileName;      // written by the external model when it is our turn
  std::int64_t waitInterval = 100;    // [ms] pause between looks for the semaphore file
  // When a coupling period starts: 'I' every step; 'H', 'D', 'M', 'Y' when
  // the hour, day, month or year changes.
  char externalGridCouplingMode = 'I';
  int externalModelTimestep = 0;      // [min] time step of the external model
  std::vector<ExternalReadGrid> externalReadGrids;
  std::vector<ExternalWriteGrid> externalWriteGrids;
  std::vector<ExternalStatistic> externalStatistics;
  std::string informSemaphoreFileName;  // written to hand the turn back
  std::string informSemaphoreContent;   // its text
  int couplingStepCount = 0;  // steps of the current coupling period so far
  // "MPIRegions" (cells of each instance), when the run has it; not owned.
  GridMatrix couplingRegionGrid = nullptr;

 private:
  // Steps of setUpSpinUp (defaultini_spin_up.cpp).
  void buildClassifiedHrus(int gridNumber, HruList& hrus);
  void renumberGivenHrus(HruList& hrus);
  void writeHruGrids();
  // Stored leaf-out days (defaultini_vegetation_grids.cpp). The file of the
  // leaf-out grid "Pheno_start"k read as a start state (with the initial
  // state directory; `values`, when given, its grid); empty when the run
  // does not read it.
  std::string storedLeafOutFile(int k, GridMatrix* values) const;
  // Before the start values: a stored leaf-out day after which the next
  // fixpoint of the cell's land use would fall beyond the year stops with
  // code 22 naming the file, the cell, the day and the days accepted (every
  // evaluation of the cell would end with 152, naming none of them).
  void requireEvaluableStoredLeafOut();
  // One WARNING per layer whose stored leaf-outs the yearly reset cleared.
  void warnAboutClearedLeafOut(const std::vector<ClearedLeafOuts>& cleared);
};

// File name of a grid derived from the grid whose file name is `base`: `base`
// without the extension of its file name (the part from the last dot of the
// last path component on), followed by `suffix`. "data/zone.asc" gives
// "data/zone.intern.cx" for ".intern.cx"; "../grids/zone" gives
// "../grids/zone.intern.cx".
std::string derivedGridFileName(const std::string& base, const std::string& suffix);
