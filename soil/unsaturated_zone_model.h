#pragma once
// The unsaturated zone `unsatzonmodellklasse`: a layered soil column per
// cell after the Richards approach, with heat transfer, layered snow,
// ponding, drainage, a groundwater table and subbasin runoff.
//
// The constructor reads [unsatzon_model] with its per-subbasin rows and the
// optional sections [heat_transfer], [unsatzon_tuning], [permafrost],
// [lake_model], [LayeredSnowModel] and [LayeredSnowProperties]; it links the
// input grids, creates the statistics tables and the control-cell point
// files, and creates and registers every grid and stack of the soil column
// with its start state. The late set-up adds the start runoff and, when a run
// goes on, the stored routing state; every step solves the columns and routes
// the subbasin runoff; the end of the run stores the state.
//
// Implemented by concern:
//   unsaturated_zone_model.cpp        accessors, links, release of the grids
//   unsaturated_zone_setup.cpp        construction order, [unsatzon_model],
//                                     per-subbasin rows
//   unsaturated_zone_sections.cpp     [heat_transfer], [unsatzon_tuning],
//                                     [permafrost], [lake_model], water input
//   unsaturated_zone_grids.cpp        linked grids, statistics tables, grid and
//                                     stack registration, point files
//   unsaturated_zone_start_state.cpp  start state of the soil column, derived
//                                     grids, glacier records, start log lines
//   unsaturated_zone_layered_snow.cpp [LayeredSnowModel], [LayeredSnowProperties],
//                                     snow stacks
//   unsaturated_zone_late_setup.cpp   late set-up (initial runoff, stored state),
//                                     control-cell tables and the end of the run
//   unsaturated_zone_state.cpp        section [unsatzon_model] of the storage
//                                     content file
//   unsaturated_zone_tracers.cpp      tracer stacks, hand-over to the columns
//   unsaturated_zone_tracer_runoff.cpp tracers in the runoff, their statistics
//                                     and control-cell tables
//   unsaturated_zone_river_outputs.cpp exchange with rivers: grids and tables
//   unsaturated_zone_groundwater.cpp  water for pumping, the irrigation well,
//                                     an external groundwater table
//   soil_column_start.{h,cpp}         start profile of one column (pure functions)
//   unsaturated_zone_heat.cpp         heat transfer of the step, initial temperatures
//   unsaturated_zone_spin_up.cpp      soil-temperature pre-run
//
// Layers of the soil column are numbered 1..maxSoilLayers from the top; every
// soil stack has levels 0..maxSoilLayers (level 0 the soil surface).

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/river_flow_record.h"
#include "core/river_link.h"
#include "core/state_time.h"
#include "core/submodel.h"
#include "soil/column_tracers.h"
#include "soil/groundwater_grids.h"
#include "soil/reinfiltration_cells.h"
#include "soil/subbasin_runoff.h"
#include "tables/layered_snow_properties.h"
#include "tables/soil_type_record.h"

struct ColumnHeatCell;
struct ColumnWork;
struct ColumnCellState;
struct ColumnFluxes;
struct IrrigationTable;
struct ParameterGridRange;

// The values the soil model's parameter grids may hold, for the grids'
// cells (each checked by this model) and their default values; the rivers'
// grids, which surface routing checks as well, are in riverGridRanges.
std::span<const ParameterGridRange> soilGridRanges();
// The water standing on the surface for the silting-up model and surface
// routing, as a run reads it back as its start state from a standard grid.
std::span<const StartStateGridRange> soilStartStateRanges();

// A file name and write code (grids, stacks) or statistics code (tables) of
// the control file.
struct OutputPair {
  std::string fileName;
  int code = 0;
};

// Buffered rows of one control-cell table: four date fields and `values`
// doubles per row, as many rows as fit into the 2,097,152-byte buffer.
struct PointTableBuffer {
  std::string fileName;
  int values = 0;
  std::int64_t capacity = 0;  // rows
  std::int64_t rowCount = 0;
  std::vector<std::int64_t> dates;  // 4 per row
  std::vector<double> rows;         // `values` per row
};

// One grid or stack of the soil model, owned by it and registered under
// `internalName`.
struct SoilGrid {
  std::string internalName;
  OutputPair output;
  OwnedGrid grid;    // the grid, or the 2-D companion of a stack
  OwnedStack stack;  // levels 0..layers; empty for a plain grid
  int layers = 0;    // top level of the stack
  int registryIndex = 0;
  GridMatrix data() const { return grid.get(); }
  StackMatrix levels() const { return stack.get(); }
};

class unsatzonmodellklasse : public teilmodellklasse {
 public:
  // `settings` carries the irrigation table (null: irrigation off) and the
  // run's sub-step count; `riverLinks` are the set-up object's river-link
  // and region lists, kept for the re-infiltration cells. Failures are
  // stored in `error` (0 on success).
  unsatzonmodellklasse(int& error, DiagnosticsStream* diagnostics,
                       StatisticsRegistry* statisticsRegistry, int statisticsRegistrySize,
                       const std::string& moduleName, const SubmodelSettings& settings,
                       const RiverLinkLists* riverLinks);
  ~unsatzonmodellklasse() override;

