#pragma once
// The vegetation parameter grids of every land-use layer and the per-cell
// work that keeps them current: the start values at set-up, the daily
// evaluation of the land-use entries, the daily and 7-day mean temperatures,
// the dynamic phenology and the count of the vegetation period.
//
// The set-up object creates and registers the grids and hands them over in a
// VegetationGrids; the operations below touch only the grids. Cell loops run
// over rows in parallel (core/parallel_rows.h); every cell is computed from
// its own values only, so the grids are the same for any number of threads.
//
// Implemented by concern:
//   vegetation_update.cpp   start values, daily parameters, temperatures,
//                           vegetation-period count
//   dynamic_phenology.cpp   stage start, chilling and forcing sums, per-cell
//                           fixpoint days and leaf fall

#include <span>
#include <vector>

#include "core/column_range.h"
#include "core/memory_handling.h"
#include "core/model_date.h"
#include "core/value_checks.h"
#include "tables/landuse_record.h"

class DiagnosticsStream;

// Days kept for the moving mean temperature.
inline constexpr int kMovingMeanDays = 7;

// The vegetation's state that a run may read from standard grids as the
// state it starts from: the forcing summed since the last reset and the day
// of the leaf-out of the dynamic phenology, and halvovcz's root depth, to
// which its root zone was adapted.
std::span<const StartStateGridRange> vegetationStartStateRanges();

// The grids of one land-use layer (null where the run has none).
struct VegetationLayer {
  GridMatrix landuse = nullptr;                 // land-use table position; nodata: none
  GridMatrix rootDepth = nullptr;               // [m]
  GridMatrix vegetationCoverage = nullptr;      // [-] 0..1
  GridMatrix leafAreaIndex = nullptr;           // [m2/m2]
  GridMatrix canopyResistance = nullptr;        // [s/m]
  GridMatrix interceptionResistance = nullptr;  // [s/m]
  GridMatrix roughnessLength = nullptr;         // [m]
  GridMatrix vegetationStart = nullptr;   // [day of year]; -1 none yet, 0 entry without period
  GridMatrix vegetationStop = nullptr;    // [day of year]; -1 not yet, 0 entry without stop
  GridMatrix vegetationDuration = nullptr;  // [steps] counted in the vegetation period
  // Dynamic phenology.
  GridMatrix forcingSum = nullptr;       // [forcing units] accumulated since the reset
  GridMatrix stageStart = nullptr;       // [day of year]; -1 = not started
  GridMatrix chillingSum = nullptr;      // [chilling units] during dormancy
  GridMatrix requiredForcing = nullptr;  // [forcing units] needed for the stage start
  StackMatrix fixpointDays = nullptr;    // [day of year] per-cell fixpoints 0..capacity + 1
  // The root depth was read from a file as the state a continued run of the
  // TOPMODEL build starts from: the set-up keeps it, so that the first day's
  // root-zone adaptation starts from the root depth the earlier run ended
  // with (otherwise the store of plant-available water would change with
  // the root depth without moving any water).
  bool rootDepthStored = false;
  // The stage start was read from a file as the state a continued run
  // starts from: a cell whose stage has not started since the reset (-1)
  // keeps waiting for its forcing, as it would in the run that wrote it,
  // instead of taking the entry's start day.
  bool stageStartStored = false;
};

struct VegetationGrids {
  // Geometry and the cells this instance computes.
  int firstRow = 0;
  int lastRow = 0;
  int ncols = 0;
  double nodata = -9999.0;
  const ColumnRange* validColumns = nullptr;  // indexed by row; null: columns 1..ncols
  GridMatrix zone = nullptr;       // a model cell lies above nodata
  GridMatrix elevation = nullptr;  // [m] altitude of the evaluations
  GridMatrix regions = nullptr;    // instance of each cell; null: every cell is ours
  int rank = 0;

  // Land-use table, positions 1..tableCount (entry 0 is no land use).
  LanduseRecord* table = nullptr;
  int tableCount = 0;

  std::vector<VegetationLayer> layers;  // 1..L, element 0 unused
  GridMatrix albedo = nullptr;                 // [-] first layer's land use
  GridMatrix evaporationResistance = nullptr;  // [s/m] first layer's land use

  // Dynamic phenology (only when an entry uses it).
  bool dynamicPhenology = false;
  bool perCellFixpoints = false;
  int maxFixpointCount = 0;
  GridMatrix temperature = nullptr;            // [degC] the step's air temperature
  GridMatrix meanTheta = nullptr;              // [m] suction of the root zone; null: no dryness
  GridMatrix dailyMeanTemperature = nullptr;   // [degC] built up during the day
  GridMatrix leafFallStart = nullptr;          // [day of year] 0 or below: not yet
  GridMatrix movingMeanTemperature = nullptr;  // [degC] mean of the last daily means
  // Per cell: [0] the count of consecutive cold days, [1..7] the daily means,
  // newest first.
  StackMatrix movingMeanHistory = nullptr;
  int movingMeanDayCount = 0;  // days averaged so far, 0..7

