#pragma once
// The input side of one meteorological interpolator: the station files, the
// regression file and the grid list it reads, each positioned on the record
// of the model start date, read ahead in blocks and stepped one record per
// time step, with the date checks that keep the files of one interpolator in
// step, the end of the data and the rewinding for spin-up repetitions.
//
//   meteo_input.cpp       set-up by method, advancing, rewinding, end of data
//   station_file.cpp      station files: header, start search, blocks, records
//   regression_file.cpp   regression files (text or binary): start, blocks, records
//   grid_list_file.cpp    grid lists of ready grids: start search, records
//
//   station_values.cpp    station values judged against the quantity taken
//
// Failures write one FATAL entry and throw its code: 49 a file cannot be
// opened or read (also a heading row or record line whose entries do not
// match the station columns), 50 a file cannot be closed, 51 no record with the start
// date, 73 station files of one interpolator disagree, 52 the regression
// file's date differs from the station file's, 75 a station's series that
// the quantity taken cannot be at the station (another unit).

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/diagnostics_stream.h"
#include "core/meteo_values.h"
#include "core/model_date.h"
#include "core/station_conditions.h"
#include "meteo/input_text.h"
#include "meteo/station_series.h"

class RunFiles;

// The value a missing station value is stored as, and what a method returns
// when it has no usable station: -nodataValue - 1.
inline constexpr double missingStationValue(double nodataValue) { return -nodataValue - 1.0; }

// One record of a station file: its date and the values of stations 1..N.
struct StationRecord {
  ModelDate date;
  std::vector<double> values;  // [1..N], index 0 unused; variable's unit
  std::int64_t line = 0;       // line of the file (from 1), for messages
};

// The values of one station that were taken as missing, for the warning
// written once at the end of the data: those the file marks as missing
// (beyond plus or minus the section's nodata value) or that are no finite
// number, and those beyond what the quantity taken can be.
struct MissingStationValues {
  std::int64_t count = 0;
  ModelDate first;  // date of the first record with a missing value
  double firstValue = 0.0;  // that value as the file gives it (not finite: NaN)
  bool firstValueNoted = false;
  std::int64_t beyond = 0;
  ModelDate firstBeyond;         // date of the first value beyond the quantity
  double firstBeyondValue = 0.0;  // that value as the file gives it
  StationConditions firstBeyondConditions;  // what the station could read then
};

// The values of one station taken as missing for lying far beyond what the
// other stations of its file read on the same step (a broken thermistor's
// -80 deg C beside -2 and -4, a gauge's 999 mm beside dry gauges), for the
// warning written once at the end of the data.
struct SuspectStationValues {
  std::int64_t count = 0;
  ModelDate first;               // date of the first
  double firstValue = 0.0;       // as the file gives it
  std::string firstNeighbours;   // "stations 1 (Valley) and 3 (Ridge) read from -4 to -1.8 deg C"
};

class MeteoInput;

// Another input whose stations are read beside this input's: the values of
// the same stations (at one place) at the same records.
struct StationCompanion {
  const MeteoInput* input = nullptr;  // none: not read
  double scalingFactor = 1.0;         // [-] of its section
  std::string inputPlace;             // the input and its section, for messages
};

// Where a station stands: x and y [m], its altitude [m].
struct StationPlace {
  double x = 0.0;
  double y = 0.0;
  double altitude = 0.0;
};

// What an input interpolates at `places` from the values of one record of
// its stations (`values`, 1..N of its first file as the file gives them or
// as the input took them; a value beyond its missing-value bound or beyond
// what the quantity can be is missing), one value per place into `results`
// ([0] for places[0]); NaN where it has none.
using PlaceValues = std::function<void(const std::vector<double>& values,
                                       const std::vector<StationPlace>& places,
                                       std::vector<double>& results)>;

