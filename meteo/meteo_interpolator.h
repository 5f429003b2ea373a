#pragma once
// One meteorological input of the model: the interpolator that turns the
// station series, regression file or list of ready grids of ONE variable
// (temperature, precipitation, wind_speed, ...) into one grid of the model
// per time step. The run set-up creates one per name of [meteo_names], in
// list order; other sub-models never call it, they find its result grid in
// the grid registry under the input's name.
//
// Each interpolator reads its own control-file section "[<name>]" once, in
// the constructor, registers its result grid at the registry entry the
// creator hands over, writes one row per step into its statistics table and
// answers the driver's calls: advance to the next record, interpolate, write
// the grid, report the end of the data.
//
//   meteo_interpolator_setup.cpp     construction, result grid, statistics, teardown
//   meteo_interpolator_section.cpp   reading the control-file section
//   meteo_interpolator_step.cpp      the step: date check, scenarios, methods, zone statistics
//   meteo_interpolator_grids.cpp     grids read from files (method 9, monthly scenario grids)
//   meteo_interpolator_checks.cpp    the input judged as the sub-models take it; its warnings
//
// Failures are one FATAL entry and a thrown code; the constructor returns
// its code through `error` (anything that is no code as 103): 28 and 11 the
// control file cannot be opened or closed, 17 the section or a value is
// missing or unreadable, 48 a scenario table value, 49 a file name or an
// input line that cannot be read, 53 a method outside 1..12, 74 no "RelCellArea" grid, 33 a grid the method needs is missing,
// 12 no registry entry is free; the input files add 49 to 52 and 73 (see
// meteo/station_input.h), the station geometry 54, 70 and 82 (see
// meteo/station_geometry.h); a step adds 52 (data of another date) and 1050.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/memory_handling.h"
#include "core/model_object.h"
#include "core/submodel_settings.h"
#include "core/zonal_statistic.h"
#include "core/zone_ranking.h"
#include "meteo/interpolation_methods.h"
#include "meteo/station_geometry.h"
#include "meteo/station_input.h"
#include "meteo/station_interpolation.h"
#include "meteo/station_regression.h"
#include "meteo/value_adjustment.h"

class StatisticsRegistry;

// The control-file section of one interpolator, as read.
struct InterpolatorSection {
  int method = 0;  // InterpolationMethod 1..12

  // Station files (two for methods 6 and 8), or the grid list of method 9:
  // the first word of each line and the number after "AdditionalColumns=".
  std::vector<StationFileName> stationFiles;
  std::vector<std::string> stationFileLines;  // the lines as they stand
  std::vector<std::string> regressionFiles;   // methods 1-8 (used by 2 and 3)

  // Elevation regression from the station values (methods 10, 11).
  StationRegressionSettings stationRegression;

  // Nearest station with lapse rates (method 12).
  LapseRateSettings lapseRate;
  std::string lapseRateOptions;  // fourth word of the lapse-rate line

  std::string resultGridName;  // file name of the result grid
  int resultWriteCode = 0;     // write code of the result grid
  std::string statisticFileName;
  int statisticCode = 0;

  // A station value v is missing when v < -nodataValue or v > nodataValue.
  double nodataValue = 0.0;
  int nodataInt = 0;  // nodataValue truncated toward zero

  IdwSettings idw;             // exponent and search radius [m] as read
  double idwFraction = 0.0;    // method 3: share of inverse distance [-]
  double anisotropySlope = 0.0;  // main axis of the anisotropy ellipse [degrees]
  double anisotropyRatio = 1.0;  // b/a [-]

  ValueAdjustment adjustment;  // scaling factor and limits; the step adds scenario and scaling grid
  ScenarioSettings scenario;   // use, method, table rows
  std::vector<std::string> scenarioGridNames;  // [1..12] monthly grids of scenario methods 5, 6
};

// Progress lines show the input's name right-aligned in this many characters.
inline constexpr int kInterpolatorProgressNameWidth = 20;
// Decimals of the statistics table of the result grid.
inline constexpr int kInterpolatorStatisticsPrecision = 4;

class meteointerpol : public modelobject {
 public:
  // Reads the section "[<name>]", opens the input files at the record of
  // the start date and registers the result grid at `resultGridIndex` under
  // the internal name `name`. A failure is stored in `error` and leaves no
  // registry entry behind.
  meteointerpol(int& error, DiagnosticsStream* diagnostics, StatisticsRegistry* statisticsRegistry,
                int statisticsRegistrySize, const std::string& name,
                const SubmodelSettings& settings, int resultGridIndex);
  ~meteointerpol() override;