  int layerCount() const { return static_cast<int>(layers.size()) - 1; }
  // A cell computed here: inside the model and of this instance.
  bool ownsCell(int row, int col) const {
    return zone[row][col] > nodata && (regions == nullptr || regions[row][col] == rank);
  }
  // The land-use entry of layer k in a cell; null when the layer is empty.
  const LanduseRecord* entryAt(int k, int row, int col) const;
};

// The cells of one land-use layer whose stored leaf-out the phenology's
// yearly reset has cleared by the run's start (setStartValues).
struct ClearedLeafOuts {
  int cells = 0;
  int row = 0;  // the first such cell, row by row
  int col = 0;
  int day = 0;  // its leaf-out day
  const LanduseRecord* landuse = nullptr;  // its land use
};

// Start values at set-up (rows `firstRow`..`lastRow` of the grids, columns
// 1..ncols): phenology state grids below 0 take their start values, then the
// parameters whose flag is set in the entry's mask, evaluated for the day
// `parameterDay` (the day whose end last updated them before the run's
// first step: the start day when that step ends a day, else the day
// before, as in a run that went through the day before). A stage start on
// or before its land use's reset day (JDReset_TStart) while the day before
// the run's first lies on or after that day is one the reset has cleared:
// the cell starts as the reset leaves it (-1, its forcing sum kept where it
// lies within what the leaf-out needs, else 0). Returns, per layer (index
// 1..L), the cells so cleared whose stage start was read from a file.
// Failures: the evaluation's report to `diag` and its code.
std::vector<ClearedLeafOuts> setStartValues(VegetationGrids& g, DiagnosticsStream* diag,
                                            int bandFirstRow, int bandLastRow,
                                            const ModelDate& start, const ModelDate& parameterDay);
// Fills the per-cell fixpoint days of layer k (a new stack) for the start day
// of the year `startDayOfYear` (February of 28 days).
void fillCellFixpointDays(VegetationGrids& g, int k, int startDayOfYear);

// Every step: adds the step's share of the temperature to the daily mean.
void accumulateDailyTemperature(VegetationGrids& g, int stepMinutes);
// At the end of a day: the daily mean enters the history and the moving mean.
void advanceMovingMeanTemperature(VegetationGrids& g);
// At the end of a day, after the phenology: every layer's parameters for the
// date, the vegetation period and the clamps. Failures: the evaluation's
// report to `diag` (written after the loop) and its code.
void evaluateDailyParameters(VegetationGrids& g, DiagnosticsStream* diag, int day, int month,
                             int year);
// The soil model's grids of the TOPMODEL build that follow the root depth.
struct SoilStorageGrids {
  GridMatrix availableSoilMoisture = nullptr;  // [mm] plant-available store of the root zone
  GridMatrix soilStorage = nullptr;            // [-] fill of that store
  GridMatrix soilStorageOld = nullptr;         // [-] fill at the end of the last step
  GridMatrix saturatedPartition = nullptr;     // [-]
  GridMatrix inactiveFieldCapacity = nullptr;  // [mm] store below the root zone
  GridMatrix inactiveSoilMoisture = nullptr;   // [-] fill of the inactive store
};
// The TOPMODEL build's daily form: every parameter from the table (albedo by
// day of the year), the clamps of the set-up, and per cell the root-zone
// store of the soil model (`soil`; none without the soil model) follows the
// root depth of its deepest-rooted layer: its capacity times that depth
// stays the same, the water of the part given up moving to the inactive
// store and the part gained taking water from there.
void evaluateDailyParametersWithRootZone(VegetationGrids& g, DiagnosticsStream* diag, int day,
                                         int month, int year, const SoilStorageGrids* soil);
// Daily mean temperature back to 0 for the next day.
void resetDailyTemperature(VegetationGrids& g);
// Every step: one more step of the vegetation period where it runs.
void countVegetationDuration(VegetationGrids& g);

// Once a day: the dynamic phenology for day of the year `day` (February of
// 28 days).
void updateDynamicPhenology(VegetationGrids& g, int day);
// Dryness term of the phenology from the suction of the root zone [m]:
// 0 below the entry's dry limit, rising linearly to 1 at the end of the
// retention axis (150 m) and bounded there.
double phenologyDryness(double suction, double dryLimit);
// Forcing rate of a day with mean temperature t above the base temperature
// tb, after the sigmoid of Sarvas (1972) as used by Hänninen (1990).
double sigmoidForcingRate(double t, double tb);
// Chilling unit of a day with mean temperature t (triangular response of
// Hänninen 1990 between the two offsets with its optimum at tc).
double chillingUnit(double t, double offset1, double tc, double offset2);