// What the values of a station file are judged against once the sub-models
// have said what they take the input as: the quantity's bounds and the
// section's scaling factor, by which every value is multiplied; where the
// steps lie on the sun's path (the radiation that reaches the top of the
// atmosphere, the hours of daylight); the stations' own altitudes; for the
// vapour pressure the air temperature and humidity of the same stations, and
// where no thermometer stands the air temperature interpolated there.
struct StationValueRule {
  const MeteoBounds* bounds = nullptr;  // null: the values are taken as the file gives them
  double scalingFactor = 1.0;           // [-]
  std::string inputPlace;               // the input and its section, for messages
  DataSteps steps;                      // not known: no bound of the sun's path
  StationCompanion temperature;         // air temperature [deg C]
  StationCompanion humidity;            // relative humidity [-]
  // The air temperature [deg C] the temperature input interpolates at a
  // place from its stations' values (those of `temperature.input`); null:
  // none.
  PlaceValues temperatureAtPlaces;
};

// The records of a station file that a run takes, read one by one from the
// start record (MeteoInput::openRunRecords, nextRunRecord).
struct RunRecords {
  meteo_text::LineReader reader;
  std::int64_t line = 0;       // of the record read last
  ModelDate date;              // its date, the year a full year
  std::vector<double> values;  // [1..N] as the file gives them; not finite: NaN
  bool ended = false;          // the record read last was the run's last
};

// The stations of one station file and its reading state.
struct StationTable {
  std::string fileName;
  int additionalColumns = 0;  // words after the four date columns that are skipped

  int count = 0;                 // N, stations counted on the altitude row
  std::vector<double> altitude;  // [1..N] station elevation [m]
  std::vector<double> x;         // [1..N] station easting [m]
  std::vector<double> y;         // [1..N] station northing [m]
  std::vector<std::string> names;  // [1..N] from the names row (line 5)
  std::vector<double> value;     // [1..N] values of the record last taken; missing = -nodataValue - 1
  bool allEqual = false;         // all valid values of the record last taken are equal, or none is valid
  std::vector<MissingStationValues> missing;  // [1..N] of the records taken until the data end
  std::vector<SuspectStationValues> suspects;  // [1..N] of the same records

  ModelDate recordDate;              // date of the record last taken
  std::int64_t recordLine = 0;       // its line in the file
  std::vector<StationRecord> buffer;  // [1..capacity] block read ahead, index 0 unused
  std::int64_t blockCapacity = 0;     // records per full block
  std::int64_t capacity = 0;          // records in the present block
  std::int64_t position = 0;          // next record to take; capacity + 1 forces a refill
  std::int64_t nextBlockOffset = 0;   // file offset where the next block starts
  std::int64_t startOffset = 0;       // file offset of the start record's line
  std::int64_t nextBlockLine = 0;     // line number at nextBlockOffset
  std::int64_t startLine = 0;         // line number of the start record
};

// Sets `allEqual` from the values the table holds now: true when every
// valid value is the same or none is valid. Whatever changes the values of
// a taken record (screening, the gauge-catch correction) marks them anew.
void markEqualValues(StationTable& table, double nodataValue);

// One record of a regression file: the elevation regression in three bands
// (below lowerElevation, between, above upperElevation) and an optional
// linear trend in x and y that takes the place of intercept1.
struct RegressionRecord {
  ModelDate date;
  double intercept1 = 0.0;      // variable's unit
  double gradient1 = 0.0;       // variable's unit per m
  double lowerElevation = 0.0;  // lower inversion [m]
  double intercept2 = 0.0;
  double gradient2 = 0.0;
  double upperElevation = 0.0;  // upper inversion [m]
  double intercept3 = 0.0;
  double gradient3 = 0.0;
  double trendConstant = 0.0;  // variable's unit; below -nodataValue: no trend
  double trendX = 0.0;         // variable's unit per m of x
  double trendY = 0.0;         // variable's unit per m of y
};

// Records per block of a regression file.
inline constexpr std::int64_t kRegressionBlockRecords = 16384;

// Reading state of one regression file.
struct RegressionBuffer {
  std::string fileName;
  bool text = false;                     // text file (heading "jr mo ...") or binary records
  std::vector<RegressionRecord> records;  // [1..capacity], index 0 unused
  std::int64_t blockCapacity = kRegressionBlockRecords;
  std::int64_t capacity = kRegressionBlockRecords;
  std::int64_t position = kRegressionBlockRecords + 1;
  std::int64_t nextBlockOffset = 0;
  std::int64_t startOffset = 0;
};

