#pragma once
// The snow model `schneemodellklasse`: snow accumulation and melt per cell by
// one of fourteen methods, with slides of snow between cells for some of
// them. The constructor reads the control-file section [snow_model], creates
// or takes the snow grids and the per-zone statistics tables and links the
// input grids; the run set-up then links the model with the other
// sub-models (lakes, layered snow, tracers, the interception model's canopy
// outputs, the soil model's runoff array).
//
// Implemented by concern:
//   snow_model_setup.cpp   the constructor: [snow_model], checks, tables
//   snow_model_grids.cpp   snow grids, input links, deposition capacity and
//                          the elevation order of the slides
//   snow_model_links.cpp   links made after construction, seasonal factors,
//                          statistics flush and release
//   snow_model_step.cpp    the time step: the parallel cell loop
//   snow_model_finish.cpp  end of the step: response units, slides,
//                          statistics, glacier runoff, output
//   snow_layers.cpp        the layered snow column following the storages
//   snow_model_dump.cpp    dump files of implausible layered snow columns
//   point_snow.{h,cpp}     the snow cover of one cell (pure functions)
//   canopy_snow.{h,cpp}    snow and canopy energy-balance formulas shared
//                          with the interception model
//
// Glacier cells (the glacier set-up) do not exist yet: every cell is treated
// as glacier-free, which is what a run without glacier grids does.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/submodel.h"
#include "snow/point_snow.h"

struct LayeredSnowProperties;

class schneemodellklasse : public teilmodellklasse {
 public:
  // Stores an integer failure code in `error` (17 unreadable value, 404 to
  // 408 parameters out of bounds, 11 control file not closed, 12 registry
  // full, 33 input grid missing, codes of grid reading and statistics
  // tables, 103 anything else).
  schneemodellklasse(int& error, DiagnosticsStream* diagnostics,
                     StatisticsRegistry* statisticsRegistry, int statisticsRegistrySize,
                     const std::string& moduleName, const SubmodelSettings& settings);
  ~schneemodellklasse() override;