  void setSubstepCount(int count) override { substepCount = count; }
  // "Max_Pumping" of every cell (with the irrigation table): the drainable
  // water a well can draw from the column (unsaturated_zone_groundwater.cpp).
  virtual void computeMaxPumping();
  // When the model is on: stores the flag and looks up the water input grid.
  virtual void selectWaterInputGrid(bool interceptionBeforeSnow);
  // The water reaching the soil surface: with the flag "snowcover_outflow",
  // "throughfall0", "precipitation", else "throughfall0",
  // "snowcover_outflow", "precipitation", the first that exists (none: 33).
  void lookupWaterInputGrid(bool interceptionBeforeSnow);
  virtual void setDumpOptions(bool dumpMode, bool closeAfterDump, bool repairAfterDump,
                              std::int64_t maxDumpFiles);
  virtual bool isHeatTransferActive() const { return heatTransferFlag > 0; }
  virtual bool isLayeredSnowActive() const { return layeredSnowMethod > 0; }
  // Whether the layered snow starts from its computed start (no pack) rather
  // than from its stacks in the state: the snow cover the snow model starts
  // from then becomes its pack (schneemodellklasse::packStoredCover).
  bool layeredSnowStartsWithoutPack() const {
    return layeredSnowMethod > 0 && layeredSnowComputedStart;
  }
  // Whether this run without layered snow reads a soil state (read flag 1)
  // whose storage content file says its run had layered snow.
  bool stateHeldLayeredSnow() const;
  virtual const LayeredSnowProperties* getSnowPropertyTable() const {
    return snowProperties.types.empty() ? nullptr : &snowProperties;
  }
  virtual double getFreshSnowTemperatureOffset() const { return dTOffsetFreshSnow; }

  // Per-subbasin runoff arrays [component][subbasin] and storage constants
  // (null when the model is off); a missing array is code 57.
  virtual double** getBaseflowArray() const;
  virtual double** getDirectFlowArray() const;
  virtual double** getInterflowArray() const;
  virtual double** getTotalRunoffArray() const;
  virtual double* getKelsqd() const { return isActive() ? kelsqd.data() : nullptr; }
  virtual double* getKelsqi() const { return isActive() ? kelsqi.data() : nullptr; }
  // The river-flow records of the subbasins 0..zoneCount (made by the late
  // set-up while groundwater flow runs); null without them or when off.
  virtual RiverFlowRecord* getSubbasinExchange() const {
    return isActive() && !riverFlowRecords.empty() ? riverFlowRecords.data() : nullptr;
  }
  virtual std::string getStorageContentFileName() const {
    return isActive() ? storageContentFileName : std::string();
  }
  virtual int getReadStorageFlag() const { return readInitialStates; }
  // The read flag routing, surface routing and the glacier storages read
  // their sections of the storage content file with: the read flag, or 0
  // when the stored state was written with another time step and read flag
  // 3 starts the parts kept in steps from their computed start.
  int stepBoundReadFlag() const { return stepBoundStateAfresh ? 0 : readInitialStates; }
  // The time of the stored state the run goes on from, where its storage
  // content file holds it.
  const std::optional<state_time::StateTime>& getStoredStateTime() const {
    return storedStateTime;
  }
  virtual void setSurfaceRoutingActive(bool active) { surfaceRoutingActive = active; }
  // With an exchange with rivers both ways: the river cells of the set-up
  // lists are computed in a pseudo-row (unsaturated_zone_reinfiltration.cpp).
  // Returns the values per cell that travel with them (0: none). Tracers
  // cannot travel with them yet: code 1150.
  virtual int prepareMPIReinfiltration();
  // After the external coupling has read "GWTableExtern": every cell takes
  // over the external model's groundwater table (applyExternalGroundwaterTable).
  // `minutes` is the external model's time step; the take-over does not
  // depend on it.
  virtual void coupleGroundwaterStorage(int minutes);
  // Fills or drains each cell's layers to the table in "GWTableExtern" [m],
  // the aquifer's storage coefficient being the layers' free pore space
  // (rising) or drainable water (falling); writes "Balance" [mm], the new
  // table and "baseflow" 0. From the first call on, cells with an external
  // table take their baseflow from it and their recharge from the flux into
  // the groundwater layer.
  virtual void applyExternalGroundwaterTable();
  // The columns' groundwater as irrigation's source (with the irrigation
  // table, once the late set-up has run); null otherwise.
  GroundwaterSource* getGroundwaterSource() const { return groundwaterPump.get(); }