// Reading state of the grid list of ready grids (method 9). The file stays
// open from its first record after the start to the end of its data.
struct GridListInput {
  std::string fileName;
  int additionalColumns = 0;
  std::string gridFileName;  // grid named by the record last taken ("-9999": the grid read last)
  ModelDate recordDate;
  std::int64_t nextBlockOffset = 0;
  std::int64_t startOffset = 0;
  // First numeric column of the header rows: the cell size and the reference
  // point of GIF grids.
  double referenceCellSize = 0.0;  // [m]
  double referenceX = 0.0;         // [m]
  double referenceY = 0.0;         // [m]
  meteo_text::LineReader file;
};

// A station file as named in an interpolator's section.
struct StationFileName {
  std::string fileName;
  int additionalColumns = 0;
};

class MeteoInput {
 public:
  // name: the interpolator's name (used in messages); method: its
  // interpolation method 1..12; nodataValue: a value outside
  // -nodataValue..nodataValue is missing; start and end: the model time;
  // runFiles: the run's record, in which the files read are noted.
  MeteoInput(DiagnosticsStream* diagnostics, std::string name, int method, double nodataValue,
             const ModelDate& startDate, const ModelDate& endDate, RunFiles& runFiles);

  MeteoInput(const MeteoInput&) = delete;
  MeteoInput& operator=(const MeteoInput&) = delete;

  // Judges the station values against what the sub-models take them as,
  // where and when the stations measured them (methods whose station files
  // hold the variable's values: readsStationValues). First every station's
  // series over the run (global radiation in steps shorter than a day by
  // the sums of its days): values beyond what the quantity can be there
  // (seriesRange) on most of the steps that tell the units apart, which
  // one of its mistaken units explains, stop the run with code 75, naming
  // the file, the station and the unit; values beyond it on most of the
  // steps that vary as measurements do stop it as well, asking to check
  // the unit. Where a radiation series fits the sun of the other
  // hemisphere, or a vapour pressure series is refused beside the air
  // temperature (which may be in deg F), the message says so, naming the
  // latitude or the temperature's file. Values beyond the missing-value
  // bound count when they vary (a repeated value is the file's marker);
  // within it, a value the quantity never takes that is a file's marker as
  // the file writes it, before the scaling factor (0, -1, -99, -99.9, -999,
  // -9999) does not count.
  // Then every value taken
  // from now on, and those of the record taken: a value beyond what the
  // quantity can be there (stationRange) is missing (counted for the
  // warning of reportMissingValues), a fraction a little above 1 is taken
  // as 1 (counted in stationClips). Called once, after setUp; the inputs
  // of the rule's companions are set up (and judged) before.
  void takeStationValuesAs(const StationValueRule& rule);
  // The values of the records taken beside the other inputs' stations of
  // the same place (the vapour pressure above saturation at the air
  // temperature there, or below what the driest air of it holds, is
  // missing, counted as beyond the quantity; where no thermometer stands
  // the air is the one interpolated there); called once per step, when
  // every input has taken the step's records and before their values are
  // used.
  void screenBesideOtherInputs();
  // Fraction values of the stations taken as 1, and where the farthest was.
  const FractionClips& stationClips() const { return stationClips_; }
  const std::string& farthestClipPlace() const { return farthestClipPlace_; }
  // Whether the record taken last of every station file holds a valid value.
  bool everyFileHasAValue() const;

  // Set-up by method: the station files (methods 1, 3-8, 10-12; two of the
  // same stations for 6 and 8), then the regression file (methods 2, 3), or
  // the grid list (method 9). Each file is positioned on its start record,
  // whose data become the current data.
  void setUp(const std::vector<StationFileName>& stationFiles,
             const std::vector<std::string>& regressionFiles);