  // --- per step ------------------------------------------------------------------
  void runTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                   std::int64_t year) override;
  virtual void finishTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                              std::int64_t year);
  // Appends the buffered rows of every statistics table to its file.
  virtual void writeStatistics();

  // The snow cover of cell (row, col) for the step or its part f
  // (snow_model_step.cpp): reads the cell's inputs, runs the point snow
  // model on the state passed in and writes "snow_fraction" and
  // "rain_fraction" (and the raised precipitation of the deposition
  // methods). `snowShareOut` receives the share of snow; c [mm] is the
  // canopy's extra snowfall. Returns the potential melt [mm], times f.
  virtual double pointSnowModel(int row, int col, double& snowShareOut, double& solid,
                                double& liquid, double airTemperature, double stepFraction,
                                double extraSnowfall, double& total, double& packTemperature,
                                double& surfaceTemperatureValue, double& sublimation,
                                double& energyBalanceValue, bool glacierPart);
  // Adds (amount >= 0) or removes f * |amount| [mm] at the top of the cell's
  // layered snow column (snow_layers.cpp); does nothing with `skip` set or
  // without layered snow. T [deg C] sets the temperature of fresh snow.
  virtual void updateSnowLayers(int row, int col, bool skip, double stepFraction, double amount,
                                double airTemperature);

  // --- links made by the run set-up (snow_model_links.cpp) --------------------------
  // Each setter stores nothing while the model is off (flow control 0).
  virtual void setRadiationCorrectionLink(GridMatrix correction);
  // "snowstorage_solid" while the model is on, else none.
  virtual GridMatrix getSolidSnowStorage() const;
  // Stores the soil model's per-subbasin runoff array [component][subbasin]
  // and marks the model ready (its restart section is then written).
  virtual void setTotalRunoffLink(double** runoff);
  // Seasonal sine factors of a day and month (a day number of d + (m - 1)
  // times the length of month m, February 28 days).
  virtual double seasonalMeltFactor(int day, int month) const;
  virtual double seasonalIceRadiationFactor(int day, int month) const;
  virtual double seasonalSnowRadiationFactor(int day, int month) const;
  // Saturation vapour pressure over ice [hPa] at T [deg C].
  virtual double saturationVapourPressureIce(double temperature) const;
  // Reads the lake switch of `section` and links the lake and ponding grids.
  virtual void linkLakeModel(const std::string& section);
  virtual void readStorageContent(const std::string& fileName, int readMode);
  // The method while the flow control parameter is above 0, else 0.
  virtual int getSnowMethod() const;
  // With `fromCanopy` the model takes its inputs from the interception
  // model's sub-canopy grids; the first call links the step inputs.
  virtual void setCanopySnowInput(bool fromCanopy);
  virtual void setHeatTransferActive(bool active) { heatTransferActive = active; }
  virtual bool isHeatTransferActive() const { return heatTransferActive; }
  // Links the unsaturated zone's snow layer stacks when `active`;
  // setHeatTransferActive must come first.
  virtual void linkLayeredSnowModel(bool active, const LayeredSnowProperties* propertyTable,
                                    double freshSnowTemperatureOffset);
  virtual bool isLayeredSnowActive() const { return layeredSnowActive; }
  virtual void setDumpOptions(bool dumpMode, bool closeAfterDump, bool repairAfterDump,
                              std::int64_t maxDumpFiles);
  void createTracerGrids(int& error, int count, TracerDefinition* definitions,
                         StatisticsRegistry* statisticsRegistry, int registrySize) override;
  void releaseTracerGrids() override;
  void deleteModule() override;

  // --- control values of [snow_model] -------------------------------------------------
  int snowMethod = 0;        // 1..14
  double transzone = 0.0;    // [K] half width of the rain/snow transition
  double T0R = 0.0;          // [deg C] rain/snow threshold temperature
  double T0 = 0.0;           // [deg C] threshold temperature of melt
  double CWH = 0.0;          // [-] liquid water the snow holds, as a share of it
  double CRFR = 0.0;         // [-] refreezing coefficient (times the melt factor)
  double C0 = 0.0;           // [mm/(deg C d)] degree-day factor
  double C1 = 0.0;           // [mm/(deg C d)] wind-independent degree-day factor
  double C2 = 0.0;           // [mm s/(m deg C d)] wind-dependent degree-day factor
  double z0 = 0.0;           // [m] roughness length of the snow surface
  double RMFMIN = 0.0;       // [mm/(deg C d)] seasonal melt factor, minimum
  double RMFMAX = 0.0;       // [mm/(deg C d)] seasonal melt factor, maximum
  double ALBsnow_min = 0.0;  // [-] albedo of old snow
  double ALBsnow_max = 0.0;  // [-] albedo of fresh snow
  // Methods 5 to 14 read these; the defaults stand for methods 1 to 4.
  double maxDepositionSlope = 55.0;  // [deg] steeper cells take no deposited snow
  double maxDepositionFactor = 1.0;  // [mm] deposition capacity of a flat cell
  double minSlideSlope = 30.0;       // [deg] flatter cells release no slides
  double slideMassFrac = 0.01;       // [-] share of the snow released per slide
  double LWINcorr = 1.0;             // [-] correction of incoming long-wave radiation
  double LWOUTcorr = 1.0;            // [-] correction of outgoing long-wave radiation
  double EnBalScaling = 1.0;         // [-] scaling of the energy balance

  // --- seasonal sine constants ---------------------------------------------------------
  double meltFactorMean = 0.0;                // [mm/(deg C d)]
  double meltFactorAmplitude = 0.0;           // [mm/(deg C d)]
  double snowRadiationFactorMean = 0.0;       // radiation factors of the glacier
  double snowRadiationFactorAmplitude = 0.0;  // methods; 0 without glaciers
  double iceRadiationFactorMean = 0.0;
  double iceRadiationFactorAmplitude = 0.0;
  double seasonFrequency = 0.017214206;  // [rad/d] 2 pi / 365
  double seasonDayShift = -80.0;         // [d] the sine crosses its mean on day 80
  double currentMeltFactor = 0.0;        // values of the current step
  double currentSnowRadiationFactor = 0.0;
  double currentIceRadiationFactor = 0.0;

  // --- rows of the snow grids ------------------------------------------------------------
  int snowFirstRow = 0;
  int snowLastRow = 0;
  bool wholeGridRows = false;  // methods moving snow between cells use rows 1..nrows

  // --- subbasins of "zonegrid_soilmodel" (glacier statistics and storages) ----------
  ZoneTables subbasins;
  GridMatrix subbasinGrid = nullptr;  // not owned

  // --- land-use layers -----------------------------------------------------------------------
  int landuseLayerCount = 1;
  std::vector<GridMatrix> landuseGrids;  // "landuse<k>" at 1..landuseLayerCount; not owned

  // --- grids of the model, owned or taken from the registry ---------------------------
  // A grid the model owns is kept in `owned`; a taken grid belongs to its
  // registering object. `index` is the registry entry either way.
  struct SnowGrid {
    std::string fileName;  // output file name from the control file
    int writeCode = 0;
    int index = 0;
    GridMatrix data = nullptr;
    OwnedGrid owned;
  };
  SnowGrid solidStorage;        // "snowstorage_solid" [mm]
  SnowGrid liquidStorage;       // "snowstorage_liquid" [mm]
  SnowGrid totalStorage;        // "snow_storage_total" [mm]
  SnowGrid snowDays;            // "days_snow" [d]
  SnowGrid snowAge;             // "snow_age" [d]
  SnowGrid snowTemperature;     // "snowtemp" [K]
  SnowGrid surfaceTemperature;  // "surftemp" [K]
  SnowGrid energyBalance;       // "EnergyBalance" [W/m2]
  SnowGrid maxDeposition;       // "max_deposition" [mm]
  SnowGrid elevOrderRow;        // "elev_order_row": row of the k-th highest cell
  SnowGrid elevOrderCol;        // "elev_order_col": its column
  SnowGrid inputMass;           // "input_mass" [mm]
  SnowGrid mobileMass;          // "mobile_mass" [mm]
  SnowGrid deposition;          // "deposition" [mm]
  SnowGrid snowFraction;        // "snow_fraction" [mm per step]
  SnowGrid rainFraction;        // "rain_fraction" [mm per step]
  SnowGrid snowOutflow;         // "snowcover_outflow" [mm per step]
  SnowGrid meltOutflow;         // "melt_from_snowcover" [mm per step]

  // --- input grids (not owned; null when not linked) ---------------------------------
  GridMatrix elevation = nullptr;         // [m] registry entry 2
  GridMatrix albedoInput = nullptr;       // "albedo" [-]
  GridMatrix snowEvaporation = nullptr;   // "snow_evaporation" [mm per step]
  GridMatrix vaporPressure = nullptr;     // "vapor_pressure" [hPa], method 4
  GridMatrix nightTemperature = nullptr;  // "temperature_night" [deg C], steps > 720 min
  GridMatrix slideFraction1 = nullptr;    // "slidefraction1".."4" [-]
  GridMatrix slideFraction2 = nullptr;
  GridMatrix slideFraction3 = nullptr;
  GridMatrix slideFraction4 = nullptr;
  GridMatrix slopeAngle = nullptr;               // "slope_angle" [deg]
  GridMatrix depositionIndex = nullptr;          // "deposition_index" [-]
  GridMatrix cloudiness = nullptr;               // "cloudiness" [0..1]
  GridMatrix surfaceTemperatureInput = nullptr;  // "surfacetemperature" [deg C or K]

  // --- statistics tables, each summing into its own copy of the zone table --------
  struct SnowStatistic {
    std::string fileName;
    int code = 0;
    std::vector<ZoneRecord> zones;
    std::unique_ptr<zonalstatistic> table;
  };
  SnowStatistic snowOutflowTable;
  SnowStatistic meltOutflowTable;
  SnowStatistic snowStorageTable;
  SnowStatistic snowDaysTable;
  SnowStatistic snowAgeTable;
  SnowStatistic snowfallTable;
  SnowStatistic rainfallTable;
  SnowStatistic albedoTable;
  SnowStatistic snowTempTable;
  SnowStatistic surfTempTable;
  SnowStatistic inputMassTable;
  SnowStatistic mobileMassTable;
  SnowStatistic depositionTable;

  // --- links made after construction --------------------------------------------------
  GridMatrix radiationCorrection = nullptr;  // [-] radiation correction factor
  double** totalRunoff = nullptr;            // [mm] Qg [component][subbasin]; not owned
  int lakeFlowControl = 0;                   // lake switch of [lake_model]
  GridMatrix lakeCodes = nullptr;            // "lake_codes"
  GridMatrix pondingStorage = nullptr;       // "ponding_storage" or "ponding_storage_top" [mm]
  bool heatTransferActive = false;
  bool layeredSnowActive = false;
  const LayeredSnowProperties* snowPropertyTable = nullptr;  // owned by the unsaturated zone
  double dTOffsetFreshSnow = 0.0;              // [K] temperature offset of fresh snow layers
  StackMatrix layeredSolidWE = nullptr;        // "SnowWaterEquivalentSolid" [mm]
  StackMatrix layeredLiquidWE = nullptr;       // "SnowWaterEquivalentLiquid" [mm]
  GridMatrix upperIndexSnow = nullptr;         // "upperIndexSnow"
  StackMatrix snowLayerThickness = nullptr;    // "SnowLayerThickness" [m]
  StackMatrix snowLayerDensity = nullptr;      // "SnowDensity" [kg/m3]
  StackMatrix snowLayerTemperature = nullptr;  // "Temperature_Stack_Snow", with heat transfer
  // Largest thickness [m] and density of fresh snow [kg/m3] of the snow
  // layers 1..n of the layered snow model's snow type (element 0 unused);
  // empty until the layered snow model hands them over.
  struct SnowLayerLimits {
    std::vector<double> maxThickness;
    std::vector<double> freshDensity;
    int layerCount() const { return maxThickness.empty() ? 0 : int(maxThickness.size()) - 1; }
  } snowLayerLimits;
  struct DumpSettings {
    bool dumpMode = false;
    bool closeAfterDump = false;
    bool repairAfterDump = false;
    std::int64_t maxDumpFiles = 0;  // 0: no limit
  } dumpOptions;
  std::atomic<std::int64_t> dumpFileCount{0};  // dump files counted, written or not

  // Step inputs, linked by linkInputGrids.
  bool snowInputFromInterception = false;
  GridMatrix precipitationInput = nullptr;  // [mm per step]
  GridMatrix canopyUnloadSolid = nullptr;   // "Snow_canopy_unload_solid" [mm per step]
  GridMatrix canopyLongwave = nullptr;      // "Snow_canopy_IR_radiation" [W/m2]
  GridMatrix windSpeed = nullptr;           // [m/s]
  GridMatrix airHumidity = nullptr;         // [0..1]
  GridMatrix globalRadiation = nullptr;     // [W/m2]
  GridMatrix temperature = nullptr;         // [deg C]
  std::vector<GridMatrix> tracerInputs;     // concentration-flux input per tracer 1..n

  // Permafrost thaw grids (null until the permafrost set-up provides them).
  GridMatrix snowFreeDays = nullptr;     // "SnowFreeDaysGrid" [d]
  GridMatrix snowCoverDays = nullptr;    // "SnowCoverDaysGrid" [d]
  GridMatrix thawCoefficient = nullptr;  // "ThawCoeffPermaFrost" [m/d^0.5]
  GridMatrix thawDepth = nullptr;        // "PermafrostThawDepth" [m]
  GridMatrix rootDepth = nullptr;        // root depth lowered to the thaw depth [m]
  double Max_SWE_SnowFree = 0.0;         // [mm] snow counted as snow-free
  double Min_Snow_Age_Refreeze = 0.0;    // [d] snow cover that refreezes the ground

  // Whether the method moves snow between cells, has an energy balance, or
  // reads the deposition index.
  static bool slidesSnow(int method);
  static bool hasEnergyBalance(int method);
  static bool readsDepositionIndex(int method);

 private:
  // snow_model_setup.cpp
  void readSection();
  // A grid file name, its write code, and a statistics file with its code
  // on one line.
  void readGridAndTable(SnowGrid& grid, SnowStatistic& table, const char* gridText,
                        const char* writeText, const char* tableText);
  void readSlideAndRadiationSection();
  void readEnBalScaling();
  void createStatisticsTables(StatisticsRegistry* registry);
  void createStatisticsTable(SnowStatistic& statistic, const std::string& header, int decimals,
                             StatisticsRegistry* registry);
  void checkThresholds();
  // snow_model_grids.cpp
  void linkSetupInputs();
  void linkMethodInputs();
  void createGrids();
  // A new grid of `name` over the given rows, started as said and
  // registered in the first free entry.
  enum class GridStart { zeroInZones, nodataEverywhere, zeroEverywhere };
  void createNew(SnowGrid& grid, const std::string& name, GridStart start, int firstGridRow,
                 int lastGridRow);
  // The grid of `name` taken from the registry when present, else read
  // (`readable` with readInitialStates 1) or new.
  void takeOrCreate(SnowGrid& grid, const std::string& name, GridStart start, double readDefault,
                    bool readable, int firstGridRow, int lastGridRow);
  void registerNew(SnowGrid& grid, const std::string& name, int firstGridRow, int lastGridRow);
  void createMaxDeposition();
  void createElevationOrder();
  void releaseGrids();
  // snow_model_links.cpp
  void linkInputGrids();
  double seasonalFactor(double mean, double amplitude, int day, int month) const;
  // The grid of a required registry name (code 33 when absent).
  GridMatrix requiredGrid(const std::string& name) const;
  GridMatrix optionalGrid(const std::string& name) const;
  StackMatrix requiredStack(const std::string& name) const;

  // snow_model_step.cpp
  PointSnowParameters stepParameters() const;
  bool takesPartInStep(int row, int col) const;
  void stepCell(int row, int col, int day, int month, int year);
  void snowOnGlacierFreeCell(int row, int col, double storageBefore);
  double landuseAlbedo(int row, int col, int day, int month, int year) const;
  void tracersIn(int row, int col, double storage);
  void tracersOut(int row, int col);
  // snow_model_dump.cpp: what the check of a row's cells found, written
  // after the cell loop in row order.
  struct DumpReport {
    std::vector<std::string> messages;
    bool stop = false;  // a dump with close-after-dump
  };
  void checkSnowColumn(int row, int col, DumpReport& report);
  std::string dumpFileName(int row, int col, int snowAboveEmpty, int liquidWithoutSnow) const;
  void writeDumpFile(const std::string& name, int row, int col) const;
  void reportDumps(const std::vector<DumpReport>& reports);
  // snow_model_finish.cpp
  void copyResponseUnits();
  void slideSnow();
  void releaseSlide(int row, int col);
  void moveSlideMass(int row, int col);
  void depositSlides();
  void resynchroniseLayers();
  void accumulateStatistics();
  void writeStatisticsStep(std::int64_t year, std::int64_t month, std::int64_t day,
                           std::int64_t hour);
  void scheduleOutput();

  bool inputsLinked_ = false;
  PointSnowParameters pointParameters_;  // of the current step
};
