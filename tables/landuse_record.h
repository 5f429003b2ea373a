#pragma once
// One land use of the control-file table [landuse_table]: its code and name,
// how its vegetation parameters follow the year (Julian-day fixpoints with one
// value per fixpoint, or monthly resistances in the old one-line form), the
// scalars of root water uptake, evapotranspiration, interception and
// soil-surface roughness, the dynamic-phenology parameters and the days of
// soil tillage.
//
// The table is a std::vector of count + 1 records owned by the set-up object:
// record k (1..count) is the k-th entry of the section in file order; record 0
// is no land use, its `code` holds the count and its two balance days hold the
// table-wide reset and write days of the vegetation-period balance. After
// set-up the land-use grids hold table positions, so a land use is addressed
// by its position; `code` keeps the code of the control file for messages.
//
// A row is a vector of n + 1 doubles (n = fixpointCount): elements 1..n belong
// to the fixpoints, element 0 repeats element n (the last fixpoint standing
// before the first one in the cyclic year). In the old one-line form the three
// resistance rows hold 14 monthly values instead: 1..12 January to December,
// 0 a copy of December, 13 a copy of January.

#include <string>
#include <vector>

#include "core/memory_handling.h"

class DiagnosticsStream;

class modelobject;

// Largest forcing sum a threshold may ask for, or a cell may have summed
// [forcing units]: about a century of the largest daily forcing.
inline constexpr double kLargestForcingSum = 1e6;
// Deepest roots a land use may have [m].
inline constexpr double kDeepestRootDepth = 100.0;
// Shallowest roots the vegetation keeps, whatever its table gives [m].
inline constexpr double kMinimumRootDepth = 0.01;

// Method codes of a land use.
enum LanduseMethod : int {
  kLanduseOldFormat = 1,          // one-line entry, monthly resistances
  kLanduseVariableDayCount = 2,   // n fixpoints on fixed days, shifted by altitude
  kLanduseDynamicPhenology1 = 3,  // as 2, the stage fixpoint follows the cell's stage start
  kLanduseDynamicPhenology2 = 4,  // as 3, with the DP2_ parameters
  kLanduseDynamicPhenology3 = 5,  // per-cell fixpoint days reached by forcing sums
  kLanduseDynamicPhenology4 = 6,  // as 3, with the DP4_ parameters and per-cell fixpoint days
};

// The method keyword that makes `line` the first line of a block entry: the
// first of "VariableDayCount", "DynamicPhenology_1" .. "DynamicPhenology_4"
// that stands on the line together with "method" and "{". Empty when the line
// is no block header (it is then an old one-line entry).
std::string landuseBlockKeyword(const std::string& line);
// Method code of a keyword; 0 for any other text.
int landuseMethodForKeyword(const std::string& keyword);

// Flags of internalParameterMask: the vegetation parameter grids take a
// parameter from the entry only where its flag is set.
inline constexpr int kMaskRoughnessLength = 128;
inline constexpr int kMaskRootDepth = 64;
inline constexpr int kMaskVegetationCoverage = 32;
inline constexpr int kMaskLeafAreaIndex = 16;
inline constexpr int kMaskInterceptionResistance = 8;
inline constexpr int kMaskCanopyResistance = 4;
inline constexpr int kMaskEvaporationResistance = 2;  // first land-use layer only
inline constexpr int kMaskAlbedo = 1;                 // first land-use layer only

// Values the block form uses for keys that an entry leaves out; the old
// one-line form takes the same for what it cannot give.
inline constexpr double kDefaultEtpHamonFactor = 1.0;
inline constexpr double kDefaultInterceptionResistance = 20.0;  // [s/m]
inline constexpr double kDefaultEvaporationResistance = 200.0;  // [s/m]
inline constexpr double kDefaultStemDiameter = 0.01;            // [m]
inline constexpr double kDefaultResidueCoverage = 0.01;         // [-]
inline constexpr double kNotGivenNFactor = -9999.9;             // n-factor not given
inline constexpr int kNoTillageDay = -9999;

