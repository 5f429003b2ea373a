#pragma once
// Evapotranspiration model `verdunstungsmodellklasse`. Every step, right after
// the radiation correction, it computes per cell and vegetation layer
// k = 1..n the potential transpiration and potential interception
// evaporation, per cell the potential soil evaporation, the slope-corrected
// global radiation, a cloudiness estimate and the relative sunshine store,
// by one of four methods:
//   1 Penman-Monteith (Monteith 1965) per vegetation layer,
//   2 Hamon (1961), 3 Wendling (1975), 4 Haude (1955) (one layer only).
// Layer 0 of every per-layer grid holds the cell total. The grids are
// registered under "pot_transpiration"k, "real_transpiration"k,
// "potential_InterceptionEvap"k (k = 0..n), "potential_evaporation",
// "real_evaporation", "snow_evaporation", "AspectCorrectedGlobalRadiation",
// "cloudiness" and "SSDTemp"; interception and the soil model read them
// from the registry by these names.
//
// Section [evapotranspiration], after the flow control parameter and the
// time interval, one line each (values first, the rest of a line is free
// text): method; 12 monthly Hamon factors; 12 monthly Haude factors; the
// Wendling coast factor; file name, write code and statistics file and code
// of ETP, ETR, EVAP, EVAR, EVRS and EIP and the statistics file and code of
// the corrected radiation; the diffuse fraction and the three sunshine
// coefficients of the global radiation r0..r3; the four coefficients of the
// sunshine from the relative radiation CS0..CS3; mean and amplitude of the
// clear-sky transmissivity; the scale height of the temperature amplitude
// [m]; 12 monthly daily temperature amplitudes [K]; the day share of the
// amplitude and its annual variability; optionally the cloudiness statistics
// file and code and "HamonCorrectionOpenWater = <factor>".
//
//   evapotranspiration_model_setup.cpp    the section, checks, hand-overs, lake part
//   evapotranspiration_model_grids.cpp    input links, own grids and tables, teardown
//   evapotranspiration_model_step.cpp     the potential step: sun, sunshine store, cells
//   evapotranspiration_model_outputs.cpp  statistics and grid output of the step
//   evapotranspiration_formulas.cpp       the formulas, free of model state
//
//   evapotranspiration_model_real.cpp     snow evaporation, real and total ET

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/submodel.h"
#include "evaporation/zone_statistic_table.h"

class StatisticsRegistry;

// Sub-intervals of a step's daylight with their own sun position, at most one
// per hour of a day.
inline constexpr int kMaxSunSubIntervals = 24;

namespace step_state {
class Carried;
}

class verdunstungsmodellklasse : public teilmodellklasse {
 public:
  verdunstungsmodellklasse(int& error, DiagnosticsStream* diagnostics,
                           StatisticsRegistry* statisticsRegistry, int statisticsRegistrySize,
                           const std::string& moduleName, const SubmodelSettings& settings);

  virtual void flushStatistics();
  virtual void linkSoilStorageGrids();
  virtual void setSnowModelData(GridMatrix solidSnowStorage);
  virtual void setRadiationCorrectionGrid(GridMatrix grid);
  virtual void setSnowModelMethod(int method) { snowMethod = method; }
  void setSubstepCount(int count) override { substepCount = count; }
  virtual void readLakeParameters(const std::string& section);

