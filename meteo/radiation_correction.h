#pragma once
// Radiation and temperature correction for slope, aspect and terrain
// shading. Every n-th time step it computes per cell the ratio between the
// clear-sky direct radiation that the sloped (and possibly shaded) cell
// receives and what a horizontal surface receives in the same step, and
// keeps it in the grid "radiation_correction". The step is split into
// sub-steps, each with its own sun position. Methods 1 and 2 let the terrain
// cast shadows (grid "Shadow"); methods 3 and 4 count the cell's own slope
// orientation only. Methods 2 and 4 also correct the temperature for the
// exposition into "corr_temperature":
//
//   T_corr = T + ln(f) · scaling · w      (f > 0.2)
//   T_corr = T - 1.6094 · scaling · w     (f <= 0.2, while the sun was up)
//
// with f the ratio and w the relative sunshine duration (0.5 without
// "sunshine_duration"). For steps longer than 720 minutes the module also
// keeps "temperature_night", a copy of the step's temperature.
//
// Section [radiation_correction], after the flow control parameter and the
// time interval, one value per line:
//   method (1..4, another value counts as 2), file name and write code of
//   "corr_temperature", scaling of the temperature correction, file name and
//   write code of "radiation_correction", file name and write code of
//   "Shadow", number of steps between two computations, number of
//   sub-steps per computation (at least 1).
//
//   radiation_correction.cpp           set-up, section, grids, teardown
//   radiation_correction_step.cpp      the step: sub-steps, sun, accumulation, ratio
//   radiation_correction_shading.cpp   terrain shading by rays over the elevation model
//
// Failures are stored in the constructor's `error`: 17 a section line (or a
// number of sub-steps below 1), 11 closing the control file, 33 a set-up
// grid it needs, 12 no free registry entry, 103 anything that is no code.

#include <cstdint>
#include <string>

#include "core/submodel.h"

class StatisticsRegistry;

// The geometry and grids terrain shading works on (rows 1..nrows).
struct ShadingGrids {
  int nrows = 0;
  int ncols = 0;
  double cellsize = 0.0;  // [m]
  double nodata = -9999.0;
  GridMatrix elevation = nullptr;  // [m]
  GridMatrix zone = nullptr;       // cells holding nodata are passed over
  GridMatrix shadow = nullptr;     // out: 1 in the terrain's shadow, 0 lit
};

// Casts rays from the grid edges that face the sun (azimuth [rad] clockwise
// from north, elevation [rad] above the horizon) across the elevation model:
// the shadow line starts at the elevation of a ray's first cell and sinks by
// the sun's slope per cell; a cell below it is shaded, a cell above it lifts
// it to its own elevation. Sets "Shadow" to 1 or 0 in every model cell a ray
// reaches; later rays overwrite earlier ones, so the rays of the row facing
// the sun decide last. The rays run on the team of threads; the grid is the
// same for any number of threads.
void castTerrainShadows(const ShadingGrids& grids, double azimuth, double sunElevation);

// Sun of one sub-step of the correction.
struct SubstepSun {
  int nightFlag = 0;
  double dayFraction = 0.0;  // [-] share of the sub-step in daylight
  double azimuth = 0.0;      // [rad] clockwise from north
  double zenith = 0.0;       // [rad]
  double cosZenith = 1.0;    // [-]
  double radiation = 0.0;    // [Wh/m2] clear-sky direct radiation on a surface facing the sun
};

// Incidence factor of one cell in one sub-step: the cosine of incidence of
// the sun on the cell's slope, 0 when the slope faces away from the sun, the
// cell lies in shade or it is night, and the flat-surface cosine when the
// sky is overcast (relative sunshine below 0.1); at most 5 times the
// flat-surface cosine.
double incidenceFactor(const SolarGeometry& solar, const SubstepSun& sun, double aspectDeg,
                       double slopeDeg, bool shaded, bool overcast);