  // 1: report cells without a station within the search radius.
  virtual void setNoStationWarning(int on) { noStationWarning = on; }
  // [h] from the data's hour stamp to the end of the step.
  virtual void setTimeStepHours(double hours) { hoursToIntervalEnd = hours; }
  // Date of the current data record.
  virtual void getCurrentDate(std::int64_t& hour, std::int64_t& day, std::int64_t& month,
                              std::int64_t& year) const;
  // Interpolates the current record onto the result grid and writes the
  // step's statistics row. A record of another date than the given one
  // stops with 52.
  virtual void interpolate(std::int64_t hour, std::int64_t day, std::int64_t month,
                           std::int64_t year);
  // Takes the next record of every input file (after each step).
  virtual void advanceRecord();
  // True once the input has ended or the end date has been passed.
  virtual bool isEndOfData() const;
  // The current record's date becomes the last date to be read.
  virtual void stopAtCurrentDate();
  // Appends the buffered statistics rows to their file.
  virtual void flushStatistics();
  // Back to the start records (spin-up); the next advanceRecord takes them.
  virtual void rewindInput();
  // Methods 10 and 11: the elevation regression of the current station
  // values, before interpolate.
  virtual void computeRegressionFromStations(int unused);
  // Hands the result grid to the registry's per-step output.
  virtual void writeResultGrid();
  // Once the sub-models have said what they take the result grid as (after
  // the set-up of the run, or at the first step that finds it taken): the
  // section's lapse rates within what air can have for that quantity (code
  // 17, naming the line), then the station values judged against it where
  // and when they were measured (MeteoInput::takeStationValuesAs: code 75
  // for a series the stations cannot have). An input that no sub-model
  // takes is left as it is.
  void checkInputAsTaken();
  // Station altitudes where the method carries the values by them (methods
  // 10 to 12): every one an altitude a station can stand at (code 49,
  // naming the file, the station, the altitude and the accepted range).
  void checkStationAltitudes() const;
  // The section's limit lines beside the quantity taken: an upper limit at
  // or below the least the quantity can be, a lower one at or above its
  // most, or an upper replacement above its upper limit stop the run (code
  // 17, naming the line, its value and what is accepted).
  void checkLimitLines(const MeteoBounds& bounds) const;
  // A WARNING where the missing-value bound, judged on the values as the
  // file writes them, times the scaling factor takes values as missing that
  // the quantity can be and the section's limits keep, naming the bound's
  // line, the factor and the values it cuts.
  void warnOfBoundCut(const MeteoBounds& bounds) const;
  // Every station of the first file far beyond the section's upper limit on
  // most of the run's steps (more than ten times it): a unit error or a
  // logger's marker that the limit would hide; stops the run
  // with code 75, naming the file, the stations' values, the limit's line
  // and the scaling factor.
  void checkSeriesAgainstUpperLimit() const;
  // What the run tells an input before it is judged: the length of its
  // steps [min] (the sun's path over a step), and the inputs of the air
  // temperature and humidity whose stations a vapour pressure is judged
  // beside (null: none); where no thermometer stands, the temperature
  // input interpolates the air there.
  void setStepMinutes(double minutes) { dataSteps_.stepMinutes = minutes; }
  void readBeside(meteointerpol* temperature, const meteointerpol* humidity);
  bool readsBeside() const { return temperatureBeside_ != nullptr; }
  // The values of the records just taken judged beside the other inputs'
  // stations (MeteoInput::screenBesideOtherInputs): once a step, when every
  // input has taken its records and before their values are used.
  void screenBesideOtherInputs();
  // Releases the registry entries, the grids, the input and the statistics
  // table; the statistics table is not flushed here (flushStatistics is).
  void deleteModule() override;

  // The variable at a point (x, y [m], elevation z [m]) with the input's
  // method, scaling, limits and scenario (no scaling grid). A method result
  // below -nodataValue is returned unchanged.
  double valueAtPoint(double x, double y, double z);
  // The variable at `places` as valueAtPoint gives it from the values
  // `values` of the stations of the first file in place of the current
  // record's (PlaceValues); NaN for every place where the method needs
  // more than its stations' values (a regression file, ready grids,
  // gradients and residuals) or has no value. The input stays as it was.
  void valuesAtPlaces(const std::vector<double>& values, const std::vector<StationPlace>& places,
                      std::vector<double>& results);
  // The input and its section, as messages name them: "[temperature]:
  // control file x.ctl, section [temperature], line 3 (interpolation method)".
  std::string inputPlace() const;