// The rows that the evaluation by day serves.
enum class VegetationRow {
  canopyResistance,        // rsc
  interceptionResistance,  // rs_interception
  evaporationResistance,   // rs_evaporation
  roughnessLength,         // Z0
  leafAreaIndex,           // LAI
  vegetationCoverage,      // VCF
  rootDepth,               // RootDepth
  albedo,                  // Albedo
  stemDiameter,            // SR_StemDiameter
  residueCoverage,         // SR_ResidCovrg
};

// A failed evaluation: the code and, when there is one, the text of its
// FATAL entry (without "[end-entry]").
struct LanduseEvaluationError {
  int code = 0;
  std::string report;
  std::string cellReport;  // root depth: the cell that could not be evaluated
};
// Writes the entries of a failed evaluation to `diag` (may be null).
void reportEvaluationError(DiagnosticsStream* diag, const LanduseEvaluationError& error);

// February of `year` in the Gregorian calendar [days].
int februaryLength(int year);

struct LanduseRecord {
  LanduseRecord() = default;

  // Fills this record from a block entry: `entryText` runs from the entry's
  // first line to the line holding its "}", `methodKeyword` is the keyword
  // that made it a block entry. `reader` is the object reading the control
  // file (diagnostics stream and control-file errors). Failures: FATAL entry,
  // code 29; a name longer than 199 characters: control-file error 17.
  void readEntry(const modelobject& reader, const std::string& entryText,
                 const std::string& methodKeyword);
  // Fills this record from an old one-line entry; with soil-model kind 2 the
  // line ends with RootDist and HReduDry. Failures: FATAL entry, code 29.
  void readOldFormatEntry(const modelobject& reader, const std::string& line, int soilModelKind);
  // Stops the run (code 29) when a value of the entry lies outside its range.
  void checkRanges(const modelobject& reader) const;

  // Parts of readEntry; each throws TableEntryError when the entry cannot be
  // read. `keyText` is the entry from its "{" on.
  void readJulianDays(const modelobject& reader, const std::string& keyText);
  // `count` numbers of `key` into elements 1..count of `row` (resized to
  // count + 1); element 0 := element count.
  static void readParameterRow(const std::string& keyText, const std::string& key,
                               std::vector<double>& row, int count);
  void readSoilTillage(const std::string& keyText);

  std::string name;              // second word of the entry, at most 199 characters
  int code = 0;                  // land-use code of the control file; record 0: number of entries
  int method = 0;                // LanduseMethod
  int fixpointCount = 0;         // n
  int cellFixpointCapacity = 0;  // largest fixpointCount of the table (per-cell arrays)
  int StartVegetationPeriodForBalance = 0;    // fixpoint index; 0 = no vegetation period
  int StopVegetationPeriodForBalance = 1000;  // fixpoint index; 0 = none given
  int JDVegetationResetForBalance = 1;        // [day of year] vegetation-period sums reset
  int JDVegetationWriteForBalance = 0;        // [day of year] vegetation-period sums written
  int internalParameterMask = 255;
  std::string useInternalParameters = "11111111";

  // Per-cell state of the dynamic phenology, indexed by land-use layer, then
  // [row][column] (and [fixpoint] for the fixpoint days). Borrowed from the
  // set-up object, attached by the vegetation grid set-up; null until then.
  StackMatrix* cellFixpointDays = nullptr;    // [day of year] per fixpoint 0..capacity
  GridMatrix* cellStageStart = nullptr;       // [day of year]; -1 = not started
  GridMatrix* cellRequiredForcing = nullptr;  // [forcing units] needed before the stage starts
  GridMatrix* cellForcingSum = nullptr;       // [forcing units] accumulated

  int TStart = 0;                // [day of year] start day prepared at set-up; -1 after reading
  int stageFixpoint = 0;         // first fixpoint with a negative JulDays value; -1 = none
  std::vector<int> JulDays;      // [day of year] fixpoint days 0..n; [0] = [n] - 366
  std::vector<int> shiftedDays;  // [day of year] JulDays after the latest altitude shift