// Clear-sky direct radiation on a surface facing the sun [Wh/m2] over a
// sub-step of `hours` [h] of which `dayFraction` [-] lies in daylight, with
// the sun at `zenith` [rad]; 0 while the sun stands lower than about one
// degree.
double clearSkyDirectRadiation(double hours, double dayFraction, double zenith);

// Temperature corrected for the exposition [°C] from the temperature [°C],
// the radiation ratio f [-], the scaling [K] and the weight w [-];
// `sunWasUp` is false for a step whose flat surface got no direct radiation.
double exposedTemperature(double temperature, double ratio, double scaling, double weight,
                          bool sunWasUp);

class expokorrklasse : public teilmodellklasse {
 public:
  expokorrklasse(int& error, DiagnosticsStream* diagnostics, StatisticsRegistry* statisticsRegistry,
                 int statisticsRegistrySize, const std::string& moduleName,
                 const SubmodelSettings& settings);

  // The ratio grid "radiation_correction" while the module is on (flow
  // control 1), otherwise none.
  virtual GridMatrix getCorrectionGrid() const;
  void runTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                   std::int64_t year) override;
  void deleteModule() override;

  // Sun, night and radiation of the sub-step centred at clock hour `centre`
  // [h] and lasting `length` [h], with sunrise and sunset (clock hours) of
  // the day.
  SubstepSun substepSun(std::int64_t day, int month, double centre, double length, double sunrise,
                        double sunset) const;

  // --- parameters (read once) ---------------------------------------------------
  std::string tkorrGridName;  // file name of "corr_temperature"
  int tkorrWriteCode = 0;
  double tkorrScaling = 0.0;   // [K] scaling of the temperature correction
  std::string exkorrGridName;  // file name of "radiation_correction"
  int exkorrWriteCode = 0;
  std::string shapeGridName;  // file name of "Shadow"
  int shapeWriteCode = 0;
  int updateInterval = 1;  // the correction is computed every updateInterval-th step
  int splittingCount = 1;  // sub-steps per computation

  // --- state ------------------------------------------------------------------------
  int stepCounter = 0;             // steps since the last computation
  double flatRadiationSum = 0.0;   // [Wh/m2] flat-surface radiation of the last computation
  OwnedGrid correctionGrid;        // "radiation_correction" [-] (a sum [Wh/m2] during the step)
  OwnedGrid shadowGrid;            // "Shadow" [-] 1 shaded, 0 lit
  OwnedGrid ieffMaxGrid;           // "Ieff_max" [Wh/m2] effective direct radiation of the step
  OwnedGrid corrTemperatureGrid;   // "corr_temperature" [°C], methods 2 and 4
  OwnedGrid nightTemperatureGrid;  // "temperature_night" [°C], steps above 720 min
  int correctionIndex = 0, shadowIndex = 0, ieffMaxIndex = 0;
  int corrTemperatureIndex = 0, nightTemperatureIndex = 0;

  // --- links to grids of others ---------------------------------------------------
  GridMatrix temperatureGrid = nullptr;  // [°C] "temperature", else "temperature_14"
  GridMatrix sunshineGrid = nullptr;     // [-] relative sunshine duration
  GridMatrix elevationGrid = nullptr;    // [m]
  GridMatrix slopeAspectGrid = nullptr;  // [deg] clockwise from north
  GridMatrix slopeAngleGrid = nullptr;   // [deg]
  int shadowFirstRow = 0;
  int shadowLastRow = 0;

 private:
  void readSection();
  void linkSetupGrids();
  int registerOwnGrid(OwnedGrid& grid, const std::string& fileName, const std::string& internalName,
                      int writeCode, int first, int last);
  bool isValidCell(int row, int col) const;
  bool usesShading() const { return method == 1 || method == 2; }
  bool correctsTemperature() const { return corrTemperatureGrid.get() != nullptr; }
  void resetStepGrids();
  void resetShadow();
  void accumulateRadiationFactors(const SubstepSun& sun);
  void applyCorrection();
  void updateCorrectedTemperature();
  void writeOutputs();
};
