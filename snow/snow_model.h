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
//   glacier_setup.cpp      [ice_firn] and [permafrost], glacier grids, tables
//   glacier_step.cpp       snow, firn and ice of glacier cells in the step;
//                          glacier statistics and runoff at its end
//   glacier_update.cpp     the yearly glacier update of the dynamic methods
//   snow_storage_content.cpp  the glacier storages in the storage content file
//   glacier{,_list,_balance}.{h,cpp}  glacier records and the glacier list
//   point_snow.{h,cpp}     the snow cover of one cell (pure functions)
//   canopy_snow.{h,cpp}    snow and canopy energy-balance formulas shared
//                          with the interception model
//
// Glacier methods 1 and 2 keep a fixed glacierized fraction per cell
// ("ice_firn"); methods 11 to 13 let glaciers grow and shrink once a year by
// their mass balance ("GlacierizedCells", "GlacierCodes" and the glacier list).

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "core/file_handle.h"
#include "core/submodel.h"
#include "snow/glacier_list.h"
#include "snow/point_snow.h"

struct LayeredSnowProperties;

// What a stored snow cover can hold, the ranges of its start grids
// (snow_model_grids.cpp; its water equivalent: range::snowWaterEquivalent).
namespace stored_snow {
// The snow's age since its last snowfall [d]: up to a million days.
ValueRange age();
// A pack or surface temperature [K] from the coldest snow on Earth with
// room to spare to above the melting point; `noSnow` (nodata) where no
// snow lies.
ValueRange temperature(double noSnow);
}  // namespace stored_snow

