#pragma once
// The silting-up model `siltingupclass`: sealing of tilled soil surfaces by
// rain. For every cell it keeps the time since the last soil tillage of the
// cell's land use, the rain pause and the kinetic energy of the rain that
// reached bare soil during the current rain event. The infiltration capacity
// falls exponentially with that energy from an initial towards a final value
// that depends on the soil's grain sizes; water arriving at the surface in
// excess of the capacity becomes the direct runoff "DirectRunoffSiltingUp",
// the rest stays in the water input grid that the unsaturated zone
// infiltrates.
//
// Methods: 1 (and every value other than 2 and 3) uses built-in parameters
// A to H, 2 reads them from the control file, 3 computes the disposition,
// the unit rain energy and the capacity from user expressions evaluated per
// cell (core/expression_parser.h).
//
// Implemented by concern:
//   silting_up_model_setup.cpp   construction, [SiltingUpModel], subbasin
//                                grouping, expression block, grids, tables
//   silting_up_model_step.cpp    time step, cell computation, tracers,
//                                statistics, release
//   silting_up_formulas.cpp      the formulas of one cell (pure functions)

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/submodel.h"

class ExpressionParser;
class ParserVariableList;
struct LanduseRecord;
struct SoilTypeRecord;

namespace silting_up {

// Parameters of methods 1 and 2: initial capacity A [mm/h], final capacity
// B * Dg^C * (100 sand)^D [mm/h], disposition E * (100 sand)^F * Dg^G * T^H
// [m2/J].
struct Parameters {
  double A = 65.0;
  double B = 12.2;
  double C = 0.52;
  double D = -0.64;
  double E = 0.013;
  double F = -1.03;
  double G = 0.7;
  double H = -0.19;
};

// Rain intensity up to which a step counts as dry [mm/h].
inline constexpr double kDryIntensity = 0.05;
// Intensity from which the unit rain energy stays constant [mm/h].
inline constexpr double kMaxEnergyIntensity = 76.2;
// Time since tillage on the day of a tillage [d].
inline constexpr double kTillageDayAge = 0.3;

// Unit kinetic energy of rain of intensity I [mm/h], J/m2 per mm of rain
// (Wischmeier and Smith 1978): 11.89 + 8.73 log10(I), constant from 76.2 mm/h
// on, 0 at or below 0.05 mm/h.
double unitRainEnergy(double intensity);

// Geometric mean grain diameter [um] of the soil's fractions of clay, silt,
// sand and four stone classes (Shirazi and Boersma 1984).
double geometricMeanGrainDiameter(const SoilTypeRecord& soil);

// Final infiltration capacity [mm/h] for the geometric mean diameter Dg [um]
// and the sand fraction [-].
double finalInfiltrationCapacity(const Parameters& p, double Dg, double sand);

// Decay coefficient C_v of the capacity [m2/J] for T days since tillage; 0
// when T is not positive.
double disposition(const Parameters& p, double Dg, double sand, double T);

// Infiltration capacity [mm/h] after the kinetic energy Ek [J/m2]:
// Iinf + (I0 - Iinf) exp(-Cv Ek).
double infiltrationCapacity(double I0, double Iinf, double Cv, double Ek);

// Time since the last tillage [d] on day of the year d, from the previous
// value T: `tillageDays` holds t[0..m] (t[0] = t[m] - 366, or -9999 alone for
// a land use without tillage, which gives 0).
double timeSinceTillage(double T, int d, const std::vector<int>& tillageDays, int m);

}  // namespace silting_up

class siltingupclass : public teilmodellklasse {
 public:
  siltingupclass(int& error, DiagnosticsStream* diagnostics, StatisticsRegistry* statisticsRegistry,
                 int statisticsRegistrySize, const std::string& moduleName,
                 const SubmodelSettings& settings);
  ~siltingupclass() override;