  GridMatrix resultGrid() const { return resultGrid_.get(); }
  const zonalstatistic* statistic() const { return statistic_.get(); }
  MeteoInput* input() const { return input_.get(); }
  const StationGeometry* geometry() const { return geometry_.get(); }
  // The regression of methods 10 and 11 fitted last.
  const RegressionRecord& stationRegression() const { return stationRegression_; }
  // The regression the step interpolates with: the one fitted to the
  // stations (methods 10, 11) or the regression file's current record. The
  // precipitation correction rescales it in place.
  RegressionRecord& activeRegression();

  int interpolationMethod = 0;  // method code of the section
  int noStationWarning = 0;     // 1: report cells without a station in reach
  int resultGridIndex = 0;      // registry entry of the result grid
  InterpolatorSection section;  // the control-file section
  std::string description;      // "<name> interpolated with ..." line of the statistics table

 private:
  void storeSettings(const SubmodelSettings& settings);
  void findSetupGrids();
  void readControlSection();
  void readStationFileLines(int count);
  void readMethodLine();
  void readScenarioSection();
  void createResultGrid();
  void createStatistics(StatisticsRegistry* statisticsRegistry);
  void setUpInput();
  void setUpStationGeometry();
  void writeDescription();
  void releaseRegistryEntries() noexcept;

  InterpolationStep stepSettings(const ModelDate& date) const;
  InterpolationGrid gridSettings() const;
  void checkRecordDate(const ModelDate& date) const;
  void writeProgressLine(const ModelDate& date) const;
  void updateScenario(const ModelDate& date);
  void loadScenarioGrid(std::int64_t month);
  void readListedGrid();
  void addZoneStatistics(const ModelDate& date);
  void countStepWithoutStations(const ModelDate& date);
  // Writes once, at the end of the data, when rewound or released: the
  // station values taken as missing, the steps without any station value
  // and the fraction values taken as their bound.
  void reportInputNotes();
  std::string noStationResultText() const;

  std::unique_ptr<MeteoInput> input_;
  OwnedGrid resultGrid_;
  std::unique_ptr<zonalstatistic> statistic_;
  std::vector<ZoneRecord> statisticZones_;  // the statistics table's own copy of the zone table

  GridMatrix coordX_ = nullptr;     // cell-centre easting [m]
  GridMatrix coordY_ = nullptr;     // cell-centre northing [m]
  GridMatrix scalingGrid_ = nullptr;  // "ScalingGrid_<name>" when registered [-]
  std::unique_ptr<StationGeometry> geometry_;  // methods 1, 3-8, 10-12
  RegressionRecord stationRegression_;          // methods 10, 11

  // Monthly scenario grid (scenario methods 5 and 6).
  OwnedGrid scenarioGrid_;
  int scenarioGridIndex_ = 0;
  std::int64_t scenarioMonth_ = 0;

  // Method 9: the grid last read, used again for the entry "-9999".
  std::string lastGridFileName_;

  bool resultRegistered_ = false;
  bool scenarioRegistered_ = false;
  // What the sub-models taking the result grid check it against; the
  // registry entry of the result grid points here.
  MeteoInputRecord meteoRecord_;
  bool checkedAsTaken_ = false;
  // Where the steps lie on the sun's path, and the inputs read beside.
  DataSteps dataSteps_;
  meteointerpol* temperatureBeside_ = nullptr;
  const meteointerpol* humidityBeside_ = nullptr;
  bool notesReported_ = false;
  // Steps of the run (until the data first ended) at which a station file
  // held no valid value.
  std::int64_t stepsWithoutStations_ = 0;
  ModelDate firstStepWithoutStations_;
  // The lapse rates of the method line (methods 10 to 12) and where each
  // stands in the control file.
  struct PlacedValue {
    double value = 0.0;
    std::string place;
  };
  std::vector<PlacedValue> lapseRates_;
  // Where the scaling factor, the missing-value bound, the limits and the
  // upper replacement stand in the control file.
  std::string scalingPlace_;
  std::string nodataPlace_;
  std::string lowerLimitPlace_;
  std::string upperLimitPlace_;
  std::string upperReplacementPlace_;
};