namespace step_state {
class Carried;
}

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
  // Restores the glacier storages from the snow section of the storage
  // content file (read modes 2 and 4: no restart and no section written);
  // a count or running number that differs stops with code 71.
  virtual void readStorageContent(const std::string& fileName, int readMode);
  // Writes the snow section to the storage content file (appended with
  // `append`); nothing without a file name from readStorageContent.
  virtual void writeStorageContent(bool append);
  // Reads one number from the open storage file and compares it with
  // `control` (code 71 on disagreement); returns the count read.
  virtual int readStorageValue(double control, const std::string& text);
  [[noreturn]] virtual void reportStorageMismatch(const std::string& text, double control,
                                                  double stored);
  // The method while the flow control parameter is above 0, else 0.
  virtual int getSnowMethod() const;
  // With `fromCanopy` the model takes its inputs from the interception
  // model's sub-canopy grids; the first call links the step inputs.
  virtual void setCanopySnowInput(bool fromCanopy);
  virtual void setHeatTransferActive(bool active) { heatTransferActive = active; }
  virtual bool isHeatTransferActive() const { return heatTransferActive; }
  // The liquid water of a snow cover read as the start state
  // (snow_model_start_state.cpp): at most the cell's solid water equivalent,
  // the most snow holds whatever its CWH; more stops the run (22) naming the
  // file, the cell, the value and the bound. Without `layersHoldWater` (the
  // layered snow keeps the water by its own layers), water above this run's
  // hold (CWH times the solid water equivalent; a state of a run with a
  // larger CWH or of the layered snow) leaves the snow with the first step,
  // and one WARNING says in how many cells and how much water over the
  // basin. The cover of a glacier cell that follows the glacier's
  // degree-day rules keeps rain of cold steps beyond the hold: there only
  // the water equivalent's range applies.
  void checkStoredLiquid(bool layersHoldWater);
  // The layered snow started without a pack of its own (its stacks were
  // not in the state): the snow cover this model starts from becomes its
  // pack, its snow laid into the layers as snowfall is (updateSnowLayers)
  // and its liquid water shared out by the layers' snow. One WARNING gives
  // the cells and the water handed over. Call after linkLayeredSnowModel.
  void packStoredCover();
  // A run without layered snow reading a soil state whose run had it
  // (`storageFile`, its storage content file): one WARNING says that the
  // pack's water goes on in the snow cover this model reads (the writing
  // run kept the two equal), or that it is not taken when this model reads
  // no storage grids.
  void coverFromLayeredState(const std::string& storageFile);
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
  // The albedo each step leaves, which the next step's evapotranspiration
  // takes (steps shorter than a day, between the vegetation's daily
  // updates), for a run that goes on from this run's end state
  // (core/step_state.h).
  void carryStepState(step_state::Carried& carried);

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


  // --- glaciers ([ice_firn]; only with a glacier grid) ----------------------------------
  bool hasGlacierGrid() const { return glacierizedFraction != nullptr; }
  bool dynamicGlaciers() const { return hasGlacierGrid() && glacierMethod > 10; }
  int glacierMethod = 0;         // 1, 2 static; 11, 12, 13 dynamic
  double DDFice = 0.0;           // [mm/(deg C d)] degree-day factor of ice
  double DDFfirn = 0.0;          // [mm/(deg C d)] of firn
  double DDFsnow = 0.0;          // [mm/(deg C d)] of snow on glacier cells
  double MF = 0.0;               // [mm/(deg C d)] melt factor of the radiation methods
  double Aice_min = 0.0;         // radiation factors of ice and snow, seasonal
  double Aice_max = 0.0;         //   minimum and maximum [mm m2/(W deg C step)]
  double Asnow_min = 0.0;
  double Asnow_max = 0.0;
  double kice_els = 1.0;         // [steps] recession of the ice storage
  double kfirn_els = 1.0;        // [steps] of the firn storage
  double ksnow_els = 1.0;        // [steps] of the snow-on-ice storage
  // Outflows of the three glacier linear storages per subbasin 1..n
  // [mm per step over the glacierized area]; entry 0 unused.
  std::vector<double> Qice_els, Qfirn_els, Qsnow_els;
  int readGlacierGrids = 0;
  int firn_levels = 0;
  double firn_base = 0.0;         // [m] elevation without start firn
  double deltafirnper100m = 0.0;  // [mm/m] start firn per metre above firn_base
  int GMBEvalDay = 1;
  int GMBEvalMonth = 10;
  double VAscaling = 28.5;
  double VAexponent = 1.36;
  int numElevBands = 1;
  int extraWeightFactorBand0 = 0;
  double debrisScalingFactor = 1.0;
  double maxSnowPackToCreateGlacier = 1000.0;  // [mm] snow kept beside a glacier
  double relSizeNewGlacier = 0.25;             // [-] fraction of a new glacier cell
  double glacierDensityRatio = 0.85;           // [-] water equivalent to ice
  struct SubbasinGlacierShare {
    // The subbasin has held glacier cells: set at set-up and by the yearly
    // update, never cleared; only such subbasins route glacier melt.
    bool hasGlacier = false;
    double glacierizedCells = 0.0;    // [cells] Σ clamped glacierized fraction
    double unglacierizedCells = 0.0;  // [cells] Σ 1 - that fraction
    // The glacierized share of the subbasin's area [-], 0 without cells.
    double share() const {
      const double cells = glacierizedCells + unglacierizedCells;
      return cells > 0.0 ? glacierizedCells / cells : 0.0;
    }
  };
  std::vector<SubbasinGlacierShare> glacierShare;  // subbasins 0..n
  GlacierList glacierList;
  // Inputs (not owned).
  GridMatrix glacierizedFraction = nullptr;  // "ice_firn" or "GlacierizedCells" [-]
  GridMatrix glacierCodes = nullptr;         // "GlacierCodes"
  GridMatrix debrisOnGlaciers = nullptr;     // "debris_on_glaciers" [-]
  GridMatrix glacierRadiation = nullptr;     // "global_radiation" or "Ieff_max" [W/m2]
  SnowGrid firnMelt;                   // "melt_from_firn" [mm per step]
  SnowGrid iceMelt;                    // "melt_from_ice" [mm per step]
  SnowGrid firnTotal;                  // "firn_WE_stack" level 0 [mm]
  OwnedStack firnStack;                // its levels 0..firn_levels [mm]
  StackMatrix firnLevels = nullptr;    // the stack, owned or read
  SnowGrid glacierMassBalance;         // "GlacierMassBalance" [mm]
  SnowGrid oldGlacierMassBalance;      // "OldGlacierMassBalance" [mm]
  SnowGrid glacierSolidStorage;        // "SolidSnowStorage_onGlacier" [mm]
  SnowGrid glacierLiquidStorage;       // "LiquidSnowStorage_onGlacier" [mm]
  SnowGrid glacierTotalStorage;        // "TotalSnowStorage_onGlacier" [mm]
  SnowGrid glacierSnowMelt;            // "SnowMelt_onGlacier" [mm per step]
  SnowGrid glacierSurfaceTemperature;  // "surftemp_onGlacier" [K]
  SnowGrid glacierSnowTemperature;     // "snowtemp_onGlacier" [K]
  SnowGrid glacierSnowEvaporation;     // "SnowEvaporation_onGlacier" [mm per step]
  SnowGrid glacierEnergyBalance;       // "EnergyBalance_onGlacier" [W/m2]
  SnowGrid glacierizedCellsOld;        // "GlacierizedCellsOld" [-]
  SnowGrid glacierCodesOld;            // "GlacierCodesOld"
  SnowGrid snowFreeDaysGrid;           // "SnowFreeDaysGrid" [d]
  SnowGrid snowCoverDaysGrid;          // "SnowCoverDaysGrid" [d]
  SnowStatistic firnMeltTable;          // per subbasin
  SnowStatistic iceMeltTable;           // per subbasin
  SnowStatistic snowOnIceMeltTable;     // per subbasin
  SnowStatistic glacierMeltTable;       // per subbasin
  SnowStatistic storageWithoutGlaciersTable;
  SnowStatistic firnWETable;                  // per subbasin
  SnowStatistic massBalanceTable;             // per subbasin
  SnowStatistic massBalanceGlacierPartTable;  // per subbasin
  SnowStatistic thawDepthTable;
  int permafrostMethod = 0;
  double reducedKsat = 0.0;  // [m/s]
  // The yearly glacier update of the dynamic methods (glacier_update.cpp):
  // this year's snow on glaciers becomes firn, deep snow beside glaciers
  // joins them or starts new glacier cells, then the glacier balance.
  virtual void updateGlaciers();
  // Operations on the glacier list (master process, dynamic methods).
  void buildGlacierList();
  void rebuildGlacierList(int code, bool full);
  void rebuildGlacier(int code, bool full);
  void registerChangeableCells(int code);
  void growGlacier(int code);
  void computeGlacierBalance();
  void spreadLostMassBalance(int code);
  // Sums of the glacierized fractions per subbasin.
  void computeGlacierShares();

  // --- storage content file ----------------------------------------------------------------
  std::string storageFileName;  // empty: no section written
  FileHandle storageFile;       // open while the section is read or written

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
  // A WARNING when a seasonal factor's `maximum` (named maximumName, the
  // value read last) is below its `minimum`: the factor then peaks in
  // December.
  void warnOfSeasonTurnedRound(double minimum, double maximum, const char* minimumName,
                               const char* maximumName, const char* factor) const;
  void readEnBalScaling();
  void createStatisticsTables(StatisticsRegistry* registry);
  void createStatisticsTable(SnowStatistic& statistic, const std::string& header, int decimals,
                             StatisticsRegistry* registry);
  // The same over the zone records `source` (0..sourceCount).
  void createStatisticsTable(SnowStatistic& statistic, const std::string& header, int decimals,
                             StatisticsRegistry* registry, const ZoneRecord* source,
                             int sourceCount);
  // The same per subbasin of "zonegrid_soilmodel".
  void createSubbasinTable(SnowStatistic& statistic, const std::string& header, int decimals,
                           StatisticsRegistry* registry);
  // glacier_setup.cpp
  void setUpGlaciers(StatisticsRegistry* registry);
  void readIceFirnSection();
  // One number of a fixed-format line of [ice_firn]: an int or a double
  // (the other pointer null), its name and range.
  struct LineNumber {
    double* real;
    int* integer;
    const char* item;
    ValueRange range;
  };
  // Reads `numbers` from the whole words of `line` in order; false when a
  // word is missing or not a number of its kind. A number outside its range
  // stops the run (80) with its place, the line marked last.
  bool readLineNumbers(const std::string& line, std::initializer_list<LineNumber> numbers);
  void readDynamicGlacierSection();
  void checkGlacierGrids();
  void createGlacierGrids();
  void createFirnStack();
  void setUpPermafrost(StatisticsRegistry* registry);
  GlacierGrids glacierGrids() const;
  // glacier_step.cpp
  void glacierCell(int row, int col);
  double glacierMeltRate(double degreeDayFactor, double radiationFactor, double radiation,
                         double airTemperature) const;
  // Takes `amount` [mm] from the cell's firn levels from the top down and
  // renews the firn water equivalent; returns what the firn could not give
  // [mm].
  double takeFromFirn(int row, int col, double amount);
  void accumulateGlacierStatistics();
  void startGlacierStep();
  // Adds to subbasin i of a glacier table, summing also where the table
  // writes no file.
  void addToSubbasin(SnowStatistic& statistic, int r, int c, int i, double value, double weight);
  void routeGlacierRunoff();
  bool isGlacierEvaluationStep(std::int64_t hour, std::int64_t day, std::int64_t month) const;
  // glacier_update.cpp
  void glacierUpdateCell(int row, int col);
  void pushSnowIntoGlacier(int row, int col, double excess, double fraction,
                           bool newGlacierCell);
  // Where the balance changed a cell's glacierized share from `before` to
  // `after` [-], the snow and firn of the share that changed hands move to
  // the part that takes it over.
  void moveWaterOfResizedShare(int row, int col, double before, double after);
  // Keeps the water of the glacier runoff stores of every subbasin whose
  // glacierized share changed from `sharesBefore` [-].
  void keepGlacierRunoffWater(const std::vector<double>& sharesBefore);
  void checkThresholds();
  // snow_model_grids.cpp
  void linkSetupInputs();
  void linkMethodInputs();
  void createGrids();
  bool storedLiquidRead = false;  // the liquid water was read as a start state
  // snow_model_start_state.cpp: whether the cover of a cell follows the
  // glacier rules, which release liquid water only in steps that melt.
  bool followsGlacierRules(int row, int col) const;
  // A new grid of `name` over the given rows, started as said and
  // registered in the first free entry.
  enum class GridStart { zeroInZones, nodataEverywhere, zeroEverywhere, zeroInSubbasins };
  void createNew(SnowGrid& grid, const std::string& name, GridStart start, int firstGridRow,
                 int lastGridRow);
  // The grid of `name` taken from the registry when present, else read as
  // a start state (with readInitialStates 1, when `stored` gives the range
  // of its values; readStoredGrid) or new.
  void takeOrCreate(SnowGrid& grid, const std::string& name, GridStart start,
                    const ValueRange* stored, int firstGridRow, int lastGridRow);
  // Reads a start-state grid over the given rows: every cell of the
  // subbasins (`inSubbasins`) or of the zones must hold a value `stored`
  // accepts (code 22 otherwise), and it is registered under `name`.
  void readStoredGrid(SnowGrid& grid, const std::string& name, const ValueRange& stored,
                      bool inSubbasins, int firstGridRow, int lastGridRow);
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
  // The point snow model over the step (night and day parts for long
  // steps); returns the potential melt [mm].
  double runPointSnowModel(int row, int col, double& solid, double& liquid, double& total,
                           double& pack, double& surface, double& sublimation, double& balance,
                           double extraSnowfall, bool glacierPart);
  // The cell storages through the point snow model, then melt and release.
  void snowCoverOfCell(int row, int col, double extraSnowfall);
  void meltAndRelease(int row, int col, double potentialMelt);
  // With the layered pack: the cover keeps what its layers hold, the rest
  // of its water is the step's outflow.
  void releaseBesidesLayers(int row, int col, double melt);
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
  // Whether slides move the snow of the glacierized parts of the cells as
  // well (dynamic glaciers keep snow there).
  bool slidesOnGlacierParts() const;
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