  // Start of a model step: date, progress line, cleared step sums and new
  // statistics rows.
  virtual void beginTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                             std::int64_t year);
  // One sub-step: every soil column of the model area, in parallel rows.
  void runTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                   std::int64_t year) override;
  // End of a model step: the step's direct flow and interflow enter the
  // flow-time zones, zone 1 and the baseflow are routed into Qg, and the
  // statistics rows are written.
  virtual void routeSubbasinRunoff(std::int64_t hour, std::int64_t day, std::int64_t month,
                                   std::int64_t year);
  // The ponding grid's output of the step, after discharge routing has
  // spread its lakes' water over their cells: the grid shows the step's end.
  void writePondingOutput();
  // Late set-up, once every sub-model exists: the tracers, the initial
  // baseflow and total runoff of every subbasin and, when the run goes on
  // from a stored state, the routing state from the storage content file.
  void createTracerGrids(int& error, int count, TracerDefinition* definitions,
                         StatisticsRegistry* statisticsRegistry, int registrySize) override;
  // Frees the tracers and the per-subbasin runoff arrays.
  void releaseTracerGrids() override;
  // The section [unsatzon_model] of the storage content file: written at the
  // end of the run (behind the sections already there when `append`, else as
  // a new file; a file that cannot be written is FATAL), read back by the
  // late set-up (missing file 64, missing section or different configuration 71).
  virtual void writeStorageContent(bool append);
  virtual void readStorageContent();
  // The switch the [unsatzon_model] section of the storage content file to
  // be read stores on the line ending in `label` ("(layered snow)"): 0 or
  // 1, -1 when the file or the line is missing (an older layout).
  int storedSwitch(const std::string& label) const;
  // Reads the time of the stored state and compares its step with this
  // run's: another step stops the run (code 71) naming both and what to do,
  // except with read flag 3, which starts the parts kept in steps afresh
  // after a WARNING (stepBoundStateAfresh).
  void readStoredStateTime();
  // Appends the buffered rows of a control-cell table to its file, values
  // `firstIndex`..`lastIndex` of every row (0: up to the last soil layer),
  // and empties the buffer; a file that cannot be opened is code 65.
  void writePointTable(PointTableBuffer& table, int firstIndex, int lastIndex);
  // Appends the buffered rows of the control-cell and statistics tables to
  // their files.
  virtual void writeStatistics();
  // Soil-temperature pre-run (unsaturated_zone_spin_up.cpp): each step adds
  // the air temperature to the degree days and the mean; the end builds the
  // initial soil temperature profiles from them. Heat transfer must be on
  // (else code 1040).
  virtual void beginSpinUp(std::int64_t hour, std::int64_t day, std::int64_t month,
                           std::int64_t year);
  virtual void finishSpinUp();
  // End of the run: stores the state in the storage content file (`append`
  // when discharge routing has written its section first), writes the soil
  // water at the end to the model log, flushes the tables, releases the
  // registry entries and the data; takes the place of deleteModule.
  virtual void finishRun(bool append);

  bool isActive() const { return flowControl != 0 && setUpDone; }
  // The registered grid or stack of `internalName`; null when the model made none.
  const SoilGrid* findOwnGrid(const std::string& internalName) const;

  // --- configuration of [unsatzon_model] -------------------------------------------
  int methode = 0;                  // 2 fixed, 3 dynamic time step of the finite differences
  int surfaceWaterInteraction = 0;  // 0 off, 1 soil to rivers, 2 and more also rivers to soil
  int pondFlag = 0;                 // 1: ponding with "max_ponding_storage"
  int drainageFlag = 0;             // 1: tile drainage
  int clayFlag = 0;                 // 1: clay layer with "clay_depth"
  double kSatClay = 0.0;            // [m/s] saturated conductivity of the clay layer
  double ini_gw_level = 0.0;        // [-] divides the layer count: start groundwater layer
  int controlRow = 0;               // control cell of the point tables; 0 0 = none
  int controlColumn = 0;
  std::string storageContentFileName;  // "<name>_<process>"
  double dParameterMinStep = 0.0;      // [s] methode 3: shortest dynamic step
  std::string optionsText;             // options shown in the progress line

  // Statistics pairs of items 8..23 and the SUBSTEPS table.
  enum StatisticsItem {
    kStatQdrain, kStatGwstand, kStatGwn, kStatSb1, kStatSb2, kStatRoot, kStatInfex,
    kStatPond, kStatQd, kStatQi, kStatQb, kStatQg, kStatGwin, kStatGwex, kStatMacro,
    kStatInfilt, kStatSubsteps, kStatTemper, kStatItemCount
  };
  std::array<OutputPair, kStatItemCount> statisticsPairs;
  // Grid pairs of items 24..71 and the SUBSTEPS grid.
  enum GridItem {
    kGridSb05, kGridSb1, kGridWurz, kGridTheta, kGridHh, kGridHgeo, kGridQunten,
    kGridGwstand, kGridGwtheta, kGridGwn, kGridGwlevel, kGridQdrain, kGridSaturation,
    kGridInfex, kGridQd, kGridQi, kGridDeltagw, kGridGwin, kGridGwex, kGridPond,
    kGridUprise, kGridPercol, kGridMacropore, kGridIrrig, kGridSubsteps,
    kGridTemper, kGridThawDepth, kGridSe, kGridItemCount
  };
  std::array<OutputPair, kGridItemCount> gridPairs;
  // Control-cell files: Qbottom, Theta, hhyd, Otherdata, etr-detail, interflow
  // and (heat transfer) soil temperatures.
  enum PointItem {
    kPointQbottom, kPointTheta, kPointHhyd, kPointOther, kPointEtr, kPointInterflow,
    kPointTemper, kPointItemCount
  };
  std::array<std::string, kPointItemCount> pointFileNames;
  std::vector<PointTableBuffer> pointTables;  // kPointItemCount when the control cell is ours

  // Per-subbasin parameters, entries 1..zoneCount by zone index (0 unused).
  mutable std::vector<double> subbasinCode;
  mutable std::vector<double> kelsqd;           // [min] storage constant of direct flow
  mutable std::vector<double> kelsqi;           // [min] storage constant of interflow
  std::vector<double> channelDensity;           // [-] channel network density
  std::vector<double> kelsqlatInverse;          // [1/h] inverse storage constant of lateral flow
  std::vector<double> qbReduction;              // [-] baseflow reduction factor
  std::vector<double> snowRunoffFraction;       // [-]

  // --- [heat_transfer] -------------------------------------------------------------
  int heatTransferFlag = 0;
  int heatTransferMethod = 0;
  double dTModLowBoundBase = 12.0;     // [degC] lower-boundary temperature at elevation 0
  double dTModLapseRate = -0.007;      // [K/m] its change with elevation
  double dTModCDrySoil = 800.0;        // [J/(kg K)] replaces a negative DryHeatCapacity
  double dTModRhoDrySoil = 1500.0;     // [kg/m3] replaces a negative DryDensity
  double dTModLamDrySoil = 0.58;       // [W/(m K)] replaces a negative DryThermalConduct
  double dTModKmin = 1e-10;            // [m/s] replaces a negative KMinFrozenSoil
  double dTModLamWat = 0.5562;         // [W/(m K)] thermal conductivity of water
  double dTModLamIce = 2.33;           // [W/(m K)] thermal conductivity of ice
  double dTModCWater = 4187.0;         // [J/(kg K)] heat capacity of water
  double dTModCIce20 = 1940.0;         // [J/(kg K)] heat capacity of ice at -20 degC
  double dTModCIce0 = 2090.0;          // [J/(kg K)] heat capacity of ice at 0 degC
  double dTModLatHeat = 334000.0;      // [J/kg] latent heat of fusion
  double dTModRhoWater = 1000.0;       // [kg/m3] density of water
  double dTModFactor = 1.22;           // [m/K] freezing-curve factor
  double dTModSEForStat = 0.5;         // [-] unfrozen share defining the thaw depth
  double dTModShortestStep = 60.0;     // [s] shortest heat sub-step
  double dTModLongestStep = 1800.0;    // [s] longest heat sub-step
  double dTModNFactorFreezing = 1.0;   // [-]
  double dTModNFactorThawing = 1.0;    // [-]
  int heatFluxLowerBoundary = 0;       // 1: "HeatFlux_Lower_Boundary_Condition" given
  bool soilTemperatureToInitialise = false;
  bool lowerBoundaryTemperatureGiven = false;

  // --- [unsatzon_tuning] and [permafrost] -------------------------------------------
  double max_error = 1e-5;              // convergence limit of the column iteration
  double max_iterations = 100.0;        // iteration limit
  double reducedKsatPermafrost = 1e-9;  // [m/s] below the permafrost thaw depth

  // --- [lake_model] ---------------------------------------------------------------
  int lakeFlag = 0;
  int lakeInitMethod = 0;
  GridMatrix lakeCodes = nullptr;
  std::string pondingFile;  // file of the max_ponding_storage grid, for messages
  // Each lake's surface at the step's start, by lake code [m a.s.l.]: the
  // elevation plus the ponding of the cells that hold its water (routing
  // spreads one level over them); for a lake none of whose cells holds
  // water, its lowest cell's ground, where its level-volume table holds
  // nothing. Found before the rows run, read by every lake cell.
  std::vector<std::pair<double, double>> lakeLevels;

  // --- water input ----------------------------------------------------------------
  GridMatrix waterInputGrid = nullptr;
  bool snowOutflowFirst = false;

  // --- [LayeredSnowModel] -------------------------------------------------------------
  int layeredSnowMethod = 0;
  int layeredSnowMethodValue = 0;          // " method of layered snow model "; kept
  double dLayeredSnowMaxDensity = 0.0;     // kept
  double dLayeredSnowMaxDensity2 = 0.0;    // second value of the same description; kept
  double dTOffsetFreshSnow = 0.0;          // [K]
  double dDrainageDensitiySnow = 0.0;
  double dWaterHoldingCapacity = 0.1;      // [-]
  double dSEeffectiveness = 0.0;
  double dSEeffectivenessSoil = 1.0;
  enum SnowItem {
    kSnowSwes, kSnowSwel, kSnowTemper, kSnowTheta, kSnowHhyd, kSnowHgeo, kSnowQu,
    kSnowThick, kSnowDens, kSnowUpperIndex, kSnowItemCount
  };
  std::array<OutputPair, kSnowItemCount> snowPairs;
  LayeredSnowProperties snowProperties;
  int maxSnowLayers = 0;
  bool snowTemperatureToInitialise = false;
  bool layeredSnowComputedStart = false;  // the snow stacks were not read from the state

  // --- sizes, links and state -----------------------------------------------------------
  ZoneTables zoneTables;  // the model's own ranking of "zonegrid_soilmodel"
  int maxSoilLayers = 0;
  int landuseLayerCount = 1;
  int nextFreeGridIndex = 0;
  bool surfaceRoutingActive = false;
  bool siltingUpStoresSurface = false;
  int groundwaterFlowActive = 0;  // 1 when groundwater flow is on (set by the run set-up)
  // Whether the run that wrote the storage content file had groundwater
  // flow (1) or not (0); -1 when the file does not say (an older layout).
  int storedGroundwaterFlow = -1;
  // The time of the state in the storage content file that the run reads
  // (read flag not 0, 2 or 4), where the file holds it; read by the
  // constructor before any section is.
  std::optional<state_time::StateTime> storedStateTime;
  // The stored state's time step is not this run's and read flag 3 starts
  // the parts of the state kept in steps from their computed start.
  bool stepBoundStateAfresh = false;
  // An external model's groundwater table has been taken over (stays set).
  bool externalGroundwaterCoupled = false;
  bool dumpMode = false;
  bool closeAfterDump = false;
  bool repairAfterDump = false;
  std::int64_t maxDumpFiles = 0;
  // Failed dump checks of the run, all cells and threads together.
  std::atomic<std::int64_t> dumpFileCount{0};
  const RiverLinkLists* riverLinkLists = nullptr;  // not owned
  IrrigationTable* irrigation = nullptr;           // not owned; null: irrigation off

  // Linked grids of other modules (not owned; null when absent).
  struct LinkedGrids {
    GridMatrix elevation = nullptr;
    GridMatrix slope = nullptr;
    GridMatrix soilTypes = nullptr;
    GridMatrix surfaceEvaporationResistance = nullptr;
    GridMatrix albedo = nullptr;
    GridMatrix potentialEvaporation = nullptr;
    GridMatrix realEvaporation = nullptr;
    GridMatrix gwStorageCoefficient = nullptr;
    GridMatrix gwConductivityX = nullptr;
    GridMatrix gwConductivityY = nullptr;
    GridMatrix maxPonding = nullptr;  // [mm] after the set-up
    GridMatrix drainageDepth = nullptr;
    GridMatrix drainageDistance = nullptr;
    GridMatrix clayDepth = nullptr;
    GridMatrix snowStorageSolid = nullptr;
    GridMatrix flowTimes = nullptr;
    GridMatrix temperature = nullptr;
    GridMatrix lowerBoundaryTemperature = nullptr;
    GridMatrix lowerBoundaryHeatFlux = nullptr;
    GridMatrix irrigationCodes = nullptr;
    GridMatrix etRatio = nullptr;
    GridMatrix siltingUp = nullptr;
    GridMatrix glacierFraction = nullptr;
    GridMatrix glacierMassBalance = nullptr;
    GridMatrix glacierFractionOld = nullptr;
    GridMatrix permafrostThawDepth = nullptr;
    GridMatrix colmationFrozen = nullptr;
    GridMatrix colmationUnfrozen = nullptr;
    GridMatrix colmation = nullptr;
    // Rivers crossing cells (groundwater flow and an exchange with rivers).
    GridMatrix riverDepth = nullptr;      // [m] "river_depth"
    GridMatrix riverWidth = nullptr;      // [m] "river_width"
    GridMatrix riverLinks = nullptr;      // subbasin code of the river, "river_links"
    GridMatrix riverKolmation = nullptr;  // [1/s] leakage of the river bed, "kolmation"
    // The aquifer below the columns (groundwater flow with rivers): its
    // leakage factor to the column [1/s], head [m] and storage coefficient.
    GridMatrix aquiferLeakage = nullptr, aquiferHead = nullptr, aquiferStorage = nullptr;
    // Per land-use layer k: 1..landuseLayerCount (transpiration 0..landuseLayerCount).
    std::vector<GridMatrix> landuse, rootDepth, vegetationCoverage, leafAreaIndex,
        canopyResistance, interceptionResistance, roughnessLength;
    std::vector<GridMatrix> potentialTranspiration, realTranspiration;
    // Layered snow.
    GridMatrix surfaceTemperature = nullptr, energyBalance = nullptr,
               surfaceTemperatureGlacier = nullptr, energyBalanceGlacier = nullptr,
               rainFraction = nullptr, snowStorageLiquid = nullptr,
               snowStorageTotal = nullptr, meltFromSnowcover = nullptr;
  } linked;

  // Grids and stacks made by the model, in the order of registration.
  std::vector<std::unique_ptr<SoilGrid>> ownGrids;

  // Per-subbasin glacier records (only with a glacier grid), 1..zoneCount.
  // A subbasin is marked as holding a glacier at set-up, and in the first
  // sub-step that finds a glacier cell in it (never cleared).
  std::vector<unsigned char> subbasinHasGlacier;
  std::vector<double> glacierizedFractionSum;
  std::vector<double> unglacierizedFractionSum;

  // Tracers of the soil water, 1..tracerCount (element 0 unused); empty
  // without tracers.
  struct SoilTracer {
    ColumnTracerKind kind;
    // "concstor_tracer_<t>_<module>": levels 0..maxSoilLayers, masses
    // [conc x mm] of a non-evaporating tracer, concentrations of an
    // evaporating one; level 0 the water on the soil surface.
    StackMatrix stack = nullptr;
    GridMatrix interflow = nullptr;    // "_CONC_QI_<t>_": what left with interflow
    GridMatrix groundwater = nullptr;  // groundwater flow's upper-layer concentration (coupled)
    // Concentration of the water input (interception, snow, irrigation or
    // the input itself, the first that exists) and of the silting-up water.
    GridMatrix input = nullptr;
    GridMatrix siltingUp = nullptr;
    // "_CONC_QD_<t>_": the concentration of the cell's direct flow in the
    // sub-step (surface routing takes it over).
    GridMatrix directFlow = nullptr;
  };
  std::vector<SoilTracer> soilTracers;
  GridMatrix aquiferThickness = nullptr;  // [m] "aquifer_thickness_1" (coupled)

  // What the tracers carry out of the soil with the runoff, 1..tracerCount
  // (element 0 unused; empty without tracers).
  struct TracerRunoff {
    // "_CONC_QD_<t>_": what left with the direct flow of the sub-step (the
    // tracer's value as in "_CONC_QI_<t>_").
    GridMatrix direct = nullptr;
    // The concentration grid registered with the tracer's stack: the soil
    // water concentration of the groundwater layer at the start, of the top
    // layer after each step.
    GridMatrix concentration = nullptr;
    // [conc x mm] tracer leaving each cell with direct flow and interflow in
    // the step.
    OwnedGrid directLoad, interflowLoad;
    // [conc x mm] tracer leaving each cell with the baseflow in the sub-step.
    OwnedGrid baseflowLoad;
    PointTableBuffer point;  // the control cell's concentrations per layer
  };
  std::vector<TracerRunoff> tracerRunoff;

  // Runoff per subbasin: flow-time zones, linear storages, QD .. Qg.
  mutable SubbasinRunoff subbasinRunoff;
  // The river of every subbasin 0..zoneCount, only while groundwater flow
  // runs (else empty): routing writes it, irrigation lowers its discharge,
  // the column step draws river water from it.
  mutable std::vector<RiverFlowRecord> riverFlowRecords;
  // The river cells computed in the pseudo-row (null when there are none).
  std::unique_ptr<PseudoRowCells> pseudoRowCells;

  // Statistics tables with their zone records.
  struct StatisticsTable {
    std::string title;
    std::vector<ZoneRecord> zones;
    std::unique_ptr<zonalstatistic> table;
  };
  std::vector<StatisticsTable> statisticsTables;

 private:
  // --- set-up steps (unsaturated_zone_setup.cpp) ---
  void buildModel(StatisticsRegistry* statisticsRegistry);
  void readMainSection();
  void readSubbasinRows();
  void readParameterRow(std::vector<double>& target, const std::vector<bool>& listed,
                        const char* rowName, int kind, const ValueRange& range);
  [[noreturn]] void throwSubbasinError(const std::string& start, double code,
                                       const char* helpEnd);
  void reopenControlFile();
  void closeSectionFile();
  void buildOptionsText();
  // Releases the registry entries of the model's grids and the grids.
  void releaseOwnGrids();

  // --- sections (unsaturated_zone_sections.cpp) ---
  void readHeatTransfer();
  void readTuning();
  void readPermafrost();
  void readLakeModel(const std::string& sectionName);
  void completeSoilTable();
  // Negative dry density, heat capacity, thermal conductivity and frozen
  // conductivity take the [heat_transfer] values; then the freezing curves.
  void completeThermalValues(SoilTypeRecord& type) const;

  // --- grids (unsaturated_zone_grids.cpp) ---
  void linkInputGrids();
  // Cells of the model area outside lakes without a maximum ponding depth
  // (a ponding grid drawn over wetlands only) hold no pond: their depth
  // becomes 0, and one WARNING gives their number.
  void settleMissingPonding();
  GridMatrix linkIfPresent(const std::string& name) const;
  GridMatrix linkRequired(const std::string& name) const;
  void createStatisticsTables(StatisticsRegistry* statisticsRegistry, bool late);
  void addStatisticsTable(StatisticsRegistry* statisticsRegistry, const std::string& title,
                          const OutputPair& pair, int precision);
  // A new grid (0 in active cells, nodata elsewhere) with `stack` (may be
  // empty) of top level `layers`, kept and registered.
  SoilGrid& addOwnGrid(const std::string& internalName, const OutputPair& output,
                       OwnedStack stack, int layers);
  SoilGrid& makeGrid(const std::string& internalName, const OutputPair& output);
  SoilGrid& makeStack(const std::string& internalName, const OutputPair& output, int layers);
  SoilGrid& adoptReadStack(const std::string& internalName, const OutputPair& output,
                           int layers, const char* wrongLevelsText);
  void registerOwnGrid(SoilGrid& grid);
  void createGridsAndStacks();
  void createPointFiles();
  SoilGrid* ownGrid(const std::string& internalName);

  // --- start state (unsaturated_zone_start_state.cpp) ---
  bool isActiveCell(int row, int col) const;
  const SoilTypeRecord& soilOf(int row, int col) const;
  void checkSoilTypes() const;
  void computeSoilStartState(bool distanceRead);
  void computeGeodeticHeads();
  // Stops the run when a start-state value read from file lies outside what
  // the column can start from: the table depth and ponding (also read alone,
  // a measured table then limited to the column), and with `columnRead` the
  // stacks, the table's layer and water content (unsaturated_zone_start_checks.cpp).
  void checkReadStartState(bool columnRead);
  // The layered snow's stacks read back with the soil's state: every level
  // of every cell of the model area within what a pack can hold (its ice and
  // water, each layer's water at most its ice, thickness, density and
  // temperature of a layer with ice, its geometry on the soil surface), else
  // the run stops (22) naming the file, cell, level, value and range. Water
  // above this run's dWaterHoldingCapacity (a state of a run with a larger
  // one) leaves the pack with the first step: one WARNING gives the cells
  // and the water over the basin.
  void checkReadSnowState();
  void warnAboutSnowWaterAboveHold();
  void limitMeasuredTable(SoilGrid& distance);
  // Water contents read above the soil table's saturated one or below its
  // residual one start at it, with one WARNING each of the cells and the
  // water removed or added.
  void limitStoredWaterContent();
  // The exchange with the aquifer read with the column, in the units of the
  // configuration at hand (called once groundwater flow is known).
  void checkReadBaseflow();
  // The baseflow grid read with the column: checked when the state was
  // written with groundwater flow on or off as in this run (or the file does
  // not say), else started from its computed start with a WARNING.
  void startReadBaseflow();
  // Whether a sub-model whose stacks belong to the soil's state ("(layered
  // snow)", "(heat transfer)": its line in the storage content file) reads
  // them, `firstFile` the first; false, with a WARNING, when the state was
  // written without it; code 21 when an older state lacks `firstFile`.
  bool readsSwitchedState(const std::string& label, const std::string& firstFile,
                          const char* section, const char* what, const char* computedStart) const;
  void computeHeatTransferStart();
  void computeDerivedGrids();
  void fillGlacierRecords();
  void writeStartLog() const;
  void writeSoilWaterLog(bool atEnd) const;

  // --- late set-up (unsaturated_zone_late_setup.cpp) ---
  void computeInitialRunoff();
  // --- tracers in the runoff (unsaturated_zone_tracer_runoff.cpp) ---
  // The direct-flow grids, step loads and control-cell tables of the
  // tracers; the tracers' start concentrations in the total runoff.
  void createTracerRunoff();
  void computeInitialTracerRunoff();
  // The concentration of tracer t in the water of a cell's layer k: the
  // stack value of an evaporating tracer, else its mass over the layer's
  // water; `dryValue` where the layer holds no water to speak of.
  double soilWaterConcentration(int t, StackMatrix theta, int row, int col, int k,
                                double minTheta, double dryValue) const;
  void startTracerStep();
  // A computed cell's tracer leaving with the sub-step's direct flow,
  // interflow and baseflow (per cell: safe in the parallel row loop).
  void addTracerRunoff(int row, int col, double directFlow, double interflow,
                       const ColumnTracers& column);
  // Serial, after each sub-step: the tracers' baseflow records and the
  // control cell's tracer rows.
  void addTracerStatistics();
  void routeTracerRunoff(std::int64_t hour, std::int64_t day, std::int64_t month,
                         std::int64_t year);
  void writeTracerPointTables();
  // --- exchange with rivers (unsaturated_zone_river_outputs.cpp) ---
  // With groundwater flow: the grids "river_infiltration" and
  // "river_exfiltration" and their statistics tables.
  void createRiverExchangeOutputs(StatisticsRegistry* statisticsRegistry);
  // --- tracers (unsaturated_zone_tracers.cpp) ---
  // The concentration stack and the interflow grid of every tracer, filled
  // from the tracers' start concentrations or read from the stored state.
  void createSoilTracers();
  // Column tracer arrays of a row's work (null without tracers).
  std::unique_ptr<ColumnTracers> makeColumnTracers() const;
  void loadColumnTracers(int row, int col, const SoilColumn& column, ColumnTracers& t) const;
  void storeColumnTracers(int row, int col, const ColumnTracers& t, double directFlow) const;
  // Writes one / every control-cell table's buffered rows.
  void flushPointTable(PointItem item);
  void writePointTables();

  // --- storage content file (unsaturated_zone_state.cpp) ---
  std::string storageContentPath(bool forReading) const;
  [[noreturn]] void reportStorageMismatch(const std::string& label, double control,
                                          double stored) const;

  // --- layered snow (unsaturated_zone_layered_snow.cpp) ---
  void readLayeredSnowModel();
  void readLayeredSnowProperties();
  // One WARNING for a snow type whose snow is not laid at a DryDensity it
  // gives: layers `withoutDensity` gave none and take the dry soil's
  // (dTModRhoDrySoil), and a density above what a layer holds up to its
  // theta_sat is laid at that (nominalSnowDensity); it names the layers and
  // the densities taken.
  void warnAboutSnowDensity(const SoilTypeRecord& type,
                            const std::vector<int>& withoutDensity) const;
  void registerLayeredSnowGrids();

  // --- time step (unsaturated_zone_step.cpp, unsaturated_zone_cells.cpp) ---
  // Grids the column step reads and writes, found once on the first step.
  struct StepGrids {
    StackMatrix theta = nullptr, hydraulicHeads = nullptr, geodeticHeads = nullptr,
                qDown = nullptr;
    GridMatrix qDownGrid = nullptr, qDownExt = nullptr, groundwaterLevel = nullptr,
               groundwaterDistance = nullptr, thetaInGwLevel = nullptr, baseflow = nullptr,
               ponding = nullptr, sb1 = nullptr, meanThetaRootZone = nullptr, sb2 = nullptr,
               root = nullptr, substeps = nullptr, recharge = nullptr, capillaryRise = nullptr,
               percolation = nullptr, directflow = nullptr, interflow = nullptr,
               infiltrationExcess = nullptr, totalInfiltration = nullptr, macropore = nullptr,
               drainage = nullptr, tangensBeta = nullptr, sbHigh = nullptr;
    // The step's water reaching the ponds, their evaporation, what the
    // columns took in from them and their overflow [mm] (with ponding).
    GridMatrix pondInput = nullptr, pondEvaporation = nullptr, pondToSoil = nullptr,
               pondOverflow = nullptr;
    // What the rivers draw from the columns, for the aquifer's exchange:
    // Cr [1/s] (0: no river takes water) and the level it drains the
    // column down to [m a.s.l.] (its bottom, or the surface of a lake).
    GridMatrix riverDrain = nullptr, riverDrainLevel = nullptr;
    // Statistics tables by item (null when the run has none).
    zonalstatistic *gwstand = nullptr, *gwn = nullptr, *sb1Table = nullptr, *sb2Table = nullptr,
                   *rootTable = nullptr, *infex = nullptr, *qb = nullptr, *macro = nullptr,
                   *infilt = nullptr, *substepTable = nullptr, *pond = nullptr,
                   *qdrain = nullptr, *thawTable = nullptr;
    // Soil water taken in or freed where the glaciers' extent changed (only
    // with the glaciers' previous extent "GlacierizedCellsOld").
    zonalstatistic* glacierResizing = nullptr;
    // Each cell's glacierized share [-] as the statistics of the last step
    // saw it; the snow model's yearly update changes the share after the
    // soil step, and its copy "GlacierizedCellsOld" is renewed before the
    // next, so the change is found against this one. It starts as
    // "GlacierizedCellsOld".
    OwnedGrid glacierFractionSeen;
    // The routed runoff per subbasin (rows set by the subbasin routing).
    zonalstatistic *qd = nullptr, *qi = nullptr, *qg = nullptr;
    // Exchange with rivers (groundwater flow only): grids of the step [mm]
    // and their tables.
    GridMatrix riverInfiltration = nullptr, riverExfiltration = nullptr;
    zonalstatistic *gwin = nullptr, *gwex = nullptr;
    GridMatrix thawDepth = nullptr;          // "ThawDepthTMod" (heat transfer)
    StackMatrix soilTemperature = nullptr;   // "Soil_Temperature_Stack" (heat transfer)
  };
  StepGrids stepGrids;
  bool stepGridsLinked = false;
  bool groundwaterCoupled = false;        // groundwater flow runs and gives its heads
  GridMatrix groundwaterHeads = nullptr;  // "gw_head_1"
  // What the column step leaves for the control cell's rows, appended after
  // the parallel loop: per-layer evapotranspiration and interflow [mm] and
  // the infiltration through the soil surface [mm] of its last water
  // sub-step; 0 for a glacierized cell, no-data for a skipped one.
  std::vector<double> controlEtrRow, controlInterflowRow;
  double controlSurfaceInfiltration = 0.0;
  bool controlCellVisited = false;  // in the current sub-step
  // Lines of the iteration log of the current sub-step, by row.
  std::vector<std::string> iterationLogLines;

  void linkStepGrids();
  void clearStepSums();
  // Per row of the sub-step's row loop (from `notesFirstRow`): the first
  // cell whose tracer transport saw the raised floating-point-error flag.
  std::vector<FloatingPointNote> floatingPointNotes;
  int notesFirstRow = 0;
  // What the dump checks of a row leave for after the row loop.
  struct DumpRowReport {
    std::vector<std::string> messages;  // diagnostics entries, in cell order
    bool stop = false;                  // close after dump: the run ends with 199
  };
  // The dump checks of one row's cells (unsaturated_zone_dump.cpp).
  class CellDump;
  void solveRow(int row, std::vector<std::string>& logLines, DumpRowReport& dumps);
  // Writes the rows' dump entries in row order; stops the run with 199
  // when a row asked to close after its dump.
  void reportDumps(const std::vector<DumpRowReport>& reports);
  // Cells draw river water (infiltration from the river, limited by what
  // its subbasin's record still allows in the sub-step): groundwater flow
  // gives its heads, rivers exchange both ways and the records exist. Only
  // the river cells of the pseudo-row draw.
  bool riverDrawsActive() const;
  // Fills lakeLevels from the ponding the step starts with.
  void findLakeLevels();
  // --- river cells in the pseudo-row (unsaturated_zone_reinfiltration.cpp) ---
  void addTravellingLinkedGrids(PseudoRowCells& cells) const;
  bool pseudoRowInUse() const;
  // Columns of a row (the pseudo-row's while it is in place).
  ColumnRange rowRange(int row) const;
  // A river cell whose column the pseudo-row computes in this sub-step.
  bool computedElsewhere(int row, int col) const;
  // Spin-up by hydrologic response units: a cell that is not its unit's
  // master is not computed; it takes its master's state after the row loop.
  bool copiesItsMaster(int row, int col) const;
  // After the row loop: every such cell takes its master's state and the
  // step's values of its grids (unsaturated_zone_response_units.cpp).
  void copyResponseUnits();
  bool inPseudoRow(int row) const;
  // The cell a (row, col) of the loop stands for: itself, or the river cell
  // of a pseudo-row column.
  void placeOf(int row, int col, int& shownRow, int& shownCol) const;
  // Subbasin index of a river link code; a code the zone table does not
  // know stops the run with 199.
  int riverSubbasinOf(double linkCode) const;
  // The river grids, when the soil exchanges water with rivers.
  void linkRiverGrids();
  // Heat transfer (unsaturated_zone_heat.cpp): the n-factors of the step per
  // land-use code, the initial soil temperature profile, a cell's heat values.
  void prepareHeatStep();
  void initialiseSoilTemperature();
  void copyGlacierCellTemperatures();
  ColumnHeatCell heatCellOf(int row, int col) const;
  // Layered snow in the column (unsaturated_zone_snow_column.cpp): the snow
  // stacks, loaded into a cell's column and stored back with the cell's
  // snow totals.
  struct SnowStacks {
    StackMatrix solid = nullptr, liquid = nullptr, thickness = nullptr, density = nullptr,
                temperature = nullptr, theta = nullptr, heads = nullptr, heights = nullptr,
                flux = nullptr;
    GridMatrix upperIndex = nullptr;
  };
  // The snow layers' first temperatures: from the air at the pack's top to
  // the soil's top layer at its bottom, never above 0 degC and never warmer
  // than the layer's ice and water let it be (a pack the snow cover of the
  // state became keeps its ice and water; snowTemperaturesOfTheirWater).
  void initialiseSnowTemperature();
  // The warmest temperature of each snow layer 1..n of a cell [degC] at
  // which the unfrozen share of its water is no more than the share of its
  // liquid water (its ice and water stay as the stacks hold them).
  void snowTemperaturesOfTheirWater(const SnowStacks& stacks, int r, int c,
                                    std::vector<double>& warmest) const;
  SnowStacks snowStacks();
  void loadSnowColumn(int row, int col, const SnowStacks& stacks, ColumnWork& w,
                      ColumnCellState& s) const;
  void storeSnowColumn(int row, int col, const SnowStacks& stacks, const ColumnWork& w,
                       const ColumnCellState& s, const ColumnFluxes& f);
  std::vector<double> stepNFactors;  // [-] by land-use code, of the current step
  // Grids of the soil-temperature pre-run, registered while it runs.
  struct SpinUpGrid {
    OwnedGrid grid;         // empty when another module's grid is used
    GridMatrix data = nullptr;
    int registryIndex = 0;  // 0: not registered by this model
  };
  std::vector<SpinUpGrid> spinUpGrids;  // freezing and thawing degree days, daily, annual
  int spinUpSteps = 0;
  int spinUpDaySteps = 0;
  void addCellStatistics();
  // The control cell's per-layer and surface values, all set to `value`.
  void setControlColumnValues(double value);
  void appendControlPointRows();
  void appendPointRow(PointItem item, const std::vector<double>& values);
  // Appends a row with the step's date; true when the buffer is full.
  bool appendTableRow(PointTableBuffer& table, const std::vector<double>& values) const;
  void writeIterationLog();
  void writeOutputGrids();

  // --- groundwater (unsaturated_zone_groundwater.cpp) ---
  GroundwaterGrids groundwaterGrids() const;
  // Made by the late set-up with the irrigation table: the well of every cell.
  std::unique_ptr<GroundwaterPump> groundwaterPump;
  void createGroundwaterPump();

  // --- subbasin runoff (unsaturated_zone_runoff.cpp) ---
  void computeFlowTimeZones();
  // After each sub-step (false) or once after the step's sub-steps (true).
  void addSubbasinBaseflow(bool endOfStep);
  void fillFlowTimeZones();
  void routeRunoffAtOutlets();
  double cellAreaWeight(int row, int col) const;
  double unglacierizedShare(int row, int col) const;
  int subbasinOf(int row, int col) const;
  double** runoffArray(RunoffArray& array, const char* name) const;

  bool setUpDone = false;
};