  // --- the steps of the set-up and of the time loop ------------------------
  void readStationHeader(StationTable& table);
  void findStartInStationFile(StationTable& table);
  void findStartInRegressionFile(RegressionBuffer& regression);
  void findStartInGridList();
  void fillStationBuffer(int file);
  // Opens a station file for `reader`, or stops with code 49: "FATAL: " and
  // `failure` (the text before the file name), the file and the system's
  // reason.
  void openStationFile(meteo_text::LineReader& reader, const std::string& fileName,
                       const char* failure) const;
  void fillRegressionBuffer(int file);
  // Opens `records` at the start record of `table`; nextRunRecord then takes
  // the records of the run one by one, from the start record to the first
  // at or after the end date or to the end of the data, and returns false
  // after the last.
  void openRunRecords(RunRecords& records, const StationTable& table) const;
  bool nextRunRecord(RunRecords& records, const StationTable& table) const;
  void nextStationRecord(int file);
  void nextRegressionRecord(int file);
  void nextGridListRecord();

  // Takes the next record of every input file (after each time step).
  void advanceRecord();
  // Back to the start records; the next advanceRecord takes them again.
  void rewindInput();
  bool isEndOfData() const { return endOfData_; }
  // The current record's date becomes the last date to be read.
  void stopAtCurrentDate();
  // Where the current data come from, for date messages: the first station
  // file and the line of its record last taken, or the grid list or
  // regression file.
  std::string recordPlace() const;
  // Writes, once, a WARNING for every station of every station file with
  // values taken as missing (outside -nodataValue..nodataValue or not
  // finite) in the records taken until the data first ended: their number
  // and the first, as the file gives it, with its date; and one for every
  // station with values beyond what the quantity taken can be, with the
  // first of them. Called at the end of the data, when the inputs are
  // rewound, and when the interpolator is released.
  void reportMissingValues();

  // Date of the current data: the first station file's record, the grid
  // list's record or the regression record last taken.
  const ModelDate& currentDate() const { return currentDate_; }
  const std::string& name() const { return name_; }
  int method() const { return method_; }
  double nodataValue() const { return nodataValue_; }
  const ModelDate& startDate() const { return startDate_; }
  const ModelDate& endDate() const { return endDate_; }

  std::vector<StationTable> stationTables;  // station files in section order
  std::vector<RegressionBuffer> regressionFiles;
  RegressionRecord currentRegression;  // parameters of the regression record last taken
  GridListInput gridList;

  static bool usesStationFiles(int method);
  // Methods whose station files hold the variable's values: not 6 and 8,
  // whose files hold gradients and residuals.
  static bool readsStationValues(int method) {
    return usesStationFiles(method) && method != 6 && method != 8;
  }
  static bool usesRegressionFile(int method) { return method == 2 || method == 3; }