  std::vector<double> rsc;               // [s/m] surface (canopy) resistance
  std::vector<double> rs_interception;   // [s/m] interception resistance
  std::vector<double> rs_evaporation;    // [s/m] soil evaporation resistance
  std::vector<double> Albedo;            // [-]
  std::vector<double> LAI;               // [m2/m2] leaf area index
  std::vector<double> Z0;                // [m] roughness length
  std::vector<double> VCF;               // [-] vegetation coverage fraction
  std::vector<double> RootDepth;         // [m]
  std::vector<double> AltDep;            // [day/m] fixpoint shift per metre of altitude above 400 m
  std::vector<double> ForcingThreshold;  // [forcing units] DynamicPhenology_3 only

  double RootDist = 0.0;                           // [-] root distribution parameter
  double HReduDry = 0.0;                           // dry limit of root water uptake
  double TReduWet = 0.0;                           // [-] wet reduction of root water uptake
  double LimitReduWet = 0.0;                       // [-] limit of the wet reduction
  double ETPHamonFactor = kDefaultEtpHamonFactor;  // [-] factor of Hamon's evapotranspiration
  double FStar = 0.0;      // [forcing units] key "F*": forcing sum that starts the stage
  int JDReset_TStart = 0;  // [day of year] phenology state of a cell reset
  int DP1_t1_dorm = 0;     // [day of year]
  double DP1_T_Bf = 0.0;   // [degC] base temperature of the forcing units
  int DP2_t0_dorm = 0;
  int DP2_t1_dorm = 0;
  double DP2_T_Bc = 0.0;  // [degC]
  double DP2_T_Bf = 0.0;  // [degC]
  double DP2_Par_a = 0.0;
  double DP2_Par_b = 0.0;
  double DP2_Offset_1 = 0.0;
  double DP2_Offset_2 = 0.0;
  int DP4_t0_dorm = 0;
  int DP4_t1_dorm = 0;
  double DP4_T0 = 0.0;  // [degC]
  double DP4_T1 = 0.0;  // [degC]
  double DP4_Par_a = 0.0;
  double DP4_Par_b = 0.0;
  double DP4_T_xylstop = 0.0;  // [degC]
  int DP4_t_xs1 = 0;
  int DP4_SPSLF = 0;
  int maxStartJDforDP1 = 0;          // [day of year] latest start of the stage
  bool forcingActive = false;        // cells start their stage by the forcing sum FStar
  double StressFactorDynPhen = 0.0;  // [-] weight of soil-moisture stress
  double IntercepCap = -1.0;         // [mm per unit of LAI] interception capacity; -1 = not given

  std::vector<int> SoilTillage;         // [day of year] 1..m; [0] = [m] - 366; {-9999} without days
  int soilTillageCount = 0;             // m
  int SR_cultivation = 0;               // 1 conserving, 2 nonconserving, 3 other
  std::vector<double> SR_StemDiameter;  // [m] row
  std::vector<double> SR_ResidCovrg;    // [-] residue coverage, row
  double SR_CropDistX = 0.0;            // [m]
  double SR_CropDistY = 0.0;            // [m]
  double SR_K_ST = 0.0;
  double SR_C_WR = 0.0;
  std::vector<double> SR_rough_coeff1;    // coefficients at 1..3
  std::vector<double> SR_rough_coeff2;    // coefficients at 1..3
  std::vector<double> nFactor;            // [-] row; -9999.9 = not given
  double nf_freezing = kNotGivenNFactor;  // [-]
  double nf_thawing = kNotGivenNFactor;   // [-]

