#pragma once
// One soil type of the control-file table [soil_table]: a profile of layers
// grouped into horizons with their van Genuchten parameters, saturated
// conductivity, macropore, interflow and heat parameters, grain-size
// fractions and the parameters of the TOPMODEL-type soil model.
//
// The table is a std::vector of n + 1 records owned by the set-up object:
// record i (1..n) is the i-th entry of the section; record 0 only carries the
// count in `code`. After set-up the soil-type grid holds table positions.
// The unsaturated zone builds a second table of the same records from its
// snow-property section with readMultipleHorizonsEntry.
//
// Per-layer rows hold elements 0..layerCount; layers are numbered from 1 at
// the surface, and in the block form element 0 repeats element 1.

#include <array>
#include <string>
#include <vector>

#include "core/cache_line_allocator.h"
#include "tables/hydraulic_curve.h"

class DiagnosticsStream;
class modelobject;
struct TableKeys;

// The keys of a block entry of [soil_table] (and of [LayeredSnowProperties],
// written in the same form), for the checks of table_text.h.
const TableKeys& soilTableKeys();

// The values of one layer's table, and the tables of all layers: every
// thread of the soil step reads them, so they sit on cache lines of their own.
using TableValues = std::vector<double, CacheLineAllocator<double>>;
using LayerTables = std::vector<TableValues, CacheLineAllocator<TableValues>>;

// Points of the retention and conductivity tables and of the suction tables.
inline constexpr int kRetentionPointCount = 30;
// Suction that separates drainable from held water (field capacity) [m].
inline constexpr double kFieldCapacitySuction = 3.45;
// The suction axis of the retention tables [m], points 1..30 (element p - 1
// holds point p).
inline constexpr std::array<double, kRetentionPointCount> suctionAxis = {
    0.0,  0.0005, 0.001, 0.002, 0.005, 0.007, 0.01, 0.02, 0.03, 0.05,
    0.07, 0.1,    0.15,  0.2,   0.3,   0.4,   0.6,  0.8,  1.2,  1.6,
    2.6,  3.45,   6.9,   20.0,  35.0,  50.0,  75.0, 100.0, 125.0, 150.0};
// The largest suction of the soil [m], the axis' end: every layer holds its
// residual water content there and at any larger suction, and no water
// content has a larger one.
inline constexpr double kLargestSuction = suctionAxis.back();

// Unit change of the macropore values: millimetres per hour to metres per second.
inline constexpr double kMmPerHourPerMetrePerSecond = 3600000.0;

struct SoilTypeRecord {
  SoilTypeRecord() = default;
  explicit SoilTypeRecord(int soilCode) : code(soilCode) {}

  // Fills this record from a block entry (code, name, then "key = values;"
  // items in braces, one of them naming the method "MultipleHorizons").
  // `reader` is the object reading the control file (diagnostics stream and
  // control-file errors). Failures: FATAL entry, code 29; a name longer than
  // 199 characters: control-file error 17.
  // `section` names the section in messages (the snow layer types are read
  // with the same syntax).
  void readMultipleHorizonsEntry(const modelobject& reader, const std::string& entryText,
                                 const std::string& section = "[soil_table]");
  // Fills this record from a one-line entry of older control files; with a
  // soil-model kind other than 2 only the six TOPMODEL fields are read.
  // Failures: FATAL entries, code 30.
  void readOldFormatEntry(const modelobject& reader, const std::string& line, int soilModelKind);

  // Parts of readMultipleHorizonsEntry; each throws TableEntryError when the
  // entry cannot be read. `keyText` is the entry from its "{" on.
  //
  // With horizonCount not above 0 (the counting call, key "layers"): reads the
  // layers of every horizon into horizonLayers, sets horizonCount and returns
  // the total number of layers. Otherwise reads one number per horizon into
  // every layer of that horizon (the last number repeats for horizons beyond
  // the list), sets element 0 to element 1 and returns the layers filled.
  int readLayerRow(const std::string& keyText, const std::string& key, std::vector<double>* row,
                   int& horizons);
  // Stops the run with `errorCode` and a FATAL entry that names the user's
  // control file, `section`, the entry, the key (with its layer), the value
  // and the accepted range when a value of the entry lies outside its range.
  void checkRanges(const modelobject& reader, const std::string& section, int errorCode) const;
  static double readSingleValue(const std::string& keyText, const std::string& key);
  void readGrainSizeDistribution(const std::string& keyText);

