#pragma once
// Base of every sub-model (radiation correction, evapotranspiration, snow,
// interception, silting-up, unsaturated zone, surface routing, irrigation,
// groundwater flow, routing, regional superposition, special output, data
// assimilation).
//
// What every sub-model shares:
//   - the constructor protocol: store the run's settings, then read the head
//     of the sub-model's own control-file section "[<module name>]":
//         <flow control parameter>   0 switches the sub-model off
//         <time interval>            [min] length of the sub-model's step
//     An active sub-model's constructor goes on reading its section from
//     the line after the time interval; an inactive one finds the control
//     file closed.
//   - the per-step entry runTimeStep with the progress line,
//   - the sub-step count, the floating-point-error report,
//   - solar geometry, tracer grids and the ranking of its own zone grid.
//
// Constructor protocol for a sub-model X:
//
//   X::X(int& error, DiagnosticsStream* d, StatisticsRegistry* statistics,
//        int statisticsSize, const std::string& name, const SubmodelSettings& s)
//       : teilmodellklasse(error, d, name, s) {
//     if (error != 0 || !hasOpenSection()) return;   // failed, dummy or off
//     storeFailure(error, [&] {
//       ... readValue(...) the rest of the section ...
//       closeControlFile();
//     });
//   }
//
// The base constructor never throws an integer code: a failure of the
// section head is stored in `error` for the creator to throw on.
//
// Implemented by concern:
//   submodel.cpp          construction and the section head
//   submodel_step.cpp     runTimeStep, sub-steps, floating-point errors
//   submodel_solar.cpp    solar geometry of the model area
//   submodel_tracers.cpp  tracer grids and concentration helpers
//   submodel_zones.cpp    ranking of the sub-model's zone grid

#include <csignal>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/floating_point_note.h"
#include "core/model_object.h"
#include "core/solar_geometry.h"
#include "core/submodel_settings.h"
#include "core/zonal_statistic.h"
#include "core/zone_ranking.h"

struct TracerDefinition;

// Minutes of a day and the tolerance of the step-end check [h].
inline constexpr double kIntervalEndToleranceHours = 1e-5;
// Longest module name kept by a sub-model.
inline constexpr std::size_t kMaxModuleNameLength = 100;
// Width of the module name in the progress line.
inline constexpr int kProgressNameWidth = 20;

class teilmodellklasse : public modelobject {
 public:
  // Runs the constructor protocol (see above). `sectionRequired` false makes
  // a missing section switch the sub-model off instead of failing with 17.
  teilmodellklasse(int& error, DiagnosticsStream* diagnostics, const std::string& moduleName,
                   const SubmodelSettings& settings, bool sectionRequired = true);

  virtual int getFlowControl() const { return flowControl; }
  // The time interval truncated toward zero [min].
  virtual int getTimeInterval() const { return static_cast<int>(timeInterval); }
  virtual int getSubstepCount() const { return substepCount; }
  virtual void setSubstepCount(int count) { substepCount = count; }

  // Called by a sub-model inside a computation that may have raised a
  // floating-point exception; the arguments locate it (cell indices,
  // values). After the SIGFPE handler has raised the flag (1) the first call
  // writes one INFO entry and sets it to 2; every other call sets it to 0, so
  // the handler can raise it again.
  virtual void reportFloatingPointError(int i1, int i2, int i3, int i4, double a1, double a2,
                                        double a3, double a4, double a5);
  // After a parallel cell loop: the first place noted, in the order of the
  // notes (rows), is reported and the flag lowered again, as the calls that
  // followed it inside the loop would have done; then every note is cleared.
  void reportFloatingPointNotes(std::vector<FloatingPointNote>& notes);

  // --- solar geometry (submodel_solar.cpp) -------------------------------------
  // The operations of `solar` for the model area; see core/solar_geometry.h.
  virtual double solarDeclination(std::int64_t day, int month) const;
  virtual double equationOfTime(std::int64_t day, int month) const;
  virtual double solarElevation(std::int64_t day, int month, double latitudeDeg,
                                double longitudeDeg, double clockHour) const;
  virtual double sunPosition(std::int64_t day, int month, double& azimuth, double& elevation,
                             double latitudeDeg, double longitudeDeg, double clockHour) const;
  virtual double incidenceCosine(double azimuth1, double zenith1, double azimuth2,
                                 double zenith2) const;
  virtual void sunriseSunset(std::int64_t day, int month, double& sunrise, double& sunset,
                             double latitudeDeg, double longitudeDeg) const;
  // Daylight share of the current step (currentDate, the step end and the
  // time interval) into the daylight members of `solar`; returns its night flag.
  virtual int computeDaylightFraction();