  // The potential step (evapotranspiration_model_step.cpp).
  virtual void computePotentialET(std::int64_t hour, std::int64_t day, std::int64_t month,
                                  std::int64_t year);
  // Snow evaporation, real and total evapotranspiration
  // (evapotranspiration_model_real.cpp).
  virtual void computeSnowEvaporation(std::int64_t hour, std::int64_t day, std::int64_t month,
                                      std::int64_t year);
  virtual void beginRealETStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                               std::int64_t year);
  virtual void subStepHook(std::int64_t, std::int64_t, std::int64_t, std::int64_t) {}
  virtual void computeTotalEvapotranspiration(std::int64_t hour, std::int64_t day,
                                              std::int64_t month, std::int64_t year);
  // The TOPMODEL build's reduction of potential to real ET by the relative
  // soil storage, which it lowers in place.
  virtual void computeRealETFromSoilStorage(std::int64_t hour, std::int64_t day,
                                            std::int64_t month, std::int64_t year);
  void deleteModule() override;
  // The relative sunshine of the day's daylight steps, which the night's
  // steps go on with (steps shorter than half a day), for a run that goes on
  // from this run's end state (core/step_state.h).
  void carryStepState(step_state::Carried& carried);

  // Bits of inputMask: which meteorological grids the run provides.
  enum InputBit : int {
    kAirPressureBit = 1,
    kLanduseBit = 2,
    kRadiationBit = 4,
    kSunshineBit = 8,
    kWindBit = 16,
    kHumidityBit = 32,
    kVapourPressureBit = 64,
    kTemperatureBit = 128,
  };
  bool hasInput(int bit) const { return (inputMask & bit) != 0; }

  // A grid of the model with its output settings.
  struct EtGrid {
    std::string fileName;
    int index = 0;  // registry entry
    OwnedGrid grid;
    double* operator[](int row) const { return grid[row]; }
  };
  using EtStatistic = ZoneStatisticTable;

  // --- parameters (read once) --------------------------------------------------------
  int layerCount = 1;             // vegetation layers n
  std::array<double, 14> PEC{};   // [-] Hamon factors; 0 December, 1..12, 13 January
  std::array<double, 14> fh{};    // [mm/hPa] Haude factors, same layout
  double fk = 0.0;                // [-] Wendling coast factor
  std::array<double, 4> radiationCoefficients{};  // r0 (diffuse fraction)..r3
  std::array<double, 4> CS{};     // sunshine from relative radiation, CS0..CS3
  double sunshineThreshold = 0.0;  // [-] relative radiation below which there is no sunshine
  double transmissivityMean = 0.0;       // [-] clear-sky transmissivity
  double transmissivityAmplitude = 0.0;  // [-] its annual amplitude
  double amplitudeScaleHeight = 0.0;     // [m] decay of the temperature amplitude with height
  std::array<double, 14> monthlyAmplitude{};  // [K] daily temperature amplitude, as PEC
  double amplitude_fraction_day = 0.0;   // [-] share of the amplitude added by day
  double amplitudeFractionNight = 1.0;   // [-] share taken off at night
  double annualVariability = 0.0;        // [-] annual swing of the day share
  double HamonCorrectionOpenWater = 1.0;  // [-] Hamon factor on lake cells with water
  int etpWriteCode = 0, etrWriteCode = 0, eipWriteCode = 0;
  int evapWriteCode = 0, evarWriteCode = 0, evrsWriteCode = 0;

  // --- lake part of [lake_model] ---------------------------------------------------------
  int lakeFlowControl = 0;
  int lakeInitMethod = 0;
  double Albedo_OpenWater = 0.0;  // [-]
  double z0_OpenWater = 0.0;      // [m]

  // --- inputs (registry grids, not owned; null when absent) ---------------------------
  int inputMask = 0;
  int useNetRadiation = 0;  // 1: "net_radiation" is the radiation grid
  GridMatrix temperatureGrid = nullptr;       // [°C]; raised by day (method 1, long steps)
  GridMatrix nightTemperatureGrid = nullptr;  // [°C]; lowered at night (method 1, long steps)
  GridMatrix elevationGrid = nullptr;         // [m]
  GridMatrix albedoGrid = nullptr;            // [-]
  GridMatrix humidityGrid = nullptr;          // [-] relative humidity
  std::string humidityInput;                  // registry name of humidityGrid
  GridMatrix vapourPressureGrid = nullptr;    // [hPa]
  GridMatrix airPressureGrid = nullptr;       // [hPa]
  GridMatrix radiationGrid = nullptr;         // [Wh/m² per step] global or net radiation
  GridMatrix sunshineGrid = nullptr;          // [-] relative sunshine duration
  GridMatrix windSpeedGrid = nullptr;         // [m/s]
  GridMatrix evaporationResistanceGrid = nullptr;  // [s/m] soil surface resistance
  GridMatrix glacierGrid = nullptr;           // [-] glacier fraction
  GridMatrix lakeCodesGrid = nullptr;
  GridMatrix pondingGrid = nullptr;           // [mm]
  // Per layer, index 1..n ([0] of landuseLayerGrids: the multilayer code grid, n > 1).
  std::vector<GridMatrix> landuseLayerGrids, laiGrids, rootDepthGrids, coverageGrids,
      canopyResistanceGrids, interceptionResistanceGrids, roughnessGrids;

  // --- hand-overs ------------------------------------------------------------------------
  GridMatrix radiationCorrectionGrid = nullptr;  // [-] slope/flat radiation ratio
  GridMatrix solidSnowGrid = nullptr;            // [mm] solid snow storage
  int snowMethod = 0;
  GridMatrix soilStorageGrid = nullptr;
  GridMatrix availableSoilMoistureGrid = nullptr;

  // --- own grids [mm per step unless noted] ----------------------------------------------
  std::vector<EtGrid> potTranspiration;     // "pot_transpiration" 0..n
  std::vector<EtGrid> realTranspiration;    // "real_transpiration" 0..n
  std::vector<EtGrid> potInterceptionEvap;  // "potential_InterceptionEvap" 0..n
  EtGrid potentialEvaporation;  // "potential_evaporation"
  EtGrid realEvaporation;       // "real_evaporation"
  EtGrid snowEvaporation;       // "snow_evaporation"
  EtGrid correctedRadiation;    // "AspectCorrectedGlobalRadiation" [Wh/m² per step]
  EtGrid cloudinessGrid;        // "cloudiness" [0..1]
  EtGrid ssdTemp;               // "SSDTemp" relative sunshine store [-]

  // --- statistics tables -----------------------------------------------------------------
  std::vector<EtStatistic> etpStatistic, etrStatistic, eipStatistic;  // 0..n
  EtStatistic evapStatistic, evarStatistic, evrsStatistic, rgexStatistic, cloudinessStatistic;

  // --- links of the real-ET steps, bound on first use -------------------------------
  int interceptionEvaporationBound = 0;  // 1 once "interception_evaporation0" is linked
  GridMatrix interceptionEvaporationGrid = nullptr;  // [mm per step]
  bool snowEvaporationFirstCall = true;
  GridMatrix glacierSnowEvaporationGrid = nullptr;  // [mm per step] "SnowEvaporation_onGlacier"
  GridMatrix glacierSolidSnowGrid = nullptr;        // [mm] "SolidSnowStorage_onGlacier"

  // --- step state ------------------------------------------------------------------------
  int dayOfYear = 0;
  double transmissivity = 0.0;   // [-] clear-sky transmissivity of the day
  double dailyAmplitude = 0.0;   // [K] daily temperature amplitude of the day
  double annualTerm = 0.0;       // [-] annual shift of the day share
  std::array<double, kMaxSunSubIntervals + 1> cosZenith{};  // [-] 1..subIntervalCount
  int subIntervalCount = 0;
  double subIntervalHours = 0.0;  // [h]
  int daylightSteps = 0;          // steps of the current day (steps below 720 min)
  int daylightActive = 0;
  double longwaveFactor = 0.0;    // [Wh/(m² K⁴)] σ · step length in hours
  int stepNightFlag = 0;          // 1: no sun in this step (always for methods 2 and 4)
  int currentMonth = 1;
  int currentDay = 1;

  // One cell of the potential step (public for tests and benchmarks).
  void computeCell(int row, int col);
  // Step parts before the cell pass: sun geometry, sunshine store, amplitude.
  void prepareStep(std::int64_t day, std::int64_t month);

 private:
  // Set-up (evapotranspiration_model_setup.cpp).
  void readSection();
  std::vector<double> readNumbers(std::size_t count, const std::string& description);
  // Stops the run unless `range` accepts values[first..last], the numbers of
  // the group read last, each named "<name> (value k)".
  template <class Values>
  void requireAllInRange(const Values& values, std::size_t first, std::size_t last,
                         const ValueRange& range, const std::string& name) const;
  void readMonthlyValues(std::array<double, 14>& values, const std::string& name,
                         const std::string& methodName);
  void checkRadiationCoefficients();
  void readOptionalLines();
  // Grids and tables (evapotranspiration_model_grids.cpp).
  void buildInputMask();
  void linkInputGrids();
  void createOwnGrids(StatisticsRegistry* registry);
  void registerOwnGrid(EtGrid& grid, const std::string& internalName, int writeCode,
                       double initialValue, int index);
  void createStatistic(EtStatistic& statistic, const std::string& header,
                       const std::string& subModelName, int decimals,
                       StatisticsRegistry* registry);
  bool isDomainCell(int row, int col) const;
  bool isComputedCell(int row, int col) const;
  bool isOpenWater(int row, int col) const;
  // Cell parts (evapotranspiration_model_step.cpp).
  struct CellRadiation {
    double relativeSunshine = 0.0;  // [-]
    double relativeRadiation = 0.0;  // [-] K
    double netShortwave = 0.0;       // [Wh/m²]
  };
  CellRadiation computeCellRadiation(int row, int col, double temperature);
  void penmanMonteithCell(int row, int col, const CellRadiation& radiation);
  double singleLayerEvaporation(int row, int col, double globalRadiation);
  // Outputs of the step (evapotranspiration_model_outputs.cpp).
  void writeProgressLine(const char* name, std::int64_t hour, std::int64_t day,
                         std::int64_t month, std::int64_t year) const;
  void startStatisticsStep();
  void copyResponseUnitValues();
  // In a run with response units, every cell that is not its unit's master
  // takes the master cell's values of `grids`.
  void copyFromMasterCells(const std::vector<GridMatrix>& grids);
  void addStatistics();
  void writeStepOutputs(std::int64_t year, std::int64_t month, std::int64_t day,
                        std::int64_t hour);
};