  // --- Soil hydraulic functions (soil_hydraulic_functions.cpp) -----------------
  // Per layer (0..layerCount; 0 gives the values of element 0 of the rows) the
  // water content and the relative conductivity after van Genuchten (1980)
  // and Mualem (1976) are tabulated once at the points of `suctionAxis`;
  // the look-ups search and interpolate these tables without a power or a
  // logarithm, so the soil column can call them per cell, layer and iteration
  // from every thread (they only read the record).
  //
  // Sets both point counts to 30 and, for layers 0..layerCount, builds the
  // retention tables and allocates the freezing curves (filled later by
  // buildFreezingCurve). Both entry readers call it once the van Genuchten
  // rows are complete.
  void buildLayerTables();
  // Fills the suction axis, water-content and conductivity tables of one
  // layer from its theta_sat, theta_res, alpha, Par_n, Par_m and Par_tau.
  void buildRetentionTables(int layer);
  const std::vector<double>& getKsat() const;
  // The look-ups stay between the end values of their tables for any
  // argument and, for parameters in their physical range (alpha > 0, n > 0,
  // theta_sat >= theta_res), are monotone: the suction (0..150 m) falls as the water
  // content rises, the water content (theta_res..theta_sat) falls as the
  // suction rises, and the relative conductivity (0..1) rises with the water
  // content; a water content or suction that is not a number counts as the
  // dry end (suction 150 m, conductivity 0, water content theta_res).
  double getSuctionForTheta(int layer, double theta) const;  // [m]
  // The same value; `hint` is the table interval of the previous look-up on
  // this layer (0 for none) and is tried first, then set to the interval used.
  // Saves the search when a caller looks up nearby water contents in a row.
  double getSuctionForTheta(int layer, double theta, int& hint) const;  // [m]
  // Relative conductivity at the smaller of `theta` and `limit` (at `theta`
  // when either is not a number); callers multiply it by ksat.
  double getRelativeConductivityForTheta(int layer, double theta, double limit) const;  // [-]
  double getThetaForSuction(int layer, double suction) const;                           // [m3/m3]
  // The same value; `hint` as for getSuctionForTheta, an interval of the
  // suction axis.
  double getThetaForSuction(int layer, double suction, int& hint) const;  // [m3/m3]
  // getThetaForSuction(layer, kFieldCapacitySuction), kept when the layer's
  // tables are built: the soil column needs it for every layer of every cell.
  double getFieldCapacity(int layer) const {  // [m3/m3]
    const auto at = static_cast<std::size_t>(layer);
    return at < fieldCapacity.size() ? fieldCapacity[at]
                                     : getThetaForSuction(layer, kFieldCapacitySuction);
  }
  // The tables of one layer behind getSuctionForTheta and
  // getRelativeConductivityForTheta, for callers that look up the same
  // layer many times (same values, see tables/hydraulic_curve.h).
  SuctionCurve suctionCurve(int layer) const {
    const auto at = static_cast<std::size_t>(layer);
    return {thetaForSuction[at].data(), suctionTable[at].data(), suctionPointCount,
            at < suctionHintsHold.size() && suctionHintsHold[at] != 0};
  }
  ConductivityCurve conductivityCurve(int layer) const {
    const auto at = static_cast<std::size_t>(layer);
    return {thetaForConductivity[at].data(), relativeConductivity[at].data(),
            retentionPointCount,
            at < conductivityHintsHold.size() && conductivityHintsHold[at] != 0};
  }

  // --- Frozen-soil functions (frozen_soil_functions.cpp) ------------------------
  // Per layer a freezing curve on the temperature axis 0 .. freezingLowerLimit
  // in freezingPointCount steps: the liquid fraction of the water, the slope
  // of that fraction and the freezing-point depression of drier layers. The
  // unsaturated zone builds the curves for layers 1..layerCount when it sets
  // itself up, with its suction per kelvin [m/K]. The column functions read
  // and write element offset + i of the caller's arrays for layer i.
  void buildFreezingCurve(int layer, double suctionPerKelvin);
  // Magnitude of the freezing-point depression at a relative saturation
  // (theta - theta_res) / (theta_sat - theta_res).
  double interpolateFreezingCurve(int layer, double relativeSaturation) const;  // [K]
  // Liquid fraction [-] and its slope [1/K] per layer; a temperature that is
  // not a number counts as unfrozen (fraction 1, slope 0).
  void computeFrozenState(int offset, double* liquidFraction, double* slope,
                          const double* temperatures, const double* waterContents) const;
  // Offset 0; nothing happens without a temperature array.
  void computeUnfrozenFraction(double* liquidFraction, const double* temperatures,
                               const double* waterContents) const;
  // Offset 0; unlike the other forms it evaluates the curve's last interval
  // at the lower limit itself.
  void computeFreezingSlope(double* slope, const double* temperatures,
                            const double* waterContents) const;
  // Hydraulic conductivity [m/s] per layer, offset 0: ksat without liquid
  // fractions, else a geometric blend of the unfrozen conductivity and
  // exp(lnKMinFrozenSoil) weighted by the ice share of the pores.
  void computeFrozenConductivity(double* conductivity, const double* liquidFractions,
                                 const double* waterContents,
                                 const double* referenceWaterContents) const;
  // Volumetric heat capacity per layer from the water content, its liquid
  // fraction, the dry soil and the caller's additional term.
  void computeHeatCapacity(int offset, const double* temperatures, double* heatCapacity,
                           const double* liquidFractions, const double* additional,
                           double waterFactor, double liquidCoefficient,
                           double frozenCoefficientAtZero, double frozenCoefficientAtMinus20,
                           const double* waterContents) const;