  // --- tracer grids (submodel_tracers.cpp) ------------------------------------
  // Builds one tracer block per tracer of the run's table (records 1..count):
  // a per-zone statistics table of the concentration ("<path><name><module>.
  // <statext>", names and extension cut to 3, the module name to 5
  // characters; precision 99), the stored-concentration grid
  // "concstor_tracer_<i>_<module>" (read from "<path><name><module>.<gridext>"
  // when readInitialStates is 1, else 0 inside the zone grid and nodata
  // outside; write code gridCode) and the outflow-concentration grid
  // "concflux_tracer_<i>_<module>" (0 everywhere, write code 0), both in free
  // registry entries. A radioactive tracer's decayFactor in the shared table
  // becomes the fraction left after one step of this sub-model. `error` is 0,
  // or the code of the failure (12 registry full, 1, 15, 16 statistics, the
  // codes of grid reading; 103 for anything else). `registrySize` is not
  // used: the registry knows its size.
  virtual void createTracerGrids(int& error, int count, TracerDefinition* definitions,
                                 StatisticsRegistry* statisticsRegistry, int registrySize);
  // Mass of a substance: concentration * volume.
  virtual double tracerMass(double concentration, double volume) const;
  // Concentration of two volumes mixed; 0 when both are empty.
  virtual double mixConcentrations(double concentrationA, double concentrationB, double volumeA,
                                   double volumeB) const;
  // Concentration left when `volume` loses `loss` without losing substance
  // (evaporation); 0 when nothing is left.
  virtual double concentrateByLoss(double concentration, double volume, double loss) const;
  // Releases the registry entries and the blocks; never writes the tables,
  // which their sub-model flushes before.
  virtual void releaseTracerGrids();
  // Concentration grid of tracer `tracer` in the water of the registered
  // grid `water`, which the sub-model takes as its water input: the snow
  // model's outflow concentration for "snowcover_outflow", the interception
  // model's for a throughfall grid, and for any other water (precipitation)
  // that of the irrigation water where irrigation runs, else of the input.
  // Where the grid that goes with the water is missing, the next in that
  // order is taken; none of them is code 33.
  GridMatrix tracerInputOfWater(GridMatrix water, int tracer) const;

  // One time step at the date of the meteorological data: an inactive
  // sub-model returns at once; otherwise the date becomes currentDate and
  // the progress line is written when the hour at the step end is a
  // multiple of the progress interval (an interval below 1 counts as 1).
  // Overrides call this first and then do the sub-model's step.
  virtual void runTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                           std::int64_t year);

  // Ranks the registry grid "zonegrid_soilmodel" over the valid column
  // ranges (submodel_zones.cpp); `zoneGridOut` receives that grid. Failures
  // are thrown codes (3, 4, 7, 33).
  ZoneTables rankZones(GridMatrix& zoneGridOut);

  // True when the constructor left the control file open after the section
  // head: the sub-model is active and reads the rest of its section.
  bool hasOpenSection() const { return controlFile != nullptr; }
  // Closes the control file; a failed close writes "FATAL: error closing
  // <path>" and throws 11.
  void closeControlFile();
  // For a sub-model that reads nothing after its section head: closes the
  // control file when the head left it open; a failure is stored in `error`.
  void closeAfterSectionHead(int& error);

  // --- members ----------------------------------------------------------------
  int tracerCount = 0;                             // tracers handled by the sub-model
  TracerDefinition* tracerDefinitions = nullptr;   // the run's tracer table; not owned
  // What the sub-model keeps of one tracer. Concentrations are in the unit
  // of the tracer's definition.
  struct TracerBlock {
    std::vector<ZoneRecord> zones;  // zone table copy of the statistics, 0..zoneCount
    std::unique_ptr<zonalstatistic> statistics;
    std::string statisticsFileName;
    std::string gridFileName;
    int storageIndex = 0;  // registry entry of `storage`
    int fluxIndex = 0;     // registry entry of `flux`
    OwnedGrid storage;     // stored concentration of each cell
    OwnedGrid flux;        // concentration of each cell's outflow
  };
  std::vector<TracerBlock> tracerBlocks;  // 1..tracerCount, element 0 unused
  int flowControl = 0;        // "flow control parameter"; 0: the sub-model is off
  int readInitialStates = 0;  // 1: tracer storage grids are read from files
  int method = 0;             // method code of sub-models with alternative methods
  // Raised to 1 by the SIGFPE handler, hence a signal-safe type.
  volatile std::sig_atomic_t floatingPointError = 0;
  double timeInterval = 0.0;  // [min] length of the sub-model's step
  double stepsPerDay = 0.0;   // [1/d] 1440 / timeInterval
  int substepCount = 1;       // sub-steps per time step
  double latitude = 0.0;           // [deg] of the model area
  double longitude = 0.0;          // [deg] of the model area
  double referenceMeridian = 0.0;  // [deg] meridian of the area's clock time
  double localTimeShift = 0.0;     // [h] shift of the data time to local time
  // Solar geometry of the model area with the same position; holds the
  // daylight results of computeDaylightFraction.
  SolarGeometry solar;
  GridMatrix zoneGrid = nullptr;   // data of registry entry 1 (the zone grid); not owned

 private:
  // Steps 4 to 14 of the protocol; failures are thrown codes.
  void readSectionHead(bool sectionRequired);
  void storeSettings(const SubmodelSettings& settings);
};