  void deleteModule() override;
  // The tracers' grids and tables, and each tracer's input concentration:
  // the first of the interception, snow, irrigation and input grids.
  void createTracerGrids(int& error, int count, TracerDefinition* definitions,
                         StatisticsRegistry* statisticsRegistry, int registrySize) override;
  void releaseTracerGrids() override;
  void runTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                   std::int64_t year) override;
  // Flushes the SDISP and QDSU tables and the tracers' tables.
  virtual void writeStatistics();
  // When active: the water input grid (see lookupWaterInputGrid).
  virtual void selectWaterInputGrid(bool interceptionBeforeSnow);
  // The water reaching the soil surface, the first that exists of
  // "throughfall0", "snowcover_outflow", "precipitation" ("snowcover_outflow"
  // first when interception runs before snow); none: 33.
  void lookupWaterInputGrid(bool interceptionBeforeSnow);

  // Switched on and set up.
  bool isActive() const { return flowControl != 0 && setUpDone_; }
  const silting_up::Parameters& parameters() const { return parameters_; }
  const std::vector<std::string>& expressionList() const { return expressions; }
  double minimumRainPause(int zoneRank) const {
    return minRainPause[static_cast<std::size_t>(zoneRank)];
  }

  // --- members ----------------------------------------------------------------
  bool surfaceRoutingPresent = false;
  bool surfaceRoutingChecked = false;
  bool snowOutflowFirst = false;
  GridMatrix elevation = nullptr;    // [m] registry entry 2; not owned
  GridMatrix waterInput = nullptr;   // [mm per step] read and rewritten; not owned
  std::vector<GridMatrix> landuseLayers;       // 1..n "landuse<k>"; not owned
  std::vector<GridMatrix> vegetationCoverage;  // 1..n [-]; not owned
  int landuseLayerCount = 1;
  GridMatrix soilTypes = nullptr;       // "soil_types"; not owned
  GridMatrix surfaceStorage = nullptr;  // [mm] "SurfStorSiltingUp"; not owned
  // The model's own grids, in registry order.
  OwnedGrid disposition;     // [m2/J] "SiltingUpDisposition", C_v
  OwnedGrid rainPause;       // [d] "RainPause"
  OwnedGrid kineticEnergy;   // [J/m2] "KineticEnergy" of the current rain event
  OwnedGrid timeSinceTillage;  // [d] "TimeSinceLastSoilTillage"
  OwnedGrid directRunoff;    // [mm per step] "DirectRunoffSiltingUp"
  std::vector<double> minRainPause;  // [d] 0..nsub by zone rank
  std::vector<int> subbasinCode;     // 0..nsub by zone rank; -1: value of the rank before
  std::vector<std::string> expressions;  // method 3, blanks removed

 private:
  struct GridOutput {
    std::string fileName;
    int writeCode = 0;
    int index = 0;  // registry entry
  };
  struct Statistic {
    std::string fileName;
    int code = 0;
    std::vector<ZoneRecord> zones;  // 0..nsub
    std::unique_ptr<zonalstatistic> table;
  };
  // What computeCells reports from a row: the first failing expression.
  struct RowFailure {
    bool failed = false;
    std::string expression;
    std::string message;
  };

  // Set-up (silting_up_model_setup.cpp).
  void buildModel(StatisticsRegistry* statisticsRegistry);
  void linkInputGrids();
  void readSection();
  void readMethodLine();
  void readSubbasinGrouping();
  void readExpressionBlock();
  void createStatistics(Statistic& statistic, const std::string& header,
                        StatisticsRegistry* registry);
  void createGrids();
  void releaseOwnGrids();
  [[noreturn]] void throwGroupingError(const std::string& text);

  // Step (silting_up_model_step.cpp).
  bool takesPart(int row, int col) const;
  void computeRow(int row, int day, int month, int year, ExpressionParser* parser,
                  ParserVariableList* variables, RowFailure& failure);
  void tracersIn(int row, int col, double W, double S);
  void tracersOut(int row, int col, double R, double S);
  void copyFromMaster(int row, int col);
  void collectStatistics(int row, int col);
  // Evaluates expressions [first, last) for a cell; false with `failure`
  // filled on the first that fails.
  bool evaluateExpressions(ExpressionParser& parser, std::size_t first, std::size_t last,
                           RowFailure& failure) const;

  ZoneTables zoneTables_;  // the model's ranking of "zonegrid_soilmodel"
  silting_up::Parameters parameters_;
  std::size_t capacityExpression_ = 0;  // first expression containing "V=" (or the count)
  GridOutput dispositionOut_, rainPauseOut_, kineticEnergyOut_, tillageOut_, runoffOut_;
  Statistic dispositionStatistics_;  // SDISP
  Statistic runoffStatistics_;       // QDSU
  std::vector<GridMatrix> tracerInputs_;  // 1..tracerCount; not owned
  bool setUpDone_ = false;
};