 private:
  void checkStationFilesMatch(const StationTable& first, const StationTable& other) const;
  // The next record line of `table` (blank lines passed over) from `reader`:
  // its date as the file writes it, its values as readRawRecordValues reads
  // them; false at the end of the file. A line whose date cannot be read
  // stops the run with code 49, naming the file and the line.
  bool readRecordLine(meteo_text::LineReader& reader, const StationTable& table,
                      std::int64_t& lineNumber, ModelDate& date, double* values) const;
  // The values of a record line into values[1..N] as the file gives them
  // (not finite: NaN): exactly N words after the date and the additional
  // columns, each a number. Another line stops the run with code 49, naming
  // the file and the line.
  void readRawRecordValues(meteo_text::WordCursor& words, const StationTable& table,
                           std::int64_t line, double* values) const;
  // Marks values[1..N] outside -nodataValue..nodataValue or not finite as
  // missing.
  void markMissingValues(const StationTable& table, double* values) const;
  // Notes, while the missing values are counted, the first value of each
  // station that the file marks as missing, as the file gives it, for the
  // warning (values[1..N] of a record read after those noted before).
  void noteFirstMissingValues(StationTable& table, const double* values) const;
  // The values of the record just taken: counts those the file marks as
  // missing, then judges the others against the rule (screenTakenValues).
  void takeRecordValues(StationTable& table);
  void countMissingValues(StationTable& table);
  // The first missing value of a station for the warning: "1200 (120 after
  // the scaling factor 0.1)", "no finite number".
  std::string firstMissingText(const MissingStationValues& missing) const;
  void screenTakenValues(StationTable& table);
  // The air temperatures and precipitations of the record taken beside the
  // other stations of the file: a value farther from every other station's
  // than any inversion, front or sensor error (kNeighbourTemperatureGap
  // beyond, with the dry-adiabatic lapse over their altitudes), or a gauge's
  // depth that no shower gives where every other gauge stays nearly dry
  // (kLoneShowerDepth, kLoneShowerShare times the wettest other), is missing
  // (counted in `suspects` for reportSuspectValues); the station's values of
  // other inputs are kept. Needs two other stations with a temperature, one
  // other gauge.
  void screenBesideNeighbours(StationTable& table);
  // Writes a WARNING for every station with values taken as missing by
  // screenBesideNeighbours: their number, the first, its date and what the
  // other stations read then.
  void reportSuspectValues() const;
  // Reads every record of the run of each station file and stops with 75
  // at the first station whose series lies beyond what the quantity can be
  // there on most of its steps, naming the unit that explains it; in three
  // steps (meteo/station_series.h): the evidence of each file gathered
  // (gatherSeriesEvidence), each station's causes weighed and the message
  // written (judgeSeriesOfFile).
  void judgeStationUnits();
  // Every record of the run of file `file` (global radiation in steps
  // shorter than a day by the sums of its days), each value noted with what
  // its station could read then: the sun, the air temperature and humidity
  // of the same stations (first file only).
  station_series::FileEvidence gatherSeriesEvidence(const station_series::SeriesJudging& judging,
                                                    std::size_t file);
  // Stops with 75 at the first station of `table` whose series a cause
  // explains, or writes the WARNING of a short run that may be a dark spell.
  void judgeSeriesOfFile(const station_series::SeriesJudging& judging, const StationTable& table,
                         const station_series::FileEvidence& evidence);
  // The air temperature beside the vapour of station s (for messages).
  station_series::AirBeside airBeside(int station) const;
  // What is known of station s of `table` at the record of `date`: its
  // altitude, the sun over the record's step.
  StationConditions stationConditions(const StationTable& table, int station,
                                      const ModelDate& date) const;
  // A value taken as missing for lying beyond what the station can read.
  void countBeyond(StationTable& table, std::size_t station, double value,
                   const StationConditions& conditions);
  // Station s of the first file of this input -> the station of the same
  // place in a companion's first file (0: none).
  std::vector<int> stationsOfPlace(const MeteoInput& other) const;
  // The air temperature interpolated at the stations of the first file
  // without a thermometer from the temperature input's record `values`,
  // into placeTemperatures_ ([1..N]; NaN: none).
  void interpolatePlaceTemperatures(const std::vector<double>& values);
  // A companion's value of `station` in its record: scaled, within what its
  // quantity can be, else NaN.
  static double companionValue(const StationCompanion& companion, double value,
                               MeteoQuantity quantity);
  void readRegressionRecordsOfBlock(RegressionBuffer& regression);

  DiagnosticsStream* diagnostics_;
  RunFiles& runFiles_;  // not owned
  std::string name_;
  int method_;
  double nodataValue_;
  StationValueRule rule_;
  std::vector<int> temperatureStations_;  // stationsOfPlace(rule_.temperature.input)
  std::vector<int> humidityStations_;     // stationsOfPlace(rule_.humidity.input)
  // The stations of the first file without a thermometer (placeStations_),
  // their places and the air temperature interpolated there ([1..N] by
  // station; NaN: none) [deg C].
  std::vector<int> placeStations_;
  std::vector<StationPlace> places_;
  std::vector<double> placeResults_;
  std::vector<double> placeTemperatures_;
  // The sun over the step of the record last asked for (stationConditions).
  mutable std::int64_t sunRecordKey_ = -1;
  mutable double sunRadiationCeiling_ = StationConditions::kUnknown;
  mutable double sunLeastRadiationAtTop_ = StationConditions::kUnknown;
  mutable double sunDaylightHours_ = StationConditions::kUnknown;
  FractionClips stationClips_;
  std::string farthestClipPlace_;  // "station 2 (Slope) of air_humidity.dat"
  ModelDate startDate_;
  ModelDate endDate_;
  std::int64_t endDateKey_;
  ModelDate currentDate_;
  bool endOfData_ = false;
  bool countingMissing_ = true;  // until the data end first: records are counted once
  bool missingReported_ = false;
};