  // Days per month; element 0 is December of the year before. The table is
  // never rewritten: conversions take February of the year in question from
  // `februaryLength`, so evaluations of one record may run side by side.
  int monthLength[13] = {31, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

  // --- evaluation by day (landuse_evaluation.cpp) ------------------------------
  // Every evaluation is const and keeps its work values to itself: the
  // vegetation update runs them from parallel row loops on shared records.
  //
  // Failures travel as LanduseEvaluationError inside the evaluate* operations
  // (callers in parallel loops report them after the loop); the get* forms
  // write the report to `diag` (may be null) and throw the code.

  // A cell of the model grid for the per-cell state of the dynamic phenology.
  struct Cell {
    int layer = 1;  // land-use layer 1..L
    int row = 0;
    int col = 0;
  };

  // Day of the year with February of `year` (Gregorian leap years); outside
  // 0..366: code 150 without a report.
  int getDayOfYear(int day, int month, int year) const;
  // The fixpoint days 0..n shifted by `altitude` [m] for a cell whose stage
  // started on `stageStart` (-1: not started; only stage-driven methods use
  // it). A day outside -1..366: report and code 152.
  std::vector<int> shiftFixpointsByAltitude(DiagnosticsStream* diag, int stageStart,
                                            double altitude) const;
  // Upper end i (1..n + 1) of the shifted fixpoint interval holding `day`.
  int findFixpointInterval(DiagnosticsStream* diag, int day, int stageStart,
                           double altitude) const;

  // The value of `row` on day of the year `day` in `cell` at `altitude`.
  double evaluateForDay(VegetationRow row, int day, const Cell& cell, double altitude) const;
  // The same for a calendar date.
  double evaluateForDate(VegetationRow row, int day, int month, int year, const Cell& cell,
                         double altitude) const;
  // Root depth; a failure carries the report of the cell.
  double evaluateRootDepthForDay(int day, const Cell& cell, double altitude) const;
  std::string rootDepthCellReport(int day, const Cell& cell, double altitude) const;
  // The day when it lies in the vegetation period of the balance, -1 when
  // not, 0 for an entry without period.
  double evaluateVegetationPeriod(int day, const Cell& cell, double altitude) const;
  // The day when it is the day of the stop fixpoint, -1 otherwise, 0 for an
  // entry without stop.
  double evaluateVegetationPeriodEnd(int day, const Cell& cell, double altitude) const;

  double getRscForDay(DiagnosticsStream* diag, int day, int layer, int row, int col,
                      double altitude) const;
  double getRsInterceptionForDay(DiagnosticsStream* diag, int day, int layer, int row, int col,
                                 double altitude) const;
  double getRsEvaporationForDay(DiagnosticsStream* diag, int day, int layer, int row, int col,
                                double altitude) const;
  double getZ0ForDay(DiagnosticsStream* diag, int day, int layer, int row, int col,
                     double altitude) const;
  double getLAIForDay(DiagnosticsStream* diag, int day, int layer, int row, int col,
                      double altitude) const;
  double getVCFForDay(DiagnosticsStream* diag, int day, int layer, int row, int col,
                      double altitude) const;
  // A failure adds the cell's report before the code is passed on.
  double getRootDepthForDay(DiagnosticsStream* diag, int day, int layer, int row, int col,
                            double altitude) const;
  double getAlbedoForDay(DiagnosticsStream* diag, int day, int layer, int row, int col,
                         double altitude) const;
  double getSRStemDiameterForDay(DiagnosticsStream* diag, int day, int layer, int row, int col,
                                 double altitude) const;
  double getSRResidCovrgForDay(DiagnosticsStream* diag, int day, int layer, int row, int col,
                               double altitude) const;

  double getRscForDate(DiagnosticsStream* diag, int day, int month, int year, int layer,
                       double altitude, int row, int col) const;
  double getRsInterceptionForDate(DiagnosticsStream* diag, int day, int month, int year,
                                  int layer, double altitude, int row, int col) const;
  double getRsEvaporationForDate(DiagnosticsStream* diag, int day, int month, int year,
                                 int layer, double altitude, int row, int col) const;
  double getZ0ForDate(DiagnosticsStream* diag, int day, int month, int year, int layer,
                      double altitude, int row, int col) const;
  double getLAIForDate(DiagnosticsStream* diag, int day, int month, int year, int layer,
                       double altitude, int row, int col) const;
  double getVCFForDate(DiagnosticsStream* diag, int day, int month, int year, int layer,
                       double altitude, int row, int col) const;
  double getRootDepthForDate(DiagnosticsStream* diag, int day, int month, int year, int layer,
                             double altitude, int row, int col) const;
  double getAlbedoForDate(DiagnosticsStream* diag, int day, int month, int year, int layer,
                          double altitude, int row, int col) const;
  double getSRStemDiameterForDate(DiagnosticsStream* diag, int day, int month, int year,
                                  int layer, double altitude, int row, int col) const;
  double getSRResidCovrgForDate(DiagnosticsStream* diag, int day, int month, int year, int layer,
                                double altitude, int row, int col) const;

  // n-factor on the unshifted fixpoints; -9999.9 for an entry without one.
  double getNFactorForDay(DiagnosticsStream* diag, int day) const;
  double getNFactorForDate(DiagnosticsStream* diag, int day, int month, int year) const;

  double checkVegetationPeriodForDay(DiagnosticsStream* diag, int day, int layer, int row,
                                     int col, double altitude) const;
  double checkVegetationPeriodForDate(DiagnosticsStream* diag, int day, int month, int year,
                                      int layer, double altitude, int row, int col) const;
  double checkVegetationPeriodEndForDay(DiagnosticsStream* diag, int day, int layer, int row,
                                        int col, double altitude) const;
  double checkVegetationPeriodEndForDate(DiagnosticsStream* diag, int day, int month, int year,
                                         int layer, double altitude, int row, int col) const;

  // Once at set-up, for the run's start date: an entry of a stage-driven
  // method starts its cells by the forcing sum and, when the run starts after
  // the latest stage start, takes the start day that the later fixpoint
  // allows. Other entries stay unchanged.
  void prepareStageStart(int startDay, int startMonth, int startYear);

  // Bounded reads: -1 (JulDays, ForcingThreshold) or 0 (AltDep) outside 0..n;
  // ForcingThreshold also -1 unless the method is DynamicPhenology_3.
  int julianDayAt(int i) const;
  double altitudeShiftAt(int i) const;
  double forcingThresholdAt(int i) const;
  bool isStageDriven() const;
  bool hasPerCellFixpoints() const;
  // The latest stage start of a stage-driven entry that its evaluations can
  // take: the fixpoint after the stage fixpoint comes JulDays of it later and
  // must fall within the year (a later one ends every evaluation with 152).
  int latestStageStart() const;

  // Attaches the per-cell state of the dynamic phenology (arrays indexed by
  // land-use layer); the fixpoint days set the per-cell capacity too.
  void setCellFixpointDays(StackMatrix* days, int capacity) {
    cellFixpointDays = days;
    cellFixpointCapacity = capacity;
  }
  void setCellStageStart(GridMatrix* grids) { cellStageStart = grids; }
  void setCellRequiredForcing(GridMatrix* grids) { cellRequiredForcing = grids; }
  void setCellForcingSum(GridMatrix* grids) { cellForcingSum = grids; }

  // Where a day lies among a cell's fixpoints: the interval's upper end i
  // and the interpolation from (x0, value[i - 1]) to (x1, value[i]) at x.
  // One position serves every row of the day except the monthly
  // resistances of the old one-line form. Failures as the evaluations.
  struct DayPosition {
    int i = 1;
    double x0 = 0.0;
    double x1 = 0.0;
    double x = 0.0;
    bool atStageFixpoint = false;  // the hold before the stage start may apply
  };
  DayPosition locateDay(int day, const Cell& cell, double altitude) const;
  double valueAt(const DayPosition& position, VegetationRow row) const;

 private:
  double valueForDay(const std::vector<double>& values, bool monthly, int day, VegetationRow row,
                     const Cell& cell, double altitude) const;
  int cellStageStartOf(const Cell& cell) const;
  int fixpointIntervalOf(int day, int stageStart, double altitude) const;
  int shiftedDay(int i, int stageStart, double altitude) const;
  void checkShiftedDays(int stageStart, double altitude) const;
};

// Reads the section [landuse_table] through `reader`'s open control file:
// count + 1 records, record 0 holding the count and the table-wide balance
// days. A missing section is the control-file error 17, as is a count that is
// not a number of 0 or more; an entry that cannot be read ends with code 29.
std::vector<LanduseRecord> readLanduseTableSection(modelobject& reader, int soilModelKind);