  std::string name;             // at most 199 characters
  int code = 0;                 // soil-type code as read; record 0: number of soil types
  int method = 0;               // one-line form only: 1 (van Genuchten parameters)
  double FCap = 0.0;            // TOPMODEL parameter
  double mSB = 0.0;             // TOPMODEL parameter
  double mSBMinusFCap = 0.0;    // (mSB - FCap) * 0.01
  double ksat_topmodel = 0.0;   // [m/s] TOPMODEL conductivity; one-line form: surface conductivity
  double suction = 0.0;         // TOPMODEL parameter
  int retentionPointCount = 0;  // points of the retention and conductivity tables
  int suctionPointCount = 0;    // points of the suction tables
  int layerCount = 0;           // n
  int horizonCount = 0;
  std::vector<int> horizonLayers;  // [h] layers of horizon h; [0] their sum

  // Per-layer tables (layers 0..n) on the fixed suction axis.
  LayerTables thetaForConductivity;  // [m3/m3]
  LayerTables relativeConductivity;  // [-]
  LayerTables thetaForSuction;       // [m3/m3]
  LayerTables suctionTable;          // [m]
  // Per layer 1 when its table is ordered as SuctionCurve::ordered and
  // ConductivityCurve::hintsHold say.
  std::vector<unsigned char> suctionHintsHold;
  std::vector<unsigned char> conductivityHintsHold;
  std::vector<double> fieldCapacity;  // [m3/m3] per layer, see getFieldCapacity

  std::vector<double> ksat;         // [m/s] saturated hydraulic conductivity
  std::vector<double> thickness;    // [m] layer thickness (scaled)
  std::vector<double> theta_sat;    // [m3/m3] saturated water content
  std::vector<double> theta_res;    // [m3/m3] residual water content
  std::vector<double> Par_n;        // [-] van Genuchten n
  std::vector<double> Par_m;        // [-] van Genuchten m
  std::vector<double> alpha;        // [1/m] van Genuchten alpha
  std::vector<double> Par_tau;      // [-] Mualem tortuosity exponent
  std::vector<double> k_recession;  // [-] recession factor of ksat with depth
  double kReduction = 0.0;          // [-] one-line form: reduction of ksat with depth
  double maxratio = 0.0;            // soil-model parameter, only stored here
  double EvapMaxDepth = 0.1;        // [m] maximum depth of soil evaporation
  double MaxInterflowDepth = 0.0;   // [m] depth down to which k_recession acts
  double ThicknessScaling = 0.0;    // [-] factor applied to all thicknesses
  double totalDepth = 0.0;          // [m] sum of the scaled thicknesses of layers 1..n
  double PMacroThresh = 1.0;        // [m/s] macropore threshold
  double MacroCapacity = 0.0;       // [m/s] macropore capacity
  double MacroDepth = 0.0;          // [m] macropore depth
  double CapacityRedu = 1.0;        // [-] macropore capacity reduction
  double sand = 0.3333;             // [-] grain-size fractions
  double silt = 0.3333;
  double clay = 0.3334;
  double stones1 = 0.0;
  double stones2 = 0.0;
  double stones3 = 0.0;
  double stones4 = 0.0;
  std::array<double, 11> suPar{};         // SU_PAR00..SU_PAR10 (silting-up model)
  std::vector<double> DryHeatCapacity;    // heat capacity of the dry soil; -1 = not given
  std::vector<double> DryDensity;         // density of the dry soil; -1 = not given
  std::vector<double> DryThermalConduct;  // thermal conductivity of the dry soil; -1 = not given
  // Kept by the soil model's heat transfer once the thermal values are
  // complete (per layer 0..n; empty before, see keepThermalConstants in
  // soil/heat_transfer.h): the conductivity formulas take them per layer and
  // heat sub-step.
  std::vector<double> lnDryThermalConduct;      // ln(DryThermalConduct)
  std::vector<double> saturatedThermalConduct;  // [W/(m K)] saturated with unfrozen water
  double KMinFrozenSoil = -1.0;       // [m/s] minimum conductivity of frozen soil; < 0 = not given
  double lnKMinFrozenSoil = -20.0;    // ln(KMinFrozenSoil)
  double freezingLowerLimit = -10.0;  // [degC] cold end of the freezing curves
  int freezingPointCount = 1000;      // points of the freezing curves
  // Per-layer freezing curves (layers 0..n), freezingPointCount + 1 points.
  LayerTables liquidFractionCurve;  // [-]
  LayerTables liquidFractionSlope;  // [1/K]
  LayerTables freezingDepression;   // [K]
};

// Reads the section [soil_table] through `reader`'s open control file: n + 1
// records, record 0 holding the count. A missing section is the control-file
// error 17, as is a count that is not a number of 0 or more; a block entry
// that cannot be read ends with code 29, a one-line entry with code 30, as do
// soil types with different numbers of layers.
std::vector<SoilTypeRecord> readSoilTableSection(modelobject& reader, int soilModelKind);
